// XMLUtil's number and boolean texts: the tables of forms, the range rule, agreement with the
// C library's "C"-locale scanf/printf on random texts and values, and locale independence.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <type_traits>

#include "quillon.h"

using quillon::XMLUtil;

// Every allocation through the global operator new is counted, to show that the conversions
// allocate nothing.
static std::atomic<long> allocationCount{0};

// Adds one to the counter before asking malloc, so an attempt that ends in bad_alloc is counted
// too. A request for 0 bytes becomes 1, because malloc(0) may return null and that would be
// mistaken for running out of memory.
void* operator new(std::size_t size) {
    ++allocationCount;
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
// The replaced new takes its memory from malloc, so both forms of delete must be replaced along
// with it and give the memory back through free.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
// A compiler may call this sized form where it knows the object's size; the size is not needed,
// since free finds it by itself.
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

// Lets the generic helpers below call the reader that belongs to T, as the readers have a
// different name for each type. T must be one of the seven types listed: for another one each
// branch is discarded and nothing is returned.
template <class T>
bool Read(const char* text, T* value) {
    if constexpr (std::is_same_v<T, int>) return XMLUtil::ToInt(text, value);
    if constexpr (std::is_same_v<T, unsigned>) return XMLUtil::ToUnsigned(text, value);
    if constexpr (std::is_same_v<T, int64_t>) return XMLUtil::ToInt64(text, value);
    if constexpr (std::is_same_v<T, uint64_t>) return XMLUtil::ToUnsigned64(text, value);
    if constexpr (std::is_same_v<T, bool>) return XMLUtil::ToBool(text, value);
    if constexpr (std::is_same_v<T, float>) return XMLUtil::ToFloat(text, value);
    if constexpr (std::is_same_v<T, double>) return XMLUtil::ToDouble(text, value);
}

// Reads text as T and returns the value, or nullopt on failure; a failure must leave the
// variable as it was.
template <class T>
std::optional<T> Converted(const std::string& text) {
    // The 7 is a value that each numeric T can hold exactly, so a later comparison shows whether a
    // failed read stored something.
    T value = static_cast<T>(7);
    if (Read(text.c_str(), &value)) return value;
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile in a
    // function that returns an optional.
    EXPECT_EQ(value, static_cast<T>(7))
        << "a failed read changed the variable, text [" << text << "]";
    return std::nullopt;
}

// Returns the text ToStr makes when told that the buffer has size bytes. The size must lie between
// 1 and 200: with 0 nothing is written, so the buffer would hold no terminator to end the returned
// string.
template <class T>
std::string Written(T value, int size = 200) {
    char buffer[200];
    // Filling with X and not with zeros means that the terminator has to come from ToStr; a
    // missing one shows up as trailing X characters.
    std::memset(buffer, 'X', sizeof buffer);
    XMLUtil::ToStr(value, buffer, size);
    return buffer;
}

// Compares representations, not values: == would call 0.0 and -0.0 equal and a NaN different from
// itself.
template <class T>
bool SameBits(T a, T b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// nullopt converts to an empty optional of whatever type a column has, and it also compares
// directly with the result of Converted.
constexpr auto kFails = std::nullopt;

// ---- integer and boolean readers -------------------------------------------------------------

struct IntegerRow {
    // One row feeds the same text to five readers, so the columns show side by side where the
    // types part ways, mostly at the range edges.
    const char* text;
    std::optional<int> asInt;
    // A negative number wraps modulo 2^32 here: "-5" gives 4294967296 - 5 = 4294967291.
    std::optional<unsigned> asUnsigned;
    std::optional<int64_t> asInt64;
    std::optional<uint64_t> asUnsigned64;
    // Follows asInt wherever that has a value: nonzero is true and zero is false. Without an int,
    // only the exact words for true and false give a result, so "2147483648" fails here as it does
    // for int.
    std::optional<bool> asBool;
};

// The "0x" prefix counts only without a minus before it: "-0x10" is read as decimal, stops at the
// x and gives 0. Hexadecimal text fills the bits of the type, so "0xFFFFFFFFFFFFFFFF" is -1 as
// int64_t, while the same number in decimal, 18446744073709551615, is out of range for it.
const IntegerRow kIntegerRows[] = {
    {"42", 42, 42u, 42, 42u, true},
    {" \t42", 42, 42u, 42, 42u, true},
    {"\n\v\f\r7", 7, 7u, 7, 7u, true},
    {"0x1F", 31, 31u, 31, 31u, true},
    {"0X1f", 31, 31u, 31, 31u, true},
    {"0xFFFFFFFF", -1, 4294967295u, 4294967295, 4294967295u, true},
    {"-5", -5, 4294967291u, -5, 18446744073709551611u, true},
    {"+5", 5, 5u, 5, 5u, true},
    {"-0x10", 0, 0u, 0, 0u, false},
    {"42abc", 42, 42u, 42, 42u, true},
    {"42  ", 42, 42u, 42, 42u, true},
    {"3.9", 3, 3u, 3, 3u, true},
    {"0", 0, 0u, 0, 0u, false},
    {"00", 0, 0u, 0, 0u, false},
    {"0x0", 0, 0u, 0, 0u, false},
    {"0.9", 0, 0u, 0, 0u, false},
    {"-1", -1, 4294967295u, -1, 18446744073709551615u, true},
    {"000000000000000000000000000042", 42, 42u, 42, 42u, true},
    // "0x" without a hexadecimal digit reads as the 0 before the x.
    {"0x", 0, 0u, 0, 0u, false},
    {"0xg", 0, 0u, 0, 0u, false},
    {"0x1g", 1, 1u, 1, 1u, true},
    {"true", kFails, kFails, kFails, kFails, true},
    {"True", kFails, kFails, kFails, kFails, true},
    {"TRUE", kFails, kFails, kFails, kFails, true},
    {"false", kFails, kFails, kFails, kFails, false},
    {"False", kFails, kFails, kFails, kFails, false},
    {"FALSE", kFails, kFails, kFails, kFails, false},
    {"tRUE", kFails, kFails, kFails, kFails, kFails},
    {" true", kFails, kFails, kFails, kFails, kFails},
    {"true ", kFails, kFails, kFails, kFails, kFails},
    {"", kFails, kFails, kFails, kFails, kFails},
    {"   ", kFails, kFails, kFails, kFails, kFails},
    {"abc", kFails, kFails, kFails, kFails, kFails},
    {"+", kFails, kFails, kFails, kFails, kFails},
    {"-", kFails, kFails, kFails, kFails, kFails},
    {"+-5", kFails, kFails, kFails, kFails, kFails},
    {"- 5", kFails, kFails, kFails, kFails, kFails},
    {"\xC2\xA0"
     "5",
     kFails, kFails, kFails, kFails, kFails},  // a no-break space is no blank
    // The range rule: decimal text within the type; unsigned types also take negatives down
    // to the signed minimum of their width; "0x" text is a bit pattern of the type's width.
    {"2147483647", 2147483647, 2147483647u, 2147483647, 2147483647u, true},
    {"2147483648", kFails, 2147483648u, 2147483648, 2147483648u, kFails},
    {"-2147483648", INT32_MIN, 2147483648u, INT32_MIN, 18446744071562067968u, true},
    {"-2147483649", kFails, kFails, -2147483649, 18446744071562067967u, kFails},
    {"4294967295", kFails, 4294967295u, 4294967295, 4294967295u, kFails},
    {"4294967296", kFails, kFails, 4294967296, 4294967296u, kFails},
    {"0x100000000", kFails, kFails, 4294967296, 4294967296u, kFails},
    {"9223372036854775807", kFails, kFails, INT64_MAX, 9223372036854775807u, kFails},
    {"9223372036854775808", kFails, kFails, kFails, 9223372036854775808u, kFails},
    {"-9223372036854775808", kFails, kFails, INT64_MIN, 9223372036854775808u, kFails},
    {"-9223372036854775809", kFails, kFails, kFails, kFails, kFails},
    {"18446744073709551615", kFails, kFails, kFails, UINT64_MAX, kFails},
    {"18446744073709551616", kFails, kFails, kFails, kFails, kFails},
    {"0xFFFFFFFFFFFFFFFF", kFails, kFails, -1, UINT64_MAX, kFails},
    {"0x00000000000000000000FFFFFFFF", -1, 4294967295u, 4294967295, 4294967295u, true},
    {"0x10000000000000000", kFails, kFails, kFails, kFails, kFails},
    {"99999999999999999999999999999", kFails, kFails, kFails, kFails, kFails},
};

TEST(IntegerReaders, TableOfForms) {
    for (const IntegerRow& row : kIntegerRows) {
        // The checks below are the same source lines for each row, so the trace is what tells
        // which text failed.
        SCOPED_TRACE(std::string("text [") + row.text + "]");
        EXPECT_EQ(Converted<int>(row.text), row.asInt);
        EXPECT_EQ(Converted<unsigned>(row.text), row.asUnsigned);
        EXPECT_EQ(Converted<int64_t>(row.text), row.asInt64);
        EXPECT_EQ(Converted<uint64_t>(row.text), row.asUnsigned64);
        // A bool cannot hold the 7 sentinel, so check it both ways.
        for (bool initial : {false, true}) {
            // Starting from both values matters for failed reads: with true alone, a reader that
            // stored true and then reported failure would go unnoticed.
            bool value = initial;
            const bool ok = XMLUtil::ToBool(row.text, &value);
            EXPECT_EQ(ok, row.asBool.has_value());
            // After a success the variable must hold the row's value, after a failure still the
            // one it started with.
            EXPECT_EQ(value, ok ? *row.asBool : initial);
        }
    }
}

// ---- floating-point readers ------------------------------------------------------------------

struct FloatingRow {
    // The two result columns are separate because the range rule depends on the type: "1e39" is an
    // ordinary double but too large for a float.
    const char* text;
    std::optional<double> asDouble;
    std::optional<float> asFloat;
};

// Infinity is the expected result only for texts that spell it out; a finite number too large for
// the type is a failure in the table below.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();

// Hexadecimal rows scale by a power of two: "0X1.8P+1" is 1.5 * 2 = 3 and "-0x1p-2" is -1 / 4. An
// exponent that has no digits is dropped, so "0xFFF2p+-214" is just 0xFFF2 = 65522. Unlike the
// integer readers, these refuse a bare "0x", yet they accept "0x." as 0.
const FloatingRow kFloatingRows[] = {
    {"3.9", 3.9, 3.9f},
    {"42abc", 42, 42},
    {"12px", 12, 12},
    {"\t-2.5e3", -2500, -2500},
    {"+.5", 0.5, 0.5f},
    {"5.", 5, 5},
    {"1.5E+2", 150, 150},
    {"1.2.3", 1.2, 1.2f},
    {"1e", 1, 1},  // a dangling exponent is not part of the number
    {"2em", 2, 2},
    {"1e+x", 1, 1},
    {"0x1p3", 8, 8},
    {"0X1.8P+1", 3, 3},
    {"-0x1p-2", -0.25, -0.25f},
    {"0x1.8p", 1.5, 1.5f},
    {"0x1p+-5", 1, 1},  // an exponent without digits after its sign is not part of it either
    {"0xFFF2p+-214", 65522, 65522},
    {"0x1p-+3", 1, 1},
    {"1e+-5", 1, 1},
    {"0x.", 0, 0},  // "0x." without a digit reads as the 0
    {"0x.8", 0.5, 0.5f},
    // Three quarters of a unit above 0x0.cccccccccccccp-1022 (glibc's strtod rounds it down).
    {"0x19999999999999.8p-1075", 0x0.ccccccccccccdp-1022, kFails},
    {"inf", kInf, kInfF},
    {"-Infinity", -kInf, -kInfF},
    {"INFx", kInf, kInfF},
    {"1e-320", 9.9998886718268301e-321, kFails},  // subnormal as double, zero as float
    {"1e-45", 1e-45, 1e-45f},
    {"3.4028235e38", 3.4028235e38, 3.4028235e38f},
    {"", kFails, kFails},
    {"abc", kFails, kFails},
    {".", kFails, kFails},
    {".e1", kFails, kFails},
    {"e1", kFails, kFails},
    {"+-1", kFails, kFails},
    {"- 1", kFails, kFails},
    {"0x", kFails, kFails},
    {"0xg", kFails, kFails},
    {"0xp3", kFails, kFails},
    {"0x-1", kFails, kFails},
    {"in", kFails, kFails},
    {"infin", kFails, kFails},  // after "inf" an i must begin "inity"
    {"na", kFails, kFails},
    // The range rule: a finite number that rounds to infinity, or a nonzero one that rounds
    // to zero, fails.
    {"1e400", kFails, kFails},
    {"-1e400", kFails, kFails},
    {"1e-400", kFails, kFails},
    {"0x1p99999", kFails, kFails},
    {"1e39", 1e39, kFails},
    {"1e-50", 1e-50, kFails},
    {"0e999999", 0, 0},
};

TEST(FloatingReaders, TableOfForms) {
    for (const FloatingRow& row : kFloatingRows) {
        SCOPED_TRACE(std::string("text [") + row.text + "]");
        // The optionals are compared with ==, thus exactly and without a tolerance. That cannot
        // tell -0 from 0 and never matches a NaN, which is why those two have a test of their own.
        EXPECT_EQ(Converted<double>(row.text), row.asDouble);
        EXPECT_EQ(Converted<float>(row.text), row.asFloat);
    }
}

TEST(FloatingReaders, NotANumberAndSignedZero) {
    for (const char* text : {"nan", "NaN", "nan(123)", "-nan", "+NAN"}) {
        SCOPED_TRACE(text);
        double d = 0;
        float f = 0;
        // ASSERT ends the test at a failed read, because d and f would still hold 0 and the checks
        // that follow would mean nothing.
        ASSERT_TRUE(XMLUtil::ToDouble(text, &d));
        ASSERT_TRUE(XMLUtil::ToFloat(text, &f));
        EXPECT_TRUE(std::isnan(d) && std::isnan(f));
        // The sign of a NaN is kept as well: of these texts only "-nan" may set the sign bit.
        EXPECT_EQ(std::signbit(d), text[0] == '-');
    }
    // Starts at 1 so that a zero afterwards proves a write; since -0 == 0 holds, the sign bit
    // needs its own check.
    double d = 1;
    ASSERT_TRUE(XMLUtil::ToDouble("-0", &d));
    EXPECT_TRUE(d == 0 && std::signbit(d));
}

// ---- writers ---------------------------------------------------------------------------------

float FloatFromBits(uint32_t bits) {
    float f;
    // memcpy carries the bits over without a numeric conversion and without breaking the aliasing
    // rules, so subnormals, infinities and NaNs can be made as well.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Doubles are written with up to 17 significant digits, enough to restore each one, and trailing
// zeros are dropped: 0.1 becomes 0.10000000000000001 but 0.5 stays 0.5. Floats take 8 digits where
// those suffice, so 0.1f is just 0.1.
TEST(Writers, TableOfForms) {
    EXPECT_EQ(Written(42), "42");
    EXPECT_EQ(Written(-5), "-5");
    // The magnitude 2147483648 does not fit in an int, so a writer that simply negated the value
    // would overflow on this one.
    EXPECT_EQ(Written(INT32_MIN), "-2147483648");
    EXPECT_EQ(Written(3000000000u), "3000000000");
    EXPECT_EQ(Written(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(Written(UINT64_MAX), "18446744073709551615");
    EXPECT_EQ(Written(1.0), "1");
    EXPECT_EQ(Written(0.5), "0.5");
    EXPECT_EQ(Written(0.1), "0.10000000000000001");
    EXPECT_EQ(Written(1e20), "1e+20");
    EXPECT_EQ(Written(1e300), "1.0000000000000001e+300");
    EXPECT_EQ(Written(1.0 / 3), "0.33333333333333331");
    EXPECT_EQ(Written(-0.0), "-0");
    EXPECT_EQ(Written(-kInf), "-inf");
    EXPECT_EQ(Written(0.1f), "0.1");
    EXPECT_EQ(Written(1.5f), "1.5");
    EXPECT_EQ(Written(1.0f / 3), "0.33333334");
    EXPECT_EQ(Written(3.4028235e38f), "3.4028235e+38");
    // 8 digits would read back as a neighbouring float; this one needs 9.
    EXPECT_EQ(Written(FloatFromBits(0x41203e45)), "10.0152025");
    EXPECT_EQ(Written(true), "true");
    EXPECT_EQ(Written(false), "false");
}

// The size counts the terminator: 12345 into 4 bytes leaves room for "123", and into 1 byte for
// the empty string.
TEST(Writers, CutToTheBufferLikeSnprintf) {
    EXPECT_EQ(Written(12345, 4), "123");
    EXPECT_EQ(Written(12345, 1), "");
    EXPECT_EQ(Written(0.1, 5), "0.10");
    EXPECT_EQ(Written(true, 3), "tr");
    // A size of 0 must not write even a terminator. Written cannot show this, so the test brings a
    // buffer that already holds a string.
    char untouched[4] = {'a', 'b', 'c', 0};
    XMLUtil::ToStr(12345, untouched, 0);
    EXPECT_STREQ(untouched, "abc");
}

// Every value that is written reads back as itself, floats included.
TEST(Writers, ValuesSurviveTheRoundTrip) {
    // The fixed seed makes each run test the same values, so a failure can be repeated.
    std::mt19937_64 random(20240601);
    for (int i = 0; i < 200000; ++i) {
        // One draw serves each type: the low 32 bits become the float, all 64 the double and the
        // int64_t, and the upper 32 the int.
        const uint64_t bits = random();
        const float f = FloatFromBits(static_cast<uint32_t>(bits));
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // A NaN is left out because its text does not carry the payload bits, so the bit
        // comparison below could not hold.
        if (!std::isnan(f)) {
            float back = 0;
            ASSERT_TRUE(XMLUtil::ToFloat(Written(f).c_str(), &back)) << Written(f);
            // Compared by bits, so that a lost sign on -0 counts as a failure.
            ASSERT_TRUE(SameBits(back, f)) << Written(f);
        }
        if (!std::isnan(d)) {
            double back = 0;
            ASSERT_TRUE(XMLUtil::ToDouble(Written(d).c_str(), &back)) << Written(d);
            ASSERT_TRUE(SameBits(back, d)) << Written(d);
        }
        const auto i64 = static_cast<int64_t>(bits);
        ASSERT_EQ(Converted<int64_t>(Written(i64)), i64);
        ASSERT_EQ(Converted<int>(Written(static_cast<int>(i64 >> 32))),
                  static_cast<int>(i64 >> 32));
    }
}

// The installed texts apply to all later boolean writes, not to one object, so tests that change
// them share this fixture.
class BoolTexts : public ::testing::Test {
  protected:
    // Runs even when an ASSERT has ended the test early. Without it the custom texts would leak
    // into later tests that expect "true" and "false".
    void TearDown() override { XMLUtil::SetBoolSerialization(nullptr, nullptr); }
};

TEST_F(BoolTexts, InstalledTextsAreWrittenButNotRead) {
    XMLUtil::SetBoolSerialization("yes", "no");
    EXPECT_EQ(Written(true), "yes");
    EXPECT_EQ(Written(false), "no");
    EXPECT_EQ(Converted<int>("yes"), kFails);
    bool value = false;
    EXPECT_FALSE(XMLUtil::ToBool("yes", &value));

    // Null brings back the built-in word for that value alone, while the other one keeps its
    // installed text.
    XMLUtil::SetBoolSerialization(nullptr, "no");
    EXPECT_EQ(Written(true), "true");
    EXPECT_EQ(Written(false), "no");
    XMLUtil::SetBoolSerialization(nullptr, nullptr);
    EXPECT_EQ(Written(false), "false");

    // A text with a percent sign is copied, never read as a format.
    XMLUtil::SetBoolSerialization("100%s", "%d");
    EXPECT_EQ(Written(true), "100%s");
    EXPECT_EQ(Written(false), "%d");
}

TEST(Conversions, AllocateNothing) {
    // Far too many digits for any integer type or for a double, so this text takes the readers'
    // failure path. The string itself allocates and must therefore exist before the counter is
    // sampled.
    const std::string longNumber(5000, '7');
    const char* const texts[] = {
        "42",   " -0x1F", "18446744073709551615", "-2.5e3", "0x1.8p3", "inf", "nan",
        "true", "12px",   longNumber.c_str()};
    char buffer[200];
    // The counter covers the whole process, so nothing but conversions may stand between this
    // sample and the check; a string or a test macro there could add allocations of its own.
    const long before = allocationCount;
    for (const char* text : texts) {
        // These stay uninitialized on purpose: a failed read leaves them as they are, and nothing
        // reads them afterwards.
        int i;
        unsigned u;
        int64_t i64;
        uint64_t u64;
        bool b;
        float f;
        double d;
        XMLUtil::ToInt(text, &i);
        XMLUtil::ToUnsigned(text, &u);
        XMLUtil::ToInt64(text, &i64);
        XMLUtil::ToUnsigned64(text, &u64);
        XMLUtil::ToBool(text, &b);
        XMLUtil::ToFloat(text, &f);
        XMLUtil::ToDouble(text, &d);
    }
    // The values ask for full 17-digit text, a large exponent and the smallest subnormal; narrowed
    // to float, -5e-324 becomes minus zero.
    for (double d : {0.1, 1e300, -5e-324, 123456.789}) {
        XMLUtil::ToStr(d, buffer, sizeof buffer);
        XMLUtil::ToStr(static_cast<float>(d), buffer, sizeof buffer);
    }
    XMLUtil::ToStr(INT64_MIN, buffer, sizeof buffer);
    XMLUtil::ToStr(UINT64_MAX, buffer, sizeof buffer);
    XMLUtil::ToStr(-12345, buffer, sizeof buffer);
    XMLUtil::ToStr(4000000000u, buffer, sizeof buffer);
    XMLUtil::ToStr(true, buffer, sizeof buffer);
    EXPECT_EQ(allocationCount - before, 0);
    // The counter does see allocations, so the check above is not vacuous.
    const std::string allocated(100, 'x');
    EXPECT_GT(allocationCount - before, 0);
}

// ---- agreement with the C library ------------------------------------------------------------
//
// The tests run in the "C" locale (nothing calls setlocale), so sscanf and snprintf give the
// reference forms. Where the C library would store a number the type cannot represent, the
// readers must fail instead; the oracles below decide that with strtoll/strtoull and errno.

// Random texts built from pieces that numbers, their prefixes and their neighbours are made of.
class TextMaker {
  public:
    // Equal seeds give equal sequences of texts. Each draw moves the one engine on, so an added or
    // removed draw changes the texts that come after it.
    explicit TextMaker(uint64_t seed) : random(seed) {}

    // Joins one to six parts. About a quarter are digit runs, a quarter single arbitrary bytes and
    // half entries of the list, so many texts are almost, but not quite, numbers.
    std::string Next() {
        static const char* const kPieces[] = {
            " ",  "\t", "\n", "+",   "-",        "0x",       "0X",    "0",     "1",     "9",
            ".",  "e",  "E",  "e+",  "e-",       "p",        "P",     "p-",    "inf",   "INF",
            "in", "i",  "n",  "nan", "NaN",      "infinity", "x",     "g",     "(",     ")",
            "a",  "F",  "f",  "ff",  "\xC3\xA9", "true",     "FALSE", "1e400", "e-400", "%d",
        };
        std::string text;
        const int pieces = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < pieces; ++i) {
            switch (random() % 4) {
                case 0:
                    // Up to 24 digits go beyond the 20 of the largest uint64_t, so overflow comes
                    // up as well; one run in three uses hexadecimal digits.
                    text += Digits(1 + random() % 24, random() % 3 == 0);
                    break;
                case 1:
                    // The byte lies between 1 and 255. A 0 would end the text early once it is
                    // passed on as a C string.
                    text += static_cast<char>(1 + random() % 255);
                    break;
                default:
                    text += kPieces[random() % (sizeof kPieces / sizeof *kPieces)];
                    break;
            }
        }
        return text;
    }

    // Decimal or hexadecimal digits of a value near a power of two, so range edges are hit.
    std::string NearEdge() {
        const int shift = static_cast<int>(random() % 64);
        // Lands between 2 below and 2 above the power: a shift of 31 gives 2147483646 to
        // 2147483650, on both sides of the int maximum. With a shift of 0, 1 + 0 - 2 wraps around
        // to the uint64_t maximum, another edge worth hitting.
        const uint64_t value = (uint64_t{1} << shift) + (random() % 5) - 2;
        char text[64];
        // Used by the decimal form only; the hexadecimal form is written without a sign.
        const char* sign = random() % 3 == 0 ? "-" : "";
        if (random() % 2) {
            std::snprintf(text, sizeof text, "%s%" PRIu64, sign, value);
        } else {
            std::snprintf(text, sizeof text, "0x%" PRIX64, value);
        }
        return text;
    }

    std::mt19937_64 random;

  private:
    std::string Digits(uint64_t count, bool hex) {
        std::string digits;
        for (uint64_t i = 0; i < count; ++i) {
            // The bound must equal the length of the chosen set: 10 digits, or 10 + 6 + 6 = 22
            // characters with both cases of the letters.
            digits += (hex ? "0123456789abcdefABCDEF" : "0123456789")[random() % (hex ? 22 : 10)];
        }
        return digits;
    }
};

const char* AfterBlanks(const char* p) {
    // The test of *p has to come first: strchr also finds the terminating NUL, so without it the
    // loop would run past the end of the text.
    while (*p && std::strchr(" \t\n\v\f\r", *p)) {
        ++p;
    }
    return p;
}

// Declared but not defined, so using a type without a specialization below fails to compile.
template <class T>
struct IntegerFormats;
template <>
struct IntegerFormats<int> {
    // "%d" and not "%i", which would read a leading 0 as octal.
    static constexpr const char* kDecimal = "%d";
    // "%x" stores through a pointer to an unsigned integer, also for the signed types;
    // ScanfInteger keeps a separate variable for that.
    static constexpr const char* kHex = "%x";
};
template <>
struct IntegerFormats<unsigned> {
    static constexpr const char* kDecimal = "%u";
    static constexpr const char* kHex = "%x";
};
template <>
struct IntegerFormats<int64_t> {
    // The SCN macros supply the length modifier that fits int64_t on the platform, be it long or
    // long long.
    static constexpr const char* kDecimal = "%" SCNd64;
    static constexpr const char* kHex = "%" SCNx64;
};
template <>
struct IntegerFormats<uint64_t> {
    static constexpr const char* kDecimal = "%" SCNu64;
    static constexpr const char* kHex = "%" SCNx64;
};

// sscanf's result, or nullopt when it converts nothing or the number is out of T's range.
template <class T>
std::optional<T> ScanfInteger(const char* text) {
    using Unsigned = std::make_unsigned_t<T>;
    const char* p = AfterBlanks(text);
    // Looks right behind the blanks, so a sign rules out hexadecimal: "-0x10" goes through the
    // decimal format and yields 0, as in the table of forms.
    const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    T value{};
    Unsigned bits{};
    // sscanf returns 0 when nothing matches and EOF when the text is empty or blank, so anything
    // other than 1 is a failure.
    if (hex ? std::sscanf(text, IntegerFormats<T>::kHex, &bits) != 1
            : std::sscanf(text, IntegerFormats<T>::kDecimal, &value) != 1) {
        return std::nullopt;
    }
    // strtoll and strtoull set errno on overflow but do not clear it on success, so an old ERANGE
    // would be taken for a new one.
    errno = 0;
    if (hex) {
        const unsigned long long exact = std::strtoull(text, nullptr, 16);
        // ERANGE catches what exceeds 64 bits, the comparison what exceeds a narrower type:
        // "0x100000000" is 4294967296, one more than a 32-bit type can hold.
        if (errno == ERANGE || exact > std::numeric_limits<Unsigned>::max()) return std::nullopt;
        // The cast keeps the bit pattern, so "0xFFFFFFFF" comes out as -1 for int.
        return static_cast<T>(bits);
    }
    if (*p == '-') {
        const long long exact = std::strtoll(text, nullptr, 10);
        // The signed minimum of the same width applies to unsigned T too: "-5" is accepted as
        // unsigned, while "-2147483649" is refused.
        const long long lowest = std::numeric_limits<std::make_signed_t<T>>::min();
        if (errno == ERANGE || exact < lowest) return std::nullopt;
    } else {
        // Numbers without a minus are held against the maximum of T itself, so "2147483648" fails
        // for int and passes for unsigned.
        const unsigned long long exact = std::strtoull(text, nullptr, 10);
        if (errno == ERANGE ||
            exact > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
            return std::nullopt;
    }
    return value;
}

std::optional<bool> ScanfBool(const char* text) {
    // The condition asks whether there is a number, not whether it is nonzero, so "0" returns
    // false here and does not go on to the words.
    if (const std::optional<int> number = ScanfInteger<int>(text)) return *number != 0;
    for (const char* word : {"true", "True", "TRUE"}) {
        // strcmp compares the whole text, so " true" and "true " match nothing.
        if (std::strcmp(text, word) == 0) return true;
    }
    for (const char* word : {"false", "False", "FALSE"}) {
        if (std::strcmp(text, word) == 0) return false;
    }
    return std::nullopt;
}

// Whether the number at the start of text (after blanks and sign) has a nonzero digit before
// its exponent, and whether it is written as a word (inf, nan).
struct MantissaShape {
    // Tells a true zero from an underflow: "0e999999" has no nonzero digit, "1e-400" has one.
    bool nonzero = false;
    // Tells a written infinity from an overflow, since "inf" and "1e400" both come back from
    // sscanf as infinity.
    bool word = false;
};

MantissaShape ShapeOf(const char* text) {
    const char* p = AfterBlanks(text);
    if (*p == '+' || *p == '-') ++p;
    MantissaShape shape;
    // Setting bit 0x20 turns an ASCII capital into its small letter. The first letter is enough,
    // as sscanf has already accepted the text by then.
    shape.word = (*p | 0x20) == 'i' || (*p | 0x20) == 'n';
    const bool hex = p[0] == '0' && (p[1] | 0x20) == 'x';
    // The letter e is a digit in hexadecimal but begins the exponent in decimal, so each form
    // needs its own set; the scan must stop before the exponent, whose digits say nothing about
    // zero.
    const char* digits = hex ? "0123456789abcdefABCDEF." : "0123456789.";
    for (p += hex ? 2 : 0; *p && std::strchr(digits, *p); ++p) {
        shape.nonzero = shape.nonzero || (*p != '0' && *p != '.');
    }
    return shape;
}

template <class T>
std::optional<T> ScanfFloating(const char* text) {
    T value{};
    // scanf needs "%lf" for a double, unlike printf. A float is read directly, because going
    // through a double could round twice.
    if (std::sscanf(text, std::is_same_v<T, float> ? "%f" : "%lf", &value) != 1) {
        return std::nullopt;
    }
    const MantissaShape shape = ShapeOf(text);
    if (std::isinf(value) && !shape.word) return std::nullopt;  // overflow
    if (value == 0 && shape.nonzero) return std::nullopt;       // underflow to zero
    return value;
}

template <class T>
void ExpectSameInteger(const std::string& text) {
    // Two empty optionals are equal, so agreeing on a failure counts as agreement.
    ASSERT_EQ(Converted<T>(text), ScanfInteger<T>(text.c_str())) << "text [" << text << "]";
}

template <class T>
void ExpectSameFloating(const std::string& text) {
    const std::optional<T> expected = ScanfFloating<T>(text.c_str());
    const std::optional<T> actual = Converted<T>(text);
    // Must be fatal: the comparison below reads both values and may do so only when both exist.
    ASSERT_EQ(actual.has_value(), expected.has_value()) << "text [" << text << "]";
    if (actual) {
        // By bits, so that NaN results can agree and a wrong sign on zero cannot.
        ASSERT_TRUE(SameBits(*actual, *expected)) << "text [" << text << "]";
    }
}

TEST(AgreementWithScanf, RandomTexts) {
    TextMaker maker(1234567);
    for (int i = 0; i < 100000; ++i) {
        // One text in four lies near a power of two, since random pieces would seldom hit the
        // exact range limits.
        const std::string text = i % 4 == 0 ? maker.NearEdge() : maker.Next();
        ExpectSameInteger<int>(text);
        ExpectSameInteger<unsigned>(text);
        ExpectSameInteger<int64_t>(text);
        ExpectSameInteger<uint64_t>(text);
        ASSERT_EQ(Converted<bool>(text), ScanfBool(text.c_str())) << "text [" << text << "]";
        ExpectSameFloating<float>(text);
        ExpectSameFloating<double>(text);
    }
}

// snprintf with the fixed formats; floats take "%.9g" when "%.8g" does not read back.
std::string Printf(const char* format, ...) {
    // Far longer than the longest result needed here: "%.17g" takes fewer than 30 characters.
    char buffer[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string PrintfFloat(float f) {
    const std::string eight = Printf("%.8g", static_cast<double>(f));
    float back = 0;
    std::sscanf(eight.c_str(), "%f", &back);
    // A NaN never equals itself, so it needs its own condition; without that it would always go on
    // to nine digits.
    if (back == f || (std::isnan(back) && std::isnan(f))) return eight;
    return Printf("%.9g", static_cast<double>(f));
}

TEST(AgreementWithPrintf, RandomValues) {
    std::mt19937_64 random(7654321);
    for (int i = 0; i < 200000; ++i) {
        const uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // Takes bits 16 to 47, so the float does not simply repeat the low half that the int
        // checks use.
        const float f = FloatFromBits(static_cast<uint32_t>(bits >> 16));
        // Short decimals as well, which the bit patterns almost never give.
        const double shortDecimal = static_cast<double>(bits % 100000) / std::pow(10.0, bits % 9);
        // Only texts are compared, so NaN and infinity need not be skipped as in the round trip.
        ASSERT_EQ(Written(d), Printf("%.17g", d));
        ASSERT_EQ(Written(shortDecimal), Printf("%.17g", shortDecimal));
        ASSERT_EQ(Written(f), PrintfFloat(f));
        ASSERT_EQ(Written(static_cast<float>(shortDecimal)),
                  PrintfFloat(static_cast<float>(shortDecimal)));
        ASSERT_EQ(Written(static_cast<int64_t>(bits)),
                  Printf("%" PRId64, static_cast<int64_t>(bits)));
        ASSERT_EQ(Written(bits), Printf("%" PRIu64, bits));
        ASSERT_EQ(Written(static_cast<int>(bits)), Printf("%d", static_cast<int>(bits)));
        ASSERT_EQ(Written(static_cast<unsigned>(bits)), Printf("%u", static_cast<unsigned>(bits)));
    }
}

// ---- locale independence ---------------------------------------------------------------------

// Switches the process to de_DE.UTF-8 (decimal comma) for the test, generating the locale into
// a temporary folder when the system does not have it, and back to "C" afterwards.
class GermanLocale : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            // Set only when the system lacks the locale, which later tells TearDown whether there
            // is something to remove. The process id keeps test processes that run at the same
            // time apart.
            folder = std::filesystem::temp_directory_path() /
                     ("quillon-locale-" + std::to_string(::getpid()));
            std::filesystem::create_directories(folder);
            const std::string command =
                "localedef -i de_DE -f UTF-8 '" + folder.string() + "/de_DE.UTF-8' >/dev/null 2>&1";
            if (std::system(command.c_str()) == 0) {
                ::setenv("LOCPATH", folder.c_str(), 1);
                // The result is not looked at, as the probe below decides whether the switch
                // worked.
                std::setlocale(LC_ALL, "de_DE.UTF-8");
            }
        }
        // Checks the effect rather than a return value: only a printf that really writes "0,5"
        // makes the test meaningful. Skipping keeps the test body from running, but TearDown still
        // follows.
        char probe[16];
        std::snprintf(probe, sizeof probe, "%g", 0.5);
        if (std::strcmp(probe, "0,5") != 0) GTEST_SKIP() << "no de_DE.UTF-8 locale available";
    }
    void TearDown() override {
        // The comparisons with scanf and printf rely on the "C" locale, so it must be back before
        // another test runs.
        std::setlocale(LC_ALL, "C");
        if (!folder.empty()) {
            ::unsetenv("LOCPATH");
            // The overload with an error code does not throw, so a folder that cannot be removed
            // does not fail the test.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

    std::filesystem::path folder;
};

TEST_F(GermanLocale, NumbersKeepThePoint) {
    EXPECT_EQ(Written(0.5), "0.5");
    EXPECT_EQ(Written(0.5f), "0.5");
    // The fraction .25 is exact in binary, so the text is short, and it also shows that no
    // thousands separators appear.
    EXPECT_EQ(Written(-1234567.25), "-1234567.25");
    EXPECT_EQ(Converted<double>("0.5"), 0.5);
    EXPECT_EQ(Converted<float>("0.5"), 0.5f);
    EXPECT_EQ(Converted<double>("0,5"), 0.0);  // the comma ends the number, as in "C"
    EXPECT_EQ(Converted<int>(" 1234"), 1234);
}

}  // namespace
