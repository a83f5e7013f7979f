// The markers of one chromosome for the selection, by name.
#include "marker_index.h"

#include <cstdlib>
#include <cstring>

uint32_t MarkerIndex::hash_name(const char* name) {
  // FNV-1a, folded to 32 bits; marker names are short.
  uint64_t h = 1469598103934665603ull;
  for (const unsigned char* p = (const unsigned char*)name; *p != '\0'; ++p) {
    h ^= *p;
    h *= 1099511628211ull;
  }
  return (uint32_t)(h ^ (h >> 32));
}

// The hash must come from hash_name() on the same name, otherwise the probe starts in the wrong
// place. The loop has no bound of its own: it ends because the callers keep at least half of the
// slots empty.
uint32_t MarkerIndex::find(const char* name, uint32_t hash) const {
  if (slots.empty()) return ABSENT;
  size_t mask = slots.size() - 1;
  for (size_t s = hash & mask;; s = (s + 1) & mask) {
    uint64_t entry = slots[s];
    if (entry == 0) return ABSENT;
    if ((uint32_t)(entry >> 32) == hash) {
      // Positions are stored plus one so that position 0 with hash 0 gives entry 1, not the empty
      // mark 0.
      uint32_t position = (uint32_t)entry - 1;
      if (std::strcmp(markers[position].name, name) == 0) return position;
    }
  }
}

// The marker must already be in `markers`, since its hash and name are read from there.
bool MarkerIndex::place(uint32_t position) {
  const IndexedMarker& marker = markers[position];
  size_t mask = slots.size() - 1;
  size_t s = marker.hash & mask;
  for (uint64_t entry; (entry = slots[s]) != 0; s = (s + 1) & mask) {
    if ((uint32_t)(entry >> 32) == marker.hash &&
        std::strcmp(markers[(uint32_t)entry - 1].name, marker.name) == 0)
      return false;
  }
  slots[s] = ((uint64_t)marker.hash << 32) | (uint64_t)(position + 1);
  return true;
}

bool MarkerIndex::insert(const char* name, uint32_t hash, double pvalue, uint32_t line) {
  // Kept at most half full so that probes stay short.
  if ((markers.size() + 1) * 2 > slots.size()) grow();
  append(name, hash, pvalue, line);
  // A repeat takes no slot, so removing the last marker undoes the append completely.
  if (place((uint32_t)(markers.size() - 1))) return true;
  markers.pop_back();
  return false;
}

uint32_t MarkerIndex::index_appended() {
  // The size stays a power of two because the probes mask with size - 1: 512 markers fit 1024
  // slots, 513 need 2048.
  size_t size = 1024;
  while (size < markers.size() * 2) size *= 2;
  slots.assign(size, 0);
  for (size_t i = 0; i < markers.size(); ++i)
    if (!place((uint32_t)i)) return (uint32_t)i;
  return ABSENT;
}

void MarkerIndex::grow() {
  size_t size = slots.empty() ? 1024 : slots.size() * 2;
  std::vector<uint64_t> larger(size, 0);
  size_t mask = size - 1;
  // The names placed so far are distinct, so rehashing compares none.
  for (size_t i = 0; i < markers.size(); ++i) {
    size_t s = markers[i].hash & mask;
    while (larger[s] != 0) s = (s + 1) & mask;
    larger[s] = ((uint64_t)markers[i].hash << 32) | (uint64_t)(i + 1);
  }
  slots.swap(larger);
}
