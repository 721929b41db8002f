// The XPath lexer: expression text to tokens, names and operators told apart by what precedes.
#include "xpath/lexer.h"

#include <cstring>

#include "xpath/xpath_model.h"

namespace quillon {
namespace detail::xpath {

namespace {

// The classes are separate bits, so one byte can be in several: a letter both starts and continues
// a name, while a digit, '-' or '.' only continues one.
enum : unsigned char { kStart = 1, kPart = 2, kSpace = 4 };

// The table is built at compile time. The terminating zero byte gets no class, so the scanning
// loops stop at the end of the text without a length check.
struct ByteTable {
    unsigned char cls[256];
    constexpr ByteTable() : cls() {
        for (int c = 0; c < 256; ++c) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (c >= 0x80 || letter || c == '_') cls[c] |= kStart | kPart;
            if ((c >= '0' && c <= '9') || c == '-' || c == '.') cls[c] |= kPart;
        }
        cls[static_cast<unsigned char>(' ')] |= kSpace;
        cls[static_cast<unsigned char>('\t')] |= kSpace;
        cls[static_cast<unsigned char>('\n')] |= kSpace;
        cls[static_cast<unsigned char>('\r')] |= kSpace;
    }
};
constexpr ByteTable kBytes{};

bool Is(const char* p, unsigned char cls) {
    // The cast matters where char is signed: a byte from 0x80 up would otherwise be a negative
    // index.
    return kBytes.cls[static_cast<unsigned char>(*p)] & cls;
}

const char* SkipSpace(const char* p) {
    while (Is(p, kSpace))
        ++p;
    return p;
}

// NCName -> (letter | '_') (letter | digit | '.' | '-' | '_')*   (bytes from 0x80 count as letters)
const char* ScanNCName(const char* p) {
    // Returning p unchanged is how callers learn that no name starts here; they compare the result
    // with their starting point.
    if (!Is(p, kStart)) return p;
    ++p;
    // Since '-' and '.' continue a name, "a-b" is scanned as one name, and a subtraction needs a
    // space before the minus: "a -b".
    while (Is(p, kPart))
        ++p;
    return p;
}

bool IsOperatorToken(Tok kind) {
    switch (kind) {
        case Tok::kSlash:
        case Tok::kDoubleSlash:
        case Tok::kPipe:
        case Tok::kPlus:
        case Tok::kMinus:
        case Tok::kEq:
        case Tok::kNe:
        case Tok::kLt:
        case Tok::kLe:
        case Tok::kGt:
        case Tok::kGe:
        case Tok::kMultiply:
        case Tok::kAnd:
        case Tok::kOr:
        case Tok::kMod:
        case Tok::kDiv:
            return true;
        default:
            return false;
    }
}

// The Recommendation's disambiguation rule: after a token that ends an operand, '*' multiplies
// and a name is an operator name.
bool OperandEndsBefore(const std::vector<Token>& tokens) {
    // At the start of the expression an operand is expected, so a leading '*' or a leading "div"
    // is a name test.
    if (tokens.empty()) return false;
    const Tok last = tokens.back().kind;
    // Only these tokens leave an operand still to come. After anything else, such as a name, a
    // number or a closing bracket, an operator is due. "* * *" thus reads as a name test, a
    // multiplication and a name test.
    return !(last == Tok::kAt || last == Tok::kColonColon || last == Tok::kLParen ||
             last == Tok::kLBracket || last == Tok::kComma || IsOperatorToken(last));
}

bool IsNodeTypeName(const std::string& name) {
    return name == "comment" || name == "text" || name == "processing-instruction" ||
           name == "node";
}

}  // namespace

// Tokens are appended, and the last one decides how the next '*' or name is read, so the vector
// should be empty on entry. On a failure it keeps the tokens read before the fault.
bool Tokenize(const char* text, std::vector<Token>* tokens, int* errorOffset,
              std::string* message) {
    const char* p = text;
    auto fail = [&](const char* at, const char* what) {
        *errorOffset = static_cast<int>(at - text);
        *message = what;
        return false;
    };
    for (;;) {
        p = SkipSpace(p);
        Token token;
        token.offset = static_cast<int>(p - text);
        const char c = *p;
        if (c == '\0') {
            // The token still has its default kind, kEnd, and its offset is the length of the
            // text, so an error about a premature end can point there.
            tokens->push_back(token);
            return true;
        }
        // Reading one byte ahead stays within the text because c is not the terminator.
        const char next = p[1];
        switch (c) {
            case '(':
                token.kind = Tok::kLParen;
                ++p;
                break;
            case ')':
                token.kind = Tok::kRParen;
                ++p;
                break;
            case '[':
                token.kind = Tok::kLBracket;
                ++p;
                break;
            case ']':
                token.kind = Tok::kRBracket;
                ++p;
                break;
            case '@':
                token.kind = Tok::kAt;
                ++p;
                break;
            case ',':
                token.kind = Tok::kComma;
                ++p;
                break;
            case '|':
                token.kind = Tok::kPipe;
                ++p;
                break;
            case '+':
                token.kind = Tok::kPlus;
                ++p;
                break;
            case '-':
                token.kind = Tok::kMinus;
                ++p;
                break;
            case '=':
                token.kind = Tok::kEq;
                ++p;
                break;
            case '!':
                if (next != '=') return fail(p, "'!' must be followed by '='");
                token.kind = Tok::kNe;
                p += 2;
                break;
            case '<':
            case '>':
                if (next == '=') {
                    token.kind = c == '<' ? Tok::kLe : Tok::kGe;
                    p += 2;
                } else {
                    token.kind = c == '<' ? Tok::kLt : Tok::kGt;
                    ++p;
                }
                break;
            case '/':
                if (next == '/') {
                    token.kind = Tok::kDoubleSlash;
                    p += 2;
                } else {
                    token.kind = Tok::kSlash;
                    ++p;
                }
                break;
            case ':':
                if (next != ':') return fail(p, "unexpected ':'");
                token.kind = Tok::kColonColon;
                p += 2;
                break;
            case '*':
                // The decision uses only the tokens already stored, which is why each token has to
                // be pushed before the next one is read.
                token.kind = OperandEndsBefore(*tokens) ? Tok::kMultiply : Tok::kNameTest;
                token.text = "*";
                ++p;
                break;
            case '"':
            case '\'': {
                // Literal -> '"' [^"]* '"' | "'" [^']* "'"
                const char* end = std::strchr(p + 1, c);
                if (!end) return fail(p, "the string literal has no closing quote");
                token.kind = Tok::kLiteral;
                token.text.assign(p + 1, end);
                p = end + 1;
                break;
            }
            case '$': {
                // VariableReference -> '$' QName
                const char* name = p + 1;
                // Scanning begins right after '$', so white space between it and the name is an
                // error.
                const char* end = ScanNCName(name);
                if (end == name) return fail(p, "'$' must be followed by a variable name");
                // The colon is taken only if a name can start after it, which keeps "$a:b" whole.
                if (end[0] == ':' && Is(end + 1, kStart)) end = ScanNCName(end + 1);
                token.kind = Tok::kVariable;
                token.text.assign(name, end);
                p = end;
                break;
            }
            default:
                if ((c >= '0' && c <= '9') || (c == '.' && next >= '0' && next <= '9')) {
                    // Number -> Digits ('.' Digits?)? | '.' Digits
                    const char* end = p;
                    // For ".5" this loop consumes nothing and the point is taken next; for "12."
                    // the last loop consumes nothing. The test above guarantees at least one digit
                    // in either form.
                    while (*end >= '0' && *end <= '9')
                        ++end;
                    if (*end == '.') ++end;
                    while (*end >= '0' && *end <= '9')
                        ++end;
                    token.kind = Tok::kNumber;
                    token.number = DecimalToNumber(p, end);
                    p = end;
                    break;
                }
                // A point followed by a digit was taken as a number above, so only "." and ".."
                // are left.
                if (c == '.') {
                    token.kind = next == '.' ? Tok::kDotDot : Tok::kDot;
                    p += next == '.' ? 2 : 1;
                    break;
                }
                // The whole name is scanned before it is compared, so "android" is never split
                // into "and" and a remainder.
                const char* end = ScanNCName(p);
                if (end == p) return fail(p, "unexpected character");
                // Position alone decides, so operator names remain usable as element names: "and
                // and and" is a name test, an operator and a name test. Two operands side by side,
                // as in "a b", fail here.
                if (OperandEndsBefore(*tokens)) {
                    // OperatorName -> 'and' | 'or' | 'mod' | 'div'
                    const std::string name(p, end);
                    if (name == "and")
                        token.kind = Tok::kAnd;
                    else if (name == "or")
                        token.kind = Tok::kOr;
                    else if (name == "mod")
                        token.kind = Tok::kMod;
                    else if (name == "div")
                        token.kind = Tok::kDiv;
                    else
                        return fail(p, "expected an operator");
                    p = end;
                    break;
                }
                // NameTest -> '*' | NCName ':' '*' | QName
                if (end[0] == ':' && end[1] == '*') {
                    token.kind = Tok::kNameTest;
                    token.text.assign(p, end + 2);
                    p = end + 2;
                    break;
                }
                // In "child::a" the byte after the first colon is another colon, which cannot
                // start a name, so the name ends at "child" and the axis test below sees both
                // colons.
                if (end[0] == ':' && Is(end + 1, kStart)) end = ScanNCName(end + 1);
                token.text.assign(p, end);
                // This only looks ahead: p moves to end, and the "::" or '(' becomes a token of
                // its own. White space is allowed before either, so "text ()" is still a node
                // type.
                const char* after = SkipSpace(end);
                if (after[0] == ':' && after[1] == ':') {
                    token.kind = Tok::kAxisName;
                } else if (after[0] == '(') {
                    // The parenthesis is what makes these names special: "text()" is a node type,
                    // while a plain "text" selects elements of that name.
                    token.kind = IsNodeTypeName(token.text) ? Tok::kNodeType : Tok::kFunctionName;
                } else {
                    token.kind = Tok::kNameTest;
                }
                p = end;
                break;
        }
        tokens->push_back(std::move(token));
    }
}

}  // namespace detail::xpath
}  // namespace quillon
