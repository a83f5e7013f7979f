// The filtered subsets' part of the data pass. Many subsets test the same
// filter set (the high-quality copies of every column) and many filter sets
// share single tests (MAF above a threshold): each distinct test runs once
// per line, each distinct filter set is decided once per line, and every
// subset then takes its set's outcome.
#ifndef TALVENOR_QC_FILTER_PLAN_H
#define TALVENOR_QC_FILTER_PLAN_H

#include <vector>

#include "meta_filtered.h"

class FilterPlan {
 public:
  // subsets: borrowed, fed in this order; their filters must not change.
  explicit FilterPlan(const std::vector<MetaFiltered*>& subsets);

  // After the columns of a line took their fields.
  void put_line() {
    for (Test& test : tests) test.answer = test.predicate->evaluate(test.column->get_current_value());
    for (Set& set : sets) set.outcome = decide(set);
    for (const Member& member : members) member.subset->put_line(sets[member.set].outcome);
  }

 private:
  struct Test {
    const MetaNumeric* column;
    const Evaluable* predicate;
    bool answer;
  };
  // A column that must be present, and the test it must pass (-1: none).
  struct Check {
    const MetaNumeric* column;
    int test;
  };
  struct Set {
    std::vector<Check> checks;
    MetaFiltered::Outcome outcome;
  };
  struct Member {
    MetaFiltered* subset;
    size_t set;
  };

  // The same steps, in the same order, as MetaFiltered::evaluate_filters.
  MetaFiltered::Outcome decide(const Set& set) const {
    for (const Check& check : set.checks) {
      if (!check.column->is_numeric()) return MetaFiltered::OUTCOME_NON_NUMERIC;
      if (check.column->is_current_na()) return MetaFiltered::OUTCOME_REJECTED;
      if (check.test >= 0 && !tests[check.test].answer) return MetaFiltered::OUTCOME_REJECTED;
    }
    return MetaFiltered::OUTCOME_PASSED;
  }
  int test_index(const MetaNumeric* column, const Evaluable* predicate);

  std::vector<Test> tests;
  std::vector<Set> sets;
  std::vector<MetaFiltered*> set_leaders;  // the first subset of each set
  std::vector<Member> members;
};

#endif
