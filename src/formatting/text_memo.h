// Memo keyed by the text of a field (1 to 16 bytes). Result files repeat
// their rounded values a lot, and the text names the value exactly: a hit
// stands for parsing, computing and printing alike. Two-way: a bucket holds
// the last two keys that hashed to it; longer texts are never memoized.
#ifndef TALVENOR_FORMATTING_TEXT_MEMO_H
#define TALVENOR_FORMATTING_TEXT_MEMO_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__linux__)
#include <sys/mman.h>
#endif

struct TextKey {
  uint64_t low = 0;
  uint64_t high = 0;
  uint32_t length = 0;  // 0: no key

  // False (and no key) for an empty text or one of more than 16 bytes. Only
  // the text's own bytes are read; together with the length the two words
  // name the text uniquely.
  bool assign(const char* text, size_t size) {
    if (size == 0 || size > 16) {
      length = 0;
      return false;
    }
    if (size >= 8) {
      std::memcpy(&low, text, 8);
      std::memcpy(&high, text + size - 8, 8);
    } else if (size >= 4) {
      uint32_t first, last;
      std::memcpy(&first, text, 4);
      std::memcpy(&last, text + size - 4, 4);
      low = (uint64_t)first | ((uint64_t)last << 32);
      high = 0;
    } else {
      low = (uint64_t)(unsigned char)text[0] | ((uint64_t)(unsigned char)text[size / 2] << 8) |
            ((uint64_t)(unsigned char)text[size - 1] << 16);
      high = 0;
    }
    length = (uint32_t)size;
    return true;
  }

  uint64_t hash() const {
    uint64_t h = (low ^ (high * UINT64_C(0xC2B2AE3D27D4EB4F)) ^ length) * UINT64_C(0x9E3779B97F4A7C15);
    return h ^ (h >> 31);
  }
};

// Memory a memo can borrow instead of allocating its own: the lambda pass's
// memo and the output pass's p-value memo are of one size, and fresh pages
// cost the system more than clearing used ones.
class MemoStorage {
 public:
  explicit MemoStorage(size_t size) : size(size) {
    size_t alignment = size >= HUGE_PAGE ? HUGE_PAGE : 64;
    size_t rounded = (size + alignment - 1) / alignment * alignment;
    // Aligned by hand: not every toolchain R builds with has aligned_alloc.
    block = std::malloc(rounded + alignment);
    if (block == nullptr) return;
    uintptr_t address = ((uintptr_t)block + alignment - 1) / alignment * alignment;
    data = (void*)address;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (alignment == HUGE_PAGE) madvise(data, rounded, MADV_HUGEPAGE);
#endif
  }
  MemoStorage(const MemoStorage&) = delete;
  MemoStorage& operator=(const MemoStorage&) = delete;
  ~MemoStorage() { std::free(block); }

  // Null when the allocation failed.
  void* get() const { return data; }
  size_t get_size() const { return size; }

  // Huge pages where the system has them: lookups are random, and with
  // small pages nearly every one would also miss the address translation.
  static const size_t HUGE_PAGE = (size_t)1 << 21;

 private:
  size_t size;
  void* block = nullptr;  // as allocated
  void* data = nullptr;   // aligned within it
};

template <typename Payload>
class TextMemo {
 public:
  struct Entry {
    uint64_t low;
    uint64_t high;
    uint32_t length;  // 0: empty slot
    Payload payload;

    bool holds(const TextKey& key) const {
      return length == key.length && low == key.low && high == key.high;
    }
    void store(const TextKey& key) {
      low = key.low;
      high = key.high;
      length = key.length;
    }
  };

  // Without memory the memo stays disabled: callers only compute more.
  // Slots start on cache lines: a lookup touches one line. A memo uses the
  // storage lent to it when that has its size, else memory of its own.
  explicit TextMemo(unsigned int bits, MemoStorage* lent = nullptr) : bits(bits) {
    size_t bytes = sizeof(Entry) << bits;  // 2^bits entries, 2^(bits-1) buckets
    if (lent == nullptr || lent->get() == nullptr || lent->get_size() != bytes) {
      own.reset(new MemoStorage(bytes));
      lent = own.get();
    }
    entries = (Entry*)lent->get();
    if (entries != nullptr) std::memset((void*)entries, 0, bytes);
  }
  TextMemo(const TextMemo&) = delete;
  TextMemo& operator=(const TextMemo&) = delete;

  bool enabled() const { return entries != nullptr; }
  // The key's bucket (two entries); only when enabled().
  Entry* bucket(const TextKey& key) const { return &entries[(key.hash() >> (65 - bits)) * 2]; }
  // Asks the memory for a bucket ahead of its use.
  static void fetch(const Entry* bucket) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(bucket);
    if (sizeof(Entry) * 2 > 64) __builtin_prefetch((const char*)bucket + 64);
#endif
  }
  // The entry of `key` in its bucket, or null.
  static Entry* find(Entry* bucket, const TextKey& key) {
    if (bucket[0].holds(key)) return &bucket[0];
    if (bucket[1].holds(key)) return &bucket[1];
    return nullptr;
  }
  // A new entry for `key` (payload to fill in): the older of the two leaves.
  static Entry* insert(Entry* bucket, const TextKey& key) {
    bucket[1] = bucket[0];
    bucket[0].store(key);
    return &bucket[0];
  }

 private:
  unsigned int bits;
  std::unique_ptr<MemoStorage> own;
  Entry* entries = nullptr;
};

// How a computed value was printed, in 12 bytes: a bucket of two entries
// fills one cache line. Either the digits of the exact 15-digit path
// (OutputBuffer::put_decimal) or a short text.
struct PrintedNumber {
  enum Kind : uint8_t { EMPTY = 0, POSITIVE = 1, NEGATIVE = 2, TEXT = 3 };
  static const unsigned int TEXT_CAPACITY = 8;
  uint32_t digits_low;  // TEXT: the text's bytes, in both words
  uint32_t digits_high;
  int16_t exponent10;
  uint8_t kind;
  uint8_t text_length;
};

#endif
