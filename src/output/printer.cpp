// XMLPrinter: output modes, the primitive writes, indentation and escaping.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/entities.h"
#include "emit.h"
#include "quillon.h"

namespace quillon {

namespace {

// The largest piece handed to one Write while escaping: what a signed 32-bit count can hold,
// so that a memory-mode printer can take every piece it is given.
constexpr size_t kMaxWritePiece = INT_MAX;

}  // namespace

XMLPrinter::XMLPrinter(FILE* outputStream, bool compactMode, int startLevel)
    : stream(outputStream), layout{startLevel, -1, true, false}, compact(compactMode) {
    *output.AppendMany(1) = '\0';
}

// The stream stays open and unflushed; the two arrays release their own heap stores.
XMLPrinter::~XMLPrinter() = default;

XMLPrinter::OutputBuffer::~OutputBuffer() {
    if (items != inlineItems) std::free(items);
}

// Growth to twice what is needed, as for every growable array of the library, checked in this
// order so that no signed count overflows. A failed allocation throws std::bad_alloc and leaves
// the text as it was.
void XMLPrinter::OutputBuffer::Grow(int n) {
    if (n < 0 || n > INT_MAX - count) throw std::bad_alloc();
    const int need = count + n;
    if (need <= capacity) return;
    Resize(need > INT_MAX / 2 ? INT_MAX : 2 * need);
}

void XMLPrinter::OutputBuffer::Reserve(int n) {
    if (n < 0 || n > INT_MAX - count) throw std::bad_alloc();
    if (count + n > capacity) Resize(count + n);
}

void XMLPrinter::OutputBuffer::Resize(int newCapacity) {
    const size_t bytes = static_cast<size_t>(newCapacity);
    char* store;
    if (items == inlineItems) {
        store = static_cast<char*>(std::malloc(bytes));
        if (!store) throw std::bad_alloc();
        std::memcpy(store, items, static_cast<size_t>(count));
    } else {
        store = static_cast<char*>(std::realloc(items, bytes));
        if (!store) throw std::bad_alloc();
    }
    items = store;
    capacity = newCapacity;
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
        char* at = output.AppendMany(1) - 1;
        at[0] = ch;
        at[1] = '\0';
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
// and ';'. Parsed text with kept marks goes its own way.
void XMLPrinter::PrintString(const char* text, bool textContent) {
    if (!text) text = "";
    if (keptMarks) {
        PrintKept(text, textContent);
        return;
    }
    const unsigned char stops = textContent ? detail::kStopsText : detail::kStopsAttribute;
    OutputScope scope(this);
    if (roomAt) {
        EnsureRoom(kShortRoom);
        roomAt = detail::CopyEscaped(roomAt, roomAt + kShortText, &text, stops);
        if (*text) CopyToRoom(text, stops);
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
        const char* p = detail::FindEscape(run, end, stops);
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

// Parsed text as it was read: unescaped when it is its own markup, else escaped but for the
// '&' of each reference the parser kept as written.
void XMLPrinter::PrintKept(const char* text, bool textContent) {
    OutputScope scope(this);
    const size_t length = std::strlen(text);
    if (keptMarks & StrPair::AS_WRITTEN) {
        Emit(text, length);
        return;
    }
    const unsigned char stops = textContent ? detail::kStopsText : detail::kStopsAttribute;
    const char* const end = text + length;
    const char* run = text;
    const char* from = text;
    for (;;) {
        const char* p = detail::FindEscape(from, end, stops);
        if (p != end && *p == '&' && detail::BeginsKeptReference(p)) {
            from = p + 1;  // part of the run
            continue;
        }
        for (size_t pending = static_cast<size_t>(p - run); pending;) {
            const size_t piece = pending < kMaxWritePiece ? pending : kMaxWritePiece;
            Emit(run, piece);
            run += piece;
            pending -= piece;
        }
        if (p == end) return;
        EmitEntity(*p);
        run = from = p + 1;
    }
}

// Copies text into the open room, each byte of a class in stops (besides the NUL) written as
// its reference: the text is measured, then moved in runs between the bytes to escape. Callers
// copy the first kShortText bytes themselves.
void XMLPrinter::CopyToRoom(const char* text, unsigned char stops) {
    const char* r = text;
    const char* const end = r + std::strlen(r);
    for (;;) {
        const char* p = stops == detail::kStopsPlain ? end : detail::FindEscape(r, end, stops);
        const size_t run = static_cast<size_t>(p - r);
        EnsureRoom(run + detail::kReferenceWidth);
        std::memcpy(roomAt, r, run);
        roomAt += run;
        if (p == end) return;
        const detail::Reference& ref =
            detail::kReferences.forCharacter[static_cast<unsigned char>(*p)];
        std::memcpy(roomAt, ref.text, detail::kReferenceWidth);
        roomAt += ref.length;
        r = p + 1;
    }
}

void XMLPrinter::ResetOutput() {
    output.Clear();
    *output.AppendMany(1) = '\0';
    // Between top-level nodes the printer may be reused for a new document, which then starts
    // without a leading newline as on a fresh printer. Inside an element the layout goes on.
    if (openElements.IsEmpty()) layout.firstNode = true;
}

bool XMLPrinter::CompactMode(const XMLElement& /*element*/) {
    return compact;
}

}  // namespace quillon
