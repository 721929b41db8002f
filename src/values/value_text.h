// The text form of one typed value, as every typed setter stores it.
#ifndef QUILLON_VALUES_VALUE_TEXT_H
#define QUILLON_VALUES_VALUE_TEXT_H

#include "quillon.h"

namespace quillon {
namespace detail {

// Typed setters format into a zeroed buffer of this size. No number form comes near it; only a
// boolean text longer than 199 characters (SetBoolSerialization) is cut.
constexpr int kValueTextSize = 200;

// Formats v with XMLUtil::ToStr; Text() is the terminated result, on the stack.
class ValueText {
  public:
    template <class T>
    explicit ValueText(T v) {
        XMLUtil::ToStr(v, text, kValueTextSize);
    }
    const char* Text() const { return text; }

  private:
    char text[kValueTextSize] = {};
};

}  // namespace detail
}  // namespace quillon

#endif  // QUILLON_VALUES_VALUE_TEXT_H
