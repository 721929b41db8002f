// Fuzz target: the typed readers and writers against the C library's "C"-locale scanf and
// printf forms, and every written value read back, directly and through attributes and text.
//
// The library differs from scanf on purpose in one respect: a number outside the type's range
// fails instead of taking whatever the C library makes of it. For integers "outside" means a
// decimal magnitude beyond the type (an unsigned type also takes negatives down to the signed
// minimum of its width, as their two's complement) or hexadecimal beyond the type's width; for
// floating point, a finite text that rounds to infinity or a nonzero one that rounds to zero.
// Floats are written with "%.8g", or "%.9g" when "%.8g" does not read back as the same float.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "fuzz_support.h"
#include "quillon.h"

using namespace quillon;

namespace {

// The longest text handed to the readers; longer texts only repeat the digit loops.
constexpr size_t kMaxText = 200;

const char* SkipBlanks(const char* p) {
    while (XMLUtil::IsBlank(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

template <class T>
struct IntegerForms;
template <>
struct IntegerForms<int> {
    static constexpr const char* kDecimal = "%lld";
};
template <>
struct IntegerForms<unsigned> {
    static constexpr const char* kDecimal = "%llu";
};
template <>
struct IntegerForms<int64_t> {
    static constexpr const char* kDecimal = "%lld";
};
template <>
struct IntegerForms<uint64_t> {
    static constexpr const char* kDecimal = "%llu";
};

// What reading text as T gives by the scanf rules: false when it does not convert.
template <class T>
bool ReferenceInteger(const char* text, T* value) {
    using Unsigned = std::make_unsigned_t<T>;
    constexpr unsigned long long kAllBits = std::numeric_limits<Unsigned>::max();
    const char* p = SkipBlanks(text);
    if (p[0] == '0' && (p[1] | 0x20) == 'x') {
        unsigned long long bits = 0;
        if (std::sscanf(text, "%llx", &bits) != 1) return false;
        errno = 0;
        std::strtoull(p, nullptr, 16);
        if (errno == ERANGE || bits > kAllBits) return false;
        *value = static_cast<T>(static_cast<Unsigned>(bits));
        return true;
    }
    // The decimal form: scanf decides whether it converts, the magnitude whether it fits.
    unsigned long long scanned = 0;
    if (std::sscanf(text, IntegerForms<T>::kDecimal, &scanned) != 1) return false;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    errno = 0;
    const unsigned long long magnitude = std::strtoull(p, nullptr, 10);
    if (errno == ERANGE) return false;
    const unsigned long long limit =
        negative ? kAllBits / 2 + 1
                 : static_cast<unsigned long long>(std::numeric_limits<T>::max());
    if (magnitude > limit) return false;
    Unsigned bits = static_cast<Unsigned>(magnitude);
    if (negative) bits = static_cast<Unsigned>(Unsigned{0} - bits);
    *value = static_cast<T>(bits);
    return true;
}

template <class T>
bool ReferenceFloating(const char* text, T* value) {
    T scanned = 0;
    if (std::sscanf(text, std::is_same_v<T, float> ? "%f" : "%lf", &scanned) != 1) return false;
    errno = 0;
    const T back = std::is_same_v<T, float> ? static_cast<T>(std::strtof(text, nullptr))
                                            : static_cast<T>(std::strtod(text, nullptr));
    if (errno == ERANGE && (std::isinf(back) || back == 0)) return false;
    *value = scanned;
    return true;
}

template <class T>
bool SameValue(T a, T b) {
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
        return a == b && std::signbit(a) == std::signbit(b);
    } else {
        return a == b;
    }
}

template <class T>
std::string Show(T v) {
    char buffer[64];
    if constexpr (std::is_floating_point_v<T>) {
        std::snprintf(buffer, sizeof buffer, "%a", static_cast<double>(v));
    } else if constexpr (std::is_signed_v<T>) {
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(v));
    } else {
        std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(v));
    }
    return buffer;
}

// glibc (2.36) rounds some hexadecimal numbers in the subnormal range wrongly: for
// "0x19999999999999.8p-1075" it gives 0x0.cccccccccccccp-1022, though the exact value lies
// three quarters of the way to 0x0.ccccccccccccdp-1022. For such a text the reader may give the
// correctly rounded value, taken here from strtold's wider result.
template <class T>
bool IsRoundedHexSubnormal(const char* text, T got) {
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::strpbrk(text, "xX")) return false;
        const T wide = static_cast<T>(std::strtold(text, nullptr));
        return std::fpclassify(wide) == FP_SUBNORMAL && SameValue(wide, got);
    } else {
        return false;
    }
}

