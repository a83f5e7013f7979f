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
};

#endif
