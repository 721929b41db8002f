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

// The room added to the output each time iconv runs out of it, at least.
constexpr size_t kOutputStep = 4096;

iconv_t Open(const char* to, const char* from) {
    return iconv_open(to, from);
}

bool IsOpenHandle(iconv_t handle) {
    return handle != reinterpret_cast<iconv_t>(-1);
}

// Runs iconv over [*in, *in + *left) into *out, growing it as needed. Returns 0 when all was
// converted, else the errno that stopped it (EILSEQ, EINVAL).
int RunIconv(iconv_t handle, char** in, size_t* left, std::string* out, size_t room) {
    for (;;) {
        const size_t had = out->size();
        out->resize(had + room);
        char* to = &(*out)[had];
        size_t toLeft = room;
        const size_t result = iconv(handle, in, left, &to, &toLeft);
        const int error = result == static_cast<size_t>(-1) ? errno : 0;
        out->resize(out->size() - toLeft);
        if (error == E2BIG) {
            room = room * 2 + kOutputStep;
            continue;
        }
        return error;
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

bool DecodeWithIconv(const char* name, const char* in, size_t length, std::string* out,
                     EncodingFault* fault) {
    iconv_t handle = Open("UTF-8", name);
    if (!IsOpenHandle(handle)) {
        fault->line = 1;
        std::snprintf(fault->detail, sizeof fault->detail, "encoding=%s", name);
        return false;
    }
    const size_t start = out->size();
    char* from = const_cast<char*>(in);
    size_t left = length;
    // Most legacy text takes no more room as UTF-8 than twice its bytes.
    int error = RunIconv(handle, &from, &left, out, length * 2 + kOutputStep);
    if (error == 0) {
        size_t none = 0;
        const size_t had = out->size();
        out->resize(had + kOutputStep);
        char* to = &(*out)[had];
        size_t toLeft = kOutputStep;
        iconv(handle, nullptr, &none, &to, &toLeft);
        out->resize(out->size() - toLeft);
    }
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
    : handle(reinterpret_cast<void*>(Open(name, "UTF-8"))) {}

IconvEncoder::~IconvEncoder() {
    if (IsOpen()) iconv_close(reinterpret_cast<iconv_t>(handle));
}

bool IconvEncoder::IsOpen() const {
    return IsOpenHandle(reinterpret_cast<iconv_t>(handle));
}

size_t IconvEncoder::Convert(const char* in, size_t length, std::string* out) {
    char* from = const_cast<char*>(in);
    size_t left = length;
    RunIconv(reinterpret_cast<iconv_t>(handle), &from, &left, out, length + kOutputStep);
    return length - left;
}

void IconvEncoder::Finish(std::string* out) {
    size_t none = 0;
    const size_t had = out->size();
    out->resize(had + kOutputStep);
    char* to = &(*out)[had];
    size_t toLeft = kOutputStep;
    iconv(reinterpret_cast<iconv_t>(handle), nullptr, &none, &to, &toLeft);
    out->resize(out->size() - toLeft);
}

#else  // no iconv: only the built-in encodings

bool IconvSupports(const char*) {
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

#endif

}  // namespace detail
}  // namespace quillon
