// Lazily decoded text spans: entities, character references, newlines, white space folding.
#include <cstring>
#include <thread>

#include "char_rules.h"
#include "entities.h"
#include "quillon.h"
#include "scan.h"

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

// reference -> '&#' digits ';' | '&#x' hexdigits ';' | '&' name ';'
//
// Decodes the reference at r (an '&') into w; returns the new read position, w advanced. A
// named reference is looked up by its first byte, so at most two of the five rows are compared.
// A reference to another entity is copied as written and counted in *kept.
char* DecodeReference(char* r, char** w, int* kept) {
    if (r[1] == '#') {
        char buffer[4] = {0, 0, 0, 0};
        int length = 0;
        const char* after = XMLUtil::GetCharacterRef(r, buffer, &length);
        if (!after || after == r + 1) {
            *(*w)++ = '&';
            return r + 1;
        }
        for (int i = 0; i < length; ++i)
            *(*w)++ = buffer[i];
        return const_cast<char*>(after);
    }
    const unsigned char initial = static_cast<unsigned char>(r[1]);
    for (int row = detail::kEntityIndex.forInitial[initial]; row >= 0;
         row = detail::kEntityIndex.nextWithInitial[row]) {
        if (NamesEntity(r + 1, row)) {
            *(*w)++ = detail::kEntities[row].value;
            return r + detail::kEntities[row].length + 2;
        }
    }
    *kept += NamesOtherEntity(r + 1);
    *(*w)++ = '&';
    return r + 1;
}

// The first byte at or after p that needs decoding work, or the span's NUL: '&' when references
// are decoded, CR when newlines are normalised. The stops are constants in each call, so the
// 16-byte scans compare against fixed bytes.
char* FindWork(char* p, bool entities, bool newlines) {
    if (entities)
        return newlines ? detail::ScanToEither(p, '&', '\r') : detail::ScanToEither(p, '&', '&');
    return detail::ScanToEither(p, '\r', '\r');
}

// Decodes the NUL-terminated text in place from `first`, its first byte that needs work;
// everything before it stays where it is. Out of line, so that a span without work costs its
// scan and no more. Returns how many references to entities outside the table were kept.
[[gnu::noinline]] int DecodeFrom(char* text, char* first, bool entities, bool newlines) {
    int kept = 0;
    char* r = first;
    char* w = first;
    // Whether the bytes just moved (or, at first, the ones before `first`) were a run of raw
    // text, whose last byte an LF may be.
    bool afterRun = first != text;
    for (;;) {
        const char ch = *r;
        if (ch == '\r') {
            if (afterRun && w[-1] == '\n') {
                ++r;  // LF CR: the LF already written stands for both
            } else {
                *w++ = '\n';
                r += (r[1] == '\n') ? 2 : 1;
            }
        } else {
            r = DecodeReference(r, &w, &kept);
        }
        char* stop = FindWork(r, entities, newlines);
        const size_t run = static_cast<size_t>(stop - r);
        if (run) std::memmove(w, r, run);
        w += run;
        r = stop;
        afterRun = run != 0;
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
        if (*stop) kept = DecodeFrom(text, stop, true, true);
        return kept ? unsigned{KEPT_REFERENCES} : 0u;
    }
    const bool entities = decoding & DECODE_ENTITIES;
    const bool newlines = decoding & NORMALIZE_NEWLINES;
    if (entities || newlines) {
        char* stop = FindWork(text, entities, newlines);
        if (*stop) kept = DecodeFrom(text, stop, entities, newlines);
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
