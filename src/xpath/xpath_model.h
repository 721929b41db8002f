// The inner types of the XPath engine: node-set items, values, the compiled expression tree.
#ifndef QUILLON_XPATH_XPATH_MODEL_H
#define QUILLON_XPATH_XPATH_MODEL_H

#include <cstdint>
#include <string>
#include <vector>

#include "quillon.h"

namespace quillon {
namespace detail::xpath {

// Bounds the depth of a compiled expression (operands, predicates, arguments, parentheses), and
// with it the stack that compiling or evaluating a hostile expression can take: both walk the
// expression tree recursively. Real queries stay far below it.
constexpr int kMaxExpressionDepth = 256;

// A node-set member: a tree node, or an attribute with its element as node.
struct Item {
    const XMLNode* node = nullptr;
    const XMLAttribute* attribute = nullptr;

    bool operator==(const Item& other) const {
        return node == other.node && attribute == other.attribute;
    }
    bool operator!=(const Item& other) const { return !(*this == other); }
};

using NodeList = std::vector<Item>;

// The four XPath value kinds.
struct Value {
    XPathType type = XPATH_BOOLEAN;
    bool boolean = false;
    double number = 0;
    std::string string;
    NodeList nodes;  // in document order, without duplicates

    static Value Boolean(bool b) {
        Value v;
        v.type = XPATH_BOOLEAN;
        v.boolean = b;
        return v;
    }
    static Value Number(double d) {
        Value v;
        v.type = XPATH_NUMBER;
        v.number = d;
        return v;
    }
    static Value String(std::string s) {
        Value v;
        v.type = XPATH_STRING;
        v.string = std::move(s);
        return v;
    }
    static Value NodeSet(NodeList list) {
        Value v;
        v.type = XPATH_NODE_SET;
        v.nodes = std::move(list);
        return v;
    }
};

// ---- the expression tree ---------------------------------------------------------------------

enum class Axis : uint8_t {
    kAncestor,
    kAncestorOrSelf,
    kAttribute,
    kChild,
    kDescendant,
    kDescendantOrSelf,
    kFollowing,
    kFollowingSibling,
    kNamespace,
    kParent,
    kPreceding,
    kPrecedingSibling,
    kSelf,
};

// Reverse axes number their nodes from the context node backwards.
inline bool IsReverseAxis(Axis axis) {
    return axis == Axis::kAncestor || axis == Axis::kAncestorOrSelf || axis == Axis::kPreceding ||
           axis == Axis::kPrecedingSibling;
}

enum class Test : uint8_t {
    kName,       // a qualified name, compared as written
    kAnyName,    // *
    kPrefixAny,  // prefix:*  (name holds "prefix:")
    kNode,       // node()
    kText,       // text()
    kComment,    // comment()
    kPI,         // processing-instruction(), optionally with a target in name
};

struct Step {
    Axis axis = Axis::kChild;
    Test test = Test::kNode;
    bool hasTarget = false;  // processing-instruction('target')
    // No predicate depends on position or size or can be a number: filtering each node alone
    // gives the same nodes, which lets '//name[...]' run as one descendant walk.
    bool positionFree = true;
    std::string name;
    std::vector<int> predicates;  // expression indexes
};

enum class Op : uint8_t {
    kOr,
    kAnd,
    kEq,
    kNe,
    kLt,
    kLe,
    kGt,
    kGe,
    kAdd,
    kSub,
    kMul,
    kDiv,
    kMod,
    kNeg,
    kUnion,
    kLiteral,
    kNumber,
    kVariable,
    kFunction,
    kPath,
};

enum class Function : uint8_t {
    kLast,
    kPosition,
    kCount,
    kId,
    kLocalName,
    kNamespaceUri,
    kName,
    kString,
    kConcat,
    kStartsWith,
    kContains,
    kSubstringBefore,
    kSubstringAfter,
    kSubstring,
    kStringLength,
    kNormalizeSpace,
    kTranslate,
    kBoolean,
    kNot,
    kTrue,
    kFalse,
    kLang,
    kNumber,
    kSum,
    kFloor,
    kCeiling,
    kRound,
};

struct Expr {
    Op op = Op::kLiteral;
    int left = -1, right = -1;  // operands of the binary operators; left of kNeg
    double number = 0;
    std::string text;  // a literal, or a variable's name
    Function function = Function::kTrue;
    std::vector<int> args;
    // kPath: an optional filter expression with its predicates, then the steps.
    int filter = -1;
    std::vector<int> filterPredicates;
    bool absolute = false;
    std::vector<Step> steps;
    int depth = 1;
};

struct Program {
    std::vector<Expr> exprs;
    int root = -1;
};

// ---- compiling: parser.cpp -------------------------------------------------------------------

// Compiles text into program; on a fault returns false with the byte offset and the message.
bool Compile(const char* text, Program* program, int* errorOffset, std::string* message);

// ---- the data model: model.cpp ---------------------------------------------------------------

// Whether a tree node takes part in the XPath data model: every node but the XML declaration
// and DOCTYPE-like markup, which XPath has no node kind for.
bool IsVisible(const XMLNode* node);
// Whether the attribute is an XPath attribute node (namespace declarations are not).
bool IsAttributeNode(const XMLAttribute* attribute);
// The string-value of an item, appended to out.
void AppendStringValue(const Item& item, std::string* out);
// The string-value of an item: a pointer into the tree where it is one text (an attribute, a
// text node, an element with at most one text child), else the value built in scratch.
const char* StringValueOf(const Item& item, std::string* scratch);
// The target of a processing instruction (its value up to the first white space), into out.
void PITarget(const XMLNode* node, std::string* out);
// name(), local-name() and namespace-uri() of an item.
std::string QualifiedName(const Item& item);
std::string LocalName(const Item& item);
std::string NamespaceUri(const Item& item);
// The parent in the XPath model: an attribute's element, or a node's parent.
const XMLNode* ParentOf(const Item& item);
// The next node after node in document order inside top's subtree, or null.
inline const XMLNode* NextInSubtree(const XMLNode* node, const XMLNode* top) {
    if (const XMLNode* child = node->FirstChildNode()) return child;
    while (node != top) {
        if (const XMLNode* sibling = node->NextSiblingNode()) return sibling;
        node = node->ParentNode();
    }
    return nullptr;
}

// ---- conversions: values.cpp -----------------------------------------------------------------

double StringToNumber(const char* text);
// The value of the digits in [begin, end), an XPath Number without sign; beyond the range of
// the doubles it is Infinity, below it zero.
double DecimalToNumber(const char* begin, const char* end);
void NumberToString(double number, std::string* out);
std::string ToString(const Value& value);
double ToNumber(const Value& value);
bool ToBoolean(const Value& value);
bool IsXmlSpace(unsigned char ch);

}  // namespace detail::xpath
}  // namespace quillon

#endif  // QUILLON_XPATH_XPATH_MODEL_H
