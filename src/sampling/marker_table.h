// The candidate common markers, found by identifier regardless of letter
// case (A-Z fold only, as compare_ignore_case): rs1 and RS1 are one marker.
//
// Identifiers are copied once into large blocks; the open-addressing index
// grows by doubling, so nothing is allocated per marker.
#ifndef TALVENOR_SAMPLING_MARKER_TABLE_H
#define TALVENOR_SAMPLING_MARKER_TABLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../base/text_pool.h"

class MarkerTable {
 public:
  static constexpr uint32_t ABSENT = 0xFFFFFFFFu;

  MarkerTable() = default;
  MarkerTable(const MarkerTable&) = delete;
  MarkerTable& operator=(const MarkerTable&) = delete;
  ~MarkerTable();

  static uint32_t hash_identifier(const char* identifier);

  uint32_t find(const char* identifier, uint32_t hash) const;
  // The identifier's position; a new one is appended as a copy (`added`
  // says so). ABSENT when memory runs out.
  uint32_t find_or_insert(const char* identifier, size_t length, uint32_t hash, bool* added);
  size_t size() const { return identifiers.size(); }
  const char* identifier(size_t position) const { return identifiers[position]; }
  // Drops the lookup index, keeping the identifiers.
  void release_index();
  void clear();

 private:
  void grow();

  TextPool texts;

  std::vector<const char*> identifiers;
  std::vector<uint32_t> hashes;
  std::vector<uint32_t> slots;  // position + 1; 0 is an empty slot
};

#endif
