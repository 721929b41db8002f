// Runs of text that well-formedness allows, checked at the speed of a scan: plain ASCII in wide
// loads, the common UTF-8 forms and references inline, and anything rarer left to the caller.
#ifndef QUILLON_WELLFORMED_CLEAN_RUNS_H
#define QUILLON_WELLFORMED_CLEAN_RUNS_H

#include <cstddef>
#include <cstdint>

#include "core/lanes.h"
#include "core/scan.h"
#include "core/simd.h"

#include "wellformed/xml_chars.h"

namespace quillon {
namespace detail {

// Name bytes below 0x80; bytes from 0x80 up are false in both, to be decoded.
struct AsciiNames {
    bool start[256];
    bool part[256];
    constexpr AsciiNames() : start(), part() {
        for (int c = 0; c < 128; ++c) {
            start[c] = detail::IsNameStartChar(static_cast<uint32_t>(c));
            part[c] = detail::IsNameChar(static_cast<uint32_t>(c));
        }
    }
};
constexpr AsciiNames kAsciiNames{};

// The first position at or after p (before limit) whose byte is not plain ASCII text: a control
// character other than TAB, LF and CR, a byte of 0x80 or above, or one of the three stops.
// 16 bytes at a time while that many remain.
[[gnu::always_inline]] inline const char* SkipPlain(const char* p, const char* limit, char stop1,
                                                    char stop2, char stop3) {
#if QUILLON_SSE2 || QUILLON_NEON
    const Lanes space = Splat(0x20);
    const Lanes tab = Splat('\t');
    const Lanes lf = Splat('\n');
    const Lanes cr = Splat('\r');
    const Lanes s1 = Splat(stop1);
    const Lanes s2 = Splat(stop2);
    const Lanes s3 = Splat(stop3);
    while (limit - p >= 16) {
        const Lanes v = LoadLanes(p);
        // Signed, so bytes of 0x80 and above count as below the space too.
        const Lanes low = SignedBelow(v, space);
        const Lanes allowed =
            EitherLanes(EitherLanes(SameLanes(v, tab), SameLanes(v, lf)), SameLanes(v, cr));
        const Lanes stops =
            EitherLanes(EitherLanes(SameLanes(v, s1), SameLanes(v, s2)), SameLanes(v, s3));
        const Lanes found = EitherLanes(LanesBut(low, allowed), stops);
        if (AnyLanes(found)) return p + __builtin_ctz(ByteMask(found));
        p += 16;
    }
#endif
    for (; p < limit; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) break;
        if (*p == stop1 || *p == stop2 || *p == stop3) break;
    }
    return p;
}

// SkipPlain for attribute values, which seldom hold TAB, LF or CR: those stop it too (the
// caller steps over them), so each 16 bytes take one range test and three compares. The quote
// is '"' or '\''.
[[gnu::always_inline]] inline const char* SkipValuePlain(const char* p, const char* limit,
                                                         char quote) {
#if QUILLON_SSE2 || QUILLON_NEON
    const Lanes space = Splat(0x20);
    const Lanes less = Splat('<');
    const Lanes amp = Splat('&');
    // Both quotes are constants, so picking one costs no broadcast.
    const Lanes q = quote == '"' ? Splat('"') : Splat('\'');
    while (limit - p >= 16) {
        const Lanes v = LoadLanes(p);
        // Signed, so bytes of 0x80 and above count as below the space too.
        const Lanes stops = EitherLanes(EitherLanes(SignedBelow(v, space), SameLanes(v, q)),
                                        EitherLanes(SameLanes(v, less), SameLanes(v, amp)));
        if (AnyLanes(stops)) return p + __builtin_ctz(ByteMask(stops));
        p += 16;
    }
#endif
    for (; p < limit; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x80 || c < 0x20 || *p == quote || *p == '<' || *p == '&') break;
    }
    return p;
}

