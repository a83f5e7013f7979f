// Greedy LD pruning of one chromosome.
#include "pruning.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../base/platform.h"
#include "../base/statistics.h"

// Why this equals the name-order walk.
//
// Call the markers that are smaller than every marker before them in name
// order the records. The walk's best can only change at a record, and after
// the smallest p-value (the last record) it never changes: a later marker is
// not below it, so it cannot be definitely less than a best that itself is
// within the tolerance of it. The walk is therefore decided by the records,
// which we meet, last first, by going up the (p-value, name) order and
// taking every marker that precedes the current record by name.
//
// When a record lies clearly below the next record up (a gap far beyond the
// tolerance, `far_above`), whatever best the walk held before it is replaced
// by it, so only the records from there on need the exact walk. Near-ties
// are rare, so this is nearly always the smallest marker alone.
//
// The argument takes p-values of at least 0 (the only meaningful ones); for
// near-ties among negative values the result follows the (p-value, name)
// order instead.

namespace {

// x lies so far above c that no value within the tolerance of x can be
// within the tolerance of c. Monotone in x.
inline bool far_above(double x, double c) {
  double magnitude = std::max(std::fabs(x), std::fabs(c));
  return (x - c) > 1e-7 * magnitude;
}

// Sorted by value with the p-value at hand: ties, the only comparisons that
// reach the names, are few.
struct SortKey {
  double pvalue;
  uint32_t position;
};

struct ByPvalueThenName {
  const MarkerIndex* markers;
  bool operator()(const SortKey& x, const SortKey& y) const {
    if (x.pvalue < y.pvalue) return true;
    if (y.pvalue < x.pvalue) return false;
    return std::strcmp((*markers)[x.position].name, (*markers)[y.position].name) < 0;
  }
};

}  // namespace

size_t prune_markers(const MarkerIndex& markers, const std::vector<uint32_t>& pairs,
                     std::vector<uint8_t>& kept) {
  const size_t n = markers.size();
  kept.assign(n, 0);
  if (n == 0) return 0;

  // LD lists as one adjacency array: neighbours of i are
  // neighbours[first[i] .. first[i + 1]).
  std::vector<size_t> first(n + 1, 0);
  for (uint32_t m : pairs) ++first[m + 1];
  for (size_t i = 0; i < n; ++i) first[i + 1] += first[i];
  std::vector<uint32_t> neighbours(pairs.size());
  {
    std::vector<size_t> next(first.begin(), first.end() - 1);
    for (size_t k = 0; k + 1 < pairs.size(); k += 2) {
      neighbours[next[pairs[k]]++] = pairs[k + 1];
      neighbours[next[pairs[k + 1]]++] = pairs[k];
    }
  }

  std::vector<uint32_t> order(n);
  {
    std::vector<SortKey> keys(n);
    for (size_t i = 0; i < n; ++i) keys[i] = SortKey{markers[i].pvalue, (uint32_t)i};
    std::sort(keys.begin(), keys.end(), ByPvalueThenName{&markers});
    for (size_t i = 0; i < n; ++i) order[i] = keys[i].position;
  }
  // run_end[j]: the first position after j with another p-value. A marker
  // that ties with the current record follows it by name, so never precedes
  // it: whole runs of ties (p-values of 1 are common) are stepped over.
  std::vector<uint32_t> run_end(n);
  run_end[n - 1] = (uint32_t)n;
  for (size_t j = n - 1; j-- > 0;)
    run_end[j] = markers[order[j]].pvalue == markers[order[j + 1]].pvalue ? run_end[j + 1]
                                                                          : (uint32_t)(j + 1);

  enum : uint8_t { REMAINING = 0, REMOVED = 1, KEPT = 2 };
  std::vector<uint8_t> state(n, REMAINING);
  std::vector<uint32_t> records;
  size_t head = 0, kept_count = 0;
  while (true) {
    while (head < n && state[order[head]] != REMAINING) ++head;
    if (head == n) break;

    uint32_t current = order[head];
    records.clear();
    records.push_back(current);
    for (size_t j = head + 1; j < n; ++j) {
      uint32_t candidate = order[j];
      if (markers[candidate].pvalue == markers[current].pvalue) {
        j = run_end[j] - 1;
        continue;
      }
      if (state[candidate] != REMAINING) continue;
      if (far_above(markers[candidate].pvalue, markers[current].pvalue)) break;
      if (std::strcmp(markers[candidate].name, markers[current].name) < 0) {
        records.push_back(candidate);
        current = candidate;
      }
    }
    // The exact walk over the records, in name order.
    uint32_t best = records.back();
    for (size_t r = records.size() - 1; r-- > 0;)
      if (definitely_less(markers[records[r]].pvalue, markers[best].pvalue)) best = records[r];

    state[best] = KEPT;
    kept[best] = 1;
    ++kept_count;
    for (size_t k = first[best]; k < first[best + 1]; ++k)
      if (state[neighbours[k]] == REMAINING) state[neighbours[k]] = REMOVED;
    if ((kept_count & 0xFFFF) == 0) check_user_interrupt();
  }
  return kept_count;
}
