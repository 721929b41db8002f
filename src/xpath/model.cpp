// The XPath data model over the tree: which nodes it shows, string-values, names and namespaces.
#include <cstring>

#include "xpath/xpath_model.h"

namespace quillon {
namespace detail::xpath {

namespace {

// The prefix xml is bound to this name without any declaration, so ResolvePrefix answers it before
// searching the tree.
const char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

bool IsXmlDeclaration(const XMLNode* node) {
    const char* value = node->Value();
    // The byte after "xml" must end the target: "xml version=..." is the declaration, while
    // "xml-stylesheet ..." is an ordinary processing instruction.
    return value && std::strncmp(value, "xml", 3) == 0 &&
           (value[3] == '\0' || IsXmlSpace(static_cast<unsigned char>(value[3])));
}

// The text of a processing instruction after its target and the white space that follows it.
const char* PIData(const XMLNode* node) {
    const char* p = node->Value();
    if (!p) return "";
    // For "go  now" this loop stops after "go" and the next one skips both spaces, leaving "now".
    // With no data, the result is the empty end of the value.
    while (*p && !IsXmlSpace(static_cast<unsigned char>(*p)))
        ++p;
    while (IsXmlSpace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// Looks for the declaration of prefix (empty: the default namespace) on element and its
// ancestors.
std::string ResolvePrefix(const XMLNode* node, const std::string& prefix) {
    if (prefix == "xml") return kXmlNamespace;
    const std::string attributeName = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    // The nearest declaration wins. An xmlns with an empty value also ends the search, which is
    // how an inner element leaves the default namespace. An undeclared prefix gives an empty
    // string too, so callers cannot tell it from no namespace.
    for (; node; node = node->ParentNode()) {
        const XMLElement* element = node->ToElement();
        if (!element) continue;
        if (const XMLAttribute* found = element->FindAttribute(attributeName.c_str()))
            return found->Value();
    }
    return std::string();
}

}  // namespace

bool IsXmlSpace(unsigned char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

bool IsVisible(const XMLNode* node) {
    if (node->ToUnknown()) return false;
    // Processing instructions are stored as declaration nodes as well, so only the one whose
    // target is "xml" is hidden.
    if (node->ToDeclaration()) return !IsXmlDeclaration(node);
    return true;
}

bool IsAttributeNode(const XMLAttribute* attribute) {
    const char* name = attribute->Name();
    // Namespace declarations are not attributes in the XPath model. Testing the sixth byte hides
    // "xmlns" and "xmlns:a" but keeps a name such as "xmlnsa".
    return !(std::strncmp(name, "xmlns", 5) == 0 && (name[5] == '\0' || name[5] == ':'));
}

const XMLNode* ParentOf(const Item& item) {
    // An attribute item keeps its owning element in node, so that element is the parent.
    return item.attribute ? item.node : item.node->ParentNode();
}

// The text is added to what out already holds; a caller that wants only this value must start with
// an empty string.
void AppendStringValue(const Item& item, std::string* out) {
    if (item.attribute) {
        out->append(item.attribute->Value());
        return;
    }
    const XMLNode* top = item.node;
    if (top->ToText() || top->ToComment()) {
        out->append(top->Value());
        return;
    }
    if (top->ToDeclaration()) {
        out->append(PIData(top));
        return;
    }
    if (!top->ToElement() && !top->ToDocument()) return;
    // All descendant text in document order, walked without recursion.
    for (const XMLNode* node = top->FirstChildNode(); node; node = NextInSubtree(node, top))
        if (node->ToText()) out->append(node->Value());
}

// The result points into the tree or into scratch, so it holds only until either changes. Copying
// is avoided for attributes, text, comments and elements that are empty or hold a single text
// node.
const char* StringValueOf(const Item& item, std::string* scratch) {
    if (item.attribute) return item.attribute->Value();
    const XMLNode* node = item.node;
    if (node->ToText() || node->ToComment()) return node->Value();
    if (node->ToElement()) {
        const XMLNode* child = node->FirstChildNode();
        if (!child) return "";
        // With a sibling present, more text may follow, so the general path below gathers it:
        // <a>x<b>y</b>z</a> gives "xyz".
        if (child->ToText() && !child->NextSiblingNode()) return child->Value();
    }
    scratch->clear();
    AppendStringValue(item, scratch);
    return scratch->c_str();
}

void PITarget(const XMLNode* node, std::string* out) {
    const char* value = node->Value();
    const char* end = value;
    while (*end && !IsXmlSpace(static_cast<unsigned char>(*end)))
        ++end;
    out->assign(value, end);
}

std::string QualifiedName(const Item& item) {
    if (item.attribute) return item.attribute->Name();
    if (const XMLElement* element = item.node->ToElement()) return element->Name();
    if (item.node->ToDeclaration()) {
        std::string target;
        PITarget(item.node, &target);
        return target;
    }
    return std::string();
}

std::string LocalName(const Item& item) {
    std::string name = QualifiedName(item);
    // Only element and attribute names are split at the colon; the target of a processing
    // instruction is returned whole.
    if (item.attribute || item.node->ToElement()) {
        const size_t colon = name.find(':');
        if (colon != std::string::npos) name.erase(0, colon + 1);
    }
    return name;
}

std::string NamespaceUri(const Item& item) {
    if (!item.attribute && !item.node->ToElement()) return std::string();
    const std::string name = QualifiedName(item);
    const size_t colon = name.find(':');
    // An attribute without a prefix is in no namespace; an element takes the default one.
    if (colon == std::string::npos && item.attribute) return std::string();
    // For "p:a" the prefix is "p". An element name without a colon passes an empty prefix, which
    // makes ResolvePrefix look for xmlns.
    const std::string prefix = colon == std::string::npos ? std::string() : name.substr(0, colon);
    return ResolvePrefix(item.node, prefix);
}

}  // namespace detail::xpath
}  // namespace quillon
