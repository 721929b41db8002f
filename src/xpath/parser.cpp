// The XPath parser: tokens to the expression tree, one function per grammar rule.
#include <cstring>

#include "xpath/lexer.h"
#include "xpath/xpath_model.h"

namespace quillon {
namespace detail::xpath {

namespace {

// Turns expression text into a Program, a flat list of nodes that refer to one another by index.
// Compile tokenizes the text, then Parser::Run descends from the loosest operator to paths and
// primaries. Finished nodes go through Add, which appends them after their operands, so a child's
// index is lower than its parent's. Failure travels up as -1 or false, while the first message and
// its offset stay in the Parser until Run hands them out. The two tables resolve function and axis
// names during the parse, so an unknown name already fails at compile time.
struct FunctionInfo {
    const char* name;
    Function id;
    int minArgs;
    int maxArgs;  // -1: any number
};

// ParseFunctionCall searches this by name and checks the argument count against the row. A minimum
// of 0 with a maximum of 1 marks an argument that may be left out, as in string().
constexpr FunctionInfo kFunctions[] = {
    {"last", Function::kLast, 0, 0},
    {"position", Function::kPosition, 0, 0},
    {"count", Function::kCount, 1, 1},
    {"id", Function::kId, 1, 1},
    {"local-name", Function::kLocalName, 0, 1},
    {"namespace-uri", Function::kNamespaceUri, 0, 1},
    {"name", Function::kName, 0, 1},
    {"string", Function::kString, 0, 1},
    {"concat", Function::kConcat, 2, -1},
    {"starts-with", Function::kStartsWith, 2, 2},
    {"contains", Function::kContains, 2, 2},
    {"substring-before", Function::kSubstringBefore, 2, 2},
    {"substring-after", Function::kSubstringAfter, 2, 2},
    {"substring", Function::kSubstring, 2, 3},
    {"string-length", Function::kStringLength, 0, 1},
    {"normalize-space", Function::kNormalizeSpace, 0, 1},
    {"translate", Function::kTranslate, 3, 3},
    {"boolean", Function::kBoolean, 1, 1},
    {"not", Function::kNot, 1, 1},
    {"true", Function::kTrue, 0, 0},
    {"false", Function::kFalse, 0, 0},
    {"lang", Function::kLang, 1, 1},
    {"number", Function::kNumber, 0, 1},
    {"sum", Function::kSum, 1, 1},
    {"floor", Function::kFloor, 1, 1},
    {"ceiling", Function::kCeiling, 1, 1},
    {"round", Function::kRound, 1, 1},
};

struct AxisInfo {
    const char* name;
    Axis axis;
};

// Searched by ParseStep for a spelled-out axis; the shorthands '@', '.' and '..' set their axis
// without it.
constexpr AxisInfo kAxes[] = {
    {"ancestor", Axis::kAncestor},
    {"ancestor-or-self", Axis::kAncestorOrSelf},
    {"attribute", Axis::kAttribute},
    {"child", Axis::kChild},
    {"descendant", Axis::kDescendant},
    {"descendant-or-self", Axis::kDescendantOrSelf},
    {"following", Axis::kFollowing},
    {"following-sibling", Axis::kFollowingSibling},
    {"namespace", Axis::kNamespace},
    {"parent", Axis::kParent},
    {"preceding", Axis::kPreceding},
    {"preceding-sibling", Axis::kPrecedingSibling},
    {"self", Axis::kSelf},
};

// Good for one Run: position, nesting and the error state start from their initial values and are
// not reset.
class Parser {
  public:
    Parser(std::vector<Token> list, Program* out) : tokens(std::move(list)), program(out) {}

    bool Run(int* errorOffset, std::string* message) {
        const int root = ParseExpr();
        // ParseExpr stops at the first token it cannot use, so success alone does not mean the
        // whole text was read. For "1)" it returns the node for 1 and leaves ')' behind, which is
        // reported here.
        if (root >= 0 && Peek().kind != Tok::kEnd)
            Fail(Peek().kind == Tok::kRParen ? "unbalanced ')'"
                                             : "unexpected text after the expression");
        // Exactly one side is written: the offset and message on failure, the root on success.
        // After a failure the program may still hold the nodes added before the error.
        if (failed) {
            *errorOffset = errorAt;
            *message = error;
            return false;
        }
        program->root = root;
        return true;
    }