template <class T, class Reader, class Reference>
void CompareReader(const char* text, Reader reader, Reference reference, const char* name) {
    T expected = 0, got = 0;
    const T untouched = static_cast<T>(77);
    T kept = untouched;
    const bool want = reference(text, &expected);
    const bool have = reader(text, &got);
    if (want != have || (want && !SameValue(expected, got) && !IsRoundedHexSubnormal(text, got))) {
        fuzz::Fail(name, std::string("text '") + text + "' expected " +
                             (want ? Show(expected) : "failure") + ", got " +
                             (have ? Show(got) : "failure"));
    }
    if (!reader(text, &kept)) fuzz::Check(SameValue(kept, untouched), "a failed read wrote");
}

// The written text of v, compared with snprintf of the same format into a buffer of the same
// size, bytes past the terminator included.
template <class T>
void CompareWriter(T v, int size, const char* format) {
    char mine[48];
    char theirs[48];
    std::memset(mine, '#', sizeof mine);
    std::memset(theirs, '#', sizeof theirs);
    XMLUtil::ToStr(v, mine, size);
    if constexpr (std::is_floating_point_v<T>) {
        std::snprintf(theirs, static_cast<size_t>(size), format, static_cast<double>(v));
    } else {
        std::snprintf(theirs, static_cast<size_t>(size), format, v);
    }
    if (std::memcmp(mine, theirs, sizeof mine) != 0) {
        fuzz::Fail("ToStr differs from snprintf",
                   std::string(format) + " of " + Show(v) + " size " + std::to_string(size));
    }
}

