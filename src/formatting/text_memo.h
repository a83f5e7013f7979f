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

#include "../base/compiler.h"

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
    // calloc: a large block comes from the system already zero, and its
    // pages are then first touched by the threads that use them.
    block = std::calloc(rounded + alignment, 1);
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
  // Zero memory from now on (the first call after the allocation clears
  // nothing).
  void clear() {
    if (data != nullptr && used) std::memset(data, 0, size);
    used = true;
  }

  // Huge pages where the system has them: lookups are random, and with
  // small pages nearly every one would also miss the address translation.
  static const size_t HUGE_PAGE = (size_t)1 << 21;

 private:
  size_t size;
  bool used = false;      // written since it was allocated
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
    lent->clear();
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
  // The same, by value (the interface SharedTextMemo has too).
  static bool lookup(Entry* bucket, const TextKey& key, Payload* payload) {
    const Entry* entry = find(bucket, key);
    if (entry == nullptr) return false;
    *payload = entry->payload;
    return true;
  }
  static void store(Entry* bucket, const TextKey& key, const Payload& payload) {
    insert(bucket, key)->payload = payload;
  }

 private:
  unsigned int bits;
  std::unique_ptr<MemoStorage> own;
  Entry* entries = nullptr;
};

// A TextMemo that the threads of a pass share, so that a value is computed
// once for the file rather than once a thread. Lock-free: an entry carries
// a tag (a version, the key's length, a busy bit) that a writer claims and
// releases around its stores and a reader checks before and after its
// loads; a lookup that meets a write in progress, or a write that meets
// another, only misses, and the value is computed again. What a hit gives
// is therefore always what some thread computed for that very text.
template <typename Payload>
class SharedTextMemo {
  static const size_t PAYLOAD_WORDS = (sizeof(Payload) + 3) / 4;
  static_assert(PAYLOAD_WORDS <= 3, "an entry is 32 bytes: two to a cache line");

 public:
  struct Entry {
    uint64_t low;
    uint64_t high;
    uint32_t tag;  // version << 6 | length << 1 | busy; 0: empty
    uint32_t payload[3];
  };

  // Uses `storage` (cleared here; it must outlive the memo); disabled
  // without storage of the size.
  SharedTextMemo(unsigned int bits, MemoStorage* storage) : bits(bits) {
    if (storage != nullptr && storage->get() != nullptr && storage->get_size() == bytes_for(bits)) {
      entries = (Entry*)storage->get();
      storage->clear();
    }
  }
  SharedTextMemo(const SharedTextMemo&) = delete;
  SharedTextMemo& operator=(const SharedTextMemo&) = delete;

  bool enabled() const { return entries != nullptr; }
  static size_t bytes_for(unsigned int bits) { return sizeof(Entry) << bits; }
  Entry* bucket(const TextKey& key) const { return &entries[(key.hash() >> (65 - bits)) * 2]; }
  static void fetch(const Entry* bucket) { prefetch_line(bucket); }

  static bool lookup(Entry* bucket, const TextKey& key, Payload* payload) {
    return read(&bucket[0], key, payload) || read(&bucket[1], key, payload);
  }

  // Into an empty entry of the bucket, else over the one the key's hash
  // names; skipped while another thread writes there.
  static void store(Entry* bucket, const TextKey& key, const Payload& payload) {
    Entry* entry = &bucket[0];
    if (load(&bucket[0].tag, __ATOMIC_RELAXED) != 0) {
      entry = load(&bucket[1].tag, __ATOMIC_RELAXED) == 0 ? &bucket[1] : &bucket[key.hash() & 1];
    }
    uint32_t tag = load(&entry->tag, __ATOMIC_RELAXED);
    if ((tag & 1) != 0 ||
        !__atomic_compare_exchange_n(&entry->tag, &tag, tag | 1, false, __ATOMIC_ACQUIRE,
                                     __ATOMIC_RELAXED)) {
      return;
    }
    // the claim is ordered before the stores that follow
    __atomic_thread_fence(__ATOMIC_RELEASE);
    uint32_t words[3] = {0, 0, 0};
    std::memcpy(words, &payload, sizeof(Payload));
    put(&entry->low, key.low);
    put(&entry->high, key.high);
    for (size_t w = 0; w < PAYLOAD_WORDS; ++w) put(&entry->payload[w], words[w]);
    uint32_t version = (tag >> 6) + 1;
    __atomic_store_n(&entry->tag, (version << 6) | (key.length << 1), __ATOMIC_RELEASE);
  }

 private:
  template <typename T>
  static T load(const T* word, int order) {
    return __atomic_load_n(word, order);
  }
  template <typename T>
  static void put(T* word, T value) {
    __atomic_store_n(word, value, __ATOMIC_RELAXED);
  }

  static bool read(const Entry* entry, const TextKey& key, Payload* payload) {
    uint32_t tag = load(&entry->tag, __ATOMIC_ACQUIRE);
    if ((tag & 1) != 0 || ((tag >> 1) & 31) != key.length) return false;
    if (load(&entry->low, __ATOMIC_RELAXED) != key.low ||
        load(&entry->high, __ATOMIC_RELAXED) != key.high) {
      return false;
    }
    uint32_t words[3];
    for (size_t w = 0; w < PAYLOAD_WORDS; ++w)
      words[w] = load(&entry->payload[w], __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    if (load(&entry->tag, __ATOMIC_RELAXED) != tag) return false;
    std::memcpy(payload, words, sizeof(Payload));
    return true;
  }

  unsigned int bits;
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
