// Exact order statistics of unsorted values without sorting them: a
// counting pass over value buckets finds the buckets that hold the wanted
// ranks, a second pass gathers just those values. Two reading passes
// instead of the many read-write passes of a full sort, and the passes can
// ride along with other passes over the same values.
#ifndef TALVENOR_QC_ORDER_STATISTICS_H
#define TALVENOR_QC_ORDER_STATISTICS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// values: n doubles without NaN, lo and hi their minimum and maximum.
// ranks: 0-based positions in ascending order (any order, repeats allowed).
// Returns the value at each rank. Throws std::bad_alloc.
std::vector<double> select_ranks(const double* values, size_t n, double lo, double hi,
                                 const std::vector<size_t>& ranks);

// The same in steps, for callers that stream the values themselves:
//   RankSelector s(n, lo, hi);
//   every value: s.first_pass(v);   then s.plan(ranks);
//   every value: s.second_pass(v);  then s.finish() gives the values.
// Each pass must see the same values (in any order).
class RankSelector {
 public:
  static const size_t BUCKETS = 65536;

  RankSelector(size_t n, double lo, double hi);
  void first_pass(double v) {
    if (mode == COUNT)
      ++counts[bucket_of(v)];
    else if (mode == KEEP)
      kept.push_back(v);
  }
  void plan(const std::vector<size_t>& ranks);
  void second_pass(double v) {
    if (mode != COUNT) return;
    int t = target[bucket_of(v)];
    if (t >= 0) gather(t, v);
  }
  std::vector<double> finish();

  // The passes in parts, for loops that must stay free of calls: while
  // counting() holds, first_pass(v) is count(v), and second_pass(v) is
  // gather(t, v) for t = target_of(v) when t >= 0 (later in the same order
  // is fine).
  bool counting() const { return mode == COUNT; }
  void count(double v) { ++counts[bucket_of(v)]; }
  int target_of(double v) const { return target[bucket_of(v)]; }
  // Distinct wanted buckets at most (plan throws std::bad_alloc beyond).
  static const int MOST_TARGETS = 32767;
  void gather(int t, double v) { gathered[t].add(v, counts[target_bucket[t]]); }

 private:
  // While counting, (v - lo) * scale lies in [0, BUCKETS] up to rounding:
  // the signed conversion is one instruction, the unsigned one is not.
  size_t bucket_of(double v) const {
    size_t b = static_cast<size_t>(static_cast<int64_t>((v - lo) * scale));
    return b < BUCKETS ? b : BUCKETS - 1;
  }

  enum Mode { CONSTANT, KEEP, COUNT } mode;
  size_t n;
  double lo, hi, scale;
  std::vector<uint32_t> counts;
  std::vector<size_t> starts;
  std::vector<int16_t> target;  // small, to stay in cache beside the counts
  std::vector<size_t> target_bucket;
  std::vector<size_t> ranks, rank_bucket;
  // The values of a wanted bucket. Discrete columns (0/1 flags, sample
  // sizes) fill a bucket with copies of one value: those are only counted
  // until a different value comes.
  struct Gathered {
    std::vector<double> values;
    double first = 0.0;
    size_t copies = 0;  // of first, while values is empty
    void add(double v, size_t expected) {
      if (values.empty()) {
        if (copies == 0 || std::memcmp(&v, &first, sizeof(double)) == 0) {
          first = v;
          ++copies;
          return;
        }
        values.reserve(expected);
        values.assign(copies, first);
      }
      values.push_back(v);
    }
  };
  std::vector<Gathered> gathered;
  std::vector<double> kept;
};

#endif
