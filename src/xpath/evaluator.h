// The XPath evaluator: walks a compiled expression tree against a context node.
#ifndef QUILLON_XPATH_EVALUATOR_H
#define QUILLON_XPATH_EVALUATOR_H

#include <map>
#include <string>
#include <unordered_map>

#include "xpath/xpath_model.h"

namespace quillon {
namespace detail::xpath {

// The variables bound by the caller, by name.
struct Variables {
    std::map<std::string, Value, std::less<>> bindings;
};

// The context of an evaluation step: node, position (from 1) and size.
struct Context {
    Item item;
    size_t position = 1;
    size_t size = 1;
};

// One evaluation. Errors (an unbound variable, a value of the wrong kind) stop it: the first is
// kept, and every later operation returns an empty value at once.
class Evaluator {
  public:
    Evaluator(const Program& compiled, const Variables* bound)
        : program(compiled), variables(bound) {}

    // Evaluates the whole expression; false with *error set on a failure.
    bool Run(const Item& context, Value* result, std::string* error);

  private:
    Value Eval(int index, const Context& context);
    Value EvalPath(const Expr& expr, const Context& context);
    // The expression converted to a boolean, without building a node-set where one step is
    // enough to tell.
    bool EvalBoolean(int index, const Context& context);
    Value EvalCompare(Op op, const Value& left, const Value& right);
    const Step* SingleStep(int index) const;
    Value CallFunction(const Expr& expr, const Context& context);
    double NumberArg(const Expr& expr, size_t i, const Context& context);
    std::string StringArg(const Expr& expr, size_t i, const Context& context);
    // A node-set argument, or the context node when the function was called without one.
    bool NodeArg(const Expr& expr, const Context& context, Item* first, bool* empty);

    // Applies one step to every node of nodes, leaving the result in nodes. sorted and flat
    // describe nodes before and after: in document order without duplicates, and no node an
    // ancestor of another.
    void ApplyStep(const Step& step, Axis axis, NodeList* nodes, bool* sorted, bool* flat);
    // Keeps those of list[begin, end) for which the predicate holds, renumbering as it goes.
    void Filter(int predicate, NodeList* list, size_t begin);
    bool PredicateHolds(int predicate, const Context& context);

    // Document order: nodes are numbered, a tree at a time, only when a set needs sorting.
  public:
    void SortUnique(NodeList* list);

  private:
    void SortByWalk(NodeList* list);
    uint64_t OrderKey(const Item& item);
    void NumberTree(const XMLNode* root);

    bool Fail(const std::string& message);

    const Program& program;
    const Variables* variables;
    bool failed = false;
    std::string error;
    std::unordered_map<const XMLNode*, uint32_t> order;
    uint32_t nextOrder = 0;
    int walkSorts = 0;
    NodeList stepNodes;  // the store of the one-step comparisons, reused
    // Sets from this size up are sorted by a walk while fewer walks than the second constant
    // were made; the numbering of the tree is kept for the rest of the evaluation.
    static constexpr size_t kWalkSortMinimum = 64;
    static constexpr int kWalkSortsBeforeNumbering = 4;
};

// Appends to out the nodes of axis from context that pass the step's node test, in the axis's
// own order (reverse document order for the reverse axes).
void CollectAxis(Axis axis, const Step& step, const Item& context, NodeList* out);
// Puts list into document order and drops its duplicates.
void SortInDocumentOrder(NodeList* list);
// The root of the tree that holds item: the document, or the top of a detached subtree.
const XMLNode* RootOf(const Item& item);

}  // namespace detail::xpath
}  // namespace quillon

#endif  // QUILLON_XPATH_EVALUATOR_H
