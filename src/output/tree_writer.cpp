// A plain memory-mode XMLPrinter printing a whole document or element in one pass.
//
// A printer prints a tree as a visitor: each node's callback becomes push operations
// (tree_printer.cpp), and those hand their bytes over a piece at a time. When the visitor is a
// plain XMLPrinter writing to memory, no override can see the callbacks or the pieces, so the
// tree is printed here instead: the same walk, the same layout rules and the same bytes, with
// the layout state and the write position kept in locals and the output's room reserved in
// large steps. The printer's state afterwards is what the callbacks would have left.
#include <climits>
#include <cstring>
#include <new>
#include <typeinfo>

#include "emit.h"
#include "escapes.h"
#include "quillon.h"

namespace quillon {

namespace {

// The room reserved at a time; a node that needs more takes more.
constexpr size_t kTreeRoom = 64 * 1024;

// Element text runs longer than names and values: after this many bytes copied one by one it
// pays to measure it and move it 16 bytes at a time.
constexpr size_t kShortElementText = 16;

const char* OrEmpty(const char* text) {
    return text ? text : "";
}

}  // namespace

class XMLPrinter::TreeWriter {
    // Where an open element's name stands in the output: offsets stay valid when it grows.
    struct NameInOutput {
        int offset;
        int length;
    };
    static constexpr size_t kMove = 16;

  public:
    explicit TreeWriter(XMLPrinter& target)
        : printer(target),
          level(target.level),
          textLevel(target.textLevel),
          compact(target.compact),
          firstNode(target.firstNode),
          startTagOpen(target.startTagOpen) {
        Open(kTreeRoom);
    }

    // Gives the unused room back and hands the layout state to the printer, also when an
    // allocation failed half-way.
    ~TreeWriter() {
        if (at) {
            *at = '\0';
            printer.output.Shrink(static_cast<int>(end - at));
        }
        printer.level = level;
        printer.textLevel = textLevel;
        printer.firstNode = firstNode;
        printer.startTagOpen = startTagOpen;
    }

    TreeWriter(const TreeWriter&) = delete;
    TreeWriter& operator=(const TreeWriter&) = delete;

    // Walks top (a document or an element) as the visitor walk does, in document order.
    void Print(const XMLNode& top) {
        const XMLNode* node = &top;
        const XMLNode* child = Enter(top);
        for (;;) {
            if (child) {
                if (const XMLElement* element = child->ToElement()) {
                    node = element;
                    child = Enter(*element);
                } else {
                    Leaf(*child);
                    child = child->NextSiblingNode();
                }
                continue;
            }
            if (node->ToElement()) CloseElement();
            if (node == &top) return;
            child = node->NextSiblingNode();
            node = node->ParentNode();
        }
    }

  private:
    // Returns the first child to visit.
    const XMLNode* Enter(const XMLNode& container) {
        if (const XMLElement* element = container.ToElement()) {
            OpenElement(*element);
            return element->FirstChildNode();
        }
        // The document: its escaping setting and its byte-order mark.
        const XMLDocument& document = *container.ToDocument();
        escapeEntities = printer.escapeEntities = document.DecodesEntities();
        if (document.ByteOrderMark()) Put("\xEF\xBB\xBF", 3);
        return document.FirstChildNode();
    }

    void Leaf(const XMLNode& leaf) {
        if (const XMLText* text = leaf.ToText()) {
            Text(OrEmpty(text->Value()), text->IsCDataSection());
        } else if (leaf.ToComment()) {
            Markup("<!--", 4, leaf.Value(), "-->", 3);
        } else if (leaf.ToDeclaration()) {
            Markup("<?", 2, leaf.Value(), "?>", 2);
        } else {
            Markup("<!", 2, leaf.Value(), ">", 1);
        }
    }

    // What must precede a new node: the pending '>', then newline and indentation unless
    // compact or text was written into the open element.
    void PrepareForNewNode() {
        Ensure(2 + 4 * static_cast<size_t>(level > 0 ? level : 0));
        if (startTagOpen) {
            startTagOpen = false;
            *at++ = '>';
        }
        if (compact) return;
        if (firstNode) {
            Spaces();
        } else if (textLevel < 0) {
            *at++ = '\n';
            Spaces();
        }
        firstNode = false;
    }

    void OpenElement(const XMLElement& element) {
        PrepareForNewNode();
        const char* name = OrEmpty(element.Name());
        printer.openElements.Append(name);
        Put('<');
        // As offsets: the output may move while the name is copied.
        const int nameStart = Offset();
        PutText(name, detail::kStopsPlain);
        openNames.Append(NameInOutput{nameStart, Offset() - nameStart});
        startTagOpen = true;
        ++level;
        const unsigned char valueStops =
            escapeEntities ? detail::kStopsAttribute : detail::kStopsPlain;
        for (const XMLAttribute* a = element.AttributeList(); a; a = a->NextAttribute()) {
            Ensure(2 * kShortText + detail::kReferenceWidth + 4);
            *at++ = ' ';
            PutText(OrEmpty(a->Name()), detail::kStopsPlain);
            Put("=\"", 2);
            PutText(OrEmpty(a->Value()), valueStops);
            Put('"');
        }
    }

