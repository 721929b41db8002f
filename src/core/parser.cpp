// Parser from the document's own buffer to the tree, one loop over a stack of open elements.
//
// One forward pass over the buffer. Names and text become spans into the buffer, decoded only
// when read; each span is NUL-terminated in place as soon as the parser has passed the byte
// after it (a text run's terminator is the '<' of the markup that follows, overwritten once that
// markup is recognised). Every node is linked into the tree when it is made, so the document
// owns it whatever happens next. A start tag with content pushes its element on a stack kept on
// the heap, and the element's end tag pops it, so the C++ stack stays flat however deep the
// input nests. The first failure is recorded with SetError and ends the parse, removing the
// outermost open element with everything below it.
#include <cstring>
#include <string>
#include <vector>

#include "char_rules.h"
#include "dtd/doctype.h"
#include "quillon.h"
#include "scan.h"
#include "span_access.h"
#include "wellformed/clean_runs.h"
#include "wellformed/strict_scans.h"

namespace quillon {

// Open elements that the parse keeps in its own frame before their stack moves to the heap: most
// documents nest less deeply than this.
constexpr int kOpenElementsInline = 32;

constexpr const char* kTooDeep = "Element nesting is too deep.";

// Up to this many attributes, a repeated name is found by comparing with each earlier one;
// beyond it, through a hash index, so that one element with very many attributes stays linear.
constexpr int kLinearAttributeCheck = 16;

namespace {

inline char* ScanName(char* p) {
    while (detail::IsNamePartByte(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// Equality of two NUL-terminated names, inline: names are short and usually differ at once.
inline bool SameName(const char* a, const char* b) {
    while (*a == *b) {
        if (!*a) return true;
        ++a;
        ++b;
    }
    return false;
}

// True when the length bytes at text are name's (which has that length). Both lie in the parse
// buffer, whose zeroed slack lets a 16-byte load start at any of its bytes: a name of up to 16
// bytes is compared in one load, without a loop whose end moves with every name's length.
inline bool StartsWithName(const char* text, const char* name, size_t length) {
#if QUILLON_SSE2
    if (length <= 16) {
        const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(name)))));
        const unsigned wanted = (1u << length) - 1;
        return (same & wanted) == wanted;
    }
#elif QUILLON_NEON
    if (length < 16) {
        const uint64_t same =
            detail::LaneMask(vceqq_u8(vld1q_u8(reinterpret_cast<const uint8_t*>(text)),
                                      vld1q_u8(reinterpret_cast<const uint8_t*>(name))));
        const uint64_t wanted = detail::LanesBefore(static_cast<int>(length));
        return (same & wanted) == wanted;
    }
#endif
    size_t i = 0;
    while (i < length && text[i] == name[i])
        ++i;
    return i == length;
}

// True when afterSlash, the byte after an end tag's "</", starts name (of that length) and then
// '>': the usual end tag of the open element.
inline bool IsPlainEndTag(const char* afterSlash, const char* name, size_t length) {
    return StartsWithName(afterSlash, name, length) && afterSlash[length] == '>';
}

// A byte from a name's length and its first and last bytes: equal names share it.
inline unsigned NameSignature(const char* name, const char* end) {
    const unsigned length = static_cast<unsigned>(end - name);
    return (length * 37u + static_cast<unsigned char>(name[0]) * 5u +
            static_cast<unsigned char>(end[-1])) &
           0xFFu;
}

// The signature of "xml:space": a tag whose signatures lack it holds no xml:space attribute.
constexpr unsigned kSpaceSignature = (9u * 37u + 'x' * 5u + 'e') & 0xFFu;

size_t HashName(const char* name) {
    size_t hash = 14695981039346656037ull;
    for (; *name; ++name)
        hash = (hash ^ static_cast<unsigned char>(*name)) * 1099511628211ull;
    return hash;
}

// An open-addressing set of attribute names, built only for elements with many attributes.
class AttributeNameIndex {
  public:
    // Adds the name; returns false when an equal name was already there.
    bool Insert(const char* name) {
        if (2 * (used + 1) > slots.size()) Rehash(slots.empty() ? 64 : 2 * slots.size());
        return Place(name);
    }

  private:
    bool Place(const char* name) {
        const size_t mask = slots.size() - 1;
        for (size_t i = HashName(name) & mask;; i = (i + 1) & mask) {
            if (!slots[i]) {
                slots[i] = name;
                ++used;
                return true;
            }
            if (SameName(slots[i], name)) return false;
        }
    }

    void Rehash(size_t size) {
        std::vector<const char*> old(size, nullptr);
        old.swap(slots);
        used = 0;
        for (const char* name : old) {
            if (name) Place(name);
        }
    }

