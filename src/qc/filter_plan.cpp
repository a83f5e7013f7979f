#include "filter_plan.h"

FilterPlan::FilterPlan(const std::vector<MetaFiltered*>& subsets) {
  for (MetaFiltered* subset : subsets) {
    size_t set = 0;
    while (set < set_leaders.size() && !subset->same_filters(*set_leaders[set])) ++set;
    if (set == set_leaders.size()) {
      Set checks;
      for (const MetaNumeric* column : subset->get_dependencies()) checks.checks.push_back({column, -1});
      for (const auto& filter : subset->get_filters())
        checks.checks.push_back({filter.first, test_index(filter.first, filter.second)});
      checks.outcome = MetaFiltered::OUTCOME_PASSED;
      sets.push_back(checks);
      set_leaders.push_back(subset);
    }
    members.push_back({subset, set});
  }
}

int FilterPlan::test_index(const MetaNumeric* column, const Evaluable* predicate) {
  for (size_t i = 0; i < tests.size(); ++i)
    if (tests[i].column == column && predicate->same_test(*tests[i].predicate))
      return static_cast<int>(i);
  tests.push_back({column, predicate, false});
  return static_cast<int>(tests.size() - 1);
}
