// The markers of one chromosome, as the selector keeps them.
//
// Names are copied once into a shared text pool; an open-addressing index finds a
// marker by its exact (byte-wise) name. Nothing is allocated per marker: the
// pool grows by large blocks and the tables by doubling.
#ifndef TALVENOR_SELECTION_MARKER_INDEX_H
#define TALVENOR_SELECTION_MARKER_INDEX_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../base/text_pool.h"

struct IndexedMarker {
  const char* name;  // in the text pool
  double pvalue;
  uint32_t line;     // input line number (header = 1)
  uint32_t hash;
};

class MarkerIndex {
 public:
  static constexpr uint32_t ABSENT = 0xFFFFFFFFu;

  static uint32_t hash_name(const char* name);

  // Position of the marker, or ABSENT.
  uint32_t find(const char* name, uint32_t hash) const;
  // Appends the marker unless its name is present; false for a repeat.
  bool insert(const char* name, uint32_t hash, double pvalue, uint32_t line);
  // Appends the marker without looking it up: index_appended() comes once
  // every marker is in, which lets a chromosome's index be built on a
  // thread of its own.
  void append(const char* name, uint32_t hash, double pvalue, uint32_t line) {
    markers.push_back(IndexedMarker{name, pvalue, line, hash});
  }
  // Indexes every marker, in order of appending: ABSENT, or the position of
  // the first marker whose name came before (the index is then unusable).
  uint32_t index_appended();
  size_t size() const { return markers.size(); }
  const IndexedMarker& operator[](size_t i) const { return markers[i]; }

 private:
  void grow();
  // Puts marker `position` into the slots (large enough); false when a
  // marker of the same name is there.
  bool place(uint32_t position);

  std::vector<IndexedMarker> markers;
  // Hash in the high half, marker position + 1 in the low half (0: empty):
  // a probe reads the marker only when the hashes agree.
  std::vector<uint64_t> slots;
};

#endif
