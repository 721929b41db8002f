// The encodings beyond the built-in ones, through the platform's iconv.
#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(QUILLON_HAVE_ICONV)
#include <iconv.h>
#endif

#include "encoding/encoding.h"

namespace quillon {
namespace detail {

#if defined(QUILLON_HAVE_ICONV)

namespace {

// The output iconv writes into at a time, before it is appended to the text.
constexpr size_t kOutputStep = 16 * 1024;
// The most text converted by one call when encoding (see IconvEncoder::Convert).
constexpr size_t kInputPiece = 256;

iconv_t Open(const char* to, const char* from) {
    return iconv_open(to, from);
}

bool IsOpenHandle(iconv_t handle) {
    return handle != reinterpret_cast<iconv_t>(-1);
}

// Runs iconv over [*in, *in + *left) and appends what it writes to *out; with a null *in, ends
// the text (a stateful encoding's shift back). Returns 0 when all was converted, else the errno
// that stopped it (EILSEQ, EINVAL).
int RunIconv(iconv_t handle, char** in, size_t* left, std::string* out) {
    char buffer[kOutputStep];
    for (;;) {
        char* to = buffer;
        size_t room = sizeof buffer;
        const size_t result = iconv(handle, in, left, &to, &room);
        const int error = result == static_cast<size_t>(-1) ? errno : 0;
        out->append(buffer, static_cast<size_t>(to - buffer));
        if (error != E2BIG) return error;
    }
}

int LineOf(const std::string& decoded, size_t from) {
    int line = 1;
    for (size_t i = from; i < decoded.size(); ++i)
        line += decoded[i] == '\n';
    return line;
}

}  // namespace

bool IconvSupports(const char* name) {
    iconv_t in = Open("UTF-8", name);
    if (!IsOpenHandle(in)) return false;
    iconv_close(in);
    iconv_t out = Open(name, "UTF-8");
    if (!IsOpenHandle(out)) return false;
    iconv_close(out);
    return true;
}

bool DecodeEbcdicDeclaration(const char* in, size_t length, size_t limit, std::string* out) {
    // "?>" in EBCDIC
    constexpr char kQuestion = 0x6F;
    constexpr char kGreater = 0x6E;
    const size_t scan = length < limit ? length : limit;
    size_t close = 0;
    while (close + 1 < scan && !(in[close] == kQuestion && in[close + 1] == kGreater))
        ++close;
    if (close + 1 >= scan) return false;
    iconv_t handle = Open("UTF-8", "IBM037");
    if (!IsOpenHandle(handle)) return false;
    char* from = const_cast<char*>(in);
    size_t left = close + 2;
    const int error = RunIconv(handle, &from, &left, out);
    iconv_close(handle);
    return error == 0;
}

bool DecodeWithIconv(const char* name, const char* in, size_t length, std::string* out,
                     EncodingFault* fault) {
    iconv_t handle = Open("UTF-8", name);
    if (!IsOpenHandle(handle)) {
        fault->line = 1;
        std::snprintf(fault->detail, sizeof fault->detail, "encoding=%s", name);
        return false;
    }
    const size_t start = out->size();
    // Most legacy text takes no more room as UTF-8 than twice its bytes.
    out->reserve(start + (length < static_cast<size_t>(-1) / 4 ? length * 2 : length));
    char* from = const_cast<char*>(in);
    size_t left = length;
    const int error = RunIconv(handle, &from, &left, out);
    if (error == 0) RunIconv(handle, nullptr, nullptr, out);
    iconv_close(handle);
    if (error == 0) return true;
    fault->line = LineOf(*out, start);
    if (error == EINVAL) {
        std::snprintf(fault->detail, sizeof fault->detail,
                      left == 1
                          ? "truncated sequence: %zu byte left over at the end of the %s text"
                          : "truncated sequence: %zu bytes left over at the end of the %s text",
                      left, name);
    } else {
        std::snprintf(fault->detail, sizeof fault->detail, "unmapped byte 0x%02X in %s",
                      static_cast<unsigned>(static_cast<unsigned char>(*from)), name);
    }
    return false;
}

IconvEncoder::IconvEncoder(const char* name)
    : handle(reinterpret_cast<void*>(Open(name, "UTF-8"))), encodingName(name) {}

IconvEncoder::~IconvEncoder() {
    if (IsOpen()) iconv_close(reinterpret_cast<iconv_t>(handle));
    if (checkOut && IsOpenHandle(reinterpret_cast<iconv_t>(checkOut)))
        iconv_close(reinterpret_cast<iconv_t>(checkOut));
    if (checkIn && IsOpenHandle(reinterpret_cast<iconv_t>(checkIn)))
        iconv_close(reinterpret_cast<iconv_t>(checkIn));
}

bool IconvEncoder::IsOpen() const {
    return IsOpenHandle(reinterpret_cast<iconv_t>(handle));
}

// The text is handed to iconv in pieces of about kInputPiece bytes, cut between characters:
// where a character does not convert, glibc's iconv converts again what it took of the piece
// before it, so smaller pieces keep text with many such characters linear.
size_t IconvEncoder::Convert(const char* in, size_t length, std::string* out) {
    size_t done = 0;
    while (done < length) {
        size_t piece = length - done;
        if (piece > kInputPiece) {
            piece = kInputPiece;
            // UTF-8 continuation bytes (10xxxxxx) never start a character.
            while (piece > 0 && (static_cast<unsigned char>(in[done + piece]) & 0xC0) == 0x80)
                --piece;
        }
        char* from = const_cast<char*>(in + done);
        size_t left = piece;
        const int error = RunIconv(reinterpret_cast<iconv_t>(handle), &from, &left, out);
        done += piece - left;
        if (error != 0) break;
    }
    return done;
}

void IconvEncoder::Finish(std::string* out) {
    RunIconv(reinterpret_cast<iconv_t>(handle), nullptr, nullptr, out);
}

// Writes the one character with fresh state, reads the bytes back and compares.
bool IconvEncoder::Keeps(uint32_t cp, const char* utf8, int n) {
    if (cp < 0x80 && asciiKept[cp] != 0) return asciiKept[cp] > 0;
    if (cp >= 0x80) {
        const auto known = kept.find(cp);
        if (known != kept.end()) return known->second;
    }
    if (!checkOut) {
        checkOut = reinterpret_cast<void*>(Open(encodingName.c_str(), "UTF-8"));
        checkIn = reinterpret_cast<void*>(Open("UTF-8", encodingName.c_str()));
    }
    bool same = false;
    iconv_t out = reinterpret_cast<iconv_t>(checkOut);
    iconv_t in = reinterpret_cast<iconv_t>(checkIn);
    if (IsOpenHandle(out) && IsOpenHandle(in)) {
        iconv(out, nullptr, nullptr, nullptr, nullptr);
        iconv(in, nullptr, nullptr, nullptr, nullptr);
        std::string written;
        char* from = const_cast<char*>(utf8);
        size_t left = static_cast<size_t>(n);
        if (RunIconv(out, &from, &left, &written) == 0) {
            RunIconv(out, nullptr, nullptr, &written);
            std::string back;
            char* bytes = &written[0];
            size_t count = written.size();
            // Some converters (Windows-1255, -1258) hold a character back until they see
            // whether a combining mark follows it: both sides are flushed to get it.
            if (RunIconv(in, &bytes, &count, &back) == 0 &&
                RunIconv(in, nullptr, nullptr, &back) == 0)
                same = back.size() == static_cast<size_t>(n) &&
                       std::memcmp(back.data(), utf8, back.size()) == 0;
        }
    }
    if (cp < 0x80)
        asciiKept[cp] = same ? 1 : -1;
    else
        kept.emplace(cp, same);
    return same;
}

#else  // no iconv: only the built-in encodings

bool IconvSupports(const char*) {
    return false;
}

bool DecodeEbcdicDeclaration(const char*, size_t, size_t, std::string*) {
    return false;
}

bool DecodeWithIconv(const char* name, const char*, size_t, std::string*, EncodingFault* fault) {
    fault->line = 1;
    std::snprintf(fault->detail, sizeof fault->detail, "encoding=%s", name);
    return false;
}

IconvEncoder::IconvEncoder(const char*) : handle(nullptr) {}
IconvEncoder::~IconvEncoder() = default;
bool IconvEncoder::IsOpen() const {
    return false;
}
size_t IconvEncoder::Convert(const char*, size_t, std::string*) {
    return 0;
}
void IconvEncoder::Finish(std::string*) {}
bool IconvEncoder::Keeps(uint32_t, const char*, int) {
    return false;
}

#endif

}  // namespace detail
}  // namespace quillon
