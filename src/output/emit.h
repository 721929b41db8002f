// The printer's output path: direct appends for a plain XMLPrinter, the virtual hooks otherwise.
//
// Every byte the printer's own operations produce goes through these helpers. A printer whose
// dynamic type is XMLPrinter itself runs its own Write, Putc and PrintSpace, so their effect is
// had here without the virtual calls; a subclass gets every Write, Putc and PrintSpace call, in
// the order and with the pieces its hooks have always been given.
//
// A plain printer's operation opens an OutputScope: room is reserved at the end of the output
// once, the operation's bytes are stored into it without a growth check each, and the count and
// the terminating NUL are set when the operation ends. Between operations the memory output is
// exactly the text written so far and its NUL, as OutputText() promises.
//
// In stream mode the same output serves as the printer's own buffer: what an operation stores
// there goes to the stream in one fwrite when the operation ends, or earlier, whenever the room
// runs out, so a large tree goes out in a few large writes rather than one call per piece.
// Between operations the buffer is empty, so OutputText() stays "" and every byte of an
// operation has reached the stream (in the order written) before the caller's next step.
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

// The room one operation reserves up front; an operation that writes more takes more as it
// goes.
inline constexpr size_t kOperationRoom = 256;

// Most names and values are short: their first kShortText bytes are copied a byte at a time,
// which costs less than measuring them first; CopyToRoom goes on with a longer one.
inline constexpr size_t kShortText = 64;
// The room that copying a short text's first bytes may take.
inline constexpr size_t kShortRoom = kShortText + detail::kCopySlack;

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

