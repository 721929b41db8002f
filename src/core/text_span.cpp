// Lazily decoded text spans: entities, character references, newlines, white space folding.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>

#include "char_rules.h"
#include "entities.h"
#include "quillon.h"
#include "scan.h"
#include "wide_load.h"

namespace quillon {

// Nodes and attributes are sized around a span of a pointer and two 16-bit fields.
static_assert(sizeof(StrPair) == sizeof(char*) + 4, "a span is its pointer and 32 bits");

void StrPair::TransferTo(StrPair* other) {
    if (other == this) return;
    other->Reset();
    other->text = text;
    other->SetFlags(Flags());
    text = nullptr;
    SetFlags(0);
}

void StrPair::SetStr(const char* str, int extraFlags) {
    // Copy before releasing, so that str may point into this span's own text.
    const size_t length = std::strlen(str);
    char* copy = new char[length + 1];
    std::memcpy(copy, str, length + 1);
    Reset();
    text = copy;
    SetFlags((static_cast<unsigned>(extraFlags) & KEPT_MARKS) | OWNS_BUFFER);
}

namespace {

// Whether r (just after an '&') holds the name of entity row `row` and then ';'. Every byte is
// compared before the next one is read, so the test stops at the span's NUL.
bool NamesEntity(const char* r, int row) {
    const detail::EntityEntry& entity = detail::kEntities[row];
    for (int i = 0; i < entity.length; ++i) {
        if (r[i] != entity.name[i]) return false;
    }
    return r[entity.length] == ';';
}

// True when r (just after an '&') holds a name and then ';': a reference to an entity outside
// the table, which stays in the text as written.
bool NamesOtherEntity(const char* r) {
    if (!detail::IsNameStartByte(static_cast<unsigned char>(*r))) return false;
    while (detail::IsNamePartByte(static_cast<unsigned char>(*++r))) {
    }
    return *r == ';';
}

// Whether r (just after an '&') names one of the table's entities and then ';'.
bool NamesTableEntity(const char* r) {
    const unsigned char initial = static_cast<unsigned char>(*r);
    for (int row = detail::kEntityIndex.forInitial[initial]; row >= 0;
         row = detail::kEntityIndex.nextWithInitial[row]) {
        if (NamesEntity(r, row)) return true;
    }
    return false;
}

// How many '&' of decoded text begin `name;` for an entity outside the table: the kept
// references and any look-alikes that decoding made.
int CountOtherReferences(const char* text) {
    int count = 0;
    for (const char* amp = std::strchr(text, '&'); amp; amp = std::strchr(amp + 1, '&'))
        count += NamesOtherEntity(amp + 1) && !NamesTableEntity(amp + 1);
    return count;
}

// The value of a hexadecimal digit byte, and 16 for every other byte: a decimal reference takes
// the values below 10, a hexadecimal one those below 16, so one lookup tests and converts.
struct DigitTable {
    unsigned char value[256];
    constexpr DigitTable() : value() {
        for (int c = 0; c < 256; ++c) {
            if (c >= '0' && c <= '9') {
                value[c] = static_cast<unsigned char>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value[c] = static_cast<unsigned char>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value[c] = static_cast<unsigned char>(c - 'A' + 10);
            } else {
                value[c] = 16;
            }
        }
    }
};
inline constexpr DigitTable kDigits{};

// The largest code point; a reference beyond it is malformed. Digits past it saturate the value
// just above it, so that no run of digits can wrap it back into range.
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// Writes the UTF-8 form of codePoint (1 to kMaxCodePoint) at w; returns the byte after it. All
// four bytes are written whatever the length, which the caller must have room for, so that the
// length picks a value rather than a path.
inline char* PutUtf8(uint32_t codePoint, char* w) {
    const uint32_t low = 0x80 | (codePoint & 0x3F);
    const uint32_t mid = 0x80 | ((codePoint >> 6) & 0x3F);
    const uint32_t high = 0x80 | ((codePoint >> 12) & 0x3F);
    // The bytes in order, the first in the low byte.
    const uint32_t two = (0xC0 | (codePoint >> 6)) | low << 8;
    const uint32_t three = (0xE0 | (codePoint >> 12)) | mid << 8 | low << 16;
    const uint32_t four = (0xF0 | (codePoint >> 18)) | high << 8 | mid << 16 | low << 24;
    const int length = 1 + (codePoint >= 0x80) + (codePoint >= 0x800) + (codePoint >= 0x10000);
    uint32_t bytes = codePoint;
    bytes = length == 2 ? two : bytes;
    bytes = length == 3 ? three : bytes;
    bytes = length == 4 ? four : bytes;
    for (int i = 0; i < 4; ++i)
        w[i] = static_cast<char>(bytes >> (8 * i));
    return w + length;
}

static_assert(detail::kEntityCount == 5, "the named references below are the five of the table");

// The length of the named reference at r (an '&') when it is one of the five, else 0, and its
// character in *decoded. Each byte is compared before the next is read, so a match never reads
// past the span's NUL.
inline int NamedReference(const char* r, char* decoded) {
    switch (r[1]) {
        case 'l':
        case 'g':
            if (r[2] == 't' && r[3] == ';') {
                *decoded = r[1] == 'l' ? '<' : '>';
                return 4;
            }
            return 0;
        case 'a':
            if (r[2] == 'm' && r[3] == 'p' && r[4] == ';') {
                *decoded = '&';
                return 5;
            }
            if (r[2] == 'p' && r[3] == 'o' && r[4] == 's' && r[5] == ';') {
                *decoded = '\'';
                return 6;
            }
            return 0;
        case 'q':
            if (r[2] == 'u' && r[3] == 'o' && r[4] == 't' && r[5] == ';') {
                *decoded = '"';
                return 6;
            }
            return 0;
        default:
            return 0;
    }
}

// reference -> '&#' digits ';' | '&#x' hexdigits ';' | '&' name ';'
//
// Decodes the reference at r (an '&') into *w; returns the new read position, *w advanced. A
// character reference reads its digits up to the first other byte, which must be the ';'; its
// value must not be 0, a surrogate or beyond Unicode. Anything else leaves the '&' as written and
// reading goes on after it; a reference to an entity outside the five is counted in *kept. The
// decoded form is never longer than the reference, so writing it cannot reach bytes not yet read.
[[gnu::always_inline]] inline char* DecodeReference(char* r, char** w, int* kept) {
    char decoded = 0;
    if (const int length = NamedReference(r, &decoded)) {
        *(*w)++ = decoded;
        return r + length;
    }
    if (r[1] == '#') {
        const bool hex = r[2] == 'x';
        const unsigned base = hex ? 16 : 10;
        const char* q = r + 2 + hex;
        uint32_t codePoint = 0;
        for (;; ++q) {
            const unsigned digit = kDigits.value[static_cast<unsigned char>(*q)];
            if (digit >= base) break;
            codePoint = std::min<uint32_t>(codePoint * base + digit, kMaxCodePoint + 1);
        }
        // No digits leave the value 0, which is malformed as well. A good reference is at least
        // four bytes long, room for the four that PutUtf8 writes.
        if (*q == ';' && codePoint - 1 < kMaxCodePoint && codePoint - 0xD800 >= 0x800) {
            *w = PutUtf8(codePoint, *w);
            return const_cast<char*>(q) + 1;
        }
    } else {
        *kept += NamesOtherEntity(r + 1);
    }
    *(*w)++ = '&';
    return r + 1;
}

// Moves the bytes [r, r + count) down to w (at or before r), count below 16, reading every byte
// before writing any: the two ranges may overlap.
inline void MoveShort(char* w, const char* r, int count) {
    if (count >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, r, 8);
        std::memcpy(&tail, r + count - 8, 8);
        std::memcpy(w, &head, 8);
        std::memcpy(w + count - 8, &tail, 8);
    } else if (count >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, r, 4);
        std::memcpy(&tail, r + count - 4, 4);
        std::memcpy(w, &head, 4);
        std::memcpy(w + count - 4, &tail, 4);
    } else if (count >= 2) {
        uint16_t head, tail;
        std::memcpy(&head, r, 2);
        std::memcpy(&tail, r + count - 2, 2);
        std::memcpy(w, &head, 2);
        std::memcpy(w + count - 2, &tail, 2);
    } else if (count == 1) {
        *w = *r;
    }
}

