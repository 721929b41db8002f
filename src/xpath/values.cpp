// XPath's conversions between strings, numbers, booleans and node-sets.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "xpath/xpath_model.h"

namespace quillon {
namespace detail::xpath {

// Number -> S? '-'? (Digits ('.' Digits?)? | '.' Digits) S?   anything else is NaN
double StringToNumber(const char* text) {
    const char* p = text;
    while (IsXmlSpace(static_cast<unsigned char>(*p)))
        ++p;
    const char* start = p;
    if (*p == '-') ++p;
    const char* digits = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    bool any = p != digits;
    if (*p == '.') {
        ++p;
        const char* fraction = p;
        while (*p >= '0' && *p <= '9')
            ++p;
        any = any || p != fraction;
    }
    const char* end = p;
    while (IsXmlSpace(static_cast<unsigned char>(*p)))
        ++p;
    if (!any || *p != '\0') return std::nan("");
    const bool negative = *start == '-';
    const double value = DecimalToNumber(negative ? start + 1 : start, end);
    return negative ? -value : value;
}

double DecimalToNumber(const char* begin, const char* end) {
    double value = 0;
    // from_chars reads ".5" and "5." as they are meant; it ignores the locale.
    const auto result = std::from_chars(begin, end, value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone when it is beyond the doubles: a nonzero digit
        // before the point means too large (Infinity), else too small (zero), as rounding
        // to the nearest double gives.
        for (const char* p = begin; p < end && *p != '.'; ++p)
            if (*p != '0') return INFINITY;
        return 0;
    }
    return value;
}

// Integers print without a decimal point, other numbers with as many digits as it takes to
// tell them from every other double, never with an exponent.
void NumberToString(double number, std::string* out) {
    if (std::isnan(number)) {
        *out = "NaN";
        return;
    }
    if (std::isinf(number)) {
        *out = number > 0 ? "Infinity" : "-Infinity";
        return;
    }
    if (number == 0) {
        *out = "0";
        return;
    }
    // The shortest round-trip digits in scientific form, "d.ddde[+-]x", laid out again.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(number),
                                      std::chars_format::scientific);
    *result.ptr = '\0';
    char* e = std::strchr(buffer, 'e');
    const int exponent = std::atoi(e + 1);
    std::string digits;
    for (const char* p = buffer; p < e; ++p)
        if (*p != '.') digits += *p;
    out->clear();
    if (number < 0) *out += '-';
    const int point = exponent + 1;  // digits before the decimal point
    const int count = static_cast<int>(digits.size());
    if (point <= 0) {
        *out += "0.";
        out->append(static_cast<size_t>(-point), '0');
        *out += digits;
    } else if (point >= count) {
        *out += digits;
        out->append(static_cast<size_t>(point - count), '0');
    } else {
        out->append(digits, 0, static_cast<size_t>(point));
        *out += '.';
        out->append(digits, static_cast<size_t>(point), std::string::npos);
    }
}

std::string ToString(const Value& value) {
    switch (value.type) {
        case XPATH_NODE_SET: {
            std::string text;
            if (!value.nodes.empty()) AppendStringValue(value.nodes[0], &text);
            return text;
        }
        case XPATH_BOOLEAN:
            return value.boolean ? "true" : "false";
        case XPATH_NUMBER: {
            std::string text;
            NumberToString(value.number, &text);
            return text;
        }
        case XPATH_STRING:
            return value.string;
    }
    return std::string();
}

double ToNumber(const Value& value) {
    switch (value.type) {
        case XPATH_NODE_SET: {
            if (value.nodes.empty()) return std::nan("");
            std::string scratch;
            return StringToNumber(StringValueOf(value.nodes[0], &scratch));
        }
        case XPATH_BOOLEAN:
            return value.boolean ? 1 : 0;
        case XPATH_NUMBER:
            return value.number;
        case XPATH_STRING:
            return StringToNumber(value.string.c_str());
    }
    return 0;
}

bool ToBoolean(const Value& value) {
    switch (value.type) {
        case XPATH_NODE_SET:
            return !value.nodes.empty();
        case XPATH_BOOLEAN:
            return value.boolean;
        case XPATH_NUMBER:
            return value.number != 0 && !std::isnan(value.number);
        case XPATH_STRING:
            return !value.string.empty();
    }
    return false;
}

}  // namespace detail::xpath
}  // namespace quillon