  private:
    // An index past the list is clamped to the last token, so looking beyond the end keeps
    // yielding that token. The list must hold at least one token, or size() - 1 would wrap around.
    const Token& Peek(int ahead = 0) const {
        const size_t i = position + static_cast<size_t>(ahead);
        return tokens[i < tokens.size() ? i : tokens.size() - 1];
    }
    // Does not move past the last token. The returned reference points into tokens, not at the
    // current position, so it still names the taken token after later calls.
    const Token& Take() {
        const Token& token = Peek();
        if (position + 1 < tokens.size()) ++position;
        return token;
    }
    bool Accept(Tok kind) {
        if (Peek().kind != kind) return false;
        Take();
        return true;
    }
    // Keeps the first error only, since later ones are usually its consequences. The offset is
    // that of the current token, so call this before consuming the offending one. Functions that
    // return an index can return the -1 directly.
    int Fail(const char* what) {
        if (!failed) {
            failed = true;
            errorAt = Peek().offset;
            error = what;
        }
        return -1;
    }

    // Adds an expression node whose depth is one more than its deepest operand.
    int Add(Expr expr, std::initializer_list<int> operands = {}) {
        int deepest = 0;
        // The list carries left and right. Arguments, the filter and all predicates are read from
        // the node itself below, so callers do not pass them again.
        for (int i : operands)
            if (i >= 0 && program->exprs[i].depth > deepest) deepest = program->exprs[i].depth;
        for (int i : expr.args)
            if (program->exprs[i].depth > deepest) deepest = program->exprs[i].depth;
        if (expr.filter >= 0 && program->exprs[expr.filter].depth > deepest)
            deepest = program->exprs[expr.filter].depth;
        for (int i : expr.filterPredicates)
            if (program->exprs[i].depth > deepest) deepest = program->exprs[i].depth;
        for (const Step& step : expr.steps)
            for (int i : step.predicates)
                if (program->exprs[i].depth > deepest) deepest = program->exprs[i].depth;
        // A leaf gets depth 1. In "1 + 2 * 3" the product gets 2 and the sum 3.
        expr.depth = deepest + 1;
        // Chains count as nesting too, because each further operator of a row such as "a or b or
        // c" puts the tree so far one level lower.
        if (expr.depth > kMaxExpressionDepth) return Fail("the expression nests too deeply");
        program->exprs.push_back(std::move(expr));
        return static_cast<int>(program->exprs.size() - 1);
    }
    int Binary(Op op, int left, int right) {
        // An operand of -1 has already recorded its error, so the failure is passed on without
        // adding a node.
        if (left < 0 || right < 0) return -1;
        Expr expr;
        expr.op = op;
        expr.left = left;
        expr.right = right;
        return Add(std::move(expr), {left, right});
    }

    // Expr -> OrExpr
    int ParseExpr() {
        // The parser recurses here for parentheses, predicates and arguments; the depth check
        // of Add bounds that too, but only once the inner expression is complete.
        if (++nesting > kMaxExpressionDepth) return Fail("the expression nests too deeply");
        const int result = ParseOr();
        --nesting;
        return result;
    }

    // OrExpr -> AndExpr ('or' AndExpr)*
    int ParseOr() {
        int left = ParseAnd();
        // The tree so far becomes the left operand of the next operator, so "a or b or c" is read
        // as (a or b) or c. Testing left first stops the loop after a failure instead of consuming
        // more tokens.
        while (left >= 0 && Accept(Tok::kOr))
            left = Binary(Op::kOr, left, ParseAnd());
        return left;
    }

    // AndExpr -> EqualityExpr ('and' EqualityExpr)*
    int ParseAnd() {
        int left = ParseEquality();
        while (left >= 0 && Accept(Tok::kAnd))
            left = Binary(Op::kAnd, left, ParseEquality());
        return left;
    }

