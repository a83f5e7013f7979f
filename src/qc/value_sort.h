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

// Scratch memory that the sorts and the collectors borrow in turn while an
// arena is open: a finalization sorts and copies several arrays of millions
// of values, and each fresh array costs the kernel a fault per page.
// An arena belongs to the thread that opened it.
class ScratchArena {
 public:
  // The first block taken is at least `first_block` bytes, so that later,
  // larger needs find it (untouched pages cost nothing). Arenas nest: an
  // inner one shares the outer one's blocks.
  explicit ScratchArena(size_t first_block = 0);
  ~ScratchArena();
  ScratchArena(const ScratchArena&) = delete;
  ScratchArena& operator=(const ScratchArena&) = delete;
};

// At least `bytes` of uninitialized memory until destroyed: a free block of
// the open arena, or memory of its own outside one. Throws std::bad_alloc.
class Scratch {
 public:
  explicit Scratch(size_t bytes);
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  void* get() const { return memory; }

 private:
  void* memory = nullptr;
  int block = -1;  // of the arena; -1: own memory
};

#endif
