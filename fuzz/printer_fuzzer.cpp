// Fuzz target: a byte string read as balanced push calls on a printer; the output parses back
// to exactly the structure that was pushed, and a stream printer writes the same bytes.
//
// Only pushes that describe well-formed XML are made, as a caller of the push interface must:
// names are XML names, attributes come right after their start tag with distinct names, and no
// comment, declaration, CDATA section or other markup holds its own terminator. Texts hold no
// CR (the parse turns it into an LF) and there is no text outside the root elements.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "quillon.h"

using namespace quillon;

namespace {

// Bounds of one input: the parse-back allows 100 levels, including the document's own.
constexpr int kMaxDepth = 60;
// Limits the turns of Next(), not the recorded calls: a turn can end without a call, while the
// header and the closing calls for elements still open come on top.
constexpr int kMaxOps = 300;

// The structure the pushes describe, to compare with the parsed output.
struct Expected {
    int kind = 0;  // as fuzz::KindOf
    // The name of an element or the content of a leaf; it stays empty for the document (kind 7),
    // and Compare() does not look at it there.
    std::string value;
    std::vector<std::pair<std::string, std::string>> attributes;
    // Held by pointer, so that a node keeps its address when this vector grows; PushOps::open
    // points straight at nodes owned here.
    std::vector<std::unique_ptr<Expected>> children;
};

// A value pushed as text or through one of the typed overloads, kept as its raw bits.
enum ValueKind { TEXT_VALUE, INT, UNSIGNED, INT64, UINT64, BOOL, DOUBLE, FLOAT };

// One recorded push call, replayed on a memory printer and on a stream printer. For a typed
// push, a (or b for an attribute) holds the text that the value is written as.
struct Op {
    enum Kind { OPEN, ATTRIBUTE, CLOSE, TEXT, CDATA, COMMENT, DECLARATION, UNKNOWN, HEADER };
    Kind kind;
    // The name for OPEN and ATTRIBUTE, the content for text, CDATA, comments, declarations and
    // unknowns; CLOSE and HEADER leave both strings empty.
    std::string a, b;
    // Handed on as the second argument of OpenElement() or the argument of CloseElement(). For
    // HEADER the two flags are the byte-order mark and the declaration. The flags of OPEN and
    // CLOSE are not kept in the expected tree, so the parsed structure must be the same whatever
    // they are.
    bool flag = false;
    bool flag2 = false;
    ValueKind valueKind = TEXT_VALUE;
    uint64_t bits = 0;
};

// Copies the first sizeof(T) bytes of the stored bits, which keeps every bit of a NaN and, unlike
// a pointer cast, breaks no aliasing rule. T must be trivially copyable and at most eight bytes.
template <class T>
T FromBits(uint64_t bits) {
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string NameFrom(FuzzedDataProvider& in) {
    static const char kStart[] = "abcxyzABCXYZ_:";
    static const char kPart[] = "abz09.-_:\xC3\xA9";
    // The range ends at sizeof - 2 because sizeof counts the closing NUL: kStart has 14
    // characters, so sizeof gives 15 and the last index drawn is 13. Once the input has run out
    // the provider returns the lowest value, and the name is just "a".
    std::string name(1, kStart[in.ConsumeIntegralInRange<size_t>(0, sizeof kStart - 2)]);
    for (int n = in.ConsumeIntegralInRange<int>(0, 6); n > 0; --n)
        name += kPart[in.ConsumeIntegralInRange<size_t>(0, sizeof kPart - 2)];
    return name;
}

// Any text without NUL and CR.
std::string TextFrom(FuzzedDataProvider& in) {
    std::string text = in.ConsumeRandomLengthString(40);
    std::string clean;
    // A NUL would end the text early, since Replay() passes it on as a C string. After this filter
    // the text may be shorter than what was drawn, or empty.
    for (char ch : text)
        if (ch != 0 && ch != '\r') clean += ch;
    return clean;
}

bool Holds(const std::string& text, const char* marker) {
    return text.find(marker) != std::string::npos;
}

// Turns the input into a list of push calls and, in step with it, the tree those calls describe.
// Each step that records a call must make the matching change to the tree, or Compare() reports a
// difference that is not the printer's. A step that cannot be made well formed is dropped before
// either is touched.
class PushOps {
  public:
    explicit PushOps(FuzzedDataProvider& input) : in(input), root(new Expected) {
        root->kind = 7;
        // The document stays at the bottom of the stack for good, so Current() has a node even
        // outside every element, and InElement() means more than one entry.
        open.push_back(root.get());
    }

    void Build() {
        if (in.ConsumeBool()) {
            // Made at most once and before any other call. The members of a braced list are
            // initialised from left to right, so the first bool drawn is the byte-order mark and
            // the second the declaration.
            Op header{Op::HEADER, "", "", in.ConsumeBool(), in.ConsumeBool()};
            ops.push_back(header);
            bom = header.flag;
            // The declaration the header writes comes back from the parse as a node of its own, so
            // the tree needs it too. A byte-order mark makes no node and is compared separately.
            if (header.flag2) Leaf(5, "xml version=\"1.0\"");
        }
        for (int n = 0; n < kMaxOps && in.remaining_bytes() > 0; ++n)
            Next();
        // Closes what the input left open, so that the calls balance. Close() still draws a flag;
        // with no input left that is false.
        while (open.size() > 1)
            Close();
    }

    const std::vector<Op>& Ops() const { return ops; }
    Expected& Root() { return *root; }
    bool ByteOrderMark() const { return bom; }

  private:
    Expected* Current() { return open.back(); }
    bool InElement() { return open.size() > 1; }

    void Leaf(int kind, const std::string& value) {
        auto node = std::make_unique<Expected>();
        node->kind = kind;
        node->value = value;
        Current()->children.push_back(std::move(node));
    }

    void Next() {
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
            case 0:
            case 1: {
                // The stack counts the document too: at 61 entries there are 60 elements open, and
                // a further one is turned away.
                if (static_cast<int>(open.size()) > kMaxDepth) return;
                Op op{Op::OPEN, NameFrom(in), "", in.ConsumeBool()};
                auto node = std::make_unique<Expected>();
                node->kind = 1;
                node->value = op.a;
                // Taken before the move, which empties the unique_ptr but leaves the node at the
                // same address.
                Expected* raw = node.get();
                Current()->children.push_back(std::move(node));
                open.push_back(raw);
                tagOpen = true;
                ops.push_back(op);
                return;
            }
            case 2: {
                if (!InElement() || !tagOpen) return;
                const std::string name = NameFrom(in);
                // A repeated attribute name is not well-formed XML, so the whole step is dropped
                // before a value is drawn or a call recorded.
                for (const auto& a : Current()->attributes)
                    if (a.first == name) return;
                Op op{Op::ATTRIBUTE, name, ""};
                // Typed() also fills in the value's kind and bits, so it has to run before op is
                // copied into the list.
                op.b = Typed(&op, true);
                Current()->attributes.emplace_back(op.a, op.b);
                ops.push_back(op);
                return;
            }
            case 3:
                if (InElement()) Close();
                return;
            case 4:
            case 5:
                if (InElement()) Text();
                return;
            case 6: {
                std::string text = TextFrom(in);
                if (!InElement() || Holds(text, "]]>")) return;
                ops.push_back({Op::CDATA, text, ""});
                Current()->children.push_back(std::make_unique<Expected>());
                Current()->children.back()->kind = 3;
                Current()->children.back()->value = text;
                tagOpen = false;
                return;
            }
            case 7: {
                std::string text = TextFrom(in);
                if (Holds(text, "-->")) return;
                ops.push_back({Op::COMMENT, text, ""});
                Leaf(4, text);
                tagOpen = false;
                return;
            }
            case 8: {
                // Any processing instruction but the XML declaration, which only the header makes.
                std::string text = NameFrom(in) + TextFrom(in);
                if (Holds(text, "?>")) return;
                // NameFrom() has no 'm' or 'l' to offer, so this takes a name of just "x" or "X"
                // followed by a text that starts with "ml" in any case. Setting bit 0x20 folds the
                // case: "X" and "mL a" join to "XmL a", which becomes "pi-XmL a". Longer targets
                // that merely begin with these letters get the prefix as well.
                if (text.size() >= 3 && (text[0] | 0x20) == 'x' && (text[1] | 0x20) == 'm' &&
                    (text[2] | 0x20) == 'l') {
                    text.insert(0, "pi-");
                }
                ops.push_back({Op::DECLARATION, text, ""});
                Leaf(5, text);
                tagOpen = false;
                return;
            }
            default: {
                std::string text = TextFrom(in);
                // Besides the '>' that would end the markup early, three beginnings are refused
                // because XML gives them to comments, CDATA sections and document types. A search
                // with rfind from position 0 can match only at the start, so the same characters
                // further on are allowed.
                if (Holds(text, ">") || text.rfind("--", 0) == 0 || text.rfind("[CDATA[", 0) == 0 ||
                    text.rfind("DOCTYPE", 0) == 0) {
                    return;
                }
                ops.push_back({Op::UNKNOWN, text, ""});
                Leaf(6, text);
                tagOpen = false;
                return;
            }
        }
    }

    // Plain text, or a typed value in its text form; adjacent texts make one text node.
    void Text() {
        Op op{Op::TEXT, "", ""};
        op.a = Typed(&op, false);
        ops.push_back(op);
        tagOpen = false;
        std::vector<std::unique_ptr<Expected>>& children = Current()->children;
        // Pushing "ab" and then the integer 7 leaves one node with the value "ab7". A CDATA
        // section, comment or element in between starts a new node, as only the last child is
        // looked at. Two text nodes are therefore never neighbours, and dropping an empty one
        // later cannot bring two together.
        if (!children.empty() && children.back()->kind == 2) {
            children.back()->value += op.a;
            return;
        }
        auto node = std::make_unique<Expected>();
        node->kind = 2;
        node->value = op.a;
        children.push_back(std::move(node));
    }

    // A text, or a typed value (no float for attributes, which have no float overload); returns
    // the text it is written as.
    std::string Typed(Op* op, bool attribute) {
        char buffer[200] = {};
        // The number drawn is used as a ValueKind as it stands, so the order of that enum matters
        // here. The values 1 to 7 are the typed kinds; 0, 8 and 9 reach the default and give plain
        // text.
        const int kind = in.ConsumeIntegralInRange<int>(0, 9);
        uint64_t bits = 0;
        switch (kind) {
            case INT: {
                const int v = in.ConsumeIntegral<int>();
                std::memcpy(&bits, &v, sizeof v);
                XMLUtil::ToStr(v, buffer, sizeof buffer);
                break;
            }
            case UNSIGNED: {
                const unsigned v = in.ConsumeIntegral<unsigned>();
                bits = v;
                XMLUtil::ToStr(v, buffer, sizeof buffer);
                break;
            }
            case INT64: {
                const int64_t v = in.ConsumeIntegral<int64_t>();
                std::memcpy(&bits, &v, sizeof v);
                XMLUtil::ToStr(v, buffer, sizeof buffer);
                break;
            }
            case UINT64:
                bits = in.ConsumeIntegral<uint64_t>();
                XMLUtil::ToStr(bits, buffer, sizeof buffer);
                break;
            case BOOL:
                bits = in.ConsumeBool();
                XMLUtil::ToStr(bits != 0, buffer, sizeof buffer);
                break;
            case DOUBLE: {
                // Any bit pattern: infinities and NaNs print as words that are plain text.
                bits = in.ConsumeIntegral<uint64_t>();
                XMLUtil::ToStr(FromBits<double>(bits), buffer, sizeof buffer);
                break;
            }
            case FLOAT:
                if (!attribute) {
                    bits = in.ConsumeIntegral<uint32_t>();
                    XMLUtil::ToStr(FromBits<float>(bits), buffer, sizeof buffer);
                    break;
                }
                [[fallthrough]];
            default:
                // Returns before the kind and bits are stored, so op keeps TEXT_VALUE and is
                // replayed as a string. A FLOAT drawn for an attribute ends up here too.
                return TextFrom(in);
        }
        // The replay pushes the value itself while the tree holds the text from XMLUtil::ToStr(),
        // so the printer's typed overloads must write exactly what ToStr() does.
        op->valueKind = static_cast<ValueKind>(kind);
        op->bits = bits;
        return buffer;
    }

    // The caller must make sure that an element is open; otherwise this would pop the document and
    // leave Current() with an empty stack.
    void Close() {
        ops.push_back({Op::CLOSE, "", "", in.ConsumeBool()});
        open.pop_back();
        tagOpen = false;
    }

    FuzzedDataProvider& in;
    std::unique_ptr<Expected> root;
    std::vector<Expected*> open;
    std::vector<Op> ops;
    // True from an OPEN until the next content or CLOSE, and the condition for an attribute.
    // Attributes leave it set, so several can follow one another. An empty text clears it as well.
    bool tagOpen = false;
    bool bom = false;
};

// The type given to FromBits() selects the overload under test. BOOL is compared with zero because
// the bare bits would select the overload for uint64_t. Typed() gives attributes no FLOAT, so the
// default only meets strings.
void PushAttribute(const Op& op, XMLPrinter* printer) {
    const char* name = op.a.c_str();
    switch (op.valueKind) {
        case INT:
            printer->PushAttribute(name, FromBits<int>(op.bits));
            break;
        case UNSIGNED:
            printer->PushAttribute(name, FromBits<unsigned>(op.bits));
            break;
        case INT64:
            printer->PushAttribute(name, FromBits<int64_t>(op.bits));
            break;
        case UINT64:
            printer->PushAttribute(name, op.bits);
            break;
        case BOOL:
            printer->PushAttribute(name, op.bits != 0);
            break;
        case DOUBLE:
            printer->PushAttribute(name, FromBits<double>(op.bits));
            break;
        default:
            printer->PushAttribute(name, op.b.c_str());
            break;
    }
}

void PushText(const Op& op, XMLPrinter* printer) {
    switch (op.valueKind) {
        case INT:
            printer->PushText(FromBits<int>(op.bits));
            break;
        case UNSIGNED:
            printer->PushText(FromBits<unsigned>(op.bits));
            break;
        case INT64:
            printer->PushText(FromBits<int64_t>(op.bits));
            break;
        case UINT64:
            printer->PushText(op.bits);
            break;
        case BOOL:
            printer->PushText(op.bits != 0);
            break;
        case DOUBLE:
            printer->PushText(FromBits<double>(op.bits));
            break;
        case FLOAT:
            printer->PushText(FromBits<float>(op.bits));
            break;
        default:
            printer->PushText(op.a.c_str(), false);
            break;
    }
}

// Leaves the list unchanged, so that one recording can drive both printers with identical calls.
void Replay(const std::vector<Op>& ops, XMLPrinter* printer) {
    for (const Op& op : ops) {
        switch (op.kind) {
            case Op::OPEN:
                printer->OpenElement(op.a.c_str(), op.flag);
                break;
            case Op::ATTRIBUTE:
                PushAttribute(op, printer);
                break;
            case Op::CLOSE:
                printer->CloseElement(op.flag);
                break;
            case Op::TEXT:
                PushText(op, printer);
                break;
            case Op::CDATA:
                printer->PushText(op.a.c_str(), true);
                break;
            case Op::COMMENT:
                printer->PushComment(op.a.c_str());
                break;
            case Op::DECLARATION:
                printer->PushDeclaration(op.a.c_str());
                break;
            case Op::UNKNOWN:
                printer->PushUnknown(op.a.c_str());
                break;
            case Op::HEADER:
                printer->PushHeader(op.flag, op.flag2);
                break;
        }
    }
}

// Texts that end up empty are not nodes once parsed. White space only is written as character
// references, and comes back.
void DropEmptyTexts(Expected* node) {
    // An explicit stack takes the place of recursion. It holds plain pointers to kept nodes, which
    // stay valid while their owners move from the old vector to the new one.
    std::vector<Expected*> stack{node};
    while (!stack.empty()) {
        Expected* n = stack.back();
        stack.pop_back();
        std::vector<std::unique_ptr<Expected>> kept;
        for (auto& child : n->children) {
            // Only kind 2 is dropped: an empty CDATA section or comment remains expected as a
            // node.
            if (child->kind == 2 && child->value.empty()) continue;
            stack.push_back(child.get());
            kept.push_back(std::move(child));
        }
        n->children = std::move(kept);
    }
}

// Returns an empty string when the trees agree, else what differs. Pairs are taken from the end of
// the stack, so later siblings are compared first and the difference reported need not be the
// first in the document.
std::string Compare(const Expected& expected, const XMLNode* actual) {
    std::vector<std::pair<const Expected*, const XMLNode*>> stack{{&expected, actual}};
    while (!stack.empty()) {
        const Expected* e = stack.back().first;
        const XMLNode* a = stack.back().second;
        stack.pop_back();
        if (fuzz::KindOf(a) != e->kind) return "kind of " + e->value;
        if (e->kind != 7 && e->value != a->Value())
            return "value " + e->value + " vs " + a->Value();
        if (const XMLElement* element = a->ToElement()) {
            const XMLAttribute* attribute = element->AttributeList();
            // Both lists are walked in step, so the order of the attributes counts too. One left
            // over after the loop is an attribute that was not pushed.
            for (const auto& pair : e->attributes) {
                if (!attribute || pair.first != attribute->Name() ||
                    pair.second != attribute->Value()) {
                    return "attribute " + pair.first;
                }
                attribute = attribute->NextAttribute();
            }
            if (attribute) return "extra attribute";
        }
        const XMLNode* child = a->FirstChildNode();
        for (const auto& c : e->children) {
            if (!child) return "missing child of " + e->value;
            // Children are paired by position, and their contents wait for a later round. A
            // difference in number ends the comparison at once, whichever side has more.
            stack.push_back({c.get(), child});
            child = child->NextSiblingNode();
        }
        if (child) return "extra child of " + e->value;
    }
    return std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const bool compact = in.ConsumeBool();
    const int startLevel = in.ConsumeIntegralInRange<int>(0, 2);
    PushOps pushes(in);
    pushes.Build();

    XMLPrinter memory(nullptr, compact, startLevel);
    Replay(pushes.Ops(), &memory);
    // OutputSize() counts one byte more than the text, hence the subtraction; the length is passed
    // on so that the string does not depend on a search for the NUL.
    const std::string output(memory.OutputText(), static_cast<size_t>(memory.OutputSize() - 1));

    // The same calls on a stream printer write the same bytes.
    char* streamed = nullptr;
    size_t streamedSize = 0;
    // If no memory stream can be had, just this comparison is left out and the parse-back still
    // runs.
    FILE* stream = open_memstream(&streamed, &streamedSize);
    if (stream) {
        {
            XMLPrinter printer(stream, compact, startLevel);
            Replay(pushes.Ops(), &printer);
            // A size of 1 means no text at all, by the same count as for the memory printer.
            fuzz::Check(printer.OutputSize() == 1, "a stream printer kept memory output");
        }
        // The printer's block has ended by now, so nothing uses the stream any more. Closing it
        // flushes the rest and makes the buffer and its size final; the buffer is then ours to
        // free.
        std::fclose(stream);
        const bool same = std::string(streamed, streamedSize) == output;
        std::free(streamed);
        fuzz::Check(same, "stream and memory output differ", output);
    }

    // Must come before the test for an empty tree and before Compare(), which both expect the tree
    // as a parse would give it. The recorded calls are not affected.
    DropEmptyTexts(&pushes.Root());
    XMLDocument doc;
    // With no nodes expected there is no structure to compare, so the run ends after the stream
    // check.
    if (pushes.Root().children.empty()) return 0;  // nothing but empty texts, or nothing
    if (doc.Parse(output.data(), output.size()) != XML_SUCCESS) {
        fuzz::Fail("pushed output does not parse", std::string(doc.ErrorStr()) + "\n" + output);
    }
    fuzz::Check(doc.ByteOrderMark() == pushes.ByteOrderMark(), "byte-order mark", output);
    const std::string difference = Compare(pushes.Root(), &doc);
    fuzz::Check(difference.empty(), "parsed output differs from the pushes",
                difference + "\n" + output);
    return 0;
}