// The length of the UTF-8 character at p (a byte of 0x80 or above) when it is a two- or
// three-byte form of an XML Char, else 0, leaving rarer forms and every fault to the full
// decoder. Two-byte forms (U+0080-U+07FF) are all Chars; three-byte ones are unless overlong,
// a surrogate, U+FFFE or U+FFFF.
[[gnu::always_inline]] inline int CommonWide(const char* p, const char* limit) {
    const unsigned char b0 = static_cast<unsigned char>(p[0]);
    if (limit - p < 3) return 0;
    const unsigned char b1 = static_cast<unsigned char>(p[1]);
    if ((b1 & 0xC0) != 0x80) return 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) return 2;
    const unsigned char b2 = static_cast<unsigned char>(p[2]);
    if ((b0 & 0xF0) != 0xE0 || (b2 & 0xC0) != 0x80) return 0;
    const uint32_t cp = (uint32_t{b0 & 0x0Fu} << 12) | (uint32_t{b1 & 0x3Fu} << 6) | (b2 & 0x3Fu);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) || cp >= 0xFFFE) return 0;
    return 3;
}

// The length of the reference at p ('&') when it is one of the five predefined entities or a
// well-formed character reference to a Char, else 0, leaving every other reference and every
// fault to the full reader. The bytes up to limit are read; the buffer ends at a NUL or a quote
// past limit, so none of these compares reads beyond it.
[[gnu::always_inline]] inline size_t CommonReference(const char* p, const char* limit) {
    const size_t room = static_cast<size_t>(limit - p);
    if (room < 4) return 0;
    switch (p[1]) {
        case 'l':
        case 'g':
            return p[2] == 't' && p[3] == ';' ? 4 : 0;
        case 'a':
            if (room >= 5 && p[2] == 'm' && p[3] == 'p' && p[4] == ';') return 5;
            if (room >= 6 && p[2] == 'p' && p[3] == 'o' && p[4] == 's' && p[5] == ';') return 6;
            return 0;
        case 'q':
            return room >= 6 && p[2] == 'u' && p[3] == 'o' && p[4] == 't' && p[5] == ';' ? 6 : 0;
        case '#':
            break;
        default:
            return 0;
    }
    // CharRef ::= '&#' [0-9]+ ';' | '&#x' [0-9a-fA-F]+ ';', with at most six digits here
    const char* d = p + 2;
    uint32_t value = 0;
    const char* digits;
    if (*d == 'x') {
        digits = ++d;
        for (; d < limit && d - digits < 6; ++d) {
            const unsigned char c = static_cast<unsigned char>(*d);
            if (static_cast<unsigned>(c - '0') < 10u) {
                value = value * 16 + (c - '0');
            } else if ((c | 0x20u) - 'a' < 6u) {
                value = value * 16 + ((c | 0x20u) - 'a' + 10);
            } else {
                break;
            }
        }
    } else {
        digits = d;
        for (; d < limit && d - digits < 6; ++d) {
            const unsigned char c = static_cast<unsigned char>(*d);
            if (static_cast<unsigned>(c - '0') >= 10u) break;
            value = value * 10 + (c - '0');
        }
    }
    if (d == digits || d >= limit || *d != ';' || !detail::IsXmlChar(value)) return 0;
    return static_cast<size_t>(d + 1 - p);
}

// The length of the UTF-8 character at p (a byte of 0x80 or above) when it is a Char, else 0.
inline int AllowedWide(const char* p, const char* limit) {
    if (const int n = CommonWide(p, limit)) return n;
    uint32_t cp;
    const int n = DecodeUtf8(reinterpret_cast<const unsigned char*>(p),
                             reinterpret_cast<const unsigned char*>(limit), &cp);
    return n && IsXmlChar(cp) ? n : 0;
}

// Whether every character of [p, limit) is a Char, with up to three ASCII stop bytes handed to
// stop(q), which returns the position after what it accepted there or null to refuse it.
template <class Stop>
[[gnu::always_inline]] inline bool AllowedRun(const char* p, const char* limit, char stop1,
                                              char stop2, char stop3, Stop stop) {
    for (;;) {
        p = SkipPlain(p, limit, stop1, stop2, stop3);
        if (p >= limit) return true;
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            const int n = AllowedWide(p, limit);
            if (!n) return false;
            p += n;
        } else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            return false;
        } else {
            p = stop(p);
            if (!p) return false;
        }
    }
}

// Every character of [p, limit) is a Char.
inline bool AllowedChars(const char* p, const char* limit) {
    return AllowedRun(p, limit, 0, 0, 0, [](const char*) -> const char* { return nullptr; });
}

