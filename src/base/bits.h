// Bit tricks shared by the data passes and sorts.
#ifndef TALVENOR_BASE_BITS_H
#define TALVENOR_BASE_BITS_H

#include <cstdint>
#include <cstring>

// Bits set in a word, bit-parallel: without a popcnt instruction in the
// build's target, __builtin_popcount is a library call.
inline int bits_set(uint64_t x) {
  x = x - ((x >> 1) & UINT64_C(0x5555555555555555));
  x = (x & UINT64_C(0x3333333333333333)) + ((x >> 2) & UINT64_C(0x3333333333333333));
  x = (x + (x >> 4)) & UINT64_C(0x0F0F0F0F0F0F0F0F);
  return (int)((x * UINT64_C(0x0101010101010101)) >> 56);
}

// Order-preserving map of doubles onto unsigned integers (-0 below +0), and
// back.
inline uint64_t ordered_bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return (bits & UINT64_C(0x8000000000000000)) ? ~bits : bits | UINT64_C(0x8000000000000000);
}

inline double from_ordered_bits(uint64_t key) {
  uint64_t bits =
      (key & UINT64_C(0x8000000000000000)) ? key & ~UINT64_C(0x8000000000000000) : ~key;
  double value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

#endif
