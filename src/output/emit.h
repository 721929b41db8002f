// The printer's output path: direct appends for a plain XMLPrinter, the virtual hooks otherwise.
//
// Every byte the printer's own operations produce goes through these helpers. A printer whose
// dynamic type is XMLPrinter itself runs its own Write, Putc and PrintSpace, so their effect is
// had here without the virtual calls (and with fewer, larger appends); a subclass gets every
// Write, Putc and PrintSpace call, in the order and with the pieces its hooks have always been
// given.
#ifndef QUILLON_OUTPUT_EMIT_H
#define QUILLON_OUTPUT_EMIT_H

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <typeinfo>

#include "escapes.h"
#include "quillon.h"

namespace quillon {

// The dynamic type is settled once construction is over, and no constructor of the library
// writes, so the first output decides for the printer's whole life. During a subclass's own
// constructor the type seen is that subclass, which correctly picks the hooks.
inline bool XMLPrinter::DirectOutput() {
#if defined(__GXX_RTTI) || defined(_CPPRTTI) || defined(__cpp_rtti)
    if (outputPath == 0) outputPath = typeid(*this) == typeid(XMLPrinter) ? 1 : -1;
    return outputPath > 0;
#else
    return false;  // without RTTI every printer takes the hooks
#endif
}

// Appends size bytes over the terminating NUL and writes a new NUL after them. A request that
// the signed 32-bit count cannot hold throws std::bad_alloc before anything changes.
inline void XMLPrinter::AppendToMemory(const char* data, size_t size) {
    if (size > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
    char* at = output.AppendMany(static_cast<int>(size)) - 1;
    if (size) std::memcpy(at, data, size);
    at[size] = '\0';
}

inline void XMLPrinter::Emit(const char* data, size_t size) {
    if (!DirectOutput()) {
        Write(data, size);
    } else if (stream) {
        std::fwrite(data, 1, size, stream);
    } else {
        AppendToMemory(data, size);
    }
}

// A name, comment or other text written unchanged.
inline void XMLPrinter::EmitString(const char* text) {
    if (DirectOutput() && !stream) {
        AppendEscaped(text, detail::kStopsPlain);
    } else {
        Emit(text, std::strlen(text));
    }
}

inline void XMLPrinter::EmitByte(char ch) {
    if (!DirectOutput()) {
        Putc(ch);
    } else if (stream) {
        std::fputc(static_cast<unsigned char>(ch), stream);
    } else {
        char* at = output.AppendMany(1) - 1;
        at[0] = ch;
        at[1] = '\0';
    }
}

inline void XMLPrinter::EmitSpace(int levels) {
    if (!DirectOutput()) {
        PrintSpace(levels);
        return;
    }
    static const char kSpaces[] =
        "                                                                ";
    constexpr size_t kRun = sizeof(kSpaces) - 1;
    if (levels <= 0) return;
    if (!stream) {
        // As many spaces as the signed 32-bit count can hold, at most.
        if (levels > INT_MAX / 4) throw std::bad_alloc();
        const size_t remaining = 4 * static_cast<size_t>(levels);
        char* at = output.AppendMany(static_cast<int>(remaining)) - 1;
        std::memset(at, ' ', remaining);
        at[remaining] = '\0';
        return;
    }
    size_t remaining = 4 * static_cast<size_t>(levels);
    for (; remaining > kRun; remaining -= kRun)
        std::fwrite(kSpaces, 1, kRun, stream);
    std::fwrite(kSpaces, 1, remaining, stream);
}

// The reference for a byte that needs escaping: '&', the entity's name and ';' as three calls
// through the hooks, one append directly.
inline void XMLPrinter::EmitEntity(char ch) {
    if (DirectOutput() && !stream) {
        const detail::Reference& ref =
            detail::kReferences.forCharacter[static_cast<unsigned char>(ch)];
        char* at = output.AppendMany(detail::kReferenceWidth) - 1;
        std::memcpy(at, ref.text, detail::kReferenceWidth);
        at[ref.length] = '\0';
        output.Shrink(detail::kReferenceWidth - ref.length);
        return;
    }
    const detail::EntityEntry& entity =
        detail::kEntities[detail::kEntityIndex.forCharacter[static_cast<unsigned char>(ch)]];
    EmitByte('&');
    Emit(entity.name, static_cast<size_t>(entity.length));
    EmitByte(';');
}

}  // namespace quillon

#endif  // QUILLON_OUTPUT_EMIT_H