// CharData with references: Chars, no "]]>", and only references that need no entity
// declarations. The byte at limit and one after it may be read (a text run ends at a '<').
inline bool CleanText(const char* p, const char* limit) {
    return AllowedRun(p, limit, '&', ']', '&', [limit](const char* q) -> const char* {
        if (*q == ']') return q[1] == ']' && q[2] == '>' ? nullptr : q + 1;
        const size_t n = CommonReference(q, limit);
        return n ? q + n : nullptr;
    });
}

// A comment's text: Chars and no "--". The byte at limit may be read (the comment's "-->").
inline bool CleanComment(const char* p, const char* limit) {
    return AllowedRun(p, limit, '-', '-', '-',
                      [](const char* q) -> const char* { return q[1] == '-' ? nullptr : q + 1; });
}

// An attribute value between its quotes: Chars, no '<', and only references that need no
// entity declarations.
inline bool CleanValue(const char* p, const char* limit, char quote) {
    for (;;) {
        p = SkipValuePlain(p, limit, quote);
        if (p >= limit) return true;
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\t' || c == '\n' || c == '\r') {
            ++p;
        } else if (c == '&') {
            const size_t n = CommonReference(p, limit);
            if (!n) return false;
            p += n;
        } else if (c >= 0x80) {
            const int n = AllowedWide(p, limit);
            if (!n) return false;
            p += n;
        } else {
            return false;  // '<', a control character, or the quote
        }
    }
}

