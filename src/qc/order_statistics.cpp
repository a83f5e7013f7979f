// Exact order statistics of unsorted values, without sorting them.
#include "order_statistics.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "value_sort.h"

namespace {

const size_t SMALL = 4096;
const int MAX_DEPTH = 3;

// Sorts the caller's vector in place, so its order is lost. Each rank must be below values.size(),
// and the result follows the order of ranks, repeats included.
std::vector<double> pick_sorted(std::vector<double>& values, const std::vector<size_t>& ranks) {
  sort_values(values.data(), values.size());
  std::vector<double> result;
  result.reserve(ranks.size());
  for (size_t r : ranks) result.push_back(values[r]);
  return result;
}

std::vector<double> select_in(const double* values, size_t n, double lo, double hi,
                              const std::vector<size_t>& ranks, int depth);

}  // namespace

RankSelector::RankSelector(size_t n, double lo, double hi)
    : n(n), lo(lo), hi(hi), scale(0.0) {
  double range = hi - lo;
  if (lo == hi) {
    // Equal bounds would make the range zero and the scale a division by zero. Nothing is stored
    // here, as finish answers each rank with lo.
    mode = CONSTANT;
  } else if (n <= SMALL || !std::isfinite(range)) {
    // Few values are cheaper to keep and sort than 65536 counters are to set up. The range can
    // also overflow: lo = -1e308 and hi = 1e308 give infinity, which would leave no usable scale.
    mode = KEEP;
    kept.reserve(n);
  } else {
    mode = COUNT;
    // The bucket of a value is a monotone function of it, so bucket order
    // is value order and a rank lies in the bucket where the counts cross it.
    scale = static_cast<double>(BUCKETS) / range;
    counts.assign(BUCKETS, 0);
  }
}

void RankSelector::plan(const std::vector<size_t>& wanted) {
  ranks = wanted;
  if (mode != COUNT) return;
  // starts[b] is the number of values in the buckets before b. Counts 3, 0, 2 give starts 0, 3, 3,
  // 5.
  starts.assign(BUCKETS + 1, 0);
  for (size_t b = 0; b < BUCKETS; ++b) starts[b + 1] = starts[b] + counts[b];
  target.assign(BUCKETS, -1);
  rank_bucket.resize(ranks.size());
  for (size_t k = 0; k < ranks.size(); ++k) {
    // The last bucket starting at or before the rank holds it. With starts 0, 3, 3, 5, rank 3
    // lands in bucket 2 and passes over the empty bucket 1. A rank must be below the number of
    // values counted, or the bucket would lie past the end of target.
    size_t b = std::upper_bound(starts.begin(), starts.end(), ranks[k]) - starts.begin() - 1;
    rank_bucket[k] = b;
    if (target[b] < 0) {
      // Slots are stored as int16_t with -1 for an unwanted bucket, so the slot number must not
      // outgrow that type. Ranks in the same bucket share one slot.
      if (target_bucket.size() >= static_cast<size_t>(MOST_TARGETS)) throw std::bad_alloc();
      target[b] = static_cast<int16_t>(target_bucket.size());
      target_bucket.push_back(b);
    }
  }
  gathered.resize(target_bucket.size());
}

std::vector<double> RankSelector::finish() {
  if (mode == CONSTANT) return std::vector<double>(ranks.size(), lo);
  if (mode == KEEP) return pick_sorted(kept, ranks);
  std::vector<double> result(ranks.size(), lo);
  for (size_t t = 0; t < target_bucket.size(); ++t) {
    std::vector<double>& bucket = gathered[t].values;
    size_t b = target_bucket[t];
    if (bucket.empty()) {
      // every value of the bucket is the same
      for (size_t k = 0; k < ranks.size(); ++k)
        if (rank_bucket[k] == b) result[k] = gathered[t].first;
      continue;
    }
    std::vector<size_t> local, which;
    for (size_t k = 0; k < ranks.size(); ++k)
      if (rank_bucket[k] == b) {
        // The rank within the bucket: overall rank 4 in a bucket starting at 3 becomes 1. which
        // remembers where the answer belongs in result.
        local.push_back(ranks[k] - starts[b]);
        which.push_back(k);
      }
    // The bucket's own bounds replace the old ones, so a further counting round spreads these
    // values over all buckets again.
    double bucket_lo = *std::min_element(bucket.begin(), bucket.end());
    double bucket_hi = *std::max_element(bucket.begin(), bucket.end());
    std::vector<double> here = select_in(bucket.data(), bucket.size(), bucket_lo, bucket_hi, local, 1);
    for (size_t j = 0; j < which.size(); ++j) result[which[j]] = here[j];
  }
  return result;
}

namespace {

std::vector<double> select_in(const double* values, size_t n, double lo, double hi,
                              const std::vector<size_t>& ranks, int depth) {
  if (lo == hi) return std::vector<double>(ranks.size(), lo);
  if (n <= SMALL || depth >= MAX_DEPTH || !std::isfinite(hi - lo)) {
    // The input is const and pick_sorted reorders what it gets, hence the copy.
    std::vector<double> copy(values, values + n);
    return pick_sorted(copy, ranks);
  }
  RankSelector selector(n, lo, hi);
  for (size_t i = 0; i < n; ++i) selector.first_pass(values[i]);
  selector.plan(ranks);
  for (size_t i = 0; i < n; ++i) selector.second_pass(values[i]);
  return selector.finish();
}

}  // namespace

std::vector<double> select_ranks(const double* values, size_t n, double lo, double hi,
                                 const std::vector<size_t>& ranks) {
  return select_in(values, n, lo, hi, ranks, 0);
}
