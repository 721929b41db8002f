// The 27 core functions of XPath 1.0.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "xpath/evaluator.h"

namespace quillon {
namespace detail::xpath {

namespace {

// The length of the UTF-8 character that starts with byte lead (1 for stray bytes).
size_t CharLength(unsigned char lead) {
    // The tests run from the highest range down, so each needs only a lower bound. Continuation
    // bytes, 0x80 to 0xBF, fall through to 1, which keeps the scanning loops moving forward. The
    // length can reach past the end of text that stops inside a character, so callers have to
    // bound it.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Splits text into its characters (as UTF-8 byte ranges: start offsets, one past the end last).
std::vector<size_t> CharStarts(const std::string& text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size();) {
        starts.push_back(i);
        i += CharLength(static_cast<unsigned char>(text[i]));
    }
    // With this extra entry, character k is the range from starts[k] to starts[k + 1], and the
    // count is one less than the size: "aé" gives 0, 1, 3. Pushing the size of the text, not i,
    // ends a truncated last character where the text ends.
    starts.push_back(text.size());
    return starts;
}

size_t CountChars(const std::string& text) {
    size_t count = 0;
    // Continuation bytes have 10 as their top two bits, so only bytes that begin a character are
    // counted: the pair C3 A9 counts once.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

// Halves go towards positive infinity, unlike std::round: 2.5 gives 3 and -2.5 gives -2.
double Round(double x) {
    if (std::isnan(x) || std::isinf(x)) return x;
    // For -0.3 the last line would compute -1 + 1, a positive zero. XPath keeps the sign here, and
    // it shows when the result is a divisor.
    if (x < 0 && x >= -0.5) return -0.0;
    const double below = std::floor(x);
    // Comparing the fraction avoids adding 0.5 to x first, a sum that would carry
    // 0.49999999999999994 up to 1.
    return x - below >= 0.5 ? below + 1 : below;
}

std::string NormalizeSpace(const std::string& text) {
    std::string out;
    bool pendingSpace = false;
    for (char c : text) {
        if (IsXmlSpace(static_cast<unsigned char>(c))) {
            // A space is owed only once something has been written, which drops leading white
            // space. A run sets the flag repeatedly but yields one space, and a trailing run
            // yields none because only a later character writes it: "  a \t b " becomes "a b".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out += ' ';
        pendingSpace = false;
        out += c;
    }
    return out;
}

std::string Translate(const std::string& text, const std::string& from, const std::string& to) {
    const std::vector<size_t> fromChars = CharStarts(from);
    const std::vector<size_t> toChars = CharStarts(to);
    const size_t toCount = toChars.size() - 1;
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // Bounding the length by the remaining bytes matches how CharStarts cuts a truncated last
        // character, so such a piece can still compare equal to one in from.
        const size_t length =
            std::min(CharLength(static_cast<unsigned char>(text[i])), text.size() - i);
        bool mapped = false;
        // The search stops at the first match, so when a character is repeated in from, its first
        // position decides: with from "aa" and to "xy", 'a' becomes 'x'.
        for (size_t k = 0; k + 1 < fromChars.size(); ++k) {
            const size_t fromLength = fromChars[k + 1] - fromChars[k];
            if (fromLength == length && from.compare(fromChars[k], length, text, i, length) == 0) {
                // A character of from with no partner in to counts as mapped but writes nothing,
                // which removes it. Translating "--aaa--" from "abc-" to "ABC" gives "AAA": 'a'
                // has index 0, while '-' has index 3 and toCount is 3.
                if (k < toCount) out.append(to, toChars[k], toChars[k + 1] - toChars[k]);
                mapped = true;
                break;
            }
        }
        if (!mapped) out.append(text, i, length);
        i += length;
    }
    return out;
}

// Whether the language lang, as xml:lang gives it, is language or a sublanguage of it,
// ignoring ASCII case.
bool LanguageMatches(const char* lang, const std::string& language) {
    size_t i = 0;
    for (; i < language.size(); ++i) {
        const char a = lang[i];
        if (a == '\0') return false;
        if (std::tolower(static_cast<unsigned char>(a)) !=
            std::tolower(static_cast<unsigned char>(language[i])))
            return false;
    }
    // The whole of language has matched by now, so what follows in lang decides: "en" accepts "en"
    // and "en-US", but not "eng".
    return lang[i] == '\0' || lang[i] == '-';
}

// The text without the XML white space at either end.
std::string_view TrimSpace(const char* text) {
    // The view points into the caller's text and is valid only as long as that text is.
    std::string_view view(text);
    while (!view.empty() && IsXmlSpace(static_cast<unsigned char>(view.front())))
        view.remove_prefix(1);
    while (!view.empty() && IsXmlSpace(static_cast<unsigned char>(view.back())))
        view.remove_suffix(1);
    return view;
}

}  // namespace

double Evaluator::NumberArg(const Expr& expr, size_t i, const Context& context) {
    return ToNumber(Eval(expr.args[i], context));
}

std::string Evaluator::StringArg(const Expr& expr, size_t i, const Context& context) {
    const Value value = Eval(expr.args[i], context);
    return ToString(value);
}

// A false return means the evaluation has failed. On true, *first is set only if *empty is false,
// so callers must test *empty before using the item. The first node stands for the whole set, as
// the name functions require, which relies on the set being in document order.
bool Evaluator::NodeArg(const Expr& expr, const Context& context, Item* first, bool* empty) {
    *empty = false;
    if (expr.args.empty()) {
        *first = context.item;
        return true;
    }
    const Value value = Eval(expr.args[0], context);
    // This comes before the type test because a failed evaluation yields an empty value, whose
    // type says nothing about the argument.
    if (failed) return false;
    if (value.type != XPATH_NODE_SET) return Fail("the argument must be a node-set");
    *empty = value.nodes.empty();
    if (!*empty) *first = value.nodes[0];
    return true;
}

// Arguments are indexed without a check of their number, so expr must already carry as many as its
// function requires. argc is consulted only where an argument is optional. Arguments are evaluated
// inside each case, against the same context as the call itself.
Value Evaluator::CallFunction(const Expr& expr, const Context& context) {
    const size_t argc = expr.args.size();
    switch (expr.function) {
        // ---- node-set functions
        case Function::kLast:
            return Value::Number(static_cast<double>(context.size));
        case Function::kPosition:
            return Value::Number(static_cast<double>(context.position));
        case Function::kCount: {
            const Value value = Eval(expr.args[0], context);
            if (value.type != XPATH_NODE_SET) {
                Fail("count() needs a node-set");
                return Value();
            }
            return Value::Number(static_cast<double>(value.nodes.size()));
        }
        case Function::kId: {
            // The elements whose xml:id is one of the white-space separated tokens.
            const Value value = Eval(expr.args[0], context);
            std::string tokens;
            if (value.type == XPATH_NODE_SET) {
                for (const Item& item : value.nodes) {
                    AppendStringValue(item, &tokens);
                    // The separator keeps the values of neighbouring nodes apart; without it,
                    // nodes holding "a" and "b" would ask for the single ID "ab".
                    tokens += ' ';
                }
            } else {
                tokens = ToString(value);
            }
            std::vector<std::string> ids;
            for (size_t i = 0; i < tokens.size();) {
                while (i < tokens.size() && IsXmlSpace(static_cast<unsigned char>(tokens[i])))
                    ++i;
                const size_t start = i;
                while (i < tokens.size() && !IsXmlSpace(static_cast<unsigned char>(tokens[i])))
                    ++i;
                // White space at the end of tokens leaves start at the end of the string, and this
                // test keeps that from becoming an empty ID.
                if (i > start) ids.push_back(tokens.substr(start, i - start));
            }
            // An ID belongs to the first element in document order that has it: a later
            // one with the same xml:id (an invalid document) counts as having no ID. The
            // value is read as an ID is, without white space around it.
            NodeList found;
            const XMLNode* root = RootOf(context.item);
            if (!ids.empty()) {
                // The views in wanted point into the strings of ids, so ids must not change from
                // here on. Repeated tokens collapse: "a a b" leaves two wanted IDs, which is the
                // number the walk below counts towards.
                const std::unordered_set<std::string_view> wanted(ids.begin(), ids.end());
                std::unordered_set<std::string_view> taken;
                // The walk visits the tree in document order and adds an element at most once, so
                // found needs no sorting. It ends early once every wanted ID has been taken.
                for (const XMLNode* node = root; node && taken.size() < wanted.size();) {
                    if (const XMLElement* element = node->ToElement()) {
                        if (const char* id = element->Attribute("xml:id")) {
                            const std::string_view trimmed = TrimSpace(id);
                            // insert reports whether the ID is new, so a second element with the
                            // same ID is passed over.
                            if (wanted.count(trimmed) && taken.insert(trimmed).second)
                                found.push_back(Item{node, nullptr});
                        }
                    }
                    node = NextInSubtree(node, root);
                }
            }
            return Value::NodeSet(std::move(found));
        }
        case Function::kLocalName:
        case Function::kNamespaceUri:
        case Function::kName: {
            Item item;
            bool empty = false;
            if (!NodeArg(expr, context, &item, &empty)) return Value();
            // An empty node-set is not an error here: all three functions answer with an empty
            // string.
            if (empty) return Value::String(std::string());
            if (expr.function == Function::kLocalName) return Value::String(LocalName(item));
            if (expr.function == Function::kName) return Value::String(QualifiedName(item));
            return Value::String(NamespaceUri(item));
        }

        // ---- string functions
        case Function::kString: {
            if (argc == 0) {
                std::string text;
                AppendStringValue(context.item, &text);
                return Value::String(std::move(text));
            }
            return Value::String(StringArg(expr, 0, context));
        }
        case Function::kConcat: {
            std::string text;
            for (size_t i = 0; i < argc; ++i)
                text += StringArg(expr, i, context);
            return Value::String(std::move(text));
        }
        case Function::kStartsWith: {
            const std::string text = StringArg(expr, 0, context);
            const std::string prefix = StringArg(expr, 1, context);
            // compare limits the range to the length of text, so a prefix longer than text is
            // simply unequal. An empty prefix matches any text.
            return Value::Boolean(text.compare(0, prefix.size(), prefix) == 0);
        }
        case Function::kContains: {
            const std::string text = StringArg(expr, 0, context);
            const std::string part = StringArg(expr, 1, context);
            return Value::Boolean(text.find(part) != std::string::npos);
        }
        case Function::kSubstringBefore:
        case Function::kSubstringAfter: {
            const std::string text = StringArg(expr, 0, context);
            const std::string part = StringArg(expr, 1, context);
            const size_t at = text.find(part);
            // No match gives an empty string for both functions. An empty part is found at 0
            // instead, so the text before it is empty and the text after it is the whole string.
            if (at == std::string::npos) return Value::String(std::string());
            if (expr.function == Function::kSubstringBefore)
                return Value::String(text.substr(0, at));
            return Value::String(text.substr(at + part.size()));
        }
        case Function::kSubstring: {
            // The characters at positions p (from 1) with round(start) <= p < round(start) +
            // round(length), in double arithmetic so that NaN and the infinities fall out.
            const std::string text = StringArg(expr, 0, context);
            // Both arguments are rounded before they are added: for "12345" with 1.5 and 2.6,
            // start is 2 and end is 2 + 3 = 5, giving "234". With 0 and 3 the range is 0 to 3, and
            // as positions begin at 1 the result is "12".
            const double start = Round(NumberArg(expr, 1, context));
            const double end = argc > 2 ? start + Round(NumberArg(expr, 2, context)) : INFINITY;
            std::string out;
            double position = 1;
            for (size_t i = 0; i < text.size(); position += 1) {
                const size_t length = CharLength(static_cast<unsigned char>(text[i]));
                // Position counts characters while i counts bytes. Comparisons with NaN are false,
                // so a NaN bound selects nothing. append stops at the end of text if the last
                // character is truncated.
                if (position >= start && position < end) out.append(text, i, length);
                i += length;
            }
            return Value::String(std::move(out));
        }
        case Function::kStringLength: {
            std::string text;
            if (argc == 0)
                AppendStringValue(context.item, &text);
            else
                text = StringArg(expr, 0, context);
            return Value::Number(static_cast<double>(CountChars(text)));
        }
        case Function::kNormalizeSpace: {
            std::string text;
            if (argc == 0)
                AppendStringValue(context.item, &text);
            else
                text = StringArg(expr, 0, context);
            return Value::String(NormalizeSpace(text));
        }
        case Function::kTranslate: {
            const std::string text = StringArg(expr, 0, context);
            const std::string from = StringArg(expr, 1, context);
            const std::string to = StringArg(expr, 2, context);
            return Value::String(Translate(text, from, to));
        }

        // ---- boolean functions
        case Function::kBoolean:
            return Value::Boolean(EvalBoolean(expr.args[0], context));
        case Function::kNot:
            return Value::Boolean(!EvalBoolean(expr.args[0], context));
        case Function::kTrue:
            return Value::Boolean(true);
        case Function::kFalse:
            return Value::Boolean(false);
        case Function::kLang: {
            const std::string language = StringArg(expr, 0, context);
            // For an attribute, item.node is the element that carries it, so the search starts at
            // that element.
            for (const XMLNode* node = context.item.node; node; node = node->ParentNode()) {
                const XMLElement* element = node->ToElement();
                if (!element) continue;
                // The nearest xml:lang settles the answer even when it does not match: inside an
                // element marked "de", an outer "en" is not consulted.
                if (const char* lang = element->Attribute("xml:lang"))
                    return Value::Boolean(LanguageMatches(lang, language));
            }
            return Value::Boolean(false);
        }

        // ---- number functions
        case Function::kNumber: {
            if (argc == 0) {
                // StringValueOf may return a pointer into scratch, which therefore has to outlive
                // the conversion.
                std::string scratch;
                return Value::Number(StringToNumber(StringValueOf(context.item, &scratch)));
            }
            return Value::Number(NumberArg(expr, 0, context));
        }
        case Function::kSum: {
            const Value value = Eval(expr.args[0], context);
            if (value.type != XPATH_NODE_SET) {
                Fail("sum() needs a node-set");
                return Value();
            }
            double total = 0;
            // One buffer serves all the nodes. Each pointer is converted before the next call can
            // overwrite the buffer.
            std::string scratch;
            for (const Item& item : value.nodes)
                total += StringToNumber(StringValueOf(item, &scratch));
            return Value::Number(total);
        }
        case Function::kFloor:
            return Value::Number(std::floor(NumberArg(expr, 0, context)));
        case Function::kCeiling:
            return Value::Number(std::ceil(NumberArg(expr, 0, context)));
        case Function::kRound:
            return Value::Number(Round(NumberArg(expr, 0, context)));
    }
    // Each case above returns by itself; this gives an empty value for a function that has no
    // case.
    return Value();
}

}  // namespace detail::xpath
}  // namespace quillon
