// The candidate common markers of the sampling, by case-insensitive identifier.
#include "marker_table.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keeps each distinct identifier once, at a position that never changes until clear(), and finds
// it again by hash and linear probing with A-Z folded. The hash and the comparison share one fold,
// so spellings that compare equal also hash alike.
inline unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool equal_ignoring_case(const char* a, const char* b) {
  const unsigned char* x = (const unsigned char*)a;
  const unsigned char* y = (const unsigned char*)b;
  for (; *x != '\0' && *y != '\0'; ++x, ++y)
    if (fold(*x) != fold(*y)) return false;
  return *x == *y;
}

}  // namespace

MarkerTable::~MarkerTable() { clear(); }

void MarkerTable::clear() {
  texts.release();
  identifiers.clear();
  hashes.clear();
  slots.clear();
}

// Afterwards find() answers ABSENT for everything, and inserting needs clear() first, because
// hashes would no longer line up with identifiers.
void MarkerTable::release_index() {
  std::vector<uint32_t>().swap(slots);
  std::vector<uint32_t>().swap(hashes);
}

uint32_t MarkerTable::hash_identifier(const char* identifier) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the folded bytes
  for (const unsigned char* p = (const unsigned char*)identifier; *p != '\0'; ++p) {
    h ^= fold(*p);
    h *= 1099511628211ull;
  }
  return (uint32_t)(h ^ (h >> 32));
}

uint32_t MarkerTable::find(const char* identifier, uint32_t hash) const {
  if (slots.empty()) return ABSENT;
  size_t mask = slots.size() - 1;
  // Ends because find_or_insert keeps at least half of the slots empty.
  for (size_t s = hash & mask;; s = (s + 1) & mask) {
    uint32_t entry = slots[s];
    if (entry == 0) return ABSENT;
    if (hashes[entry - 1] == hash && equal_ignoring_case(identifiers[entry - 1], identifier))
      return entry - 1;
  }
}

uint32_t MarkerTable::find_or_insert(const char* identifier, size_t length, uint32_t hash,
                                     bool* added) {
  *added = false;
  // Grows before the table is more than half full: with 1024 slots, the 513th identifier doubles
  // them. The mask needs a power of two.
  if ((identifiers.size() + 1) * 2 > slots.size()) grow();
  size_t mask = slots.size() - 1;
  size_t s = hash & mask;
  // one probe sequence finds the identifier or the free slot it goes in
  for (uint32_t entry; (entry = slots[s]) != 0; s = (s + 1) & mask) {
    if (hashes[entry - 1] == hash && equal_ignoring_case(identifiers[entry - 1], identifier))
      return entry - 1;
  }
  const char* stored = texts.copy(identifier, length);
  if (stored == nullptr) return ABSENT;
  identifiers.push_back(stored);
  hashes.push_back(hash);
  slots[s] = (uint32_t)identifiers.size();
  *added = true;
  return (uint32_t)(identifiers.size() - 1);
}

void MarkerTable::grow() {
  size_t size = slots.empty() ? 1024 : slots.size() * 2;
  std::vector<uint32_t> larger(size, 0);
  size_t mask = size - 1;
  // Stored identifiers are distinct, so the saved hashes alone are enough to place them again.
  for (size_t i = 0; i < hashes.size(); ++i) {
    size_t s = hashes[i] & mask;
    while (larger[s] != 0) s = (s + 1) & mask;
    larger[s] = (uint32_t)(i + 1);
  }
  slots.swap(larger);
}