// Moves runs of plain bytes down the span: from the read position up to the next stop byte (one
// of two, which may be the same) or the NUL, to the write position, which lies at or before it.
// The wide forms move 16 bytes per load. They write only bytes of the span itself, never past
// its NUL, where the next span begins and another reader may be decoding it, and never a byte
// not yet read: the last piece of a run is stored whole only when the store ends before the
// stop byte, else byte-exact.
class RunMover {
  public:
    RunMover(char stop, char otherStop)
#if QUILLON_SSE2
        : va(_mm_set1_epi8(stop)),
          vb(_mm_set1_epi8(otherStop))
#elif QUILLON_NEON
        : va(vdupq_n_u8(static_cast<uint8_t>(stop))),
          vb(vdupq_n_u8(static_cast<uint8_t>(otherStop)))
#else
        : a(stop),
          b(otherStop)
#endif
    {
    }

    // Moves the run at r to *w; returns the run's end (a stop byte or the NUL), *w advanced.
    char* Move(char* r, char** wp) const {
        char* w = *wp;
#if QUILLON_SSE2
        for (;;) {
            const __m128i v = detail::LoadAcrossSpanEnd(r);
            const __m128i nul = _mm_cmpeq_epi8(v, _mm_setzero_si128());
            const __m128i hit =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)), nul);
            const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(hit));
            if (!stops) {
                // All 16 bytes are read before they can be overwritten, and w + 16 <= r + 16.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
                r += 16;
                w += 16;
                continue;
            }
            const int k = detail::LowestBit(stops);
            if (r - w >= 16 - k) {
                // The whole store ends before the stop byte.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
            } else {
                MoveShort(w, r, k);
            }
            *wp = w + k;
            return r + k;
        }
