#include "evaluable.h"

#include "../base/statistics.h"

// NaN fails every comparison, tolerant or plain.
bool Gt::evaluate(double x) const { return definitely_greater(x, threshold); }

bool Lt::evaluate(double x) const { return definitely_less(x, threshold); }

bool Get::evaluate(double x) const { return x >= threshold; }

bool Let::evaluate(double x) const { return x <= threshold; }

Conjunction::~Conjunction() {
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
