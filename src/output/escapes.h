// Which bytes the printer escapes, in element text and in attribute values, as one table.
#ifndef QUILLON_OUTPUT_ESCAPES_H
#define QUILLON_OUTPUT_ESCAPES_H

#include <cstring>

#include "core/char_rules.h"
#include "core/entities.h"
#include "core/lanes.h"
#include "quillon.h"

namespace quillon {
namespace detail {

// The classes of a byte. In attribute values the five characters of the entity table are
// escaped, in element text all but the two quotes. A reading parser turns a raw CR into LF, and
// in attribute values TAB, LF and CR into spaces, so those are written as character references:
// CR in both, TAB and LF in attribute values only. Every other byte, including each byte of a
// multi-byte UTF-8 sequence, is written as it stands. kTextEnd marks the NUL, so that one test
// per byte finds both the end of a text and the next byte to escape.
enum : unsigned char { kTextEnd = 0x01, kTextSpecial = 0x02, kAttributeSpecial = 0x04 };

// The classes to stop at: a text written unchanged, element text, an attribute value.
inline constexpr unsigned char kStopsPlain = kTextEnd;
inline constexpr unsigned char kStopsText = kTextEnd | kTextSpecial;
inline constexpr unsigned char kStopsAttribute = kTextEnd | kAttributeSpecial;

// The white-space characters written as character references, with the reference's digits.
struct CharacterReference {
    char ch;
    const char* digits;
    bool inText;
};

inline constexpr CharacterReference kCharacterReferences[] = {
    {'\t', "9", false}, {'\n', "10", false}, {'\r', "13", true}};

struct EscapeTable {
    unsigned char cls[256];
    constexpr EscapeTable() : cls() {
        cls[0] = kTextEnd;
        for (const EntityEntry& entity : kEntities) {
            const unsigned char ch = static_cast<unsigned char>(entity.value);
            cls[ch] = kAttributeSpecial;
            if (ch != '"' && ch != '\'') cls[ch] |= kTextSpecial;
        }
        for (const CharacterReference& ref : kCharacterReferences) {
            const unsigned char ch = static_cast<unsigned char>(ref.ch);
            cls[ch] = kAttributeSpecial;
            if (ref.inText) cls[ch] |= kTextSpecial;
        }
    }
};

inline constexpr EscapeTable kEscapes{};

// The reference written for each byte that can need escaping ("&amp;" for '&', "&#10;" for
// LF, ...), padded to a fixed width so that it is copied with one fixed-size move; empty for the
// other bytes.
inline constexpr int kReferenceWidth = 8;

struct Reference {
    char text[kReferenceWidth] = {};
    int length = 0;
};

struct ReferenceTable {
    Reference forCharacter[kEscapableLimit];
    constexpr ReferenceTable() : forCharacter() {
        for (const EntityEntry& entity : kEntities) {
            Reference& ref = forCharacter[static_cast<unsigned char>(entity.value)];
            ref.text[0] = '&';
            for (int i = 0; i < entity.length; ++i)
                ref.text[1 + i] = entity.name[i];
            ref.text[entity.length + 1] = ';';
            ref.length = entity.length + 2;
        }
        for (const CharacterReference& character : kCharacterReferences) {
            Reference& ref = forCharacter[static_cast<unsigned char>(character.ch)];
            int length = 0;
            ref.text[length++] = '&';
            ref.text[length++] = '#';
            for (const char* d = character.digits; *d; ++d)
                ref.text[length++] = *d;
            ref.text[length++] = ';';
            ref.length = length;
        }
    }
};

inline constexpr ReferenceTable kReferences{};

// How far CopyEscaped may write past its limit: a round of four bytes begun before it, then a
// reference.
inline constexpr size_t kCopySlack = 3 + kReferenceWidth;

// Copies the NUL-terminated text at *text to w until its NUL or until w reaches limit, each byte
// of a class in stops (besides the NUL) written as its reference; it may write up to kCopySlack
// bytes past limit. Returns the new w and leaves *text at the NUL or at the first byte not
// copied. Every byte is tested before the next one is read, so nothing past the NUL is touched.
inline char* CopyEscaped(char* w, const char* limit, const char** text, unsigned char stops) {
    const char* r = *text;
    for (;;) {
        // Four bytes per round, each tested before the next is read; the room past limit takes
        // the three that a round can write beyond it.
        int k = 0;
        unsigned char ch;
        unsigned char cls;
        for (; k < 4; ++k) {
            ch = static_cast<unsigned char>(r[k]);
            cls = kEscapes.cls[ch] & stops;
            if (cls) break;
            w[k] = static_cast<char>(ch);
        }
        r += k;
        w += k;
        if (k == 4) {
            if (w >= limit) break;
            continue;
        }
        if (cls & kTextEnd) break;
        const Reference& ref = kReferences.forCharacter[ch];
        std::memcpy(w, ref.text, kReferenceWidth);
        w += ref.length;
        ++r;
        if (w >= limit) break;
    }
    *text = r;
    return w;
}

#if QUILLON_SSE2 || QUILLON_NEON
// Marks, one bit per byte, the bytes of v that the printer escapes: '&', '<', '>' and CR, and in
// attribute values the two quotes, TAB and LF. '<' (0x3C) and '>' (0x3E) are the two bytes that
// read 0x3E with bit 1 set, '&' (0x26) and the apostrophe (0x27) the two that read 0x27 with
// bit 0 set; element text takes neither the apostrophe nor the attribute-only bytes, for which
// it compares '&' again.
inline Lanes EscapeLanes(Lanes v, bool attribute) {
    const auto is = [](Lanes bytes, char ch) { return SameLanes(bytes, Splat(ch)); };
    const Lanes ampersand = attribute ? is(EitherLanes(v, Splat(0x01)), 0x27) : is(v, '&');
    const Lanes angle = is(EitherLanes(v, Splat(0x02)), 0x3E);
    const Lanes markup = EitherLanes(EitherLanes(ampersand, angle), is(v, '\r'));
    const Lanes attributeOnly =
        EitherLanes(is(v, attribute ? '"' : '&'),
                    EitherLanes(is(v, attribute ? '\t' : '&'), is(v, attribute ? '\n' : '&')));
    return EitherLanes(markup, attributeOnly);
}

// The same as a mask, one bit per byte.
inline unsigned EscapeHits(Lanes v, bool attribute) {
    return ByteMask(EscapeLanes(v, attribute));
}
#endif

// The first byte in [p, end) of a class in stops (other than the NUL), or end. Sixteen bytes at
// a time are compared against the characters the table marks (the quotes only in attribute
// values); the rest goes through the table a byte at a time. Nothing at or past end is read.
inline const char* FindEscape(const char* p, const char* end, unsigned char stops) {
    const unsigned char special = stops & ~kTextEnd;
#if QUILLON_SSE2 || QUILLON_NEON
    const bool attribute = special & kAttributeSpecial;
    for (; end - p >= 16; p += 16) {
        const Lanes hits = EscapeLanes(LoadLanes(p), attribute);
        if (AnyLanes(hits)) return p + __builtin_ctz(ByteMask(hits));
    }
#endif
    for (; p != end; ++p) {
        if (kEscapes.cls[static_cast<unsigned char>(*p)] & special) return p;
    }
    return end;
}

// The first byte of a text shorter than sixteen bytes, just copied to p with room behind it,
// that is of a class in stops (other than the NUL), as an index, or length. One load covers the
// copy; what it reads past the text is masked off.
inline size_t FindEscapeInShortCopy(const char* p, size_t length, unsigned char stops) {
#if QUILLON_SSE2 || QUILLON_NEON
    const unsigned mask =
        EscapeHits(LoadLanes(p), stops & kAttributeSpecial) & ((1u << length) - 1);
    return mask ? static_cast<size_t>(__builtin_ctz(mask)) : length;
#else
    const unsigned char special = stops & ~kTextEnd;
    for (size_t i = 0; i < length; ++i) {
        if (kEscapes.cls[static_cast<unsigned char>(p[i])] & special) return i;
    }
    return length;
#endif
}

// How far CopyToEscape may write past the bytes it copies: a 16-byte move that ends beyond
// them, or a reference.
inline constexpr size_t kCopyOvershoot = 16 + kReferenceWidth;

// Copies [*from, end) to at as far as the first byte of a class in stops, which is written as
// its reference, or to end; returns the new at and leaves *from after what was taken. begin is
// the start of the whole text, at or before *from. The room at `at` must hold (end - *from) +
// kCopyOvershoot bytes. Sixteen bytes at a time are moved and tested together. The last few
// are tested in the text's final sixteen bytes when it has that many, else in their copy,
// where the room behind them can be read. Nothing outside [begin, end) is read.
inline char* CopyToEscape(char* at, const char** from, const char* begin, const char* end,
                          unsigned char stops) {
    const char* p = *from;
    size_t k;
#if QUILLON_SSE2 || QUILLON_NEON
    const bool attribute = stops & kAttributeSpecial;
    const auto hits = [attribute](Lanes v) { return EscapeHits(v, attribute); };
    const char* const start = p;
    unsigned mask = 0;
    while (end - p >= 16) {
        const Lanes v = LoadLanes(p);
        StoreLanes(at, v);
        const Lanes found = EscapeLanes(v, attribute);
        if (AnyLanes(found)) {
            mask = ByteMask(found);
            break;
        }
        p += 16;
        at += 16;
    }
    if (!mask) {
        const size_t rest = static_cast<size_t>(end - p);
        if (end - start >= 16) {
            // The final sixteen bytes, of which the last `rest` are still to come; those before
            // were moved by this call, so moving them again writes what is already there.
            const Lanes v = LoadLanes(end - 16);
            StoreLanes(at + rest - 16, v);
            mask = hits(v) >> (16 - rest);
        } else if (end - begin >= 16) {
            // The same test, but the bytes before p may have been written differently (a
            // reference just before them): the rest is moved on its own.
            mask = hits(LoadLanes(end - 16)) >> (16 - rest);
            std::memcpy(at, p, rest);
        } else {
            // Testing the copy, not the text: the load must not reach past the text's end.
            std::memcpy(at, p, rest);
            mask = hits(LoadLanes(at)) & ((1u << rest) - 1);
        }
        if (!mask) {
            *from = end;
            return at + rest;
        }
    }
    k = static_cast<size_t>(__builtin_ctz(mask));
#else
    (void)begin;  // only the wide path reads the text before *from
    const unsigned char special = stops & ~kTextEnd;
    for (k = 0; p + k != end; ++k) {
        const unsigned char ch = static_cast<unsigned char>(p[k]);
        if (kEscapes.cls[ch] & special) break;
        at[k] = static_cast<char>(ch);
    }
    if (p + k == end) {
        *from = end;
        return at + k;
    }
#endif
    // The byte at p + k needs escaping; the bytes before it are in place.
    const Reference& ref = kReferences.forCharacter[static_cast<unsigned char>(p[k])];
    std::memcpy(at + k, ref.text, kReferenceWidth);
    *from = p + k + 1;
    return at + k + ref.length;
}

// The quote a parsed value is written between: an apostrophe for a value that is its own markup
// (entity processing off) and holds a double quote, as it was read between apostrophes; else
// the double quote.
inline char ValueQuote(const char* value, unsigned marks) {
    return (marks & StrPair::AS_WRITTEN) && std::strchr(value, '"') ? '\'' : '"';
}

// kept-reference -> '&' name ';', name not one of the five of the entity table
// True when amp, an '&' of parsed text that holds kept references, begins such a reference: it
// is written back as it stands. Any other '&' there (one that a reference gave, or one that
// begins no reference) is escaped as usual.
inline bool BeginsKeptReference(const char* amp) {
    const char* name = amp + 1;
    if (!IsNameStartByte(static_cast<unsigned char>(*name))) return false;
    const char* end = name + 1;
    while (IsNamePartByte(static_cast<unsigned char>(*end)))
        ++end;
    if (*end != ';') return false;
    const size_t length = static_cast<size_t>(end - name);
    for (const EntityEntry& entity : kEntities) {
        if (static_cast<size_t>(entity.length) == length &&
            std::memcmp(entity.name, name, length) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace detail
}  // namespace quillon

#endif  // QUILLON_OUTPUT_ESCAPES_H
