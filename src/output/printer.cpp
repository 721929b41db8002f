// XMLPrinter: output modes, the primitive writes, indentation and escaping.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/entities.h"
#include "emit.h"
#include "quillon.h"

namespace quillon {

namespace {

// The largest piece handed to one Write while escaping: what a signed 32-bit count can hold,
// so that a memory-mode printer can take every piece it is given.
constexpr size_t kMaxWritePiece = INT_MAX;

// The first byte in [p, end) that needs escaping, or end. Sixteen bytes at a time are compared
// against the characters the table marks (the quotes only in attribute values); the rest goes
// through the table a byte at a time.
const char* FindSpecial(const char* p, const char* end, unsigned char stops) {
    const unsigned char special = stops & ~detail::kTextEnd;
#if defined(__SSE2__)
    if (end - p >= 16) {
        const bool attribute = special & detail::kAttributeSpecial;
        const __m128i amp = _mm_set1_epi8('&');
        const __m128i lt = _mm_set1_epi8('<');
        const __m128i gt = _mm_set1_epi8('>');
        const __m128i quot = _mm_set1_epi8(attribute ? '"' : '&');
        const __m128i apos = _mm_set1_epi8(attribute ? '\'' : '&');
        for (; end - p >= 16; p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i hit = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)),
                _mm_or_si128(_mm_cmpeq_epi8(v, gt),
                             _mm_or_si128(_mm_cmpeq_epi8(v, quot), _mm_cmpeq_epi8(v, apos))));
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
            if (mask) return p + __builtin_ctz(mask);
        }
    }
#endif
    for (; p != end; ++p) {
        if (detail::kEscapes.cls[static_cast<unsigned char>(*p)] & special) return p;
    }
    return end;
}

}  // namespace

XMLPrinter::XMLPrinter(FILE* outputStream, bool compactMode, int startLevel)
    : stream(outputStream), level(startLevel), compact(compactMode) {
    output.Append('\0');
}

// The stream stays open and unflushed; the two arrays release their own heap stores.
XMLPrinter::~XMLPrinter() = default;

void XMLPrinter::Write(const char* data, size_t size) {
    if (stream) {
        std::fwrite(data, 1, size, stream);
    } else {
        AppendToMemory(data, size);
    }
}

void XMLPrinter::Putc(char ch) {
    if (stream) {
        std::fputc(static_cast<unsigned char>(ch), stream);
    } else {
        output.Append('\0');
        output[output.Count() - 2] = ch;
    }
}

void XMLPrinter::Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (stream) {
        std::vfprintf(stream, format, args);
        va_end(args);
        return;
    }
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A format the C library cannot render writes nothing.
    if (length > 0) {
        char* at = output.AppendMany(length) - 1;
        std::vsnprintf(at, static_cast<size_t>(length) + 1, format, args);
    }
    va_end(args);
}

void XMLPrinter::PrintSpace(int levels) {
    for (int i = 0; i < levels; ++i)
        Write("    ", 4);
}

// Runs of ordinary bytes go out in one Write each; a special byte costs '&', its entity's name
// and ';'. Escaping off writes the text as it stands.
void XMLPrinter::PrintString(const char* text, bool textContent) {
    if (!text) text = "";
    const unsigned char stops = !escapeEntities ? detail::kStopsPlain
                                : textContent   ? detail::kStopsText
                                                : detail::kStopsAttribute;
    if (DirectOutput() && !stream) {
        AppendEscaped(text, stops);
        return;
    }
    const size_t length = std::strlen(text);
    if (stops == detail::kStopsPlain) {
        Emit(text, length);
        return;
    }
    const char* const end = text + length;
    const char* run = text;
    for (;;) {
        const char* p = FindSpecial(run, end, stops);
        for (size_t pending = static_cast<size_t>(p - run); pending;) {
            const size_t piece = pending < kMaxWritePiece ? pending : kMaxWritePiece;
            Emit(run, piece);
            run += piece;
            pending -= piece;
        }
        if (p == end) return;
        EmitEntity(*p);
        run = p + 1;
    }
}

// Appends text to the memory output, each byte of a class in stops (besides the NUL) written
// as its reference. Most names and values are short: they are copied a byte at a time into
// room reserved up front, which costs less than measuring them first. A text that outlasts the
// room is measured and goes on in wide steps.
void XMLPrinter::AppendEscaped(const char* text, unsigned char stops) {
    constexpr int kRoom = 64;
    // A reference that starts in the room's last byte, and the NUL after it, still fit.
    constexpr int kReserve = kRoom + detail::kReferenceWidth + 1;
    char* const start = output.AppendMany(kReserve) - 1;
    char* const limit = start + kRoom;
    char* w = start;
    const char* r = text;
    while (w < limit) {
        const unsigned char ch = static_cast<unsigned char>(*r);
        const unsigned char cls = detail::kEscapes.cls[ch] & stops;
        if (!cls) {
            *w++ = static_cast<char>(ch);
        } else if (cls & detail::kTextEnd) {
            break;
        } else {
            const detail::Reference& ref = detail::kReferences.forCharacter[ch];
            std::memcpy(w, ref.text, detail::kReferenceWidth);
            w += ref.length;
        }
        ++r;
    }
    *w = '\0';
    output.Shrink(kReserve - static_cast<int>(w - start));
    if (!*r) return;

    const char* const end = r + std::strlen(r);
    if (stops == detail::kStopsPlain) {
        AppendToMemory(r, static_cast<size_t>(end - r));
        return;
    }
    for (;;) {
        const char* p = FindSpecial(r, end, stops);
        AppendToMemory(r, static_cast<size_t>(p - r));
        if (p == end) return;
        EmitEntity(*p);
        r = p + 1;
    }
}

void XMLPrinter::ResetOutput() {
    output.Clear();
    output.Append('\0');
    // Between top-level nodes the printer may be reused for a new document, which then starts
    // without a leading newline as on a fresh printer. Inside an element the layout goes on.
    if (openElements.IsEmpty()) firstNode = true;
}

bool XMLPrinter::CompactMode(const XMLElement& /*element*/) {
    return compact;
}

}  // namespace quillon
