// A plain XMLPrinter printing a whole document or element in one pass.
//
// A printer prints a tree as a visitor: each node's callback becomes push operations
// (tree_printer.cpp), and those hand their bytes over a piece at a time. When the visitor is a
// plain XMLPrinter, no override can see the callbacks or the pieces, so the tree is printed
// here instead: the same walk, the same layout rules and the same bytes, with the layout state
// and the write position kept in locals and the output's room reserved in large steps. In
// stream mode the room is a buffer of fixed size, sent to the stream each time it fills and
// at the end. The printer's state afterwards is what the callbacks would have left.
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <typeinfo>

#include "core/lanes.h"
#include "core/scan.h"
#include "core/wide_load.h"
#include "emit.h"
#include "escapes.h"
#include "layout.h"
#include "quillon.h"
#include "whitespace.h"

namespace quillon {

namespace {

// The room reserved at a time; a node that needs more takes more.
constexpr size_t kTreeRoom = 64 * 1024;
// The buffer of a stream-mode printer: large enough that each write to the stream moves many
// pages at once, small enough to stay in the cache between filling and sending it.
constexpr size_t kStreamRoom = 256 * 1024;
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
    // Where an open element's name stands: at offset in the output (offsets stay valid when
    // it grows) or, once a stream-mode printer has sent the output that held it, at offset
    // -1 - offset in keptNames.
    struct NameInOutput {
        int offset;
        int length;
    };
    // The white-space bits change rarely (xml:space, or text in WHITESPACE_PRESERVE): each
    // change is kept with the level of the element that made it, and undone when it closes.
    struct SpaceChange {
        int level;
        unsigned char previous;
    };
    static constexpr int kNoSpaceChange = INT_MIN;
    static constexpr size_t kMove = 16;
    // The bytes that a block move of text takes at once (PutLongText).
    static constexpr size_t kBlock = 64;
    // The block moves PutLongText makes before it measures the rest of a long text.
    static constexpr int kBlockSteps = 2;
    // How far ahead of the node or attribute being printed its store is fetched into the
    // cache: the parser allocates both from pools in document order, so the bytes a few dozen
    // items on are most likely those printed next. Some 16 nodes and 16 attributes ahead, far
    // enough to hide a miss behind the work on those before them.
    static constexpr uintptr_t kNodesAhead = 1024;
    static constexpr uintptr_t kAttributesAhead = 512;

    // A hint only: the address may lie outside any object, and nothing is read through it.
    static void PrefetchAhead(const void* item, uintptr_t distance) {
        __builtin_prefetch(
            reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(item) + distance));
    }

    // The starts in a parse buffer of length bytes (its NUL included, 0 for none) from which a
    // block move stays inside it and the zeroed slack that follows.
    static size_t BlockReach(size_t length) {
        if (length == 0) return 0;
        const size_t readable = length + detail::kScanSlack;
        return readable >= kBlock ? readable - kBlock + 1 : 0;
    }

  public:
    // room: the bytes to reserve at once, exactly, when more than the kTreeRoom opened anyway;
    // past what is reserved the output grows by doubling.
    TreeWriter(XMLPrinter& target, const XMLDocument& document, size_t room)
        : printer(target),
          toStream(target.stream != nullptr),
          bufferBegin(reinterpret_cast<uintptr_t>(document.sourceText)),
          bufferLength(document.sourceText ? document.sourceLength + 1 : 0),
          blockReach(BlockReach(bufferLength)),
          state(target.layout),
          compact(target.compact),
          startLevel(target.layout.level),
          space(target.openElements.IsEmpty() ? detail::DefaultElementSpace(mode)
                                              : target.OpenSpace()) {
        if (room > kTreeRoom) printer.output.Reserve(static_cast<int>(room));
        at = Open(room > kTreeRoom ? room : kTreeRoom);
    }