#elif QUILLON_NEON
        for (;;) {
            const uint8x16_t v = detail::LoadAcrossSpanEnd(r);
            const uint8x16_t nul = vceqzq_u8(v);
            const uint64_t stops =
                detail::LaneMask(vorrq_u8(vorrq_u8(vceqq_u8(v, va), vceqq_u8(v, vb)), nul));
            if (!stops) {
                // All 16 bytes are read before they can be overwritten, and w + 16 <= r + 16.
                vst1q_u8(reinterpret_cast<uint8_t*>(w), v);
                r += 16;
                w += 16;
                continue;
            }
            const int k = detail::LowestLane(stops);
            if (r - w >= 16 - k) {
                // The whole store ends before the stop byte.
                vst1q_u8(reinterpret_cast<uint8_t*>(w), v);
            } else {
                MoveShort(w, r, k);
            }
            *wp = w + k;
            return r + k;
        }
#else
        for (;; ++r, ++w) {
            const char ch = *r;
            if (ch == a || ch == b || ch == 0) break;
            *w = ch;
        }
        *wp = w;
        return r;
#endif
    }

  private:
#if QUILLON_SSE2
    __m128i va, vb;
#elif QUILLON_NEON
    uint8x16_t va, vb;
#else
    char a, b;
#endif
};

// The first byte at or after p that needs decoding work, or the span's NUL: '&' when references
// are decoded, CR when newlines are normalised. The stops are constants in each call, so the
// 16-byte scans compare against fixed bytes.
char* FindWork(char* p, bool entities, bool newlines) {
    if (entities)
        return newlines ? detail::ScanToEither(p, '&', '\r') : detail::ScanToEither(p, '&', '&');
    return detail::ScanToEither(p, '\r', '\r');
}