// The end of the run of ASCII name characters at p.
inline const char* AsciiNamePartEnd(const char* p) {
    while (kAsciiNames.part[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

// A processing instruction's target at p, in a text whose characters are known to be Chars
// up to its "?>" at limit: an ASCII name other than any case of "xml", then white space or
// the end.
inline bool CleanTarget(const char* p, const char* limit) {
    if (!kAsciiNames.start[static_cast<unsigned char>(*p)]) return false;
    const char* q = AsciiNamePartEnd(p + 1);
    if (q - p == 3 && (p[0] | 0x20) == 'x' && (p[1] | 0x20) == 'm' && (p[2] | 0x20) == 'l') {
        return false;
    }
    return q == limit || IsXmlSpace(static_cast<unsigned char>(*q));
}

// A processing instruction's text from its target to its "?>" at limit:
// PITarget (S Char*)?, where the target is an ASCII name other than any case of "xml".
inline bool CleanInstruction(const char* p, const char* limit) {
    if (!kAsciiNames.start[static_cast<unsigned char>(*p)]) return false;
    const char* q = AsciiNamePartEnd(p + 1);
    if (q > limit || static_cast<unsigned char>(*q) >= 0x80) return false;
    if (q - p == 3 && (p[0] | 0x20) == 'x' && (p[1] | 0x20) == 'm' && (p[2] | 0x20) == 'l') {
        return false;
    }
    if (q == limit) return true;
    return IsXmlSpace(static_cast<unsigned char>(*q)) && AllowedChars(q, limit);
}

#if QUILLON_SSE2 || QUILLON_NEON
// The UTF-8 of a 16-byte load v whose bytes of 0x80 and above high marks, as masks: adds to
// *need the continuation bytes that its well-formed two- and three-byte forms with no range
// test want (leads C2-DF, E1-EC and EE; the bits past 15 belong to the next load), sets *cont
// to its continuation bytes and adds to *rare every other byte of 0x80 and above. The forms
// are whole where need and cont agree.
[[gnu::always_inline]] inline void WideForms(Lanes v, unsigned high, unsigned* need, unsigned* cont,
                                             unsigned* rare) {
    const auto splat = [](unsigned byte) { return Splat(static_cast<char>(byte)); };
    *cont = ByteMask(SignedBelow(v, splat(0xC0)));
    const unsigned lead2 =
        ByteMask(BothLanes(SignedAbove(v, splat(0xC1)), SignedBelow(v, splat(0xE0))));
    const unsigned lead3 =
        ByteMask(EitherLanes(BothLanes(SignedAbove(v, splat(0xE0)), SignedBelow(v, splat(0xED))),
                             SameLanes(v, splat(0xEE))));
    *need |= ((lead2 | lead3) << 1) | (lead3 << 2);
    *rare |= high & ~(*cont | lead2 | lead3);
}

// The first stop byte (ASCII) or NUL at or after p, with the LFs before it added to *lines;
// the same loads check the bytes before it. *look is set when one of them is a control
// character other than TAB, LF and CR, a byte of 0x80 or above outside the well-formed two-
// and three-byte forms that need no range test (leads C2-DF, E1-EC and EE, each followed by
// just its continuation bytes), or the start of a form that the stop cuts: the caller's full
// look decides those. A load of plain printable ASCII takes one test beside the stop's; the
// parse buffer's slack lets the last load run past the NUL.
[[gnu::always_inline]] inline char* ScanCharsToByte(char* p, char stop, int* lines, bool* look) {
    const Lanes wanted = Splat(stop);
    const Lanes zero = NoLanes();
    const Lanes space = Splat(0x20);
    unsigned carry = 0;  // continuation bytes that the next load must start with
    unsigned odd = 0;    // bytes for the full look
    for (;;) {
        const Lanes v = LoadLanes(p);
#if QUILLON_NEON
        // A load of plain printable ASCII passes one test across the lanes, before the masks,
        // which cost more here than on SSE2, are made (of the same compares).
        if (!carry && !AnyLanes(EitherLanes(EitherLanes(SameLanes(v, wanted), SameLanes(v, zero)),
                                            SignedBelow(v, space)))) {
            p += 16;
            continue;
        }
#endif
        const unsigned stops = ByteMask(EitherLanes(SameLanes(v, wanted), SameLanes(v, zero)));
        // Below the space by the signed compare: controls, TAB, LF and CR, and every byte of
        // 0x80 and above.
        unsigned low = ByteMask(SignedBelow(v, space));
        // The bytes before the stop, or all of them without one: what follows the stop (often
        // an LF) is not looked at.
        unsigned before = ~0u;
        if (!stops) {
            if (!(low | carry)) {
                p += 16;
                continue;
            }
        } else {
            before = (stops & (0u - stops)) - 1u;
            low &= before;
            if (!(low | carry)) {
                if (odd) *look = true;
                return p + LowestBit(stops);
            }
        }
        const unsigned high = TopBits(v) & before;
        const unsigned feeds = ByteMask(SameLanes(v, Splat('\n'))) & before;
        // TAB and CR are told apart from the other controls only where there are any.
        unsigned rare = low & ~(high | feeds);
        if (rare) {
            rare &= ~ByteMask(EitherLanes(SameLanes(v, Splat('\t')), SameLanes(v, Splat('\r'))));
        }
        unsigned need = carry;
        unsigned cont = 0;
        if (high | carry) WideForms(v, high, &need, &cont, &rare);
        if (stops) {
            const int at = LowestBit(stops);
            // A form begun before the stop and cut by it wants the stop's own byte.
            odd |= ((rare | (need ^ cont)) & before) | (need & (1u << at));
            if (feeds) *lines += CountFeeds(feeds);
            if (odd) *look = true;
            return p + at;
        }
        odd |= rare | ((need ^ cont) & 0xFFFFu);
        carry = need >> 16;
        if (feeds) *lines += CountFeeds(feeds);
        p += 16;
    }
}

// The first "-->" at or after p (a comment's text), or the NUL, as the lenient scan finds it,
// with the text checked on the way: *look is set for what ScanCharsToByte leaves to the full
// look, and for a "--" before the end.
[[gnu::always_inline]] inline char* ScanCommentChecking(char* p, int* lines, bool* look) {
    for (;; ++p) {
        p = ScanCharsToByte(p, '-', lines, look);
        if (!*p) return p;
        if (p[1] == '-') {
            if (p[2] == '>') return p;
            *look = true;
        }
    }
}

// The first marker (two or three bytes, as "?>" or "]]>") at or after p, or the NUL, as the
// lenient scan finds it, with the text before it checked as ScanCharsToByte does.
[[gnu::always_inline]] inline char* ScanCharsToMarker(char* p, const char* marker,
                                                      size_t markerLength, int* lines, bool* look) {
    for (;; ++p) {
        p = ScanCharsToByte(p, marker[0], lines, look);
        if (!*p || (p[1] == marker[1] && (markerLength == 2 || p[2] == marker[2]))) return p;
    }
}

#endif

}  // namespace detail
}  // namespace quillon

#endif  // QUILLON_WELLFORMED_CLEAN_RUNS_H
