// Exact order statistics of unsorted values without sorting them: a
// counting pass over value buckets finds the buckets that hold the wanted
// ranks, a second pass gathers just those values. Two reading passes
// instead of the many read-write passes of a full sort.
#ifndef TALVENOR_QC_ORDER_STATISTICS_H
#define TALVENOR_QC_ORDER_STATISTICS_H

#include <cstddef>
#include <vector>

// values: n doubles without NaN, lo and hi their minimum and maximum.
// ranks: 0-based positions in ascending order (any order, repeats allowed).
// Returns the value at each rank. Throws std::bad_alloc.
std::vector<double> select_ranks(const double* values, size_t n, double lo, double hi,
                                 const std::vector<size_t>& ranks);

#endif
