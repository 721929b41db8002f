// The tokens of an XPath expression, with the Recommendation's rules for telling an operator
// name or '*' from a name test, and a function name or node type from an element name.
#ifndef QUILLON_XPATH_LEXER_H
#define QUILLON_XPATH_LEXER_H

#include <string>
#include <vector>

namespace quillon {
namespace detail::xpath {

enum class Tok {
    kEnd,
    kLParen,
    kRParen,
    kLBracket,
    kRBracket,
    kDot,
    kDotDot,
    kAt,
    kComma,
    kColonColon,
    kSlash,
    kDoubleSlash,
    kPipe,
    kPlus,
    kMinus,
    kEq,
    kNe,
    kLt,
    kLe,
    kGt,
    kGe,
    kMultiply,  // '*' as an operator
    kAnd,       // operator names
    kOr,
    kMod,
    kDiv,
    kNameTest,      // '*', 'prefix:*' or a qualified name
    kNodeType,      // comment, text, processing-instruction, node; before '('
    kFunctionName,  // any other name before '('
    kAxisName,      // a name before '::'
    kLiteral,
    kNumber,
    kVariable,  // '$' qualified name; text holds the name
};

struct Token {
    Tok kind = Tok::kEnd;
    int offset = 0;  // byte offset in the expression
    std::string text;
    double number = 0;
};

// Splits text into tokens, ending with one kEnd. On a fault returns false with the offset and
// what is wrong.
bool Tokenize(const char* text, std::vector<Token>* tokens, int* errorOffset, std::string* message);

}  // namespace detail::xpath
}  // namespace quillon

#endif  // QUILLON_XPATH_LEXER_H
