// Finds the values that occur more than once in the marker column.
#ifndef TALVENOR_QC_META_UNIQUENESS_H
#define TALVENOR_QC_META_UNIQUENESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "meta.h"

class MetaUniqueness : public Meta {
 public:
  explicit MetaUniqueness(unsigned int heap_size);
  ~MetaUniqueness() override;

  double get_memory_usage() const override;
  void put(char* field) override;
  void finalize() override;
  bool is_current_na() const override { return current_na; }
  void print_txt(std::ostream& stream) override;
  void print_html(std::ostream& stream, char path_separator) override;

  // Each repeated value once, byte-wise ascending (after finalize).
  const std::vector<std::string>& get_duplicates() const { return duplicates; }
  int get_n() const { return n; }

  // From now on put also tells whether the value was met before, for the
  // list of failed markers: a table of the arena's offsets, grown as the
  // arena is, so nothing is allocated per value.
  void track_repeats();
  bool is_current_repeat() const { return current_repeat; }

 private:
  int n = 0;
  bool current_na = false;
  // Values are kept back to back, zero-terminated, in one arena that grows
  // geometrically: no allocation per value. The duplicate search walks it.
  char* arena = nullptr;
  uint64_t arena_size = 0;
  uint64_t arena_capacity = 0;
  unsigned int heap_size;
  std::vector<std::string> duplicates;
  void note_repeat(const char* field, size_t length);
  void grow_repeats();
  bool tracks_repeats = false;
  bool current_repeat = false;
  // Slots: high bits a tag of the text's hash, low bits its arena offset
  // plus one (0: empty). At most half full.
  uint64_t* repeats = nullptr;
  size_t repeat_slots = 0;
  size_t repeat_used = 0;
};

#endif