    // Gives the unused room back and hands the layout state to the printer, also when an
    // allocation failed half-way.
    ~TreeWriter() {
        if (at) Close(at);
        // Elements still open after a failed allocation stay open in the printer, with their
        // names copied from where their start tags wrote them.
        const int open = openNames.Count();
        if (open == 0) {
            HandBack();
            return;
        }
        KeepOpenElements(open);
        HandBack();
    }

    // Hands the layout state to the printer; a stream-mode printer sends what is left.
    void HandBack() {
        printer.layout = state;
        if (toStream) printer.SendOutput();
    }

    // Records the open elements in the printer, innermost last.
    void KeepOpenElements(int open) {
        // The bits of each open element's content: the current ones, with the changes made
        // by the elements inside it undone.
        GrowArray<unsigned char, 32> own;
        own.AppendMany(open);
        unsigned char bits = space;
        int change = spaceChanges.Count() - 1;
        for (int i = open - 1; i >= 0; --i) {
            for (; change >= 0 && spaceChanges[change].level > startLevel + i; --change)
                bits = spaceChanges[change].previous;
            own[i] = bits;
        }
        for (int i = 0; i < open; ++i) {
            const NameInOutput& name = openNames[i];
            const int offset = printer.openNames.Count();
            char* copy = printer.openNames.AppendMany(name.length + 1);
            std::memcpy(copy, NameBytes(name), static_cast<size_t>(name.length));
            copy[name.length] = '\0';
            printer.openElements.Append(XMLPrinter::OpenEntry{offset, name.length, own[i]});
        }
    }

    TreeWriter(const TreeWriter&) = delete;
    TreeWriter& operator=(const TreeWriter&) = delete;