// Reserves size bytes after the text, plus the slot of its NUL, as the open room.
inline void XMLPrinter::OpenRoom(size_t size) {
    if (size > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
    roomAt = output.AppendMany(static_cast<int>(size)) - 1;
    roomEnd = roomAt + size;
}

// Ends the text where the room's bytes end and gives the unused room back.
inline void XMLPrinter::CloseRoom() {
    *roomAt = '\0';
    output.Shrink(static_cast<int>(roomEnd - roomAt));
    roomAt = roomEnd = nullptr;
}

// Hands what the buffer of a stream-mode printer holds to the stream and empties it. The result
// of fwrite is ignored, as for every write of the printer; the stream's error indicator keeps
// a failure for the caller (SaveFile checks it).
inline void XMLPrinter::SendOutput() {
    const int held = output.Count() - 1;
    if (held <= 0) return;
    std::fwrite(output.Data(), 1, static_cast<size_t>(held), stream);
    output.Shrink(held);
    output.Data()[0] = '\0';
}

// Replaces the open room by room for size bytes, or step bytes if that is more; in stream mode
// what was written goes to the stream first, so the buffer does not grow with the output. The
// room is closed before more is reserved, so an allocation that fails leaves the text as it was
// written so far (and no room open).
inline void XMLPrinter::MoreRoom(size_t size, size_t step) {
    CloseRoom();
    if (stream) SendOutput();
    OpenRoom(size > step ? size : step);
}

// Makes sure the open room has size bytes left.
inline void XMLPrinter::EnsureRoom(size_t size) {
    if (static_cast<size_t>(roomEnd - roomAt) >= size) return;
    MoreRoom(size, kOperationRoom);
}

// Opens the room for one operation of a plain printer and closes it at the end, also when the
// operation throws; a stream-mode printer then sends what the operation wrote. Operations
// nested in another (a typed push, a visit) use the room the outer one opened.
class XMLPrinter::OutputScope {
  public:
    explicit OutputScope(XMLPrinter* printer) {
        if (printer->roomAt || !printer->DirectOutput()) return;
        printer->OpenRoom(kOperationRoom);
        owner = printer;
    }
    ~OutputScope() {
        if (!owner) return;
        if (owner->roomAt) owner->CloseRoom();
        if (owner->stream) owner->SendOutput();
    }
    OutputScope(const OutputScope&) = delete;
    OutputScope& operator=(const OutputScope&) = delete;

  private:
    XMLPrinter* owner = nullptr;
};

// Appends size bytes over the terminating NUL and writes a new NUL after them. A request that
// the signed 32-bit count cannot hold throws std::bad_alloc before anything changes.
inline void XMLPrinter::AppendToMemory(const char* data, size_t size) {
    if (size > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
    char* at = output.AppendMany(static_cast<int>(size)) - 1;
    if (size) std::memcpy(at, data, size);
    at[size] = '\0';
}

inline void XMLPrinter::Emit(const char* data, size_t size) {
    if (roomAt) {
        EnsureRoom(size);
        if (size) std::memcpy(roomAt, data, size);
        roomAt += size;
    } else if (!DirectOutput()) {
        Write(data, size);
    } else if (stream) {
        std::fwrite(data, 1, size, stream);
    } else {
        AppendToMemory(data, size);
    }
}

// A name, comment or other text written unchanged.
inline void XMLPrinter::EmitString(const char* text) {
    if (roomAt) {
        EnsureRoom(kShortRoom);
        roomAt = detail::CopyEscaped(roomAt, roomAt + kShortText, &text, detail::kStopsPlain);
        if (*text) CopyToRoom(text, detail::kStopsPlain);
    } else {
        Emit(text, std::strlen(text));
    }
}

inline void XMLPrinter::EmitByte(char ch) {
    if (roomAt) {
        EnsureRoom(1);
        *roomAt++ = ch;
    } else if (!DirectOutput()) {
        Putc(ch);
    } else if (stream) {
        std::fputc(static_cast<unsigned char>(ch), stream);
    } else {
        AppendToMemory(&ch, 1);
    }
}

inline void XMLPrinter::EmitSpace(int levels) {
    if (!roomAt && !DirectOutput()) {
        PrintSpace(levels);
        return;
    }
    if (levels <= 0) return;
    // As many spaces as the signed 32-bit count can hold, at most.
    if (levels > INT_MAX / 4) throw std::bad_alloc();
    const size_t count = 4 * static_cast<size_t>(levels);
    if (roomAt) {
        EnsureRoom(count);
        std::memset(roomAt, ' ', count);
        roomAt += count;
        return;
    }
    if (!stream) {
        OpenRoom(count);
        std::memset(roomAt, ' ', count);
        roomAt += count;
        CloseRoom();
        return;
    }
    static const char kSpaces[] =
        "                                                                ";
    constexpr size_t kRun = sizeof(kSpaces) - 1;
    size_t remaining = count;
    for (; remaining > kRun; remaining -= kRun)
        std::fwrite(kSpaces, 1, kRun, stream);
    std::fwrite(kSpaces, 1, remaining, stream);
}

// The reference for a byte that needs escaping: '&', the reference's name or number and ';' as
// three calls through the hooks, one fixed-size move into the room.
inline void XMLPrinter::EmitEntity(char ch) {
    const detail::Reference& ref = detail::kReferences.forCharacter[static_cast<unsigned char>(ch)];
    if (roomAt) {
        EnsureRoom(detail::kReferenceWidth);
        std::memcpy(roomAt, ref.text, detail::kReferenceWidth);
        roomAt += ref.length;
        return;
    }
    EmitByte('&');
    Emit(ref.text + 1, static_cast<size_t>(ref.length - 2));
    EmitByte(';');
}

// Read once per printed text or value, after its Value(): one load and a test.
inline unsigned XMLPrinter::KeptMarksOf(const XMLText& text) {
    return static_cast<const XMLNode&>(text).value.KeptMarks();
}

inline unsigned XMLPrinter::KeptMarksOf(const XMLAttribute& attribute) {
    return attribute.value.KeptMarks();
}

// The line layout's sink for the push operations (layout.h): bytes go out as EmitByte (Putc),
// literals as Emit (Write), indentation as EmitSpace (PrintSpace); room is managed by Emit.
class XMLPrinter::EmitSink {
  public:
    explicit EmitSink(XMLPrinter* target) : printer(target) {}
    void Reserve(size_t /*size*/) {}
    void Byte(char ch) { printer->EmitByte(ch); }
    void ByteIf(char ch, bool condition) {
        if (condition) printer->EmitByte(ch);
    }
    void Literal(const char* text, size_t length) { printer->Emit(text, length); }
    void Indent(int levels) { printer->EmitSpace(levels); }

  private:
    XMLPrinter* printer;
};

}  // namespace quillon

#endif  // QUILLON_OUTPUT_EMIT_H
