// XMLPrinter: output modes, the primitive writes, indentation and escaping.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/entities.h"
#include "quillon.h"

namespace quillon {

namespace {

// The largest piece handed to one Write while escaping: what a signed 32-bit count can hold,
// so that a memory-mode printer can take every piece it is given.
constexpr size_t kMaxWritePiece = INT_MAX;

// Bytes above this value are never escaped, so the escape tables cover 0 to 63 only; every
// byte of a multi-byte UTF-8 sequence is 0x80 or above and passes untouched.
constexpr unsigned char kLastEscapable = 63;

// The entity written for a special byte; only the five predefined characters are ever marked.
const detail::EntityEntry& EntityFor(char ch) {
    for (const detail::EntityEntry& entity : detail::kEntities) {
        if (entity.value == ch) return entity;
    }
    return detail::kEntities[1];  // not reached: the tables mark only the five
}

}  // namespace

XMLPrinter::XMLPrinter(FILE* outputStream, bool compactMode, int startLevel)
    : stream(outputStream), level(startLevel), compact(compactMode) {
    for (unsigned char ch = 0; ch <= kLastEscapable; ++ch) {
        textEscapes[ch] = ch == '&' || ch == '<' || ch == '>';
        attributeEscapes[ch] = textEscapes[ch] || ch == '"' || ch == '\'';
    }
    output.Append('\0');
}

// The stream stays open and unflushed; the two arrays release their own heap stores.
XMLPrinter::~XMLPrinter() = default;

// Appends size bytes over the terminating NUL and writes a new NUL after them. A request that
// the signed 32-bit count cannot hold throws std::bad_alloc before anything changes.
void XMLPrinter::AppendToMemory(const char* data, size_t size) {
    if (size > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
    char* at = output.AppendMany(static_cast<int>(size)) - 1;
    if (size) std::memcpy(at, data, size);
    at[size] = '\0';
}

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
    if (!escapeEntities) {
        Write(text, std::strlen(text));
        return;
    }
    const bool* escapes = textContent ? textEscapes : attributeEscapes;
    const char* run = text;
    for (;;) {
        const char* p = run;
        for (;;) {
            const unsigned char ch = static_cast<unsigned char>(*p);
            if (ch <= kLastEscapable && (escapes[ch] || ch == 0)) break;
            ++p;
        }
        for (size_t pending = static_cast<size_t>(p - run); pending;) {
            const size_t piece = pending < kMaxWritePiece ? pending : kMaxWritePiece;
            Write(run, piece);
            run += piece;
            pending -= piece;
        }
        if (*p == 0) return;
        const detail::EntityEntry& entity = EntityFor(*p);
        Putc('&');
        Write(entity.name, static_cast<size_t>(entity.length));
        Putc(';');
        run = p + 1;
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
