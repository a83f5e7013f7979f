// The filtered subsets' part of the data pass. Many subsets test the same
// filter set (the high-quality copies of every column) and many filter sets
// share single tests (MAF above a threshold): each distinct test runs once
// per line and each distinct filter set is decided once per line. Subsets
// that another collector reads line by line take their set's outcome on
// every line; for the others each set keeps one bit per line (passed) and
// each source one (value stored), and finish() gives every such subset the
// marks, counts and state that taking the lines one by one would have left.
#ifndef TALVENOR_QC_FILTER_PLAN_H
#define TALVENOR_QC_FILTER_PLAN_H

#include <cstdint>
#include <vector>

#include "../base/statistics.h"
#include "evaluable.h"
#include "line_bits.h"
#include "meta_filtered.h"

class FilterPlan {
 public:
  // subsets: borrowed, fed in this order; their filters must not change.
  // read_by_line: the subsets whose state other collectors read per line.
  FilterPlan(const std::vector<MetaFiltered*>& subsets,
             const std::vector<const MetaNumeric*>& read_by_line);

  // After the columns of a line took their fields.
  void put_line() {
    // A bit a watched column (missing, text) and a bit a test (failed), in
    // words of 64: a set then rejects a line by a few ANDs with its masks.
    for (size_t w = 0; w < words; ++w) missing[w] = text[w] = failed[w] = 0;
    for (size_t c = 0; c < watched.size(); ++c) {
      missing[c / 64] |= static_cast<uint64_t>(watched[c]->is_current_na()) << (c % 64);
      text[c / 64] |= static_cast<uint64_t>(!watched[c]->is_numeric()) << (c % 64);
    }
    for (size_t t = 0; t < tests.size(); ++t) {
      const Test& test = tests[t];
      const double x = test.column->get_current_value();
      const bool holds = test.cut_known    ? x > test.cut
                         : test.greater ? definitely_greater(x, test.threshold)
                                        : test.predicate->evaluate(x);
      failed[t / 64] |= static_cast<uint64_t>(!holds) << (t % 64);
    }
    for (Set& set : sets) {
      // Missing values and failed tests reject a line in any order; only a
      // non-numeric column (after a filter column turned to text) needs
      // the checks' order, which the set's first subset follows.
      uint64_t rejected = 0, non_numeric = 0;
      for (size_t w = 0; w < words; ++w) {
        rejected |= (missing[w] & set.columns[w]) | (failed[w] & set.tests[w]);
        non_numeric |= text[w] & set.columns[w];
      }
      set.outcome = rejected ? MetaFiltered::OUTCOME_REJECTED : MetaFiltered::OUTCOME_PASSED;
      if (non_numeric) {
        set.outcome = set.leader->evaluate_filters();
        if (set.outcome == MetaFiltered::OUTCOME_NON_NUMERIC)
          for (const Deferred& deferred : set.deferred) deferred.subset->put_non_numeric_line();
      }
      lines.put(set.row, set.outcome == MetaFiltered::OUTCOME_PASSED);
    }
    for (const Source& source : sources) lines.put(source.row, source.column->is_current_valid());
    lines.end_line();
    for (const Member& member : members) member.subset->put_line(sets[member.set].outcome);
  }
  // After the last line.
  void finish();

 private:
  struct Test {
    const MetaNumeric* column;
    const Evaluable* predicate;
    // Whether the predicate is a threshold test (every Gt answers as
    // definitely_greater), tested here without a virtual call.
    bool greater;
    double threshold;
    // For most thresholds the test is one comparison with a cut.
    bool cut_known;
    double cut;
  };
  // A subset settled after the pass, and the index of its source.
  struct Deferred {
    MetaFiltered* subset;
    size_t source;
  };
  struct Set {
    const MetaFiltered* leader;  // the first subset of the set
    // The watched columns that must be present and the tests that must
    // hold, as bits.
    std::vector<uint64_t> columns, tests;
    MetaFiltered::Outcome outcome;
    size_t row;  // of the lines that passed
    std::vector<Deferred> deferred;
  };
  struct Source {
    const MetaNumeric* column;
    size_t row;  // of the lines where the column stored its value
  };
  struct Member {
    MetaFiltered* subset;
    size_t set;
  };

  int test_index(const MetaNumeric* column, const Evaluable* predicate);
  size_t watched_index(const MetaNumeric* column);

  std::vector<Test> tests;
  std::vector<const MetaNumeric*> watched;
  // Words of the masks, and this line's bits.
  size_t words = 0;
  std::vector<uint64_t> missing, text, failed;
  std::vector<Set> sets;
  std::vector<Member> members;  // the subsets read line by line
  std::vector<Source> sources;
  LineBitRows lines;
};

#endif
