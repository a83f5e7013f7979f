#include "order_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "value_sort.h"

namespace {

const size_t SMALL = 4096;
const size_t BUCKETS = 65536;
const int MAX_DEPTH = 3;

std::vector<double> select_by_sorting(const double* values, size_t n,
                                      const std::vector<size_t>& ranks) {
  std::vector<double> copy(values, values + n);
  sort_values(copy.data(), n);
  std::vector<double> result;
  result.reserve(ranks.size());
  for (size_t r : ranks) result.push_back(copy[r]);
  return result;
}

std::vector<double> select_in(const double* values, size_t n, double lo, double hi,
                              const std::vector<size_t>& ranks, int depth) {
  std::vector<double> result(ranks.size(), lo);
  if (lo == hi) return result;
  double range = hi - lo;
  if (n <= SMALL || depth >= MAX_DEPTH || !std::isfinite(range))
    return select_by_sorting(values, n, ranks);

  // The bucket of a value is a monotone function of it, so bucket order is
  // value order and a rank lies in the bucket where the counts cross it.
  const double scale = static_cast<double>(BUCKETS) / range;
  auto bucket_of = [lo, scale](double v) {
    size_t b = static_cast<size_t>((v - lo) * scale);
    return b < BUCKETS ? b : BUCKETS - 1;
  };
  std::vector<uint32_t> counts(BUCKETS, 0);
  for (size_t i = 0; i < n; ++i) ++counts[bucket_of(values[i])];
  std::vector<size_t> starts(BUCKETS + 1, 0);
  for (size_t b = 0; b < BUCKETS; ++b) starts[b + 1] = starts[b] + counts[b];

  std::vector<int> target(BUCKETS, -1);
  std::vector<size_t> target_bucket;
  std::vector<size_t> rank_bucket(ranks.size());
  for (size_t k = 0; k < ranks.size(); ++k) {
    size_t b = std::upper_bound(starts.begin(), starts.end(), ranks[k]) - starts.begin() - 1;
    rank_bucket[k] = b;
    if (target[b] < 0) {
      target[b] = static_cast<int>(target_bucket.size());
      target_bucket.push_back(b);
    }
  }
  std::vector<std::vector<double>> gathered(target_bucket.size());
  for (size_t t = 0; t < target_bucket.size(); ++t) gathered[t].reserve(counts[target_bucket[t]]);
  for (size_t i = 0; i < n; ++i) {
    double v = values[i];
    int t = target[bucket_of(v)];
    if (t >= 0) gathered[t].push_back(v);
  }
  for (size_t t = 0; t < target_bucket.size(); ++t) {
    std::vector<double>& bucket = gathered[t];
    size_t b = target_bucket[t];
    std::vector<size_t> local;
    std::vector<size_t> which;
    for (size_t k = 0; k < ranks.size(); ++k)
      if (rank_bucket[k] == b) {
        local.push_back(ranks[k] - starts[b]);
        which.push_back(k);
      }
    double bucket_lo = *std::min_element(bucket.begin(), bucket.end());
    double bucket_hi = *std::max_element(bucket.begin(), bucket.end());
    std::vector<double> values_here =
        select_in(bucket.data(), bucket.size(), bucket_lo, bucket_hi, local, depth + 1);
    for (size_t j = 0; j < which.size(); ++j) result[which[j]] = values_here[j];
  }
  return result;
}

}  // namespace

std::vector<double> select_ranks(const double* values, size_t n, double lo, double hi,
                                 const std::vector<size_t>& ranks) {
  return select_in(values, n, lo, hi, ranks, 0);
}
