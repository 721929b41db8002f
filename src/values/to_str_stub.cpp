// Temporary text forms of numbers and booleans, so that the typed printer operations link.
#include <cstdio>

#include "quillon.h"

namespace quillon {
// snprintf cuts to bufferSize - 1 characters and terminates, so 12345 in a buffer of 4 gives
// "123". bufferSize must not be negative, as the cast would make it huge.
void XMLUtil::ToStr(int v, char* buffer, int bufferSize) {
    std::snprintf(buffer, static_cast<size_t>(bufferSize), "%d", v);
}
void XMLUtil::ToStr(unsigned v, char* buffer, int bufferSize) {
    std::snprintf(buffer, static_cast<size_t>(bufferSize), "%u", v);
}
void XMLUtil::ToStr(bool v, char* buffer, int bufferSize) {
    std::snprintf(buffer, static_cast<size_t>(bufferSize), "%s", v ? "true" : "false");
}
void XMLUtil::ToStr(float v, char* buffer, int bufferSize) {
    // Eight digits hide the float's rounding error: 0.1f gives "0.1", where nine would give
    // "0.100000001".
    std::snprintf(buffer, static_cast<size_t>(bufferSize), "%.8g", static_cast<double>(v));
}
void XMLUtil::ToStr(double v, char* buffer, int bufferSize) {
    std::snprintf(buffer, static_cast<size_t>(bufferSize), "%.17g", v);
}
void XMLUtil::ToStr(int64_t v, char* buffer, int bufferSize) {
    // int64_t may be long or long long depending on the platform; the cast makes the argument
    // match "%lld".
    std::snprintf(buffer, static_cast<size_t>(bufferSize), "%lld", static_cast<long long>(v));
}
void XMLUtil::ToStr(uint64_t v, char* buffer, int bufferSize) {
    std::snprintf(buffer, static_cast<size_t>(bufferSize), "%llu",
                  static_cast<unsigned long long>(v));
}
}  // namespace quillon
