// Threshold predicates of the high-quality filters.
#include "evaluable.h"

#include <typeinfo>

#include "../base/statistics.h"

// NaN fails every comparison, tolerant or plain.
bool Gt::evaluate(double x) const { return definitely_greater(x, threshold); }

bool Lt::evaluate(double x) const { return definitely_less(x, threshold); }

// Not the exact opposite of Lt: a value below the threshold but within the tolerance fails both
// tests.
bool Get::evaluate(double x) const { return x >= threshold; }

bool Let::evaluate(double x) const { return x <= threshold; }

Conjunction::~Conjunction() {
  // Owned operands must come from new and belong to this composite alone; one pointer passed as
  // both left and right would be deleted twice.
  if (owns_operands) {
    delete left;
    delete right;
  }
}

bool Conjunction::evaluate(double x) const { return left->evaluate(x) && right->evaluate(x); }

Disjunction::~Disjunction() {
  if (owns_operands) {
    delete left;
    delete right;
  }
}

bool Disjunction::evaluate(double x) const { return left->evaluate(x) || right->evaluate(x); }

namespace {

template <typename Threshold>
bool same_threshold(const Threshold& self, const Evaluable& other, double threshold) {
  // The exact class must match before the cast below is valid: Gt(5) and Get(5) differ at x = 5.
  if (typeid(self) != typeid(other)) return false;
  // Compared without tolerance, so a NaN threshold never matches, even against itself.
  return static_cast<const Threshold&>(other).get_threshold() == threshold;
}

}  // namespace

bool Gt::same_test(const Evaluable& other) const { return same_threshold(*this, other, threshold); }
bool Lt::same_test(const Evaluable& other) const { return same_threshold(*this, other, threshold); }
bool Get::same_test(const Evaluable& other) const { return same_threshold(*this, other, threshold); }
bool Let::same_test(const Evaluable& other) const { return same_threshold(*this, other, threshold); }

bool Conjunction::same_test(const Evaluable& other) const {
  if (typeid(*this) != typeid(other)) return false;
  const Conjunction& o = static_cast<const Conjunction&>(other);
  // Operands are compared by position, so "a and b" does not match "b and a", though both give the
  // same answers.
  return left->same_test(*o.left) && right->same_test(*o.right);
}

bool Disjunction::same_test(const Evaluable& other) const {
  if (typeid(*this) != typeid(other)) return false;
  const Disjunction& o = static_cast<const Disjunction&>(other);
  // Nesting counts too: "(a or b) or c" does not match "a or (b or c)".
  return left->same_test(*o.left) && right->same_test(*o.right);
}