// Decodes the NUL-terminated text in place from `first`, its first byte that needs work;
// everything before it stays where it is. The work is '&' when references are decoded, CR when
// newlines are normalised. Out of line, so that a span without work costs its scan and no more.
// Returns how many references to entities outside the table were kept.
[[gnu::noinline]] int DecodeFrom(char* first, bool entities, bool newlines) {
    const char work = entities ? '&' : '\r';
    const RunMover runs(work, newlines ? '\r' : work);
    int kept = 0;
    char* r = first;
    char* w = first;
    for (;;) {
        if (*r == '\r') {
            // CR LF and a CR alone each become one LF. An LF before a CR is a line end of its
            // own, so LF CR gives two.
            *w++ = '\n';
            r += (r[1] == '\n') ? 2 : 1;
        } else {
            r = DecodeReference(r, &w, &kept);
        }
        r = runs.Move(r, &w);
        if (*r == 0) break;
    }
    *w = 0;
    return kept;
}

}  // namespace

// A pending span is decoded by exactly one reader. The first to set DECODE_CLAIMED decodes the
// bytes in place and then publishes the plain span with a release store; a reader that finds
// the claim taken waits for that store, since the bytes are being rewritten under it. Decoding
// allocates nothing and cannot fail, so a claim is always released.
char* StrPair::DecodeOnce() {
    uint16_t seen = LoadFlags();
    for (;;) {
        if (!(seen & DECODE_PENDING)) return text;
        if (seen & DECODE_CLAIMED) {
            std::this_thread::yield();
            seen = LoadFlags();
        } else if (__atomic_compare_exchange_n(&flags, &seen,
                                               static_cast<uint16_t>(seen | DECODE_CLAIMED), true,
                                               __ATOMIC_ACQUIRE, __ATOMIC_ACQUIRE)) {
            break;
        }
    }
    constexpr unsigned kDecoding =
        DECODE_ENTITIES | NORMALIZE_NEWLINES | COLLAPSE_SPACES | DECLARED_ENTITIES;
    const unsigned marks = Decode(seen & kDecoding);
    __atomic_store_n(
        &flags,
        static_cast<uint16_t>((seen & ~(kDecoding | DECODE_PENDING | DECODE_CLAIMED)) | marks),
        __ATOMIC_RELEASE);
    return text;
}

// The span's bytes, up to the NUL that the parser stored after them, are copied onto themselves,
// runs of ordinary bytes moved whole. A run holds no CR and (when entities are decoded) no '&';
// an LF inside a run is ordinary, except that an LF directly followed by CR swallows that CR.
// The first run needs no move at all, and most spans are one run: they are done once the scan
// has reached their NUL. Returns KEPT_REFERENCES when a reference was kept as written (white
// space folding leaves such a reference whole), else 0.
unsigned StrPair::Decode(unsigned decoding) {
    if (!decoding) return 0;  // a name
    int kept = 0;
    if (decoding == (DECODE_ENTITIES | NORMALIZE_NEWLINES)) {
        // Text and attribute values as parsed by default: one scan for '&' and CR.
        char* stop = detail::ScanToEither(text, '&', '\r');
        if (*stop) kept = DecodeFrom(stop, true, true);
        return kept ? unsigned{KEPT_REFERENCES} : 0u;
    }
    const bool entities = decoding & DECODE_ENTITIES;
    const bool newlines = decoding & NORMALIZE_NEWLINES;
    if (entities || newlines) {
        char* stop = FindWork(text, entities, newlines);
        if (*stop) kept = DecodeFrom(stop, entities, newlines);
    }
    if (decoding & COLLAPSE_SPACES) CollapseWhitespace();
    if (kept && (decoding & DECLARED_ENTITIES) && CountOtherReferences(text) > kept) kept = 0;
    return kept ? unsigned{KEPT_REFERENCES} : 0u;
}

// The folded text is moved to the span's start rather than the start moved past leading blanks,
// so that decoding never changes `text`, which readers may load at any time.
void StrPair::CollapseWhitespace() {
    const char* r = text;
    while (detail::IsBlankByte(static_cast<unsigned char>(*r)))
        ++r;
    char* w = text;
    while (*r) {
        if (detail::IsBlankByte(static_cast<unsigned char>(*r))) {
            while (detail::IsBlankByte(static_cast<unsigned char>(*r)))
                ++r;
            if (*r == 0) break;
            *w++ = ' ';
        } else {
            *w++ = *r++;
        }
    }
    *w = 0;
}

}  // namespace quillon
