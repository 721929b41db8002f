// Recursive-descent parser from the document's own buffer to the tree.
//
// Every parse step takes the current position and returns the position after what it consumed,
// or null on failure; the first failure is recorded with SetError and unwinds every level, each
// deleting the node it was building. Names and text are recorded as spans into the buffer and
// decoded only when read.
#include <cstring>
#include <vector>

#include "char_rules.h"
#include "quillon.h"
#include "scan.h"

namespace quillon {

// Bounds the parser's recursion, and with it the stack a hostile document can take.
constexpr int kMaxNestingDepth = 100;

// Up to this many attributes, a repeated name is found by comparing with each earlier one;
// beyond it, through a hash index, so that one element with very many attributes stays linear.
constexpr int kLinearAttributeCheck = 16;

namespace {

size_t SpanLength(const StrPair& span) {
    return static_cast<size_t>(span.RawEnd() - span.RawStart());
}

// Equality of two parsed names. Names are never decoded, so their raw bytes are their text.
bool SameName(const StrPair& a, const StrPair& b) {
    const size_t length = SpanLength(a);
    return length == SpanLength(b) && std::memcmp(a.RawStart(), b.RawStart(), length) == 0;
}

size_t HashName(const StrPair& span) {
    size_t hash = 14695981039346656037ull;
    for (const char* p = span.RawStart(); p != span.RawEnd(); ++p) {
        hash = (hash ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    }
    return hash;
}

// An open-addressing set of attribute names, built only for elements with many attributes.
class AttributeNameIndex {
  public:
    // Adds the span; returns false when an equal name was already there.
    bool Insert(const StrPair* name) {
        if (2 * (used + 1) > slots.size()) Rehash(slots.empty() ? 64 : 2 * slots.size());
        return Place(name);
    }

  private:
    bool Place(const StrPair* name) {
        const size_t mask = slots.size() - 1;
        for (size_t i = HashName(*name) & mask;; i = (i + 1) & mask) {
            if (!slots[i]) {
                slots[i] = name;
                ++used;
                return true;
            }
            if (SameName(*slots[i], *name)) return false;
        }
    }

    void Rehash(size_t size) {
        std::vector<const StrPair*> old(size, nullptr);
        old.swap(slots);
        used = 0;
        for (const StrPair* name : old) {
            if (name) Place(name);
        }
    }

    std::vector<const StrPair*> slots;
    size_t used = 0;
};

// The XML declaration is "<?xml" followed by white space or the end of the markup, in any
// letter case; other processing instructions may stand anywhere.
bool IsXmlDeclaration(const StrPair& value) {
    const char* p = value.RawStart();
    if (SpanLength(value) < 3) return false;
    if ((p[0] | 0x20) != 'x' || (p[1] | 0x20) != 'm' || (p[2] | 0x20) != 'l') return false;
    return SpanLength(value) == 3 || detail::IsBlankByte(static_cast<unsigned char>(p[3]));
}

// Returns the position of the first occurrence of marker at or after p, or of the NUL.
char* ScanToMarker(char* p, const char* marker, size_t markerLength, int* lines) {
    for (;;) {
        p = detail::ScanToByte(p, marker[0], lines);
        if (!*p || std::strncmp(p, marker, markerLength) == 0) return p;
        ++p;
    }
}

// doctype -> 'DOCTYPE' (literal | '[' subset ']' | other)* '>'
// Quoted literals, and within the internal subset comments and processing instructions, are
// skipped whole, so a ']' or '>' inside them ends nothing. Returns the position of the closing
// '>', or of the NUL when the markup is not terminated.
char* ScanDoctype(char* p, int* lines) {
    bool inSubset = false;
    for (;;) {
        const char ch = *p;
        switch (ch) {
            case 0:
                return p;
            case '\n':
                ++*lines;
                ++p;
                break;
            case '"':
            case '\'': {
                char* close = detail::ScanToByte(p + 1, ch, lines);
                if (!*close) return close;
                p = close + 1;
                break;
            }
            case '[':
                inSubset = true;
                ++p;
                break;
            case ']':
                inSubset = false;
                ++p;
                break;
            case '<':
                if (inSubset && p[1] == '!' && p[2] == '-' && p[3] == '-') {
                    p = ScanToMarker(p + 4, "-->", 3, lines);
                    if (!*p) return p;
                    p += 3;
                } else if (inSubset && p[1] == '?') {
                    p = ScanToMarker(p + 2, "?>", 2, lines);
                    if (!*p) return p;
                    p += 2;
                } else {
                    ++p;
                }
                break;
            case '>':
                if (!inSubset) return p;
                ++p;
                break;
            default:
                ++p;
                break;
        }
    }
}

}  // namespace

// ---- the document --------------------------------------------------------------------------

XMLError XMLDocument::Parse(const char* text, size_t length) {
    Clear();
    if (!text || length == 0 || !*text) {
        SetError(XML_ERROR_EMPTY_DOCUMENT, 0, nullptr);
        return errorCode;
    }
    if (length == static_cast<size_t>(-1)) length = std::strlen(text);
    char* buffer = AllocateSourceText(length);
    std::memcpy(buffer, text, length);
    Parse();
    if (HasError()) {
        DeleteChildren();
        while (!detachedNodes.IsEmpty())
            DeleteNode(detachedNodes[0]);
        ReleaseAllBlocks();
    }
    return errorCode;
}

// document -> S? BOM? node*
void XMLDocument::Parse() {
    currentLine = 1;
    lineNumber = 1;
    char* p = detail::SkipBlankBytes(sourceText, &currentLine);
    p = const_cast<char*>(XMLUtil::ReadBOM(p, &byteOrderMark));
    if (!*p) {
        SetError(XML_ERROR_EMPTY_DOCUMENT, 0, nullptr);
        return;
    }
    ParseDeep(p, nullptr, &currentLine);
}

void XMLDocument::PushDepth() {
    ++nestingDepth;
    if (nestingDepth == kMaxNestingDepth) {
        SetError(XML_ELEMENT_DEPTH_EXCEEDED, currentLine, "Element nesting is too deep.");
    }
}

// node -> S? ('<?' | '<!--' | '<![CDATA[' | '<!' | '<' | text)
char* XMLDocument::Identify(char* p, XMLNode** node) {
    const int lineBefore = currentLine;
    char* const start = p;
    p = detail::SkipBlankBytes(p, &currentLine);
    if (!*p) {
        *node = nullptr;
        return p;
    }
    if (*p != '<') {
        XMLText* text = CreateUnlinkedNode<XMLText>(textStore);
        text->lineNumber = currentLine;
        // The text keeps its leading white space, and its own scan counts those LFs again.
        currentLine = lineBefore;
        *node = text;
        return start;
    }
    XMLNode* created;
    char* next;
    if (p[1] == '?') {
        created = CreateUnlinkedNode<XMLDeclaration>(miscStore);
        next = p + 2;
    } else if (p[1] == '!') {
        if (p[2] == '-' && p[3] == '-') {
            created = CreateUnlinkedNode<XMLComment>(miscStore);
            next = p + 4;
        } else if (std::strncmp(p + 2, "[CDATA[", 7) == 0) {
            XMLText* text = CreateUnlinkedNode<XMLText>(textStore);
            text->cdataSection = true;
            created = text;
            next = p + 9;
        } else {
            created = CreateUnlinkedNode<XMLUnknown>(miscStore);
            next = p + 2;
        }
    } else {
        created = CreateUnlinkedNode<XMLElement>(elementStore);
        next = p + 1;
    }
    created->lineNumber = currentLine;
    *node = created;
    return next;
}

// ---- the child loop ------------------------------------------------------------------------

// content -> node* (end tag | end of input)
char* XMLNode::ParseDeep(char* p, StrPair* parentEndTag, int* lineCounter) {
    XMLDocument* doc = ownerDocument;
    doc->PushDepth();
    // Every way out of this loop, an exception included, lowers the depth again.
    struct DepthScope {
        XMLDocument* document;
        ~DepthScope() { document->PopDepth(); }
    } const depth{doc};
    if (doc->HasError() || !p) return nullptr;

    while (*p) {
        XMLNode* child = nullptr;
        p = doc->Identify(p, &child);
        if (!child) break;

        StrPair endTag;
        const int startLine = child->lineNumber;
        p = child->ParseDeep(p, &endTag, lineCounter);
        if (!p) {
            DeleteNode(child);
            if (!doc->HasError()) doc->SetError(XML_ERROR_PARSING, startLine, nullptr);
            return nullptr;
        }

        if (XMLDeclaration* declaration = child->ToDeclaration()) {
            const bool wellPlaced =
                !IsXmlDeclaration(declaration->value) ||
                (doc == this &&
                 (!firstChild || (firstChild->ToDeclaration() && lastChild->ToDeclaration())));
            if (!wellPlaced) {
                doc->SetError(XML_ERROR_PARSING_DECLARATION, startLine, "XMLDeclaration value=%s",
                              declaration->Value());
                DeleteNode(child);
                return nullptr;
            }
        }

        if (XMLElement* element = child->ToElement()) {
            if (element->closingKind == TAG_END) {
                if (!parentEndTag) {
                    // An end tag at the document level closes nothing.
                    doc->SetError(XML_ERROR_MISMATCHED_ELEMENT, startLine, "XMLElement name=%s",
                                  element->Name());
                    DeleteNode(child);
                    return nullptr;
                }
                element->value.TransferTo(parentEndTag);
                child->ownerPool->SetTracked();
                DeleteNode(child);
                return p;
            }
            const bool mismatched = endTag.IsEmpty() ? element->closingKind == TAG_OPEN
                                                     : element->closingKind != TAG_OPEN ||
                                                           !SameName(endTag, element->value);
            if (mismatched) {
                doc->SetError(XML_ERROR_MISMATCHED_ELEMENT, startLine, "XMLElement name=%s",
                              element->Name());
                DeleteNode(child);
                return nullptr;
            }
        }

        InsertEndChild(child);
    }
    return nullptr;
}

// ---- elements and attributes ---------------------------------------------------------------

// element -> '<' S? '/'? name attributes (content end-tag)?
char* XMLElement::ParseDeep(char* p, StrPair* parentEndTag, int* lineCounter) {
    p = detail::SkipBlankBytes(p, lineCounter);
    if (*p == '/') {
        closingKind = TAG_END;
        ++p;
    }
    p = value.ParseName(p);
    if (value.IsEmpty()) return nullptr;
    p = ParseAttributes(p, lineCounter);
    if (!p || !*p || closingKind != TAG_OPEN) return p;
    return XMLNode::ParseDeep(p, parentEndTag, lineCounter);
}

// attributes -> (S? attribute)* S? ('>' | '/>')
char* XMLElement::ParseAttributes(char* p, int* lineCounter) {
    XMLDocument* doc = ownerDocument;
    XMLAttribute* last = nullptr;
    int count = 0;
    AttributeNameIndex index;
    for (;;) {
        p = detail::SkipBlankBytes(p, lineCounter);
        const unsigned char ch = static_cast<unsigned char>(*p);
        if (ch == 0) {
            doc->SetError(XML_ERROR_PARSING_ELEMENT, lineNumber, "XMLElement name=%s", Name());
            return nullptr;
        }
        if (detail::IsNameStartByte(ch)) {
            XMLAttribute* attribute = CreateAttribute();
            const int attributeLine = doc->currentLine;
            attribute->lineNumber = attributeLine;
            p = attribute->ParseDeep(p, doc->decodeEntities, lineCounter);
            bool repeated = false;
            if (p) {
                // The name index allocates; should that fail, the attribute is not in the list
                // yet and is given back here, so that no pool item is lost.
                try {
                    if (count < kLinearAttributeCheck) {
                        for (const XMLAttribute* a = attributeList; a && !repeated;
                             a = a->nextAttribute) {
                            repeated = SameName(a->name, attribute->name);
                        }
                        if (count + 1 == kLinearAttributeCheck) {
                            for (const XMLAttribute* a = attributeList; a; a = a->nextAttribute) {
                                index.Insert(&a->name);
                            }
                            if (!repeated) index.Insert(&attribute->name);
                        }
                    } else {
                        repeated = !index.Insert(&attribute->name);
                    }
                } catch (...) {
                    DeleteAttribute(attribute);
                    throw;
                }
            }
            if (!p || repeated) {
                DeleteAttribute(attribute);
                doc->SetError(XML_ERROR_PARSING_ATTRIBUTE, attributeLine, "XMLElement name=%s",
                              Name());
                return nullptr;
            }
            if (last) {
                last->nextAttribute = attribute;
            } else {
                attributeList = attribute;
            }
            last = attribute;
            ++count;
            continue;
        }
        if (ch == '>') return p + 1;
        if (ch == '/' && p[1] == '>') {
            if (closingKind == TAG_END) {
                // "</a/>" is neither an end tag nor an empty element.
                doc->SetError(XML_ERROR_PARSING_ELEMENT, lineNumber, "XMLElement name=%s", Name());
                return nullptr;
            }
            closingKind = TAG_SELF_CLOSED;
            return p + 2;
        }
        doc->SetError(XML_ERROR_PARSING_ELEMENT, lineNumber, nullptr);
        return nullptr;
    }
}

// attribute -> name S? '=' S? quote value quote
char* XMLAttribute::ParseDeep(char* p, bool decodeEntities, int* lineCounter) {
    p = name.ParseName(p);
    if (!p) return nullptr;
    p = detail::SkipBlankBytes(p, lineCounter);
    if (*p != '=') return nullptr;
    p = detail::SkipBlankBytes(p + 1, lineCounter);
    const char quote = *p;
    if (quote != '"' && quote != '\'') return nullptr;
    char* start = p + 1;
    char* end = detail::ScanToByte(start, quote, lineCounter);
    if (!*end) return nullptr;
    value.SetPending(start, end,
                     StrPair::NORMALIZE_NEWLINES | (decodeEntities ? StrPair::DECODE_ENTITIES : 0));
    return end + 1;
}

// ---- leaves --------------------------------------------------------------------------------

// text -> chars up to '<'  |  cdata -> chars up to ']]>'
char* XMLText::ParseDeep(char* p, StrPair* /*parentEndTag*/, int* lineCounter) {
    XMLDocument* doc = ownerDocument;
    if (cdataSection) {
        p = value.ParseText(p, "]]>", StrPair::NORMALIZE_NEWLINES, lineCounter);
        if (!p) doc->SetError(XML_ERROR_PARSING_CDATA, lineNumber, nullptr);
        return p;
    }
    int flags = StrPair::NORMALIZE_NEWLINES;
    if (doc->decodeEntities) flags |= StrPair::DECODE_ENTITIES;
    if (doc->whitespace == WHITESPACE_COLLAPSE) flags |= StrPair::COLLAPSE_SPACES;
    char* end = detail::ScanToByte(p, '<', lineCounter);
    if (!*end) {
        doc->SetError(XML_ERROR_PARSING_TEXT, lineNumber, nullptr);
        return nullptr;
    }
    value.SetPending(p, end, flags);
    // A '<' that is the input's last byte begins no markup.
    if (!end[1]) return nullptr;
    return end;
}

// comment -> '<!--' chars up to '-->'
char* XMLComment::ParseDeep(char* p, StrPair* /*parentEndTag*/, int* lineCounter) {
    p = value.ParseText(p, "-->", StrPair::NORMALIZE_NEWLINES, lineCounter);
    if (!p) ownerDocument->SetError(XML_ERROR_PARSING_COMMENT, lineNumber, nullptr);
    return p;
}

// declaration -> '<?' chars up to '?>'
char* XMLDeclaration::ParseDeep(char* p, StrPair* /*parentEndTag*/, int* lineCounter) {
    p = value.ParseText(p, "?>", StrPair::NORMALIZE_NEWLINES, lineCounter);
    if (!p) ownerDocument->SetError(XML_ERROR_PARSING_DECLARATION, lineNumber, nullptr);
    return p;
}

// unknown -> '<!' chars up to '>'  |  '<!' doctype
char* XMLUnknown::ParseDeep(char* p, StrPair* /*parentEndTag*/, int* lineCounter) {
    char* end = std::strncmp(p, "DOCTYPE", 7) == 0 ? ScanDoctype(p, lineCounter)
                                                   : detail::ScanToByte(p, '>', lineCounter);
    if (!*end) {
        ownerDocument->SetError(XML_ERROR_PARSING_UNKNOWN, lineNumber, nullptr);
        return nullptr;
    }
    value.SetPending(p, end, StrPair::NORMALIZE_NEWLINES);
    return end + 1;
}

}  // namespace quillon