    // EqualityExpr -> RelationalExpr (('=' | '!=') RelationalExpr)*
    int ParseEquality() {
        int left = ParseRelational();
        while (left >= 0) {
            if (Accept(Tok::kEq))
                left = Binary(Op::kEq, left, ParseRelational());
            else if (Accept(Tok::kNe))
                left = Binary(Op::kNe, left, ParseRelational());
            else
                break;
        }
        return left;
    }

    // RelationalExpr -> AdditiveExpr (('<' | '>' | '<=' | '>=') AdditiveExpr)*
    int ParseRelational() {
        // The operands come from the next tighter level, which is what gives precedence: "1 < 2 =
        // 3" is read as (1 < 2) = 3, because ParseEquality receives the finished comparison.
        int left = ParseAdditive();
        while (left >= 0) {
            // Needs no initial value: a kind that sets no operator returns from the switch,
            // leaving its token for the caller.
            Op op;
            switch (Peek().kind) {
                case Tok::kLt:
                    op = Op::kLt;
                    break;
                case Tok::kLe:
                    op = Op::kLe;
                    break;
                case Tok::kGt:
                    op = Op::kGt;
                    break;
                case Tok::kGe:
                    op = Op::kGe;
                    break;
                default:
                    return left;
            }
            Take();
            left = Binary(op, left, ParseAdditive());
        }
        return left;
    }

    // AdditiveExpr -> MultiplicativeExpr (('+' | '-') MultiplicativeExpr)*
    int ParseAdditive() {
        int left = ParseMultiplicative();
        // Looping, rather than recursing on the right side, keeps subtraction left to right: 7 - 2
        // - 1 is (7 - 2) - 1 = 4, not 6.
        while (left >= 0) {
            if (Accept(Tok::kPlus))
                left = Binary(Op::kAdd, left, ParseMultiplicative());
            else if (Accept(Tok::kMinus))
                left = Binary(Op::kSub, left, ParseMultiplicative());
            else
                break;
        }
        return left;
    }

    // MultiplicativeExpr -> UnaryExpr (('*' | 'div' | 'mod') UnaryExpr)*
    int ParseMultiplicative() {
        int left = ParseUnary();
        while (left >= 0) {
            Op op;
            switch (Peek().kind) {
                // Whether '*' multiplies or stands for any name is already settled by the token
                // kind; the other meaning arrives as kNameTest and is handled in ParseNodeTest.
                case Tok::kMultiply:
                    op = Op::kMul;
                    break;
                case Tok::kDiv:
                    op = Op::kDiv;
                    break;
                case Tok::kMod:
                    op = Op::kMod;
                    break;
                default:
                    return left;
            }
            Take();
            left = Binary(op, left, ParseUnary());
        }
        return left;
    }

    // UnaryExpr -> UnionExpr | '-' UnaryExpr   (read as a count of minus signs, not recursively)
    int ParseUnary() {
        int minus = 0;
        // A loop keeps a long run of minus signs from deepening the call stack.
        while (Accept(Tok::kMinus))
            ++minus;
        int operand = ParseUnion();
        // One negation node per sign, so "--1" becomes two of them around the literal. The signs
        // apply to a whole union: "-a|b" is -(a|b). Add's depth limit ends the loop early by
        // returning -1.
        for (; operand >= 0 && minus > 0; --minus) {
            Expr expr;
            expr.op = Op::kNeg;
            expr.left = operand;
            operand = Add(std::move(expr), {operand});
        }
        return operand;
    }

    // UnionExpr -> PathExpr ('|' PathExpr)*
    int ParseUnion() {
        int left = ParsePath();
        while (left >= 0 && Accept(Tok::kPipe))
            left = Binary(Op::kUnion, left, ParsePath());
        return left;
    }

    // Tells a location path from a primary expression by one token. ParsePath also uses it after a
    // leading '/', where a step is optional.
    static bool StartsStep(Tok kind) {
        return kind == Tok::kDot || kind == Tok::kDotDot || kind == Tok::kAt ||
               kind == Tok::kAxisName || kind == Tok::kNameTest || kind == Tok::kNodeType;
    }

