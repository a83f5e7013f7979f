// The distance-bin rule shared by both annotation layouts: for a position p
// and deviations d1 < d2 < ..., bin i holds the regions overlapping
// [p - di, p + di] and no narrower listed window.
//
// The bins are built as the regions index prescribes: the regions within the
// widest window are copied into a result tree marked with that deviation,
// re-marked with each narrower one, and grouped by mark in the result tree's
// pre-order. Sorted input repeats the same hits line after line, so the text
// of the last hit list is kept and reused while the hits do not change.
#ifndef TALVENOR_ANNOTATION_DISTANCE_BINS_H
#define TALVENOR_ANNOTATION_DISTANCE_BINS_H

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

  void rebuild(const IntervalTree<char*>& tree, int position);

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
};

#endif
