// A plain memory-mode XMLPrinter printing a whole document or element in one pass.
//
// A printer prints a tree as a visitor: each node's callback becomes push operations
// (tree_printer.cpp), and those hand their bytes over a piece at a time. When the visitor is a
// plain XMLPrinter writing to memory, no override can see the callbacks or the pieces, so the
// tree is printed here instead: the same walk, the same layout rules and the same bytes, with
// the layout state and the write position kept in locals and the output's room reserved in
// large steps. The printer's state afterwards is what the callbacks would have left.
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <typeinfo>

#include "core/wide_load.h"
#include "emit.h"
#include "escapes.h"
#include "quillon.h"

namespace quillon {

namespace {

// The room reserved at a time; a node that needs more takes more.
constexpr size_t kTreeRoom = 64 * 1024;
// The most reserved ahead for a whole document; the output can still grow beyond it.
constexpr size_t kMostRoomAhead = INT_MAX / 4;

const char* OrEmpty(const char* text) {
    return text ? text : "";
}

}  // namespace

// Each step keeps the write position in a local (`at`, passed in and returned), so that the
// bytes stored through it do not make the compiler reload it; between steps it is kept in the
// member of the same name.
class XMLPrinter::TreeWriter {
    // Where an open element's name stands in the output: offsets stay valid when it grows.
    struct NameInOutput {
        int offset;
        int length;
    };
    static constexpr size_t kMove = 16;

  public:
    // room: the bytes to reserve at once, exactly, when more than the kTreeRoom opened anyway;
    // past what is reserved the output grows by doubling.
    TreeWriter(XMLPrinter& target, const XMLDocument& document, size_t room)
        : printer(target),
          bufferBegin(reinterpret_cast<uintptr_t>(document.sourceText)),
          bufferLength(document.sourceText ? document.sourceLength + 1 : 0),
          level(target.level),
          textLevel(target.textLevel),
          compact(target.compact),
          firstNode(target.firstNode),
          startTagOpen(target.startTagOpen) {
        if (room > kTreeRoom) printer.output.Reserve(static_cast<int>(room));
        at = Open(room > kTreeRoom ? room : kTreeRoom);
    }

