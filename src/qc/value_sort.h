// Ascending sorts of the collectors' values (LSD radix on the IEEE bit
// patterns: several times faster than a comparison sort on millions of
// values). Both throw std::bad_alloc when scratch memory cannot be had.
#ifndef TALVENOR_QC_VALUE_SORT_H
#define TALVENOR_QC_VALUE_SORT_H

#include <cstddef>
#include <cstdint>

// Doubles without NaN; -0 sorts before +0.
void sort_values(double* values, size_t n);

// Records ordered by their first double (NaN last); stable, so records with
// equal keys keep their order.
struct KeyedValue {
  double key;
  double value;
};
void sort_keyed_values(KeyedValue* records, size_t n);

// Unsigned 64-bit integers, ascending by their bits from low_bit up (keys
// equal there keep their order).
void sort_keys(uint64_t* keys, size_t n, int low_bit = 0);

#endif