    // Walks top (a document or an element) as the visitor walk does, in document order.
    void Print(const XMLNode& top) {
        const XMLNode* node = &top;
        const XMLNode* child = Enter(top);
        for (;;) {
            if (child) {
                PrefetchAhead(child, kNodesAhead);
                // One dispatch on the kind: in mixed content the kinds follow no pattern that
                // a chain of tests would predict.
                switch (child->Kind()) {
                    case XMLNode::KIND_ELEMENT: {
                        const XMLElement* element = static_cast<const XMLElement*>(child);
                        node = element;
                        OpenElement(*element);
                        child = element->FirstChildNode();
                        continue;
                    }
                    case XMLNode::KIND_TEXT: {
                        const XMLText* text = static_cast<const XMLText*>(child);
                        // The kept marks are read after Value(), which decodes and sets them.
                        const char* value = OrEmpty(text->Value());
                        Text(value, text->IsCDataSection(), XMLPrinter::KeptMarksOf(*text));
                        break;
                    }
                    case XMLNode::KIND_COMMENT:
                        Markup("<!--", child->Value(), "-->");
                        break;
                    case XMLNode::KIND_DECLARATION:
                        Markup("<?", child->Value(), "?>");
                        break;
                    default:
                        Markup("<!", child->Value(), ">");
                        break;
                }
                child = child->NextSiblingNode();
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
        mode = printer.whitespaceMode = document.WhitespaceSetting();
        space = detail::DefaultElementSpace(mode);
        if (document.ByteOrderMark()) at = Put(at, "\xEF\xBB\xBF", 3);
        return document.FirstChildNode();
    }

    // The line layout's sink (layout.h): bytes stored at w, in room ensured ahead with the
    // slack that the name copy of an end tag may write beyond its bytes.
    class Sink {
      public:
        Sink(TreeWriter* target, char* at) : writer(target), w(at) {}
        void Reserve(size_t size) { w = writer->Ensure(w, size + kMove); }
        void Byte(char ch) { *w++ = ch; }
        // Stored either way, in the room reserved: whether it stays depends on the document's
        // shape, which no branch would predict in mixed content.
        void ByteIf(char ch, bool condition) {
            *w = ch;
            w += condition;
        }
        void Literal(const char* text, size_t length) {
            std::memcpy(w, text, length);
            w += length;
        }
        void Indent(int levels) {
            const size_t count = detail::IndentBytes(levels);
            std::memset(w, ' ', count);
            w += count;
        }

        TreeWriter* writer;
        char* w;
    };

    // What must precede a new node.
    char* PrepareForNewNode(char* w) {
        Sink sink(this, w);
        detail::BeforeNode(state, compact, space, sink);
        return sink.w;
    }

    void OpenElement(const XMLElement& element) {
        const char* name = OrEmpty(element.Name());
        char* w = PrepareForNewNode(at);
        w = Ensure(w, 1);
        *w++ = '<';
        // As an offset: the output may move while the name is copied.
        const int nameStart = Offset(w);
        const unsigned sendsBefore = sends;
        w = PutText(w, name, detail::kStopsPlain);
        at = w;
        if (sends == sendsBefore) {
            openNames.Append(NameInOutput{nameStart, Offset(w) - nameStart});
        } else {
            KeepName(name, std::strlen(name));  // its start has gone to the stream
        }
        detail::StartTagWritten(state);
        for (const XMLAttribute* a = element.AttributeList(); a; a = a->NextAttribute()) {
            // ' ' name '="' value '"': short ones fit the room ensured here.
            PrefetchAhead(a, kAttributesAhead);
            w = Ensure(w, 1 + kShortRoom + 2 + kShortRoom + 1);
            *w++ = ' ';
            const char* attributeName = OrEmpty(a->Name());
            w = PutShortText(w, attributeName, detail::kStopsPlain);
            w = Ensure(w, 2 + kShortRoom + 1);
            *w++ = '=';
            *w++ = '"';
            const char* value = OrEmpty(a->Value());
            if (const unsigned marks = XMLPrinter::KeptMarksOf(*a)) {
                w = PutKeptValue(w, value, marks);
            } else {
                w = PutShortText(w, value, detail::kStopsAttribute);
                w = Ensure(w, 1);
                *w++ = '"';
            }
            if (detail::IsXmlSpace(attributeName)) SpaceAttribute(attributeName, value);
        }
        if (mode == WHITESPACE_PRESERVE) NoLayoutNextToText(element);
        at = w;
    }

    // Out of the attribute loop, which stays small enough to keep its copies inline.
    [[gnu::noinline]] void SpaceAttribute(const char* name, const char* value) {
        ChangeSpace(detail::SpaceAfterAttribute(space, name, value, mode));
    }

    [[gnu::noinline]] void NoLayoutNextToText(const XMLElement& element) {
        if (detail::HasTextChild(element)) ChangeSpace(space | detail::kNoLayout);
    }

    // Sets the bits for the content of the element just opened (at level - 1).
    void ChangeSpace(unsigned char bits) {
        if (bits == space) return;
        spaceChanges.Append(SpaceChange{state.level - 1, space});
        restoreLevel = state.level - 1;
        space = bits;
    }

    // Undoes the changes of the element at level, which is closing.
    [[gnu::noinline]] void RestoreSpace() {
        while (!spaceChanges.IsEmpty() &&
               spaceChanges[spaceChanges.Count() - 1].level == state.level)
            space = spaceChanges.RemoveLast().previous;
        restoreLevel =
            spaceChanges.IsEmpty() ? kNoSpaceChange : spaceChanges[spaceChanges.Count() - 1].level;
    }

    void CloseElement() {
        const NameInOutput& name = openNames[openNames.Count() - 1];
        const size_t length = static_cast<size_t>(name.length);
        Sink sink(this, at);
        // The name is copied from where the start tag wrote it, its length known, in 16-byte
        // moves: the room covers what the last move writes beyond the name (the sink's slack),
        // and what follows overwrites it. A short element's end tag follows its start tag
        // closely, so a move may read bytes it also writes: it goes through a copy. Where the
        // name stands is read after the room is reserved, which may have sent it to the stream.
        detail::EndOfElement(state, compact, space, length, sink, [&] {
            const char* from = NameBytes(name);
            for (size_t done = 0; done < length; done += kMove) {
                char move[kMove];
                std::memcpy(move, from + done, kMove);
                std::memcpy(sink.w + done, move, kMove);
            }
            sink.w += length;
        });
        const NameInOutput closed = openNames.RemoveLast();
        if (closed.offset < 0) keptNames.Shrink(keptNames.Count() - (-1 - closed.offset));
        if (state.level == restoreLevel) RestoreSpace();
        at = sink.w;
    }

    const char* NameBytes(const NameInOutput& name) const {
        return name.offset >= 0 ? printer.output.Data() + name.offset
                                : keptNames.Data() + (-1 - name.offset);
    }

    // Keeps an open element's name of length bytes in keptNames, with the slack that the
    // 16-byte moves of its end tag read beyond it.
    void KeepName(const char* name, size_t length) {
        if (length > static_cast<size_t>(INT_MAX - kMove) - static_cast<size_t>(keptNames.Count()))
            throw std::bad_alloc();
        const int offset = keptNames.Count();
        char* copy = keptNames.AppendMany(static_cast<int>(length + kMove));
        std::memcpy(copy, name, length);
        std::memset(copy + length, 0, kMove);
        openNames.Append(NameInOutput{-1 - offset, static_cast<int>(length)});
    }

    void Text(const char* text, bool cdata, unsigned marks) {
        Sink sink(this, at);
        detail::BeforeText(state, sink);
        char* w = sink.w;
        if (cdata) {
            w = Put(w, "<![CDATA[", 9);
            w = PutCData(w, text);
            w = Put(w, "]]>", 3);
        } else if (!(marks & StrPair::AS_WRITTEN) && MayBeBlank(text) &&
                   NeedsBlankReferences(text)) {
            w = PutBlankText(w, text);
        } else if (marks) {
            w = PutKept(w, text, detail::kStopsText, marks);
        } else {
            w = PutLongText(w, text, detail::kStopsText);
        }
        at = w;
    }

    // A parsed attribute value and its closing quote, after the opening '"' just written at
    // w - 1, which becomes an apostrophe where the value needs one.
    [[gnu::noinline]] char* PutKeptValue(char* w, const char* value, unsigned marks) {
        const char quote = detail::ValueQuote(value, marks);
        w[-1] = quote;
        w = PutKept(w, value, detail::kStopsAttribute, marks);
        return Put(w, &quote, 1);
    }

    // Parsed text as it was read: unescaped when it is its own markup, else escaped but for the
    // '&' of each reference the parser kept as written.
    [[gnu::noinline]] char* PutKept(char* w, const char* text, unsigned char stops,
                                    unsigned marks) {
        if (marks & StrPair::AS_WRITTEN) return PutText(w, text, detail::kStopsPlain);
        const char* const textEnd = text + std::strlen(text);
        const char* run = text;
        const char* from = text;
        for (;;) {
            const char* p = detail::FindEscape(from, textEnd, stops);
            if (p != textEnd && *p == '&' && detail::BeginsKeptReference(p)) {
                from = p + 1;  // part of the run
                continue;
            }
            w = Put(w, run, static_cast<size_t>(p - run));
            if (p == textEnd) return w;
            const detail::Reference& reference =
                detail::kReferences.forCharacter[static_cast<unsigned char>(*p)];
            w = Put(w, reference.text, static_cast<size_t>(reference.length));
            run = from = p + 1;
        }
    }

    // False for most text, which does not begin with two blank bytes (or one and its end):
    // then it is not of white space only, and needs no further look. Half the text of mixed
    // content begins with a blank byte, so both bytes are tested without a branch between them
    // (the second is read only when the first is not the NUL).
    static bool MayBeBlank(const char* text) {
        const unsigned char first = static_cast<unsigned char>(text[0]);
        if (!first) return true;
        const unsigned char second = static_cast<unsigned char>(text[1]);
        // As integers, so that both tests are made without a branch between them.
        const unsigned secondBlank =
            static_cast<unsigned>(second == 0) | static_cast<unsigned>(detail::IsBlankByte(second));
        return (static_cast<unsigned>(detail::IsBlankByte(first)) & secondBlank) != 0;
    }

    [[gnu::noinline]] bool NeedsBlankReferences(const char* text) const {
        // The top level keeps no white space in any mode.
        const bool topLevel = openNames.IsEmpty() && printer.openElements.IsEmpty();
        return detail::NeedsBlankReferences(text, topLevel ? detail::kTopLevelSpace : space, mode);
    }

    // CDATA content, split into two sections at each "]]>" and around each CR.
    [[gnu::noinline]] char* PutCData(char* w, const char* text) {
#if QUILLON_SSE2 || QUILLON_NEON
        if (InBuffer(text)) return PutBufferCData(w, text);
#endif
        if (!std::strpbrk(text, "]\r")) return PutText(w, text, detail::kStopsPlain);
        for (detail::CDataBreak next = detail::CDataBreak::kSplit;
             next != detail::CDataBreak::kEnd;) {
            const size_t piece = detail::CDataPiece(text, &next);
            w = Put(w, text, piece);
            text += piece;
            if (next == detail::CDataBreak::kSplit) {
                w = Put(w, detail::kCDataSplit, detail::kCDataSplitLength);
            } else if (next == detail::CDataBreak::kCarriageReturn) {
                w = Put(w, detail::kCDataCarriageReturn, detail::kCDataCarriageReturnLength);
                ++text;
            }
        }
        return w;
    }

#if QUILLON_SSE2 || QUILLON_NEON
    // The same for CDATA content in the parse buffer, moved in a block where the buffer holds
    // one and then 16 bytes at a time, each move tested for the NUL, ']' and CR: the search for
    // "]]>" and CR and the copy are one pass, and most content holds neither ']' nor CR.
    char* PutBufferCData(char* w, const char* text) {
        if (InBlockReach(text)) {
            w = Ensure(w, kBlock);
            const uint64_t hits = MoveBlock(w, text, detail::kStopsPlain, true);
            if (!hits) {
                w += kBlock;
                text += kBlock;
            } else {
                const int first = __builtin_ctzll(hits);
                w += first;
                text += first;
                if (!*text) return w;
            }
        }
        const detail::Lanes bracket = detail::Splat(']');
        const detail::Lanes carriageReturn = detail::Splat('\r');
        for (;;) {
            w = Ensure(w, 16);
            const detail::Lanes v = detail::LoadAcrossSpanEnd(text);
            detail::StoreLanes(w, v);
            const detail::Lanes zero = detail::SameLanes(v, detail::NoLanes());
            const detail::Lanes found = detail::EitherLanes(
                zero, detail::EitherLanes(detail::SameLanes(v, bracket),
                                          detail::SameLanes(v, carriageReturn)));
            if (!detail::AnyLanes(found)) {
                w += 16;
                text += 16;
                continue;
            }
            const int first = __builtin_ctz(detail::ByteMask(found));
            w += first;
            text += first;
            if (!*text) return w;
            // A CR stands between two sections as its reference. A ']' that begins "]]>":
            // the section ends after "]]" and the next one begins with the '>'.
            if (*text == '\r') {
                w = Put(w, detail::kCDataCarriageReturn, detail::kCDataCarriageReturnLength);
                ++text;
            } else if (text[1] == ']' && text[2] == '>') {
                w = Put(w, "]]", 2);
                w = Put(w, detail::kCDataSplit, detail::kCDataSplitLength);
                text += 2;
            } else {
                w = Put(w, text, 1);
                ++text;
            }
        }
    }
#endif

    // Text of white space only, each byte as its character reference; empty as one space.
    [[gnu::noinline]] char* PutBlankText(char* w, const char* text) {
        if (!*text) text = " ";
        for (; *text; ++text) {
            char reference[6];
            w = Put(w, reference, detail::BlankReference(*text, reference));
        }
        return w;
    }

    // A comment, declaration or other markup: its value between the literals that open and
    // close it. One copy for each kind, out of the walk's loop, with the literals' lengths
    // known to it.
    template <size_t OpenSize, size_t CloseSize>
    [[gnu::noinline]] void Markup(const char (&open)[OpenSize], const char* value,
                                  const char (&close)[CloseSize]) {
        char* w = PrepareForNewNode(at);
        w = Put(w, open, OpenSize - 1);
        w = PutLongText(w, OrEmpty(value), detail::kStopsPlain);
        at = Put(w, close, CloseSize - 1);
    }

    // ---- the room: the printer's own (emit.h), with its ends kept in locals ------------

    // Reserves size bytes after the text, plus the slot of its NUL; returns where they start.
    char* Open(size_t size) {
        printer.OpenRoom(size);
        end = printer.roomEnd;
        return printer.roomAt;
    }

    // Ends the text at w and gives the unused room back.
    void Close(char* w) {
        printer.roomAt = w;
        printer.CloseRoom();
    }

    // Makes sure size bytes are left after w; returns where writing goes on.
    char* Ensure(char* w, size_t size) {
        if (static_cast<size_t>(end - w) >= size) return w;
        return Reserve(w, size);
    }

    // An allocation that fails leaves the text written so far and nothing reserved. In stream
    // mode the text goes to the stream first, and the names of the open elements that it holds
    // are kept aside for their end tags.
    char* Reserve(char* w, size_t size) {
        if (toStream) {
            at = w;
            KeepNamesInOutput();
            ++sends;
        }
        printer.roomAt = w;
        at = end = nullptr;
        printer.MoreRoom(size, toStream ? kStreamRoom : kTreeRoom);
        at = printer.roomAt;
        end = printer.roomEnd;
        return at;
    }

    // The open elements whose names are in the output are the innermost ones: every name that
    // was there at an earlier send is kept aside already. They are kept in the same order, so
    // that keptNames shrinks from its end as they close.
    [[gnu::noinline]] void KeepNamesInOutput() {
        int first = openNames.Count();
        while (first > 0 && openNames[first - 1].offset >= 0)
            --first;
        for (int i = first; i < openNames.Count(); ++i) {
            NameInOutput& name = openNames[i];
            const int offset = keptNames.Count();
            const size_t length = static_cast<size_t>(name.length);
            char* copy = keptNames.AppendMany(name.length + static_cast<int>(kMove));
            std::memcpy(copy, printer.output.Data() + name.offset, length);
            std::memset(copy + length, 0, kMove);
            name.offset = -1 - offset;
        }
    }

    // Where w stands, counted from the start of the output (which can move).
    int Offset(const char* w) const {
        return static_cast<int>(w - printer.output.Data());
    }

    char* Put(char* w, const char* data, size_t size) {
        w = Ensure(w, size);
        std::memcpy(w, data, size);
        return w + size;
    }

    // Writes text, each byte of a class in stops (besides the NUL) as its reference. Text in
    // the parse buffer, which is most text, is moved 16 bytes at a time unmeasured: the buffer
    // ends in zeroed slack, so a 16-byte load from any of its bytes stays inside it, and one
    // load finds both the NUL and the first byte to escape. Other text, and what a first move
    // leaves, is measured first, which keeps the loops free of a test per byte whose outcome
    // changes with every text's length: a short one is copied whole and searched in its copy
    // with one 16-byte load; a longer one is moved 16 bytes at a time, each move tested in the
    // same register.
    [[gnu::always_inline]] char* PutText(char* w, const char* text, unsigned char stops) {
#if QUILLON_SSE2 || QUILLON_NEON
        if (InBuffer(text)) return PutBufferSpan(Ensure(w, kMove), text, stops);
#endif
        return PutMeasuredText(w, text, stops);
    }

#if QUILLON_SSE2 || QUILLON_NEON
    // PutText for text in the parse buffer, with room for the first 16-byte move ensured.
    [[gnu::always_inline]] char* PutBufferSpan(char* w, const char* text, unsigned char stops) {
        if (MoveInBuffer(w, text, stops) || PutBufferText(&w, &text, stops)) return w;
        return PutMeasuredText(w, text, stops);
    }
#endif

    // The rest of PutText: text measured first, then copied whole or in runs between bytes to
    // escape.
    [[gnu::always_inline]] char* PutMeasuredText(char* w, const char* text, unsigned char stops) {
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

    // PutText for text that is often longer than one 16-byte move (element text, comments):
    // where the parse buffer holds 64 bytes from where the text goes on, they are moved at once
    // and tested together, and a block that meets a byte to escape ends at it. Most such text
    // ends within the first block, so whether it does is a branch that predicts well, where
    // the step at which a move-by-move copy ends follows each text's length. What kBlockSteps
    // blocks leave is measured and copied as PutText copies long text.
    [[gnu::always_inline]] char* PutLongText(char* w, const char* text, unsigned char stops) {
#if QUILLON_SSE2 || QUILLON_NEON
        for (int block = 0; InBlockReach(text); ++block) {
            if (block == kBlockSteps) return PutMeasuredText(w, text, stops);
            w = Ensure(w, kBlock + detail::kReferenceWidth);
            const uint64_t hits = MoveBlock(w, text, stops, false);
            if (!hits) {
                w += kBlock;
                text += kBlock;
                continue;
            }
            const int first = __builtin_ctzll(hits);
            w += first;
            text += first;
            if (!*text) return w;
            const detail::Reference& reference =
                detail::kReferences.forCharacter[static_cast<unsigned char>(*text++)];
            std::memcpy(w, reference.text, detail::kReferenceWidth);
            w += reference.length;
        }
#endif
        return PutText(w, text, stops);
    }

#if QUILLON_SSE2 || QUILLON_NEON
    // Moves the kBlock bytes at text (in the parse buffer, within block reach) to w, which has
    // room for them; returns one bit per byte for those that are the NUL or of a class in stops
    // or, with cdata set, a ']' or CR instead. The first of them is the NUL where the text ends.
    [[gnu::always_inline]] static uint64_t MoveBlock(char* w, const char* text, unsigned char stops,
                                                     bool cdata) {
        static_assert(kBlock == 64, "a block is four loads");
        detail::Lanes found[4];
        for (size_t k = 0; k < 4; ++k) {
            const detail::Lanes v = detail::LoadAcrossSpanEnd(text + 16 * k);
            detail::StoreLanes(w + 16 * k, v);
            found[k] = detail::SameLanes(v, detail::NoLanes());
            if (cdata) {
                found[k] = detail::EitherLanes(
                    found[k], detail::EitherLanes(detail::SameLanes(v, detail::Splat(']')),
                                                  detail::SameLanes(v, detail::Splat('\r'))));
            } else if (stops != detail::kStopsPlain) {
                found[k] = detail::EitherLanes(
                    found[k], detail::EscapeLanes(v, (stops & detail::kAttributeSpecial) != 0));
            }
        }
        return detail::ByteMask64(found[0], found[1], found[2], found[3]);
    }

    // One 16-byte move of text in the parse buffer, into 16 bytes of room at w: w and text go
    // past the 16 bytes, or to the first NUL or byte to escape among them (the bytes moved beyond
    // it are overwritten by what follows). True when that is the NUL: the text is written whole.
    [[gnu::always_inline]] static bool MoveInBuffer(char*& w, const char*& text,
                                                    unsigned char stops) {
        const detail::Lanes v = detail::LoadAcrossSpanEnd(text);
        detail::StoreLanes(w, v);
        const detail::Lanes zero = detail::SameLanes(v, detail::NoLanes());
        const detail::Lanes found =
            stops == detail::kStopsPlain
                ? zero
                : detail::EitherLanes(
                      zero, detail::EscapeLanes(v, (stops & detail::kAttributeSpecial) != 0));
        if (!detail::AnyLanes(found)) {
            w += 16;
            text += 16;
            return false;
        }
        const int first = __builtin_ctz(detail::ByteMask(found));
        w += first;
        text += first;
        return !*text;
    }

    // Goes on with text in the parse buffer after PutText's first load, for up to kBufferSteps
    // more loads, each writing the reference for a byte to escape that it finds: true when the
    // text was written whole. A longer text is left to the measured path, which moves it faster.
    static constexpr int kBufferSteps = 4;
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

    // True when text starts in the parse buffer far enough from its end that a block move
    // from it stays inside the buffer and its zeroed slack.
    bool InBlockReach(const char* text) const {
        return reinterpret_cast<uintptr_t>(text) - bufferBegin < blockReach;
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
    [[gnu::always_inline]] char* PutShortText(char* w, const char* text, unsigned char stops) {
        static_assert(kShortRoom >= kMove, "the room holds the first move");
        if (InBuffer(text)) {
#if QUILLON_SSE2 || QUILLON_NEON
            return PutBufferSpan(w, text, stops);
#else
            return PutMeasuredText(w, text, stops);
#endif
        }
        w = detail::CopyEscaped(w, w + kShortText, &text, stops);
        return *text ? PutText(w, text, stops) : w;
    }

    XMLPrinter& printer;
    // Whether the printer writes to a stream, and how often the output was sent to it so far.
    const bool toStream;
    unsigned sends = 0;
    // The names of open elements whose start tags have gone to the stream, each followed by
    // kMove bytes of slack.
    GrowArray<char, 256> keptNames;
    // Where the parse buffer of the document being printed lies; 0 and 0 when it has none.
    const uintptr_t bufferBegin;
    const size_t bufferLength;
    // The starts from which a block move stays inside the buffer: [bufferBegin, + blockReach).
    const size_t blockReach;
    GrowArray<NameInOutput, 32> openNames;
    char* at = nullptr;
    char* end = nullptr;
    detail::LayoutState state;
    bool compact;
    // The reading mode; the level of the first element written; the white-space bits of the
    // innermost open element's content (of elements to come, at the top level), and their
    // changes.
    Whitespace mode = printer.whitespaceMode;
    const int startLevel;
    unsigned char space;
    GrowArray<SpaceChange, 8> spaceChanges;
    int restoreLevel = kNoSpaceChange;
};

// A printer whose dynamic type is XMLPrinter itself, or null.
XMLPrinter* XMLPrinter::PlainPrinter(XMLVisitor* visitor) {
    if (typeid(*visitor) != typeid(XMLPrinter)) return nullptr;
    XMLPrinter* printer = static_cast<XMLPrinter*>(visitor);
    return printer->DirectOutput() ? printer : nullptr;
}

bool XMLPrinter::PrintTree(const XMLNode& top) {
    // A whole parsed document prints to about as many bytes as were parsed: reserving them at
    // once saves growing the output step by step, each step copying what was written so far.
    const XMLDocument& document = *top.OwnerDocument();
    size_t room = 0;
    if (stream) {
        // An element alone (such as one printed per search result) starts with less; the
        // room grows to the stream's buffer size at the first send.
        if (&top == &document) room = kStreamRoom;
    } else if (&top == &document) {
        room = document.sourceLength + document.sourceLength / 8;
        if (room > kMostRoomAhead) room = kMostRoomAhead;
    }
    TreeWriter(*this, document, room).Print(top);
    return true;
}

}  // namespace quillon