    // Gives the unused room back and hands the layout state to the printer, also when an
    // allocation failed half-way.
    ~TreeWriter() {
        if (at) Close(at);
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
                    OpenElement(*element);
                    child = element->FirstChildNode();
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
        if (document.ByteOrderMark()) at = Put(at, "\xEF\xBB\xBF", 3);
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
    char* PrepareForNewNode(char* w) {
        w = Ensure(w, 2 + (compact ? 0 : IndentBytes()));
        if (startTagOpen) {
            startTagOpen = false;
            *w++ = '>';
        }
        if (compact) return w;
        // As XMLPrinter::PrepareForNewNode: pending text suppresses the layout, first node too.
        if (textLevel < 0) {
            if (!firstNode) *w++ = '\n';
            w = Spaces(w);
        }
        firstNode = false;
        return w;
    }

    void OpenElement(const XMLElement& element) {
        const char* name = OrEmpty(element.Name());
        printer.openElements.Append(name);
        char* w = PrepareForNewNode(at);
        w = Ensure(w, 1);
        *w++ = '<';
        // As an offset: the output may move while the name is copied.
        const int nameStart = Offset(w);
        w = PutText(w, name, detail::kStopsPlain);
        const NameInOutput written{nameStart, Offset(w) - nameStart};
        at = w;
        openNames.Append(written);
        startTagOpen = true;
        ++level;
        const unsigned char valueStops =
            escapeEntities ? detail::kStopsAttribute : detail::kStopsPlain;
        for (const XMLAttribute* a = element.AttributeList(); a; a = a->NextAttribute()) {
            // ' ' name '="' value '"': short ones fit the room ensured here.
            w = Ensure(w, 1 + kShortRoom + 2 + kShortRoom + 1);
            *w++ = ' ';
            w = PutShortText(w, OrEmpty(a->Name()), detail::kStopsPlain);
            w = Ensure(w, 2 + kShortRoom + 1);
            *w++ = '=';
            *w++ = '"';
            w = PutShortText(w, OrEmpty(a->Value()), valueStops);
            w = Ensure(w, 1);
            *w++ = '"';
        }
        at = w;
    }

    void CloseElement() {
        --level;
        printer.openElements.RemoveLast();
        const NameInOutput name = openNames.RemoveLast();
        const size_t length = static_cast<size_t>(name.length);
        char* w = Ensure(at, 1 + (compact ? 0 : IndentBytes()) + length + 3 + kMove + 1);
        if (startTagOpen) {
            *w++ = '/';
            *w++ = '>';
        } else {
            if (textLevel < 0 && !compact) {
                *w++ = '\n';
                w = Spaces(w);
            }
            // The name is copied from where the start tag wrote it, its length known, in
            // 16-byte moves: the room covers what the last move writes beyond the name, and
            // what follows overwrites it. A short element's end tag follows its start tag
            // closely, so a move may read bytes it also writes: it goes through a copy.
            *w++ = '<';
            *w++ = '/';
            const char* from = printer.output.Data() + name.offset;
            for (size_t done = 0; done < length; done += kMove) {
                char move[kMove];
                std::memcpy(move, from + done, kMove);
                std::memcpy(w + done, move, kMove);
            }
            w += length;
            *w++ = '>';
        }
        if (textLevel == level) textLevel = -1;
        if (level == 0 && !compact) *w++ = '\n';
        startTagOpen = false;
        at = w;
    }

    void Text(const char* text, bool cdata) {
        textLevel = level - 1;
        char* w = Ensure(at, 1 + 9);
        if (startTagOpen) {
            startTagOpen = false;
            *w++ = '>';
        }
        if (cdata) {
            std::memcpy(w, "<![CDATA[", 9);
            w = PutText(w + 9, text, detail::kStopsPlain);
            w = Put(w, "]]>", 3);
        } else {
            w = PutText(w, text, escapeEntities ? detail::kStopsText : detail::kStopsPlain);
        }
        at = w;
    }

    void Markup(const char* open, size_t openLength, const char* value, const char* close,
                size_t closeLength) {
        char* w = PrepareForNewNode(at);
        w = Put(w, open, openLength);
        w = PutText(w, OrEmpty(value), detail::kStopsPlain);
        at = Put(w, close, closeLength);
    }

    // ---- the room -------------------------------------------------------------------------

    // Reserves size bytes after the text, plus the slot of its NUL; returns where they start.
    char* Open(size_t size) {
        if (size > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
        char* start = printer.output.AppendMany(static_cast<int>(size)) - 1;
        end = start + size;
        return start;
    }

    // Ends the text at w and gives the unused room back.
    void Close(char* w) {
        *w = '\0';
        printer.output.Shrink(static_cast<int>(end - w));
    }

    // Makes sure size bytes are left after w; returns where writing goes on.
    char* Ensure(char* w, size_t size) {
        if (static_cast<size_t>(end - w) >= size) return w;
        return Reserve(w, size);
    }

    // The room is given back before more is reserved, so an allocation that fails leaves the
    // text written so far and nothing reserved.
    char* Reserve(char* w, size_t size) {
        Close(w);
        at = end = nullptr;
        w = Open(size > kTreeRoom ? size : kTreeRoom);
        at = w;
        return w;
    }

    // Where w stands, counted from the start of the output (which can move).
    int Offset(const char* w) const { return static_cast<int>(w - printer.output.Data()); }

    // Bytes of indentation at the current level.
    size_t IndentBytes() const { return level > 0 ? 4 * static_cast<size_t>(level) : 0; }

    char* Put(char* w, const char* data, size_t size) {
        w = Ensure(w, size);
        std::memcpy(w, data, size);
        return w + size;
    }

    // The indentation for the current level, in room already ensured.
    char* Spaces(char* w) const {
        const size_t count = IndentBytes();
        std::memset(w, ' ', count);
        return w + count;
    }

    // Writes text, each byte of a class in stops (besides the NUL) as its reference. Text in
    // the parse buffer, which is most text, is moved 16 bytes at a time unmeasured: the buffer
    // ends in zeroed slack, so a 16-byte load from any of its bytes stays inside it, and one
    // load finds both the NUL and the first byte to escape. Other text, and what a first move
    // leaves, is measured first, which keeps the loops free of a test per byte whose outcome
    // changes with every text's length: a short one is copied whole and searched in its copy
    // with one 16-byte load; a longer one is moved 16 bytes at a time, each move tested in the
    // same register.
    char* PutText(char* w, const char* text, unsigned char stops) {
#if defined(__SSE2__)
        if (InBuffer(text)) {
            w = Ensure(w, 16);
            if (MoveInBuffer(w, text, stops) || PutBufferText(&w, &text, stops)) return w;
        }
#endif
        const size_t length = std::strlen(text);
        w = Ensure(w, length + detail::kCopyOvershoot);
        if (stops == detail::kStopsPlain) {
            std::memcpy(w, text, length);
            return w + length;
        }
        if (length < 16) {
            std::memcpy(w, text, length);
            const size_t clean = detail::FindEscapeInShortCopy(w, length, stops);
            if (clean == length) return w + length;
            return PutEscapedText(w + clean, text + clean, text, text + length, stops);
        }
        return PutEscapedText(w, text, text, text + length, stops);
    }

#if defined(__SSE2__)
    // One 16-byte move of text in the parse buffer, into 16 bytes of room at w: w and text go
    // past the 16 bytes, or to the first NUL or byte to escape among them (the bytes moved beyond
    // it are overwritten by what follows). True when that is the NUL: the text is written whole.
    [[gnu::always_inline]] static bool MoveInBuffer(char*& w, const char*& text,
                                                    unsigned char stops) {
        const __m128i v = detail::LoadAcrossSpanEnd(text);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
        const unsigned ends =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
        const unsigned escapes =
            stops == detail::kStopsPlain
                ? 0u
                : detail::EscapeHits(v, (stops & detail::kAttributeSpecial) != 0);
        const unsigned hits = ends | escapes;
        if (!hits) {
            w += 16;
            text += 16;
            return false;
        }
        const int first = __builtin_ctz(hits);
        w += first;
        text += first;
        return (ends >> first) & 1u;
    }

    // Goes on with text in the parse buffer after PutText's first load, for up to kBufferSteps
    // more loads, each writing the reference for a byte to escape that it finds: true when the
    // text was written whole. A longer text is left to the measured path, which moves it faster.
    static constexpr int kBufferSteps = 2;
    [[gnu::noinline]] bool PutBufferText(char** to, const char** from, unsigned char stops) {
        const unsigned char special = static_cast<unsigned char>(stops & ~detail::kTextEnd);
        char* w = *to;
        const char* text = *from;
        for (int step = 0; step < kBufferSteps; ++step) {
            if (detail::kEscapes.cls[static_cast<unsigned char>(*text)] & special) {
                w = Ensure(w, detail::kReferenceWidth);
                const detail::Reference& reference =
                    detail::kReferences.forCharacter[static_cast<unsigned char>(*text++)];
                std::memcpy(w, reference.text, detail::kReferenceWidth);
                w += reference.length;
            }
            w = Ensure(w, 16);
            if (MoveInBuffer(w, text, stops)) {
                *to = w;
                return true;
            }
        }
        *to = w;
        *from = text;
        return false;
    }
#endif

    // True when text starts in the document's parse buffer (up to its final NUL).
    bool InBuffer(const char* text) const {
        return reinterpret_cast<uintptr_t>(text) - bufferBegin < bufferLength;
    }

    // Writes [text, textEnd) of the text that starts at textBegin, in runs between references.
    [[gnu::noinline]] char* PutEscapedText(char* w, const char* text, const char* textBegin,
                                           const char* textEnd, unsigned char stops) {
        do {
            w = Ensure(w, static_cast<size_t>(textEnd - text) + detail::kCopyOvershoot);
            w = detail::CopyToEscape(w, &text, textBegin, textEnd, stops);
        } while (text != textEnd);
        return w;
    }

    // The same for attribute names and values, most of which are a few bytes long: their first
    // kShortText bytes are copied a byte at a time, which costs less than measuring them. The
    // caller has ensured kShortRoom bytes.
    char* PutShortText(char* w, const char* text, unsigned char stops) {
        if (InBuffer(text)) return PutText(w, text, stops);
        w = detail::CopyEscaped(w, w + kShortText, &text, stops);
        return *text ? PutText(w, text, stops) : w;
    }

    XMLPrinter& printer;
    // Where the parse buffer of the document being printed lies; 0 and 0 when it has none.
    const uintptr_t bufferBegin;
    const size_t bufferLength;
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
    // A whole parsed document prints to about as many bytes as were parsed: reserving them at
    // once saves growing the output step by step, each step copying what was written so far.
    const XMLDocument& document = *top.OwnerDocument();
    size_t room = 0;
    if (&top == &document) {
        room = document.sourceLength + document.sourceLength / 8;
        if (room > kMostRoomAhead) room = kMostRoomAhead;
    }
    TreeWriter(*this, document, room).Print(top);
    return true;
}

}  // namespace quillon