std::string FloatReference(float v) {
    char text[48];
    std::snprintf(text, sizeof text, "%.8g", static_cast<double>(v));
    const float back = std::strtof(text, nullptr);
    if (!SameValue(back, v)) std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

// Writes v in full, reads it back with read, and requires the same value.
template <class T, class Reader>
void WriteReadBack(T v, Reader read) {
    char text[200] = {};
    XMLUtil::ToStr(v, text, sizeof text);
    T back = 0;
    if (!read(text, &back) || !SameValue(back, v)) {
        fuzz::Fail("written value does not read back", Show(v) + " as '" + text + "'");
    }
}

void Readers(const char* text) {
    CompareReader<int>(text, XMLUtil::ToInt, ReferenceInteger<int>, "ToInt");
    CompareReader<unsigned>(text, XMLUtil::ToUnsigned, ReferenceInteger<unsigned>, "ToUnsigned");
    CompareReader<int64_t>(text, XMLUtil::ToInt64, ReferenceInteger<int64_t>, "ToInt64");
    CompareReader<uint64_t>(text, XMLUtil::ToUnsigned64, ReferenceInteger<uint64_t>,
                            "ToUnsigned64");
    CompareReader<double>(text, XMLUtil::ToDouble, ReferenceFloating<double>, "ToDouble");
    CompareReader<float>(text, XMLUtil::ToFloat, ReferenceFloating<float>, "ToFloat");

    // Booleans: an integer as ToInt reads it, else exactly one of six words.
    bool expected = false;
    int number = 0;
    bool want = true;
    if (ReferenceInteger<int>(text, &number)) {
        expected = number != 0;
    } else if (!std::strcmp(text, "true") || !std::strcmp(text, "True") ||
               !std::strcmp(text, "TRUE")) {
        expected = true;
    } else if (!std::strcmp(text, "false") || !std::strcmp(text, "False") ||
               !std::strcmp(text, "FALSE")) {
        expected = false;
    } else {
        want = false;
    }
    bool got = false;
    const bool have = XMLUtil::ToBool(text, &got);
    fuzz::Check(have == want && (!want || got == expected), "ToBool differs", text);
}

void Writers(FuzzedDataProvider& in) {
    const int size = in.ConsumeIntegralInRange<int>(0, 40);
    const int i = in.ConsumeIntegral<int>();
    const unsigned u = in.ConsumeIntegral<unsigned>();
    const int64_t l = in.ConsumeIntegral<int64_t>();
    const uint64_t ul = in.ConsumeIntegral<uint64_t>();
    double d;
    float f;
    const uint64_t dBits = in.ConsumeIntegral<uint64_t>();
    const uint32_t fBits = in.ConsumeIntegral<uint32_t>();
    std::memcpy(&d, &dBits, sizeof d);
    std::memcpy(&f, &fBits, sizeof f);

    CompareWriter(i, size, "%d");
    CompareWriter(u, size, "%u");
    CompareWriter(l, size, "%" PRId64);
    CompareWriter(ul, size, "%" PRIu64);
    CompareWriter(d, size, "%.17g");
    // The float's format depends on the value, so the reference text is cut by hand.
    char mine[48];
    std::memset(mine, '#', sizeof mine);
    XMLUtil::ToStr(f, mine, size);
    char theirs[48];
    std::memset(theirs, '#', sizeof theirs);
    std::snprintf(theirs, static_cast<size_t>(size), "%s", FloatReference(f).c_str());
    fuzz::Check(std::memcmp(mine, theirs, sizeof mine) == 0, "float text differs", Show(f));

    WriteReadBack(i, XMLUtil::ToInt);
    WriteReadBack(u, XMLUtil::ToUnsigned);
    WriteReadBack(l, XMLUtil::ToInt64);
    WriteReadBack(ul, XMLUtil::ToUnsigned64);
    WriteReadBack(d, XMLUtil::ToDouble);
    WriteReadBack(f, XMLUtil::ToFloat);
    WriteReadBack(static_cast<bool>(i & 1), XMLUtil::ToBool);

    // The same values through an element's attributes and text.
    XMLDocument doc;
    XMLElement* e = doc.NewElement("e");
    doc.InsertEndChild(e);
    e->SetAttribute("i", i);
    e->SetAttribute("u", u);
    e->SetAttribute("l", l);
    e->SetAttribute("ul", ul);
    e->SetAttribute("d", d);
    e->SetAttribute("f", f);
    e->SetAttribute("b", static_cast<bool>(u & 1));
    int gi = 0;
    unsigned gu = 0;
    int64_t gl = 0;
    uint64_t gul = 0;
    double gd = 0;
    float gf = 0;
    bool gb = false;
    fuzz::Check(e->QueryIntAttribute("i", &gi) == XML_SUCCESS && gi == i, "int attribute");
    fuzz::Check(e->QueryUnsignedAttribute("u", &gu) == XML_SUCCESS && gu == u, "unsigned attr");
    fuzz::Check(e->QueryInt64Attribute("l", &gl) == XML_SUCCESS && gl == l, "int64 attribute");
    fuzz::Check(e->QueryUnsigned64Attribute("ul", &gul) == XML_SUCCESS && gul == ul, "uint64");
    fuzz::Check(e->QueryDoubleAttribute("d", &gd) == XML_SUCCESS && SameValue(gd, d), "double");
    fuzz::Check(e->QueryFloatAttribute("f", &gf) == XML_SUCCESS && SameValue(gf, f), "float");
    fuzz::Check(e->QueryBoolAttribute("b", &gb) == XML_SUCCESS && gb == (u & 1), "bool attr");
    e->SetText(d);
    fuzz::Check(e->QueryDoubleText(&gd) == XML_SUCCESS && SameValue(gd, d), "double text");
    e->SetText(f);
    fuzz::Check(e->QueryFloatText(&gf) == XML_SUCCESS && SameValue(gf, f), "float text");
    e->SetText(l);
    fuzz::Check(e->QueryInt64Text(&gl) == XML_SUCCESS && gl == l, "int64 text");
    e->SetText(ul);
    fuzz::Check(e->Unsigned64Text() == ul, "uint64 text");
    e->SetText(i);
    fuzz::Check(e->IntText() == i, "int text");
    e->SetText(u);
    fuzz::Check(e->UnsignedText() == u, "unsigned text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const bool writers = in.ConsumeBool();
    if (writers) {
        Writers(in);
        return 0;
    }
    const std::string text = in.ConsumeRandomLengthString(kMaxText);
    Readers(text.c_str());
    // The same text as an attribute value and as element text, through the typed queries.
    XMLDocument doc;
    XMLElement* e = doc.NewElement("e");
    doc.InsertEndChild(e);
    e->SetAttribute("a", text.c_str());
    e->SetText(text.c_str());
    int a = 0, b = 0;
    const bool direct = XMLUtil::ToInt(text.c_str(), &a);
    fuzz::Check((e->QueryIntAttribute("a", &b) == XML_SUCCESS) == direct && (!direct || a == b),
                "attribute query differs from ToInt");
    double x = 0, y = 0;
    const bool directDouble = XMLUtil::ToDouble(text.c_str(), &x);
    fuzz::Check((e->QueryDoubleText(&y) == XML_SUCCESS) == directDouble &&
                    (!directDouble || SameValue(x, y)),
                "text query differs from ToDouble");
    return 0;
}