    std::vector<const char*> slots;
    size_t used = 0;
};

// What an element's xml:space attribute asks of its content: keep white space ("preserve"),
// go back to the document's setting ("default"), or nothing (no such attribute, or another
// value).
enum class SpaceRequest { kNone, kPreserve, kDefault };

// span(attribute) gives the attribute's value span, still undecoded during the parse. It is
// not decoded in place here: that would turn a CR into an LF, or a reference into one, under
// the feet of the error positions, which count line feeds in the buffer. A value with a
// reference in it is decoded in a copy (only a short one can spell preserve or default).
template <typename ValueSpan>
SpaceRequest FindSpaceRequest(const XMLAttribute* attribute, ValueSpan span) {
    for (; attribute; attribute = attribute->NextAttribute()) {
        // Most names differ at their first byte, the other xml: names (xml:lang) at their fifth.
        const char* name = attribute->Name();
        if (name[0] != 'x' || name[1] != 'm' || name[2] != 'l' || name[3] != ':' ||
            name[4] != 's' || std::strcmp(name + 5, "pace") != 0) {
            continue;
        }
        const StrPair& value = *span(attribute);
        const char* text = value.Raw();
        if (!text) return SpaceRequest::kNone;
        // The decoder's wide loads read past the NUL, as in the parse buffer: zeros follow.
        char copy[128 + detail::kScanSlack] = {};
        StrPair decoded;
        if ((value.Flags() & StrPair::DECODE_PENDING) && std::strchr(text, '&')) {
            const size_t length = std::strlen(text);
            if (length >= 128) return SpaceRequest::kNone;
            std::memcpy(copy, text, length);
            detail::SpanAccess::SetPending(
                decoded, copy,
                value.Flags() & (StrPair::DECODE_ENTITIES | StrPair::NORMALIZE_NEWLINES));
            text = decoded.GetStr();
        }
        if (std::strcmp(text, "preserve") == 0) return SpaceRequest::kPreserve;
        if (std::strcmp(text, "default") == 0) return SpaceRequest::kDefault;
        return SpaceRequest::kNone;
    }
    return SpaceRequest::kNone;
}

// The XML declaration is "<?xml" followed by white space or the end of the markup, in any
// letter case; other processing instructions may stand anywhere.
bool IsXmlDeclaration(const char* value) {
    if ((value[0] | 0x20) != 'x' || (value[1] | 0x20) != 'm' || (value[2] | 0x20) != 'l') {
        return false;
    }
    return value[3] == 0 || detail::IsBlankByte(static_cast<unsigned char>(value[3]));
}

// Returns the position of the first occurrence of marker (two or three bytes) at or after p, or
// of the NUL. The marker's other bytes are compared one by one: each is read only after a byte
// that matched, so no read passes the NUL. With cr, *cr is set when the text before the marker
// holds a CR.
char* ScanToMarker(char* p, const char* marker, size_t markerLength, int* lines,
                   bool* cr = nullptr) {
    for (;;) {
        p = cr ? detail::ScanToByteNoting(p, marker[0], lines, cr, '\r', '\r')
               : detail::ScanToByte(p, marker[0], lines);
        if (!*p || (p[1] == marker[1] && (markerLength == 2 || p[2] == marker[2]))) return p;
        ++p;
    }
}

// Gives a comment, CDATA section or processing instruction its text in the parse buffer: pending
// when it holds a CR, which its first read turns into an LF; else the text as it stands, whose
// reads then cost nothing.
inline void SetMarkupText(StrPair* span, char* start, bool cr) {
    if (cr) {
        detail::SpanAccess::SetPending(*span, start, StrPair::NORMALIZE_NEWLINES);
    } else {
        detail::SpanAccess::SetBorrowed(*span, start);
    }
}

// The scans of a strict parse through comments, processing instructions and CDATA sections:
// the lenient scan's end, with the text's characters checked in the same loads where the wide
// path has them; *look is set when the full look must decide (always, without the wide path).
[[gnu::always_inline]] inline char* ScanStrictComment(char* p, int* lines, bool* look) {
#if QUILLON_SSE2 || QUILLON_NEON
    return detail::ScanCommentChecking(p, lines, look);
#else
    *look = true;
    return ScanToMarker(p, "-->", 3, lines);
#endif
}
[[gnu::always_inline]] inline char* ScanStrictMarker(char* p, const char* marker,
                                                     size_t markerLength, int* lines, bool* look) {
#if QUILLON_SSE2 || QUILLON_NEON
    return detail::ScanCharsToMarker(p, marker, markerLength, lines, look);
#else
    *look = true;
    return ScanToMarker(p, marker, markerLength, lines);
#endif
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

// The '<' of a tag is overwritten with a NUL once the tag is recognised, and only white space
// and a '/' stand between it and the name: the tag starts at the last NUL before its name.
inline const char* TagStart(const char* name) {
    while (*--name != 0) {
    }
    return name;
}

using namespace detail::strict_scans;

// The parse's skip over blanks between markup (wide) or inside tags (bytewise). A strict parse
// passes XML white space first: a vertical tab or form feed after it is noted in *unsure, and
// the skip then goes on as the lenient one does, so both end at the same byte.
template <bool kStrict>
[[gnu::always_inline]] inline char* SkipBlanksWide(char* p, int* lines, bool* unsure) {
    if (kStrict) {
        p = SkipXmlSpace(p, lines);
        if (*p != '\v' && *p != '\f') return p;
        *unsure = true;
    }
    return detail::SkipBlanksWide(p, lines);
}
template <bool kStrict>
[[gnu::always_inline]] inline char* SkipBlankBytes(char* p, int* lines, bool* unsure) {
    if (!kStrict) return detail::SkipBlankBytes(p, lines);
    // The usual gaps take a test or two: none (the tag's end after a value), or one space
    // before a name or the tag's end.
    const unsigned char first = static_cast<unsigned char>(*p);
    if (first > ' ') return p;
    if (first == ' ' && static_cast<unsigned char>(p[1]) > ' ') return p + 1;
    // The lenient loop's blanks by their kind: space, TAB and CR take one test.
    for (;; ++p) {
        const unsigned kind = kBlankKinds.kind[static_cast<unsigned char>(*p)];
        if (kind == kXmlBlank) continue;
        if (kind == kNoBlank) return p;
        if (kind == kLineFeed) {
            ++*lines;
        } else {
            *unsure = true;
        }
    }
}

// The end of the name whose first byte is at p, as ScanName finds it. A strict parse takes
// the ASCII name characters first: a name with others (bytes of 0x80 and above) is noted in
// *unsure, left to the full check.
template <bool kStrict>
[[gnu::always_inline]] inline char* ScanName(char* p, bool* unsure) {
    if (kStrict) {
        char* end = const_cast<char*>(detail::AsciiNamePartEnd(p + 1));
        // One test for both ends: a first byte of 0x80 or above, or a name that goes on past
        // the ASCII characters (an ASCII byte there ends it).
        if ((static_cast<unsigned char>(*p) | static_cast<unsigned char>(*end)) < 0x80) return end;
        *unsure = true;
        return ScanName(end);
    }
    return ScanName(p + 1);
}

// Whether text and attribute values may hold references to expand: only where the DOCTYPE
// declared general entities. Asked inline, as most documents with a DOCTYPE declare none.
inline bool DeclaresEntities(const detail::Doctype* doctype) {
    return doctype && !doctype->general.empty();
}

}  // namespace

// ---- the document --------------------------------------------------------------------------

XMLError XMLDocument::Parse(const char* text, size_t length) {
    Clear();
    // With a length, a first zero byte may belong to text in UTF-16 or UTF-32.
    if (!text || length == 0 || (length == static_cast<size_t>(-1) && !*text)) {
        SetError(XML_ERROR_EMPTY_DOCUMENT, 0, nullptr);
        return errorCode;
    }
    if (length == static_cast<size_t>(-1)) length = std::strlen(text);
    if (!ReadSource(text, length)) return errorCode;
    ParseWithOriginal(text, length);
    if (HasError()) {
        // What the parse built owns nothing of its own: the blocks go back whole.
        if (ownsMemory) DeleteChildren();
        firstChild = nullptr;
        ReleaseAllBlocks();
    }
    return errorCode;
}

// Every way in (memory, files, streams) parses here. Running out of memory leaves no partial
// tree, whichever way the text came in.
void XMLDocument::ParseWithOriginal(const char* original, size_t originalLength) {
    try {
        ParseSource(original, originalLength);
    } catch (...) {
        Clear();
        throw;
    }
}

// document -> S? BOM? content
void XMLDocument::ParseSource(const char* original, size_t originalLength) {
    SeedPools();
    currentLine = 1;
    lineNumber = 1;
    attributeFlags = StrPair::NORMALIZE_NEWLINES;
    // With entity processing off, parsed text is its own markup and prints back as read.
    attributeFlags |= decodeEntities ? StrPair::DECODE_ENTITIES : StrPair::AS_WRITTEN;
    textFlags = attributeFlags;
    if (whitespace == WHITESPACE_COLLAPSE) textFlags |= StrPair::COLLAPSE_SPACES;
    keepBlankText = whitespace == WHITESPACE_PRESERVE;
    erasedLineFeeds.Clear();
    char* p = detail::SkipBlanksWide(sourceText, &currentLine);
    p = const_cast<char*>(XMLUtil::ReadBOM(p, &byteOrderMark));
    // A zero byte before the end of the input is no end: strict mode names the character.
    if (!*p && !(strict && p < sourceText + sourceLength)) {
        SetError(XML_ERROR_EMPTY_DOCUMENT, 0, nullptr);
        return;
    }
    if (strict) {
        // With the original at hand, only what comes before the root element is checked
        // first, and the parse checks the rest as it reads it. Whatever that parse leaves
        // undecided, and every failure, is decided as before: the whole document checked, then
        // parsed, from a fresh copy of the original, so codes and positions are the full
        // check's.
        const char* root = nullptr;
        if (!CheckWellFormed(original ? &root : nullptr)) return;
        if (root) {
            strictRoot = root;
            strictUnsure = false;
            ParseContent<true>(p);
            if (!HasError() && !strictUnsure) {
                ReleaseDoctype();
                return;
            }
            Clear();
            if (ReadSource(original, originalLength)) ParseSource(nullptr, 0);
            // Only a CR can place a line otherwise than the parse counts it.
            if (HasError() && errorOffset > 0 && std::memchr(original, '\r', originalLength))
                RelineStrictError(original, originalLength);
            return;
        }
    }
    ParseContent<false>(p);
    ReleaseDoctype();
}

// A fault that the parse finds after the check (a repeated attribute) was placed on lines that
// LF alone ends, in a buffer the parse has written into: placed again in a fresh copy of the
// input, as the check places its own.
void XMLDocument::RelineStrictError(const char* original, size_t originalLength) {
    const XMLError code = errorCode;
    const size_t offset = errorOffset;
    std::string detail;
    const char* message = ErrorStr();
    if (const char* numbered = std::strstr(message, "Line number=")) {
        const char* q = numbered + std::strlen("Line number=");
        while (*q >= '0' && *q <= '9')
            ++q;
        if (q[0] == ':' && q[1] == ' ') detail = q + 2;
    }
    Clear();
    if (!ReadSource(original, originalLength)) return;
    if (offset > sourceLength) return;
    SetStrictErrorAt(sourceText + offset, code, detail.c_str());
}

template <class NodeType, int POOL_ITEM_SIZE>
// Inline in every step of both parses, as in one: each node made costs a call otherwise.
[[gnu::always_inline]] inline NodeType* XMLDocument::NewParsedNode(XMLParentNode* parent,
                                                                   MemPoolT<POOL_ITEM_SIZE>& pool,
                                                                   int line) {
    NodeType* node = new (pool.AllocTracked()) NodeType(this);
    node->lineNumber = line;
    parent->LinkEnd(node);
    return node;
}

// Removes a child that failed to parse; the error is XML_ERROR_PARSING unless one was recorded.
char* XMLDocument::FailChild(XMLNode* child, int line) {
    if (!HasError()) {
        const XMLElement* element = child->ToElement();
        if (element) {
            SetErrorAt(TagStart(element->Name()), XML_ERROR_PARSING, line, nullptr);
        } else {
            SetError(XML_ERROR_PARSING, line, nullptr);
        }
    }
    child->parentNode->Unlink(child);
    XMLNode::DeleteNode(child);
    return nullptr;
}

struct XMLDocument::OpenElement {
    XMLParentNode* node;  // an element, or the document for its own content
    const char* name;     // the element's name, terminated in the buffer
    size_t nameLength;
    // How the content treats white space (xml:space, inherited): whether white space between
    // markup is text, and the text flags.
    bool keepBlankText;
    unsigned textFlags;
};

// content -> (S? node)* (end-tag | end of input)
// Reads the document's content and, through the stack of open elements, every element's. At
// the document level an end tag is an error; the end of the input ends the document's content
// and fails an element's.
template <bool kStrict>
void XMLDocument::ParseContent(char* p) {
    // Every way out, an exception included, leaves the depth at 0 again.
    struct DepthReset {
        int& depth;
        ~DepthReset() { depth = 0; }
    } const reset{nestingDepth};
    // The innermost open element, and below it those around it, outermost first (the first
    // entry is the document's own level).
    OpenElement open{this, nullptr, 0, keepBlankText, textFlags};
    GrowArray<OpenElement, kOpenElementsInline> around;
    nestingDepth = 1;
    if (nestingDepth >= nestingLimit) {
        SetErrorAt(p, XML_ELEMENT_DEPTH_EXCEEDED, currentLine, kTooDeep);
        return;
    }

    while (*p) {
        const int lineBefore = currentLine;
        char* const start = p;
        p = SkipBlanksWide<kStrict>(p, &currentLine, &strictUnsure);
        if (!*p) break;
        const int line = currentLine;
        if (*p != '<') {
            // Text outside the root element is left to the full check.
            if (kStrict && open.node == this) strictUnsure = true;
            // The text keeps its leading white space, and its own scan counts those LFs again.
            currentLine = lineBefore;
            p = ParseText<kStrict>(open.node, start, line);
        } else if (p != start && keepBlankText && open.node != this) {
            // White space between markup is content here (never between top-level nodes).
            currentLine = lineBefore;
            p = ParseText<kStrict>(open.node, start, lineBefore);
        } else if (p[1] == '?' || p[1] == '!') {
            p = ParseMarkup<kStrict>(open.node, p, line);
        } else {
            // At the top level, the only tag a strict parse decides is the root's start tag.
            if (kStrict && open.node == this && p != strictRoot) strictUnsure = true;
            *p = 0;  // ends the text run before this tag, if there is one
            char* tag = detail::SkipBlanksWide(p + 1, &currentLine);
            if (kStrict && tag != p + 1) strictUnsure = true;
            if (*tag != '/') {
                OpenElement opened;
                p = ParseElement<kStrict>(open.node, tag, line, &opened);
                if (p && opened.node) {
                    // Its content follows, one level deeper.
                    around.Append(open);
                    open = opened;
                    ++nestingDepth;
                }
                if (p) continue;
            } else {
                char* q = tag + 1;
                if (open.node != this && IsPlainEndTag(q, open.name, open.nameLength)) {
                    // The usual end tag: the open element's own name, then '>'.
                    p = q + open.nameLength + 1;
                } else {
                    char* name = nullptr;
                    p = ParseEndTag<kStrict>(q, line, &name);
                    if (p && open.node == this) {
                        // An end tag at the document level closes nothing.
                        SetErrorAt(TagStart(name), XML_ERROR_MISMATCHED_ELEMENT, line,
                                   "XMLElement name=%s", name);
                        p = nullptr;
                    } else if (p && name != open.name && !SameName(name, open.name)) {
                        SetErrorAt(TagStart(open.name), XML_ERROR_MISMATCHED_ELEMENT,
                                   open.node->lineNumber, "XMLElement name=%s", open.name);
                        p = nullptr;
                    }
                }
                if (p) {
                    open = around.RemoveLast();
                    keepBlankText = open.keepBlankText;
                    textFlags = open.textFlags;
                    --nestingDepth;
                    continue;
                }
            }
        }
        if (!p) break;
    }
    // The parse ends at a NUL: a NUL before the end of the input is left to the full check.
    if (kStrict && p && p != sourceText + sourceLength) strictUnsure = true;
    if (open.node == this) return;
    // The input ended inside an element, or a failure was recorded: every open element fails,
    // and removing the outermost removes them all.
    if (!HasError()) {
        SetErrorAt(TagStart(open.name), XML_ERROR_PARSING, open.node->lineNumber, nullptr);
    }
    XMLNode* outermost = around.Count() > 1 ? around[1].node : open.node;
    FailChild(outermost, outermost->lineNumber);
}

// text -> chars up to '<'
template <bool kStrict>
char* XMLDocument::ParseText(XMLParentNode* parent, char* start, int line) {
    bool special = false;
    const int startLine = currentLine;
#if QUILLON_SSE2 || QUILLON_NEON
    bool look = false;
    char* end = kStrict ? ScanTextChecking(start, &currentLine, &special, &look)
                        : detail::ScanRunToByteNoting(start, '<', &currentLine, &special);
#else
    char* end = detail::ScanRunToByteNoting(start, '<', &currentLine, &special);
#endif
    if (!*end || !end[1]) {
        // Out of line: the usual text keeps the error's registers out of its own path.
        const auto fail = [&]() __attribute__((noinline, cold)) {
            // The input ends in the text, or with a '<' as its last byte, which begins no markup.
            SetErrorAt(detail::TextErrorPosition(start, line, startLine),
                       *end ? XML_ERROR_PARSING : XML_ERROR_PARSING_TEXT, line, nullptr);
        };
        fail();
        return nullptr;
    }
#if QUILLON_SSE2 || QUILLON_NEON
    // What the scan could not accept is checked again on its own, character by character.
    if (kStrict && look && !detail::CleanText(start, end)) strictUnsure = true;
#else
    if (kStrict && !detail::CleanText(start, end)) strictUnsure = true;
#endif
    if (special && decodeEntities && DeclaresEntities(doctype)) {
        if (char* after = ExpandText(parent, start, end, line)) return after;
        if (HasError()) return nullptr;
    }
    XMLText* text = NewParsedNode<XMLText>(parent, textStore, line);
    // Text without '&' or CR reads as it stands, unless white space is to be folded.
    if (special || (textFlags & StrPair::COLLAPSE_SPACES)) {
        text->value.SetPending(start, textFlags);
    } else {
        text->value.SetBorrowed(start, textFlags);
    }
    return end;
}

// markup -> '<?' chars '?>' | '<!--' chars '-->' | '<![CDATA[' chars ']]>' | '<!' chars '>'
template <bool kStrict>
char* XMLDocument::ParseMarkup(XMLParentNode* parent, char* p, int line) {
    // A strict parse checks markup inside the root element and after it; the markup before it
    // was checked before the parse.
    const bool check = kStrict && (parent != this || p > strictRoot);
    *p = 0;  // ends the text run before this markup, if there is one
    if (p[1] == '?') {
        char* start = p + 2;
        bool look = false;
        bool cr = check;
        char* end = check ? ScanStrictMarker(start, "?>", 2, &currentLine, &look)
                          : ScanToMarker(start, "?>", 2, &currentLine, &cr);
        if (!*end) {
            SetErrorAt(p, XML_ERROR_PARSING_DECLARATION, line, nullptr);
            return nullptr;
        }
        if (check &&
            !(look ? detail::CleanInstruction(start, end) : detail::CleanTarget(start, end))) {
            strictUnsure = true;
        }
        *end = 0;
        // The XML declaration may only open the document, after other declarations at most.
        const bool wellPlaced =
            !IsXmlDeclaration(start) ||
            (parent == this &&
             (!firstChild || (firstChild->Kind() == KIND_DECLARATION &&
                              firstChild->previousSibling->Kind() == KIND_DECLARATION)));
        XMLDeclaration* declaration = NewParsedNode<XMLDeclaration>(parent, miscStore, line);
        SetMarkupText(&declaration->value, start, cr);
        if (!wellPlaced) {
            SetErrorAt(p, XML_ERROR_PARSING_DECLARATION, line, "XMLDeclaration value=%s",
                       declaration->Value());
            return FailChild(declaration, line);
        }
        return end + 2;
    }
    if (p[2] == '-' && p[3] == '-') {
        char* start = p + 4;
        bool look = false;
        bool cr = check;
        char* end = check ? ScanStrictComment(start, &currentLine, &look)
                          : ScanToMarker(start, "-->", 3, &currentLine, &cr);
        if (!*end) {
            SetErrorAt(p, XML_ERROR_PARSING_COMMENT, line, nullptr);
            return nullptr;
        }
        if (look && !detail::CleanComment(start, end)) strictUnsure = true;
        *end = 0;
        SetMarkupText(&NewParsedNode<XMLComment>(parent, miscStore, line)->value, start, cr);
        return end + 3;
    }
    // Fixed-length compares may read past the NUL: the buffer's zeroed slack holds them.
    if (std::memcmp(p + 2, "[CDATA[", 7) == 0) {
        char* start = p + 9;
        bool look = false;
        bool cr = check;
        char* end = check ? ScanStrictMarker(start, "]]>", 3, &currentLine, &look)
                          : ScanToMarker(start, "]]>", 3, &currentLine, &cr);
        if (!*end) {
            SetErrorAt(p, XML_ERROR_PARSING_CDATA, line, nullptr);
            return nullptr;
        }
        if (check && (parent == this || (look && !detail::AllowedChars(start, end)))) {
            strictUnsure = true;
        }
        *end = 0;
        XMLText* text = NewParsedNode<XMLText>(parent, textStore, line);
        SetMarkupText(&text->value, start, cr);
        text->SetBits(TEXT_CDATA, TEXT_CDATA);
        return end + 3;
    }
    // Other declarations are left to the full check.
    if (check) strictUnsure = true;
    char* start = p + 2;
    const bool isDoctype = std::memcmp(start, "DOCTYPE", 7) == 0;
    char* end =
        isDoctype ? ScanDoctype(start, &currentLine) : detail::ScanToByte(start, '>', &currentLine);
    if (!*end) {
        SetErrorAt(p, XML_ERROR_PARSING_UNKNOWN, line, nullptr);
        return nullptr;
    }
    if (isDoctype && parent == this && !ReadDoctype(start, end, line)) return nullptr;
    *end = 0;
    NewParsedNode<XMLUnknown>(parent, miscStore, line)
        ->value.SetPending(start, StrPair::NORMALIZE_NEWLINES);
    return end + 1;
}

// ---- elements and attributes ---------------------------------------------------------------

// element -> name attributes ('/>' | '>' content end-tag), after '<' and any white space
// Reads the start tag, and the usual leaf (text or nothing, then the element's own end tag) to
// its end. When more content follows, *opened receives the element (else its node is null), and
// the parse loop reads that content.
template <bool kStrict>
char* XMLDocument::ParseElement(XMLParentNode* parent, char* p, int line, OpenElement* opened) {
    opened->node = nullptr;
    if (!detail::IsNameStartByte(static_cast<unsigned char>(*p))) {
        SetErrorAt(TagStart(p), XML_ERROR_PARSING, line, nullptr);
        return nullptr;
    }
    XMLElement* element = NewParsedNode<XMLElement>(parent, elementStore, line);
    char* const name = p;
    char* nameEnd = kStrict ? ScanStrictName(p, &strictUnsure) : detail::ScanNameWide(p + 1);
    element->value.SetBorrowed(name);  // terminated at nameEnd once the tag is read
    if (*nameEnd == '>') {
        // The usual start tag without attributes.
        *nameEnd = 0;
        p = nameEnd + 1;
    } else {
        p = ParseAttributes<kStrict>(element, nameEnd, nameEnd, false);
        if (!p) return FailChild(element, line);
    }
    if (doctype && attributeDefaults) {
        if (!ApplyAttributeDefaults(element)) return FailChild(element, line);
        // A default may be xml:space, which the signatures of the tag's own names miss.
        attributeSignatures = ~uint64_t{0};
    }
    if (element->ClosingKind() == TAG_SELF_CLOSED) return p;
    // xml:space holds for the element's content and everything inside it, up to the next
    // element that says otherwise: the settings outside come back when the element ends (here
    // for a leaf, else when the parse loop closes it).
    const bool outerKeepBlankText = keepBlankText;
    const unsigned outerTextFlags = textFlags;
    if (element->attributeList && (attributeSignatures >> (kSpaceSignature & 63u)) & 1u) {
        const SpaceRequest request =
            FindSpaceRequest(element->attributeList,
                             [](const XMLAttribute* attribute) { return &attribute->value; });
        if (request == SpaceRequest::kPreserve) {
            keepBlankText = true;
            textFlags &= ~static_cast<unsigned>(StrPair::COLLAPSE_SPACES);
        } else if (request == SpaceRequest::kDefault) {
            keepBlankText = whitespace == WHITESPACE_PRESERVE;
            if (whitespace == WHITESPACE_COLLAPSE) textFlags |= StrPair::COLLAPSE_SPACES;
        }
    }
    if (!*p) {
        SetErrorAt(TagStart(name), XML_ERROR_MISMATCHED_ELEMENT, line, "XMLElement name=%s",
                   element->Name());
        return FailChild(element, line);
    }
    // The content is one level deeper than the loop that read the start tag.
    if (nestingDepth + 1 >= nestingLimit) {
        SetErrorAt(p, XML_ELEMENT_DEPTH_EXCEEDED, currentLine, kTooDeep);
        return FailChild(element, line);
    }
    const size_t nameLength = static_cast<size_t>(nameEnd - name);
    if (*p != '<' && (keepBlankText || !detail::IsBlankByte(static_cast<unsigned char>(*p)))) {
        p = ParseText<kStrict>(element, p, currentLine);
        if (!p) return FailChild(element, line);
    }
    if (*p == '<' && p[1] == '/' && IsPlainEndTag(p + 2, name, nameLength)) {
        *p = 0;  // ends the text
        keepBlankText = outerKeepBlankText;
        textFlags = outerTextFlags;
        return p + nameLength + 3;
    }
    *opened = OpenElement{element, name, nameLength, keepBlankText, textFlags};
    return p;
}

// end-tag -> '</' name (S attribute)* S? '>', after '</' and any white space before the '/'
template <bool kStrict>
char* XMLDocument::ParseEndTag(char* p, int line, char** name) {
    if (!detail::IsNameStartByte(static_cast<unsigned char>(*p))) {
        SetErrorAt(TagStart(p), XML_ERROR_PARSING, line, nullptr);
        return nullptr;
    }
    char* nameStart = p;
    char* nameEnd = ScanName(p + 1);
    p = SkipBlanksWide<kStrict>(nameEnd, &currentLine, &strictUnsure);
    // The name is the open element's (or the end tag fails), so only attributes are left
    // to the full check.
    if (kStrict && *p != '>') strictUnsure = true;
    if (*p == '>') {
        EndNameAt(nameEnd);
        *name = nameStart;
        return p + 1;
    }
    // Anything else is read by the start tag's rules, in a scratch element that is then dropped:
    // attributes are parsed (a repeated name is an error) and discarded.
    XMLElement* scratch = new (elementStore.Alloc()) XMLElement(this);
    elementStore.SetTracked();
    scratch->lineNumber = line;
    scratch->value.SetBorrowed(nameStart);
    p = ParseAttributes<kStrict>(scratch, p, nameEnd, true);
    XMLNode::DeleteNode(scratch);
    if (p) *name = nameStart;
    return p;
}

// attributes -> (S? attribute)* S? ('>' | '/>')
// attribute -> name S? '=' S? quote value quote
// Terminates the element's name at nameEnd once the byte there has been read. An end tag
// (endTag) may not close with '/>'.
template <bool kStrict>
char* XMLDocument::ParseAttributes(XMLElement* element, char* p, char* nameEnd, bool endTag) {
    XMLAttribute* last = nullptr;
    const char* afterLast = p;  // the end of the name or of the last value: white space follows
    int count = 0;
    // The first attributes' names and signatures; a 64-bit summary of the signatures tells at
    // once that most names are new.
    const char* names[kLinearAttributeCheck];
    unsigned char signatures[kLinearAttributeCheck];
    uint64_t seenSignatures = 0;
    AttributeNameIndex index;
    for (;;) {
        if (!kStrict && *p == ' ' && static_cast<unsigned char>(p[1]) > ' ') {
            // The usual single space before a name: a name's bytes are all above the blanks.
            ++p;
        } else {
            p = SkipBlankBytes<kStrict>(p, &currentLine, &strictUnsure);
        }
        const unsigned char ch = static_cast<unsigned char>(*p);
        if (detail::IsNameStartByte(ch)) {
            const int line = currentLine;
            char* name = p;
            char* attributeNameEnd = ScanName<kStrict>(p, &strictUnsure);
            if (kStrict && p == afterLast) strictUnsure = true;
            p = attributeNameEnd;
            if (*p != '=') {
                // The name is ended in place once the attribute is read; a line feed there
                // is remembered now.
                if (*p == '\n') NoteErasedLineFeed(p);
                p = SkipBlankBytes<kStrict>(p, &currentLine, &strictUnsure);
            }
            bool ok = *p == '=';
            bool special = false;
            // From here p goes on to the value's closing quote, which the next attribute's scan
            // starts after: one position from the value's end on, not a second pointer.
            char* valueStart = nullptr;
            if (ok) {
                // The quote usually follows at once.
                ++p;
                if (*p != '"') p = SkipBlankBytes<kStrict>(p, &currentLine, &strictUnsure);
                const char quote = *p;
                ok = quote == '"' || quote == '\'';
                valueStart = p + 1;
                if (ok && kStrict) {
#if QUILLON_SSE2 || QUILLON_NEON
                    // The scan checks the value in its loads; only what it leaves undecided
                    // is checked again, whole, which also tells whether it needs decoding.
                    bool look = false;
                    p = quote == '"'
                            ? ScanValueLooking<'"'>(valueStart, &currentLine, &special, &look)
                            : ScanValueLooking<'\''>(valueStart, &currentLine, &special, &look);
                    ok = *p != 0;
                    if (ok && look) {
                        special = HasAmpOrCr(valueStart, p);
                        if (!IsCleanValue(valueStart, p, quote)) strictUnsure = true;
                    }
#else
                    p = detail::ScanToByteNoting(valueStart, quote, &currentLine, &special);
                    ok = *p != 0;
                    if (ok && !IsCleanValue(valueStart, p, quote)) strictUnsure = true;
#endif
                } else if (ok) {
                    // Each quote a constant of its own scan, which then needs no setting up.
                    p = quote == '"'
                            ? detail::ScanToByteNoting(valueStart, '"', &currentLine, &special)
                            : detail::ScanToByteNoting(valueStart, '\'', &currentLine, &special);
                    ok = *p != 0;
                }
            }
            if (ok) {
                *attributeNameEnd = 0;
                *p = 0;
                if (count < kLinearAttributeCheck) {
                    // A name whose signature is new cannot repeat an earlier one.
                    const unsigned signature = NameSignature(name, attributeNameEnd);
                    const uint64_t bit = uint64_t{1} << (signature & 63u);
                    if (seenSignatures & bit) {
                        for (int i = 0; i < count && ok; ++i) {
                            ok = signatures[i] != signature || !SameName(names[i], name);
                        }
                    }
                    seenSignatures |= bit;
                    names[count] = name;
                    signatures[count] = static_cast<unsigned char>(signature);
                    if (count + 1 == kLinearAttributeCheck && ok) {
                        for (int i = 0; i <= count; ++i)
                            index.Insert(names[i]);
                    }
                } else {
                    ok = index.Insert(name);
                }
            }
            if (!ok) {
                EndTagName(element, nameEnd, endTag);
                SetErrorAt(name, XML_ERROR_PARSING_ATTRIBUTE, line, "XMLElement name=%s",
                           element->Name());
                return nullptr;
            }
            // Made once it is known to be good, so a failure leaves nothing to take back.
            // A value without '&' or CR reads as it stands: no decoding flags at all.
            XMLAttribute* attribute = new (attributeStore.AllocTracked()) XMLAttribute(
                name, valueStart, special ? attributeFlags : (attributeFlags & StrPair::AS_WRITTEN),
                line);
            if (last) {
                last->nextAttribute = attribute;
            } else {
                element->attributeList = attribute;
            }
            last = attribute;
            if (special && doctype && decodeEntities && !ExpandAttribute(attribute)) {
                *nameEnd = 0;
                return nullptr;
            }
            ++p;
            afterLast = p;
            ++count;
            continue;
        }
        // Past the first attributes the signatures are not kept: any name may be there.
        attributeSignatures = count < kLinearAttributeCheck ? seenSignatures : ~uint64_t{0};
        if (ch == '>') {
            EndTagName(element, nameEnd, endTag);
            return p + 1;
        }
        if (ch == '/' && p[1] == '>') {
            EndTagName(element, nameEnd, endTag);
            if (endTag) {
                // "</a/>" is neither an end tag nor an empty element.
                SetErrorAt(TagStart(element->Name()), XML_ERROR_PARSING_ELEMENT,
                           element->lineNumber, "XMLElement name=%s", element->Name());
                return nullptr;
            }
            element->SetClosingKind(TAG_SELF_CLOSED);
            return p + 2;
        }
        EndTagName(element, nameEnd, endTag);
        const char* tag = TagStart(element->Name());
        if (ch == 0) {
            SetErrorAt(tag, XML_ERROR_PARSING_ELEMENT, element->lineNumber, "XMLElement name=%s",
                       element->Name());
        } else {
            SetErrorAt(tag, XML_ERROR_PARSING_ELEMENT, element->lineNumber, nullptr);
        }
        return nullptr;
    }
}

}  // namespace quillon
