// The filters' comparison with a threshold, as definitely_greater gives it
// (a exceeds b by more than 1e-8 relative to the larger magnitude), without
// its two library calls per value: the exponent is read from the bits.
#ifndef TALVENOR_FORMATTING_THRESHOLDS_H
#define TALVENOR_FORMATTING_THRESHOLDS_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "../base/statistics.h"

inline bool exceeds_threshold(double a, double b) {
  double larger = std::fabs(a) > std::fabs(b) ? a : b;
  uint64_t bits;
  std::memcpy(&bits, &larger, sizeof(bits));
  int biased = (int)((bits >> 52) & 0x7FF);
  // zero, subnormal or not finite, and scales near the ends of the range:
  // the general function
  if (biased < 64 || biased > 0x7FF - 64) return definitely_greater(a, b);
  // frexp's exponent is biased - 1022; 1e-8 times that power of two is
  // exact, as ldexp's result
  uint64_t scale_bits = (uint64_t)(biased - 1022 + 1023) << 52;
  double scale;
  std::memcpy(&scale, &scale_bits, sizeof(scale));
  return (a - b) > 1e-8 * scale;
}

#endif