    void CloseElement() {
        --level;
        printer.openElements.RemoveLast();
        const NameInOutput name = openNames.RemoveLast();
        if (startTagOpen) {
            Put("/>", 2);
        } else {
            if (textLevel < 0 && !compact) {
                Ensure(1 + 4 * static_cast<size_t>(level > 0 ? level : 0));
                *at++ = '\n';
                Spaces();
            }
            PutEndTag(name);
        }
        if (textLevel == level) textLevel = -1;
        if (level == 0 && !compact) Put('\n');
        startTagOpen = false;
    }

    void Text(const char* text, bool cdata) {
        textLevel = level - 1;
        if (startTagOpen) {
            startTagOpen = false;
            Put('>');
        }
        if (cdata) {
            Put("<![CDATA[", 9);
            PutText(text, detail::kStopsPlain);
            Put("]]>", 3);
        } else {
            PutText(text, escapeEntities ? detail::kStopsText : detail::kStopsPlain,
                    kShortElementText);
        }
    }

    void Markup(const char* open, size_t openLength, const char* value, const char* close,
                size_t closeLength) {
        PrepareForNewNode();
        Put(open, openLength);
        PutText(OrEmpty(value), detail::kStopsPlain);
        Put(close, closeLength);
    }

    // "</" name ">". The name is copied from where the start tag wrote it, its length known,
    // in 16-byte moves: the room reserved past the end covers what the last move reads and
    // writes beyond the name, and the bytes it writes there are overwritten by what follows.
    void PutEndTag(NameInOutput name) {
        const size_t length = static_cast<size_t>(name.length);
        Ensure(length + 3 + kMove);
        *at++ = '<';
        *at++ = '/';
        const char* from = printer.output.Data() + name.offset;
        for (size_t done = 0; done < length; done += kMove) {
            // A short element's end tag follows its start tag closely: the move may read bytes
            // that it also writes, which is why it goes through a copy.
            char move[kMove];
            std::memcpy(move, from + done, kMove);
            std::memcpy(at + done, move, kMove);
        }
        at += length;
        *at++ = '>';
    }

    // ---- the room -------------------------------------------------------------------------

    // Reserves size bytes after the text, plus the slot of its NUL.
    void Open(size_t size) {
        if (size > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
        at = printer.output.AppendMany(static_cast<int>(size)) - 1;
        end = at + size;
    }

    // Makes sure size bytes are left. The room is given back before more is reserved, so an
    // allocation that fails leaves the text written so far and nothing reserved.
    void Ensure(size_t size) {
        if (static_cast<size_t>(end - at) >= size) return;
        *at = '\0';
        printer.output.Shrink(static_cast<int>(end - at));
        at = end = nullptr;
        Open(size > kTreeRoom ? size : kTreeRoom);
    }

    // Where the next byte goes, counted from the start of the output (which can move).
    int Offset() const { return static_cast<int>(at - printer.output.Data()); }

    void Put(char ch) {
        Ensure(1);
        *at++ = ch;
    }

    void Put(const char* data, size_t size) {
        Ensure(size);
        std::memcpy(at, data, size);
        at += size;
    }

    // The indentation for the current level, in room already ensured.
    void Spaces() {
        if (level <= 0) return;
        const size_t count = 4 * static_cast<size_t>(level);
        std::memset(at, ' ', count);
        at += count;
    }

    // Writes text, each byte of a class in stops (besides the NUL) as its reference. The first
    // `bytes` bytes are copied a byte at a time, which for a short text costs less than
    // measuring it; a longer text is then measured and moved 16 bytes at a time.
    void PutText(const char* text, unsigned char stops, size_t bytes = kShortText) {
        Ensure(bytes + detail::kReferenceWidth);
        at = detail::CopyEscaped(at, at + bytes, &text, stops);
        if (*text) PutLongText(text, stops);
    }

    void PutLongText(const char* text, unsigned char stops) {
        const char* const textEnd = text + std::strlen(text);
        while (text != textEnd) {
            Ensure(static_cast<size_t>(textEnd - text) + detail::kCopyOvershoot);
            at = detail::CopyToEscape(at, &text, textEnd, stops);
        }
    }

    XMLPrinter& printer;
    GrowArray<NameInOutput, 32> openNames;
    char* at = nullptr;
    char* end = nullptr;
    int level;
    int textLevel;
    bool compact;
    bool firstNode;
    bool startTagOpen;
    bool escapeEntities = printer.escapeEntities;
};

// A printer whose dynamic type is XMLPrinter itself and that writes to memory, or null.
XMLPrinter* XMLPrinter::PlainMemoryPrinter(XMLVisitor* visitor) {
    if (typeid(*visitor) != typeid(XMLPrinter)) return nullptr;
    XMLPrinter* printer = static_cast<XMLPrinter*>(visitor);
    return printer->stream || !printer->DirectOutput() ? nullptr : printer;
}

bool XMLPrinter::PrintTree(const XMLNode& top) {
    TreeWriter(*this).Print(top);
    return true;
}

}  // namespace quillon
