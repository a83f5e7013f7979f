// Ascending sorts of the collectors' values (radix on the bit patterns).
#include "value_sort.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "../base/bits.h"
#include "../base/platform.h"

namespace {

const int DIGIT_BITS = 11;
const int DIGITS = 6;  // 66 bits cover a 64-bit key
const int BUCKETS = 1 << DIGIT_BITS;
const size_t SMALL_SORT = 2048;
// Sorts this long check for an interrupt between their passes.
const size_t INTERRUPT_CHECKED = 1 << 20;

// The open arena's blocks.
struct Block {
  void* memory;
  size_t size;
  bool lent;
};
struct ArenaState {
  int depth = 0;
  size_t first_block = 0;
  std::vector<Block> blocks;
};
// One per thread: collectors finalized on different threads each borrow from
// their own.
thread_local ArenaState scratch_arena;

struct Owned {
  void* memory = nullptr;
  ~Owned() { std::free(memory); }
};

// Stable LSD radix sort of records by key_of(record) (an unsigned 64-bit
// key). Digits equal in every key are skipped.
template <typename Record, typename KeyOf>
void radix_sort(Record* records, size_t n, KeyOf key_of, int first_digit = 0) {
  Scratch scratch_memory(n * sizeof(Record));
  Owned count_memory;
  count_memory.memory = std::calloc(static_cast<size_t>(DIGITS) * BUCKETS, sizeof(size_t));
  if (count_memory.memory == nullptr) throw std::bad_alloc();
  Record* scratch = static_cast<Record*>(scratch_memory.get());
  size_t* counts = static_cast<size_t*>(count_memory.memory);

  for (size_t i = 0; i < n; ++i) {
    uint64_t key = key_of(records[i]);
    for (int d = 0; d < DIGITS; ++d)
      ++counts[d * BUCKETS + ((key >> (d * DIGIT_BITS)) & (BUCKETS - 1))];
  }
  Record* source = records;
  Record* target = scratch;
  uint64_t first_key = key_of(records[0]);
  for (int d = first_digit; d < DIGITS; ++d) {
    size_t* count = counts + d * BUCKETS;
    int shift = d * DIGIT_BITS;
    if (count[(first_key >> shift) & (BUCKETS - 1)] == n) continue;
    size_t offset = 0;
    for (int b = 0; b < BUCKETS; ++b) {
      size_t c = count[b];
      count[b] = offset;
      offset += c;
    }
    for (size_t i = 0; i < n; ++i) {
      const Record& record = source[i];
      target[count[(key_of(record) >> shift) & (BUCKETS - 1)]++] = record;
    }
    std::swap(source, target);
    // A pass over tens of millions of records takes a good part of a
    // second: an interrupt need not wait for the rest.
    if (n >= INTERRUPT_CHECKED) check_user_interrupt();
  }
  if (source != records) std::memcpy(records, source, n * sizeof(Record));
}

}  // namespace

void sort_values(double* values, size_t n) {
  if (n < SMALL_SORT) {
    std::sort(values, values + n);
    return;
  }
  radix_sort(values, n, [](double v) { return ordered_bits(v); });
}

void sort_keyed_values(KeyedValue* records, size_t n) {
  if (n < SMALL_SORT) {
    std::stable_sort(records, records + n, [](const KeyedValue& a, const KeyedValue& b) {
      return a.key < b.key || (!std::isnan(a.key) && std::isnan(b.key));
    });
    return;
  }
  // NaN keys map above every number whatever their sign bit.
  radix_sort(records, n, [](const KeyedValue& r) {
    return std::isnan(r.key) ? ~0ull : ordered_bits(r.key);
  });
}

void sort_keys(uint64_t* keys, size_t n, int low_bit) {
  const uint64_t mask = low_bit >= 64 ? 0 : ~0ull << low_bit;
  if (n < SMALL_SORT) {
    std::stable_sort(keys, keys + n, [mask](uint64_t a, uint64_t b) { return (a & mask) < (b & mask); });
    return;
  }
  // Digits wholly below low_bit are skipped; the one across it sorts the
  // bits under low_bit too, which keeps equal high parts together still.
  radix_sort(keys, n, [](uint64_t k) { return k; }, low_bit / DIGIT_BITS);
}

ScratchArena::ScratchArena(size_t first_block) {
  if (scratch_arena.depth++ == 0) scratch_arena.first_block = first_block;
}

ScratchArena::~ScratchArena() {
  if (--scratch_arena.depth > 0) return;
  // Blocks still lent go with their Scratch.
  for (Block& block : scratch_arena.blocks)
    if (!block.lent) std::free(block.memory);
  std::vector<Block>().swap(scratch_arena.blocks);
}

Scratch::Scratch(size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (scratch_arena.depth == 0) {
    memory = std::malloc(bytes);
    if (memory == nullptr) throw std::bad_alloc();
    return;
  }
  // The smallest free block that is large enough, else a new block (a free
  // block too small gives its place up).
  int best = -1, small = -1;
  for (size_t i = 0; i < scratch_arena.blocks.size(); ++i) {
    const Block& b = scratch_arena.blocks[i];
    if (b.lent) continue;
    if (b.size >= bytes) {
      if (best < 0 || b.size < scratch_arena.blocks[best].size) best = static_cast<int>(i);
    } else {
      small = static_cast<int>(i);
    }
  }
  if (best < 0) {
    size_t size = bytes > scratch_arena.first_block ? bytes : scratch_arena.first_block;
    scratch_arena.first_block = 0;
    void* fresh = std::malloc(size);
    if (fresh == nullptr) throw std::bad_alloc();
    if (small >= 0) {
      std::free(scratch_arena.blocks[small].memory);
      scratch_arena.blocks[small] = Block{fresh, size, false};
      best = small;
    } else {
      try {
        scratch_arena.blocks.push_back(Block{fresh, size, false});
      } catch (const std::bad_alloc&) {
        std::free(fresh);
        throw;
      }
      best = static_cast<int>(scratch_arena.blocks.size()) - 1;
    }
  }
  scratch_arena.blocks[best].lent = true;
  memory = scratch_arena.blocks[best].memory;
  block = best;
}

Scratch::~Scratch() {
  if (block >= 0 && static_cast<size_t>(block) < scratch_arena.blocks.size() &&
      scratch_arena.blocks[block].memory == memory) {
    scratch_arena.blocks[block].lent = false;
  } else {
    std::free(memory);  // own memory, or a block whose arena has closed
  }
}