    // PathExpr -> LocationPath | FilterExpr (('/' | '//') RelativeLocationPath)?
    // LocationPath -> RelativeLocationPath | '/' RelativeLocationPath? | '//' RelativeLocationPath
    // FilterExpr -> PrimaryExpr Predicate*
    int ParsePath() {
        Expr path;
        path.op = Op::kPath;
        const Tok kind = Peek().kind;
        if (kind == Tok::kSlash) {
            Take();
            path.absolute = true;
            // A lone "/" is a complete path: absolute, with no steps. After "//" there is no such
            // exit, so a step must follow.
            if (!StartsStep(Peek().kind)) return Add(std::move(path));
        } else if (kind == Tok::kDoubleSlash) {
            Take();
            path.absolute = true;
            // "//a" is stored as two steps, descendant-or-self::node() and then child a, so no
            // separate form of the double slash reaches the tree.
            path.steps.push_back(DescendantOrSelfStep());
        } else if (!StartsStep(kind)) {
            const int primary = ParsePrimary();
            if (primary < 0) return -1;
            std::vector<int> predicates;
            if (!ParsePredicates(&predicates)) return -1;
            const Tok after = Peek().kind;
            // A primary with neither predicates nor a following slash is returned as it is, so "1"
            // stays a number node and is not wrapped in a path.
            if (predicates.empty() && after != Tok::kSlash && after != Tok::kDoubleSlash)
                return primary;
            // The primary becomes the start of the path. In "(a)[1]/b" the filter is the node for
            // a, the filter predicate is 1, and b is the only step. Without a slash, as in
            // "(a)[1]", the step list stays empty.
            path.filter = primary;
            path.filterPredicates = std::move(predicates);
            if (after == Tok::kSlash) {
                Take();
            } else if (after == Tok::kDoubleSlash) {
                Take();
                path.steps.push_back(DescendantOrSelfStep());
            } else {
                return Add(std::move(path));
            }
        }
        // RelativeLocationPath -> Step (('/' | '//') Step)*
        for (;;) {
            // Each slash leads back here, so one at the end, as in "a/", fails for want of a step.
            if (!ParseStep(&path.steps)) return -1;
            if (Accept(Tok::kSlash)) continue;
            if (Accept(Tok::kDoubleSlash)) {
                path.steps.push_back(DescendantOrSelfStep());
                continue;
            }
            break;
        }
        return Add(std::move(path));
    }

    static Step DescendantOrSelfStep() {
        Step step;
        step.axis = Axis::kDescendantOrSelf;
        step.test = Test::kNode;
        return step;
    }

    // Step -> AxisSpecifier NodeTest Predicate* | '.' | '..'
    // AxisSpecifier -> AxisName '::' | '@'?
    bool ParseStep(std::vector<Step>* steps) {
        Step step;
        const Token& first = Peek();
        // The short forms take no predicates. In ".[1]" the '[' is left unread, and the caller
        // then rejects it.
        if (first.kind == Tok::kDot || first.kind == Tok::kDotDot) {
            Take();
            step.axis = first.kind == Tok::kDot ? Axis::kSelf : Axis::kParent;
            steps->push_back(std::move(step));
            return true;
        }
        if (first.kind == Tok::kAt) {
            Take();
            step.axis = Axis::kAttribute;
        } else if (first.kind == Tok::kAxisName) {
            const AxisInfo* found = nullptr;
            for (const AxisInfo& info : kAxes)
                if (first.text == info.name) found = &info;
            // The comma expression matters in functions returning bool: Fail's -1 would convert to
            // true and report success. Failing before Take keeps the offset on the axis name.
            if (!found) return Fail("unknown axis"), false;
            Take();
            Accept(Tok::kColonColon);
            step.axis = found->axis;
        }
        if (!ParseNodeTest(&step)) return false;
        if (!ParsePredicates(&step.predicates)) return false;
        // One predicate that may depend on position is enough to clear the flag for the whole
        // step. The predicates must be parsed first, since the check walks their finished nodes.
        for (int predicate : step.predicates)
            if (!IsPositionFree(predicate)) step.positionFree = false;
        steps->push_back(std::move(step));
        return true;
    }

