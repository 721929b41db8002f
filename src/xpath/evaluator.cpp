// The XPath evaluator: operators, comparisons, location paths, predicates and document order.
#include "xpath/evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace quillon {
namespace detail::xpath {

namespace {

bool IsEqualityOp(Op op) {
    return op == Op::kEq || op == Op::kNe;
}

bool CompareNumbers(Op op, double a, double b) {
    switch (op) {
        case Op::kEq:
            return a == b;
        case Op::kNe:
            return a != b;
        case Op::kLt:
            return a < b;
        case Op::kLe:
            return a <= b;
        case Op::kGt:
            return a > b;
        case Op::kGe:
            return a >= b;
        default:
            return false;
    }
}

// The operator with its operands swapped: a < b is b > a.
Op Mirror(Op op) {
    switch (op) {
        case Op::kLt:
            return Op::kGt;
        case Op::kLe:
            return Op::kGe;
        case Op::kGt:
            return Op::kLt;
        case Op::kGe:
            return Op::kLe;
        default:
            return op;
    }
}

}  // namespace

bool Evaluator::Fail(const std::string& message) {
    if (!failed) {
        failed = true;
        error = message;
    }
    return false;
}

bool Evaluator::Run(const Item& context, Value* result, std::string* message) {
    Context top;
    top.item = context;
    *result = Eval(program.root, top);
    if (failed) {
        *message = error;
        *result = Value::NodeSet(NodeList());
        return false;
    }
    return true;
}

Value Evaluator::Eval(int index, const Context& context) {
    if (failed) return Value();
    const Expr& expr = program.exprs[index];
    switch (expr.op) {
        case Op::kOr:
            return Value::Boolean(EvalBoolean(expr.left, context) ||
                                  EvalBoolean(expr.right, context));
        case Op::kAnd:
            return Value::Boolean(EvalBoolean(expr.left, context) &&
                                  EvalBoolean(expr.right, context));
        case Op::kEq:
        case Op::kNe:
        case Op::kLt:
        case Op::kLe:
        case Op::kGt:
        case Op::kGe: {
            // A comparison of one step, such as @price > 10 or name = 'x', with a value
            // that is no node-set collects the step's nodes into a reused list.
            const Step* step = SingleStep(expr.left);
            const Step* rightStep = step ? nullptr : SingleStep(expr.right);
            if (step || rightStep) {
                const Value other = Eval(step ? expr.right : expr.left, context);
                if (failed) return Value();
                if (other.type != XPATH_NODE_SET) {
                    Value nodes = Value::NodeSet(std::move(stepNodes));
                    nodes.nodes.clear();
                    const Step& only = step ? *step : *rightStep;
                    CollectAxis(only.axis, only, context.item, &nodes.nodes);
                    Value result = step ? EvalCompare(expr.op, nodes, other)
                                        : EvalCompare(expr.op, other, nodes);
                    stepNodes = std::move(nodes.nodes);
                    return result;
                }
                const Value path = Eval(step ? expr.left : expr.right, context);
                return step ? EvalCompare(expr.op, path, other) : EvalCompare(expr.op, other, path);
            }
            const Value left = Eval(expr.left, context);
            const Value right = Eval(expr.right, context);
            return EvalCompare(expr.op, left, right);
        }
        case Op::kAdd:
        case Op::kSub:
        case Op::kMul:
        case Op::kDiv:
        case Op::kMod: {
            const double a = ToNumber(Eval(expr.left, context));
            const double b = ToNumber(Eval(expr.right, context));
            switch (expr.op) {
                case Op::kAdd:
                    return Value::Number(a + b);
                case Op::kSub:
                    return Value::Number(a - b);
                case Op::kMul:
                    return Value::Number(a * b);
                case Op::kDiv:
                    return Value::Number(a / b);
                default:
                    return Value::Number(std::fmod(a, b));
            }
        }
        case Op::kNeg:
            return Value::Number(-ToNumber(Eval(expr.left, context)));
        case Op::kUnion: {
            Value left = Eval(expr.left, context);
            Value right = Eval(expr.right, context);
            if (left.type != XPATH_NODE_SET || right.type != XPATH_NODE_SET) {
                Fail("'|' needs node-sets on both sides");
                return Value();
            }
            if (left.nodes.empty()) return right;
            if (!right.nodes.empty()) {
                left.nodes.insert(left.nodes.end(), right.nodes.begin(), right.nodes.end());
                SortUnique(&left.nodes);
            }
            return left;
        }
        case Op::kLiteral:
            return Value::String(expr.text);
        case Op::kNumber:
            return Value::Number(expr.number);
        case Op::kVariable: {
            if (variables) {
                const auto found = variables->bindings.find(expr.text);
                if (found != variables->bindings.end()) return found->second;
            }
            Fail("the variable $" + expr.text + " is not bound");
            return Value();
        }
        case Op::kFunction:
            return CallFunction(expr, context);
        case Op::kPath:
            return EvalPath(expr, context);
    }
    return Value();
}

// The step of a relative path of one child or attribute step without predicates, or null.
const Step* Evaluator::SingleStep(int index) const {
    const Expr& expr = program.exprs[index];
    if (expr.op != Op::kPath || expr.absolute || expr.filter >= 0 || expr.steps.size() != 1)
        return nullptr;
    const Step& step = expr.steps[0];
    if (!step.predicates.empty()) return nullptr;
    return step.axis == Axis::kChild || step.axis == Axis::kAttribute ? &step : nullptr;
}

// Comparisons: with a node-set on a side, true when some node's string-value (or its number,
// against a number) compares true; otherwise by boolean, number or string as the kinds say.
Value Evaluator::EvalCompare(Op op, const Value& left, const Value& right) {
    if (left.type != XPATH_NODE_SET && right.type == XPATH_NODE_SET)
        return EvalCompare(Mirror(op), right, left);
    const bool equality = IsEqualityOp(op);
    if (left.type == XPATH_NODE_SET) {
        std::string scratch;
        switch (right.type) {
            case XPATH_NODE_SET: {
                if (left.nodes.empty() || right.nodes.empty()) return Value::Boolean(false);
                if (op == Op::kEq) {
                    std::unordered_set<std::string> seen;
                    for (const Item& item : right.nodes)
                        seen.insert(StringValueOf(item, &scratch));
                    for (const Item& item : left.nodes)
                        if (seen.count(StringValueOf(item, &scratch))) return Value::Boolean(true);
                    return Value::Boolean(false);
                }
                if (op == Op::kNe) {
                    // Some pair differs unless both sides hold one and the same string.
                    const std::string first = StringValueOf(left.nodes[0], &scratch);
                    for (const NodeList* side : {&left.nodes, &right.nodes})
                        for (const Item& item : *side)
                            if (first != StringValueOf(item, &scratch)) return Value::Boolean(true);
                    return Value::Boolean(false);
                }
                // a < b for some pair exactly when the least a is below the greatest b.
                double leftMin = INFINITY, leftMax = -INFINITY;
                double rightMin = INFINITY, rightMax = -INFINITY;
                for (const Item& item : left.nodes) {
                    const double n = StringToNumber(StringValueOf(item, &scratch));
                    if (std::isnan(n)) continue;
                    leftMin = std::min(leftMin, n);
                    leftMax = std::max(leftMax, n);
                }
                for (const Item& item : right.nodes) {
                    const double n = StringToNumber(StringValueOf(item, &scratch));
                    if (std::isnan(n)) continue;
                    rightMin = std::min(rightMin, n);
                    rightMax = std::max(rightMax, n);
                }
                if (leftMin == INFINITY || rightMin == INFINITY) {
                    // A side without any number never compares true (NaN compares false).
                    return Value::Boolean(false);
                }
                if (op == Op::kLt || op == Op::kLe)
                    return Value::Boolean(CompareNumbers(op, leftMin, rightMax));
                return Value::Boolean(CompareNumbers(op, leftMax, rightMin));
            }
            case XPATH_BOOLEAN:
                return Value::Boolean(
                    CompareNumbers(op, !left.nodes.empty() ? 1 : 0, right.boolean ? 1 : 0));
            case XPATH_NUMBER:
                for (const Item& item : left.nodes)
                    if (CompareNumbers(op, StringToNumber(StringValueOf(item, &scratch)),
                                       right.number))
                        return Value::Boolean(true);
                return Value::Boolean(false);
            case XPATH_STRING: {
                if (!equality) {
                    const double number = StringToNumber(right.string.c_str());
                    for (const Item& item : left.nodes)
                        if (CompareNumbers(op, StringToNumber(StringValueOf(item, &scratch)),
                                           number))
                            return Value::Boolean(true);
                    return Value::Boolean(false);
                }
                const char* wanted = right.string.c_str();
                for (const Item& item : left.nodes) {
                    const bool same = std::strcmp(StringValueOf(item, &scratch), wanted) == 0;
                    if (same == (op == Op::kEq)) return Value::Boolean(true);
                }
                return Value::Boolean(false);
            }
        }
    }
    if (equality) {
        if (left.type == XPATH_BOOLEAN || right.type == XPATH_BOOLEAN)
            return Value::Boolean((ToBoolean(left) == ToBoolean(right)) == (op == Op::kEq));
        if (left.type == XPATH_NUMBER || right.type == XPATH_NUMBER)
            return Value::Boolean(CompareNumbers(op, ToNumber(left), ToNumber(right)));
        return Value::Boolean((left.string == right.string) == (op == Op::kEq));
    }
    return Value::Boolean(CompareNumbers(op, ToNumber(left), ToNumber(right)));
}

Value Evaluator::EvalPath(const Expr& expr, const Context& context) {
    NodeList nodes;
    bool sorted = true;
    bool flat = true;
    if (expr.filter >= 0) {
        Value start = Eval(expr.filter, context);
        if (failed) return Value();
        if (start.type != XPATH_NODE_SET) {
            Fail(expr.steps.empty() ? "a predicate can only filter a node-set"
                                    : "'/' needs a node-set on its left");
            return Value();
        }
        nodes = std::move(start.nodes);
        flat = nodes.size() <= 1;
        for (int predicate : expr.filterPredicates)
            Filter(predicate, &nodes, 0);
    } else {
        nodes.push_back(expr.absolute ? Item{RootOf(context.item), nullptr} : context.item);
    }
    const size_t count = expr.steps.size();
    for (size_t i = 0; i < count && !failed; ++i) {
        const Step& step = expr.steps[i];
        // descendant-or-self::node()/child::T[p] selects what descendant::T[p] does when p
        // looks at each node alone: one walk instead of a child step per descendant.
        if (step.axis == Axis::kDescendantOrSelf && step.test == Test::kNode &&
            step.predicates.empty() && i + 1 < count) {
            const Step& next = expr.steps[i + 1];
            if (next.axis == Axis::kChild && next.positionFree) {
                ApplyStep(next, Axis::kDescendant, &nodes, &sorted, &flat);
                ++i;
                continue;
            }
        }
        ApplyStep(step, step.axis, &nodes, &sorted, &flat);
    }
    if (failed) return Value();
    return Value::NodeSet(std::move(nodes));
}

namespace {

// Bounds the walks of IsFlat, in steps per node of the set, so that sets deep in a tall tree
// are sorted instead (in linear time, if not as fast).
constexpr size_t kFlatCheckStepsPerNode = 8;

// Whether no node of a sorted set is an ancestor of another. It is enough to look at
// neighbours: the nodes between an ancestor and its descendant in document order all lie in
// the ancestor's subtree, the first of them a descendant of the ancestor itself. False also
// when finding out would take more than the budget.
bool IsFlat(const NodeList& nodes) {
    size_t budget = kFlatCheckStepsPerNode * nodes.size();
    for (size_t i = 1; i < nodes.size(); ++i) {
        const Item& before = nodes[i - 1];
        if (before.attribute || !before.node->FirstChildNode()) continue;
        const XMLNode* up = nodes[i].node;
        if (nodes[i].attribute && up == before.node) return false;
        for (up = nodes[i].attribute ? up : up->ParentNode(); up; up = up->ParentNode()) {
            if (up == before.node) return false;
            if (budget-- == 0) return false;
        }
    }
    return true;
}

}  // namespace

void Evaluator::ApplyStep(const Step& step, Axis axis, NodeList* nodes, bool* sorted, bool* flat) {
    const bool single = nodes->size() <= 1;
    if (!single && *sorted && !*flat &&
        (axis == Axis::kChild || axis == Axis::kDescendant || axis == Axis::kDescendantOrSelf))
        *flat = IsFlat(*nodes);
    const bool reverse = IsReverseAxis(axis);
    NodeList result;
    for (const Item& context : *nodes) {
        const size_t begin = result.size();
        CollectAxis(axis, step, context, &result);
        for (int predicate : step.predicates) {
            Filter(predicate, &result, begin);
            if (failed) return;
        }
        if (reverse)
            std::reverse(result.begin() + static_cast<std::ptrdiff_t>(begin), result.end());
    }
    // What is known of the order without sorting: one context node gives its axis in
    // document order; context nodes none of which contains another give their children,
    // descendants and attributes in order too; attributes and self keep any sorted order.
    bool nowSorted;
    bool nowFlat;
    switch (axis) {
        case Axis::kChild:
        case Axis::kDescendant:
        case Axis::kDescendantOrSelf:
            nowSorted = single || (*sorted && *flat);
            nowFlat = axis == Axis::kChild && nowSorted;
            break;
        case Axis::kAttribute:
        case Axis::kSelf:
            nowSorted = single || *sorted;
            nowFlat = *flat;
            break;
        case Axis::kNamespace:
            nowSorted = true;
            nowFlat = true;
            break;
        case Axis::kParent:
        case Axis::kFollowingSibling:
        case Axis::kPrecedingSibling:
            nowSorted = single;
            nowFlat = single;
            break;
        default:
            nowSorted = single;
            nowFlat = false;
            break;
    }
    if (!nowSorted) SortUnique(&result);
    *nodes = std::move(result);
    *sorted = true;
    *flat = nowFlat || nodes->size() <= 1;
}

void Evaluator::Filter(int predicate, NodeList* list, size_t begin) {
    const size_t end = list->size();
    const size_t size = end - begin;
    size_t kept = begin;
    Context context;
    context.size = size;
    // Positions count along the axis: from the context node outwards on the reverse axes,
    // whose nodes are still in that order here.
    for (size_t i = begin; i < end; ++i) {
        context.item = (*list)[i];
        context.position = i - begin + 1;
        if (PredicateHolds(predicate, context)) (*list)[kept++] = (*list)[i];
        if (failed) return;
    }
    list->resize(kept);
}

bool Evaluator::EvalBoolean(int index, const Context& context) {
    // Whether one step finds a node, as in [@id] or not(child), needs no list of its own.
    if (const Step* step = SingleStep(index)) {
        stepNodes.clear();
        CollectAxis(step->axis, *step, context.item, &stepNodes);
        return !stepNodes.empty();
    }
    return ToBoolean(Eval(index, context));
}

bool Evaluator::PredicateHolds(int predicate, const Context& context) {
    if (program.exprs[predicate].op == Op::kPath) return EvalBoolean(predicate, context);
    const Value value = Eval(predicate, context);
    if (value.type == XPATH_NUMBER) return value.number == static_cast<double>(context.position);
    return ToBoolean(value);
}

// ---- document order ------------------------------------------------------------------------

void Evaluator::NumberTree(const XMLNode* root) {
    for (const XMLNode* node = root; node; node = NextInSubtree(node, root))
        order.emplace(node, nextOrder++);
}

// The node's number in the high bits; an attribute's place among its element's attributes
// (from 1) in the low bits, so that attributes come after their element and before its
// children.
uint64_t Evaluator::OrderKey(const Item& item) {
    auto found = order.find(item.node);
    if (found == order.end()) {
        NumberTree(RootOf(item));
        found = order.find(item.node);
    }
    uint64_t key = static_cast<uint64_t>(found->second) << 20;
    if (item.attribute) {
        uint64_t place = 1;
        const XMLElement* element = item.node->ToElement();
        for (const XMLAttribute* a = element->AttributeList(); a && a != item.attribute;
             a = a->NextAttribute())
            ++place;
        key |= std::min<uint64_t>(place, (1u << 20) - 1);
    }
    return key;
}

void Evaluator::SortUnique(NodeList* list) {
    if (list->size() <= 1) return;
    // A large set is sorted by one walk over its tree, which is cheaper than numbering every
    // node; sets sorted again and again (inside predicates) number the tree once instead.
    if (order.empty() && list->size() >= kWalkSortMinimum &&
        walkSorts < kWalkSortsBeforeNumbering) {
        ++walkSorts;
        SortByWalk(list);
        return;
    }
    std::vector<std::pair<uint64_t, Item>> keyed;
    keyed.reserve(list->size());
    for (const Item& item : *list)
        keyed.emplace_back(OrderKey(item), item);
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    list->clear();
    for (size_t i = 0; i < keyed.size(); ++i)
        if (i == 0 || keyed[i].second != keyed[i - 1].second) list->push_back(keyed[i].second);
}

void Evaluator::SortByWalk(NodeList* list) {
    // The nodes wanted, each with whether it is wanted itself or only for its attributes.
    std::unordered_map<const XMLNode*, bool> nodes;
    std::unordered_set<const XMLAttribute*> attributes;
    nodes.reserve(list->size());
    for (const Item& item : *list) {
        bool& itself = nodes[item.node];
        if (item.attribute)
            attributes.insert(item.attribute);
        else
            itself = true;
    }
    NodeList sorted;
    sorted.reserve(nodes.size() + attributes.size());
    while (!nodes.empty()) {
        // A tree at a time: the set's nodes may lie in several.
        const XMLNode* root = RootOf(Item{nodes.begin()->first, nullptr});
        for (const XMLNode* node = root; node && !nodes.empty();) {
            const auto found = nodes.find(node);
            if (found != nodes.end()) {
                if (found->second) sorted.push_back(Item{node, nullptr});
                if (const XMLElement* element = attributes.empty() ? nullptr : node->ToElement()) {
                    for (const XMLAttribute* a = element->AttributeList(); a;
                         a = a->NextAttribute())
                        if (attributes.count(a)) sorted.push_back(Item{node, a});
                }
                nodes.erase(found);
            }
            node = NextInSubtree(node, root);
        }
    }
    *list = std::move(sorted);
}

void SortInDocumentOrder(NodeList* list) {
    Program none;
    Evaluator(none, nullptr).SortUnique(list);
}

}  // namespace detail::xpath
}  // namespace quillon
