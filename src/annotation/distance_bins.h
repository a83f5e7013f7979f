// The distance-bin rule shared by both annotation layouts: for a position p
// and deviations d1 < d2 < ..., bin i holds the regions overlapping
// [p - di, p + di] and no narrower listed window.
//
// The bins are built as the regions index prescribes: the regions within the
// widest window are copied into a result tree marked with that deviation,
// re-marked with each narrower one, and grouped by mark in the result tree's
// pre-order.
//
// Sorted input repeats the same bins line after line. The bins of a
// chromosome can only change at the breakpoints start - d and stop + d + 1 of
// its regions, so the text of the last answer is reused for every position
// between the breakpoints around it; sorted bounds per chromosome answer
// that with a few binary searches. The text of the last hit list is also
// kept, for when the breakpoints are passed but the hits stay the same.
#ifndef TALVENOR_ANNOTATION_DISTANCE_BINS_H
#define TALVENOR_ANNOTATION_DISTANCE_BINS_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "interval_tree.h"

class DistanceBins {
 public:
  // Deviations sorted ascending; each is truncated toward zero.
  DistanceBins(const std::vector<double>& deviations, char separator, char joiner);
  DistanceBins(const DistanceBins&) = delete;
  DistanceBins& operator=(const DistanceBins&) = delete;
  ~DistanceBins();

  // "IN" or "+/-d" for every deviation, each after `separator`.
  void append_header(std::string& out, char separator) const;
  // The bins of `position` among `tree`'s regions (nullptr: every bin "NA"),
  // each after the data separator.
  void append(const IntervalTree<char*>* tree, int position, std::string& out);

 private:
  typedef Interval<char*> Node;

  struct Bounds {
    std::vector<int> starts, stops;  // sorted
  };

  void rebuild(const IntervalTree<char*>& tree, int position);
  const Bounds& bounds_of(const IntervalTree<char*>* tree);
  // Sets [valid_from, valid_to) to the positions that share `position`'s bins.
  void find_validity(const IntervalTree<char*>* tree, int position);

  std::vector<int> deviations;
  std::vector<int> slot_of;  // deviation index -> slot of its (integer) mark
  std::vector<int> marks;    // distinct marks, ascending
  std::vector<std::string> names;  // joined names per slot
  std::vector<int> counts;         // names per slot
  char separator;
  char joiner;
  IntervalTree<char*> result;  // borrows the names of the regions index
  std::vector<std::pair<const Node*, int>> hits, previous_hits;
  bool has_previous = false;
  std::string text;     // bins of previous_hits
  std::string na_text;  // every bin "NA"

  std::map<const IntervalTree<char*>*, Bounds> bounds;
  const IntervalTree<char*>* valid_tree = nullptr;
  long long valid_from = 0, valid_to = 0;
  const std::string* valid_text = nullptr;
};

#endif