    // NodeTest -> NameTest | NodeType '(' ')' | 'processing-instruction' '(' Literal ')'
    bool ParseNodeTest(Step* step) {
        const Token& token = Peek();
        if (token.kind == Tok::kNameTest) {
            Take();
            const std::string& name = token.text;
            if (name == "*") {
                step->test = Test::kAnyName;
            } else if (name.size() > 2 && name.compare(name.size() - 2, 2, ":*") == 0) {
                step->test = Test::kPrefixAny;
                // Drops only the '*' and keeps the colon: "svg:*" gives the name "svg:". The size
                // check above keeps a bare ":*" out of this branch.
                step->name = name.substr(0, name.size() - 1);
            } else {
                step->test = Test::kName;
                step->name = name;
            }
            return true;
        }
        if (token.kind != Tok::kNodeType)
            return Fail("expected a step (a name, '*', '.', '..', '@' or a node test)"), false;
        Take();
        // Any node type other than the first three is taken as a processing instruction.
        if (token.text == "node")
            step->test = Test::kNode;
        else if (token.text == "text")
            step->test = Test::kText;
        else if (token.text == "comment")
            step->test = Test::kComment;
        else
            step->test = Test::kPI;
        Accept(Tok::kLParen);
        // Only a processing instruction may name a target. In text('x') the literal stays unread,
        // so the check for ')' fails. hasTarget records that a literal was given, whatever its
        // text.
        if (step->test == Test::kPI && Peek().kind == Tok::kLiteral) {
            step->hasTarget = true;
            step->name = Take().text;
        }
        if (!Accept(Tok::kRParen)) {
            return Fail(step->test == Test::kPI
                            ? "expected ')' or a literal after 'processing-instruction('"
                            : "expected ')' after the node type"),
                   false;
        }
        return true;
    }

    // Whether a predicate's value can be neither a number nor depend on position() or last():
    // its result is a boolean operator's, a comparison's, a boolean function's, a string's or
    // a node-set's, and no position() or last() occurs anywhere inside it.
    bool IsPositionFree(int predicate) const {
        const Expr& top = program->exprs[predicate];
        // A numeric predicate selects by position, so "[2]" or "[count(b)]" cannot count as
        // position free. A variable is refused as well, because its type is not known until it is
        // bound.
        switch (top.op) {
            case Op::kNumber:
            case Op::kVariable:
            case Op::kAdd:
            case Op::kSub:
            case Op::kMul:
            case Op::kDiv:
            case Op::kMod:
            case Op::kNeg:
                return false;
            case Op::kFunction:
                switch (top.function) {
                    case Function::kLast:
                    case Function::kPosition:
                    case Function::kCount:
                    case Function::kStringLength:
                    case Function::kNumber:
                    case Function::kSum:
                    case Function::kFloor:
                    case Function::kCeiling:
                    case Function::kRound:
                        return false;
                    default:
                        break;
                }
                break;
            default:
                break;
        }
        // Walks the tree with an explicit list instead of recursion. It is cautious: "[a[last()]]"
        // is refused although last() belongs to the inner step. "[a[1]]" passes, since only the
        // outermost value is tested for being a number.
        std::vector<int> pending{predicate};
        while (!pending.empty()) {
            const Expr& expr = program->exprs[pending.back()];
            pending.pop_back();
            if (expr.op == Op::kFunction &&
                (expr.function == Function::kLast || expr.function == Function::kPosition))
                return false;
            if (expr.left >= 0) pending.push_back(expr.left);
            if (expr.right >= 0) pending.push_back(expr.right);
            if (expr.filter >= 0) pending.push_back(expr.filter);
            pending.insert(pending.end(), expr.args.begin(), expr.args.end());
            pending.insert(pending.end(), expr.filterPredicates.begin(),
                           expr.filterPredicates.end());
            for (const Step& step : expr.steps)
                pending.insert(pending.end(), step.predicates.begin(), step.predicates.end());
        }
        return true;
    }

