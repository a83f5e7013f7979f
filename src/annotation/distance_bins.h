// The distance-bin rule shared by both annotation layouts: for a position p
// and deviations d1 < d2 < ..., bin i holds the regions overlapping
// [p - di, p + di] and no narrower listed window.
//
// The regions within the widest window are copied, in the regions index's
// walk order, into a result tree; each is marked with the narrowest window
// it overlaps, and the names are grouped by mark in the result tree's
// pre-order. (The result tree holds the index of each hit: its shape, and so
// the order of the names, is that of a tree holding the names themselves.)
//
// Sorted input repeats the same bins line after line. The bins of a
// chromosome can only change at the breakpoints start - d and stop + d + 1
// of its regions, so the last answer is reused for every position between
// the breakpoints around it. When a breakpoint is passed but the same
// regions are hit (only their marks changed), the result tree is not rebuilt.
#ifndef TALVENOR_ANNOTATION_DISTANCE_BINS_H
#define TALVENOR_ANNOTATION_DISTANCE_BINS_H

#include <map>
#include <string>
#include <vector>

#include "interval_tree.h"

class DistanceBins {
 public:
  // Deviations sorted ascending; each is truncated toward zero.
  DistanceBins(const std::vector<double>& deviations, char separator, char joiner);
  DistanceBins(const DistanceBins&) = delete;
  DistanceBins& operator=(const DistanceBins&) = delete;
  ~DistanceBins() = default;

  // "IN" or "+/-d" for every deviation, each after `separator`.
  void append_header(std::string& out, char separator) const;
  // The bins of `position` among `tree`'s regions (nullptr: every bin "NA"),
  // each after the data separator; valid until the next call.
  const std::string& find(const IntervalTree<char*>* tree, int position);

 private:
  typedef Interval<char*> Node;
  struct Breakpoints {
    std::vector<long long> positions;  // sorted, distinct
    size_t next = 0;                   // index of the first one above the last position
  };

  void collect_hits(const IntervalTree<char*>& tree, int position);
  void order_hits();
  void build_text();
  Breakpoints& breakpoints_of(const IntervalTree<char*>* tree);
  // Sets [valid_from, valid_to) to the positions between the breakpoints
  // around `position`.
  void find_validity(const IntervalTree<char*>* tree, int position);

  std::vector<int> deviations;
  std::vector<int> slot_of;  // deviation index -> slot of its (integer) mark
  std::vector<int> marks;    // distinct marks, ascending
  char separator;
  char joiner;

  std::vector<const Node*> hit_nodes;  // walk order
  std::vector<int> hit_slots;          // narrowest window of each hit
  std::vector<const Node*> ordered_nodes;  // the hit_nodes behind `order`
  std::vector<int> order;              // hit indices in result-tree pre-order
  IntervalTree<int> result;
  std::vector<std::string> names;      // joined names per slot
  std::vector<int> counts;             // names per slot
  std::string text;                    // bins of the last hits
  std::string na_text;                 // every bin "NA"

  std::map<const IntervalTree<char*>*, Breakpoints> breakpoints;
  const IntervalTree<char*>* valid_tree = nullptr;
  long long valid_from = 0, valid_to = 0;
  const std::string* valid_text = nullptr;
};

#endif
