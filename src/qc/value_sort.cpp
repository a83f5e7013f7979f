#include "value_sort.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>


namespace {

const int DIGIT_BITS = 11;
const int DIGITS = 6;  // 66 bits cover a 64-bit key
const int BUCKETS = 1 << DIGIT_BITS;
const size_t SMALL_SORT = 2048;

// Order-preserving map of the bits of a double onto an unsigned integer.
inline uint64_t double_key(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
}

struct Owned {
  void* memory = nullptr;
  ~Owned() { std::free(memory); }
};

// Stable LSD radix sort of records by key_of(record) (an unsigned 64-bit
// key). Digits equal in every key are skipped.
template <typename Record, typename KeyOf>
void radix_sort(Record* records, size_t n, KeyOf key_of, int first_digit = 0) {
  Owned scratch_memory, count_memory;
  scratch_memory.memory = std::malloc(n * sizeof(Record));
  count_memory.memory = std::calloc(static_cast<size_t>(DIGITS) * BUCKETS, sizeof(size_t));
  if (scratch_memory.memory == nullptr || count_memory.memory == nullptr) throw std::bad_alloc();
  Record* scratch = static_cast<Record*>(scratch_memory.memory);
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
  }
  if (source != records) std::memcpy(records, source, n * sizeof(Record));
}

}  // namespace

void sort_values(double* values, size_t n) {
  if (n < SMALL_SORT) {
    std::sort(values, values + n);
    return;
  }
  radix_sort(values, n, [](double v) { return double_key(v); });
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
    return std::isnan(r.key) ? ~0ull : double_key(r.key);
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