    // Predicate -> '[' Expr ']'
    bool ParsePredicates(std::vector<int>* predicates) {
        // Having no predicate at all is a success that leaves the list as it was. Several are kept
        // in source order, so "a[b][1]" stores b before 1.
        while (Accept(Tok::kLBracket)) {
            const int predicate = ParseExpr();
            if (predicate < 0) return false;
            if (!Accept(Tok::kRBracket)) return Fail("expected ']' to close the predicate"), false;
            predicates->push_back(predicate);
        }
        return true;
    }

    // PrimaryExpr -> VariableReference | '(' Expr ')' | Literal | Number | FunctionCall
    int ParsePrimary() {
        // Stays valid after Take, which moves only the position, so the cases below can still read
        // the token's text and number.
        const Token& token = Peek();
        Expr expr;
        switch (token.kind) {
            case Tok::kVariable:
                Take();
                expr.op = Op::kVariable;
                expr.text = token.text;
                return Add(std::move(expr));
            case Tok::kLiteral:
                Take();
                expr.op = Op::kLiteral;
                expr.text = token.text;
                return Add(std::move(expr));
            case Tok::kNumber:
                Take();
                expr.op = Op::kNumber;
                expr.number = token.number;
                return Add(std::move(expr));
            case Tok::kLParen: {
                Take();
                const int inner = ParseExpr();
                if (inner < 0) return -1;
                if (!Accept(Tok::kRParen)) return Fail("expected ')'");
                // Parentheses leave no node behind; their grouping is already expressed by the
                // shape of the tree.
                return inner;
            }
            case Tok::kFunctionName:
                return ParseFunctionCall();
            case Tok::kEnd:
                return Fail("the expression ends where an operand is expected");
            default:
                return Fail("expected an operand");
        }
    }

    // FunctionCall -> FunctionName '(' (Argument (',' Argument)*)? ')'
    int ParseFunctionCall() {
        const Token& name = Peek();
        const FunctionInfo* found = nullptr;
        for (const FunctionInfo& info : kFunctions)
            if (name.text == info.name) found = &info;
        if (!found) return Fail("unknown function");
        Take();
        Accept(Tok::kLParen);
        Expr expr;
        expr.op = Op::kFunction;
        expr.function = found->id;
        // An immediate ')' means no arguments. Once a comma is read another argument must follow,
        // so "concat(a,)" fails on the ')'.
        if (!Accept(Tok::kRParen)) {
            for (;;) {
                const int arg = ParseExpr();
                if (arg < 0) return -1;
                expr.args.push_back(arg);
                if (Accept(Tok::kComma)) continue;
                if (Accept(Tok::kRParen)) break;
                return Fail("expected ',' or ')' in the argument list");
            }
        }
        const int count = static_cast<int>(expr.args.size());
        // A maximum of -1 switches the upper check off. "concat(a)" has a count of 1, below its
        // minimum of 2, and is refused.
        if (count < found->minArgs || (found->maxArgs >= 0 && count > found->maxArgs)) {
            // Set directly because Fail would point at the token after ')', while this error
            // belongs to the function name. No earlier error can be overwritten, since all
            // arguments parsed successfully.
            failed = true;
            errorAt = name.offset;
            error = std::string("wrong number of arguments for ") + found->name + "()";
            return -1;
        }
        return Add(std::move(expr));
    }

    // Not changed after construction, which is what keeps the token references held by the parse
    // functions valid.
    std::vector<Token> tokens;
    size_t position = 0;
    // Borrowed from the caller, which also frees it.
    Program* program;
    int nesting = 0;
    bool failed = false;
    // Meaningful only once failed is set.
    int errorAt = 0;
    std::string error;
};

}  // namespace

// Both stages report through the same two outputs, so the caller cannot tell a token error from a
// grammar error except by its message. Nodes are appended to the program, so pass a fresh one.
bool Compile(const char* text, Program* program, int* errorOffset, std::string* message) {
    std::vector<Token> tokens;
    if (!Tokenize(text, &tokens, errorOffset, message)) return false;
    Parser parser(std::move(tokens), program);
    return parser.Run(errorOffset, message);
}

}  // namespace detail::xpath
}  // namespace quillon
