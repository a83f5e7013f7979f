// Counts the occurrences of each distinct value of a categorical column.
#ifndef TALVENOR_QC_META_GROUP_H
#define TALVENOR_QC_META_GROUP_H

#include <map>
#include <string>
#include <vector>

#include "meta.h"

class MetaGroup : public Meta {
 public:
  // collapse_long_values: allele mode, values of 2+ characters are reported
  // together as "OTHERS (LENGTH > 1)".
  explicit MetaGroup(bool collapse_long_values);
  ~MetaGroup() override;

  double get_memory_usage() const override;
  void put(char* field) override;
  void finalize() override { merge_single_bytes(); }
  bool is_current_na() const override { return current_na; }
  void print_txt(std::ostream& stream) override;
  void print_html(std::ostream& stream, char path_separator) override;

  // Distinct values and counts, byte-wise order.
  const std::map<std::string, int, std::less<>>& get_groups() const {
    merge_single_bytes();
    return groups;
  }

 private:
  struct Entry {
    std::string text;
    long count;
  };
  // Integer-valued entries (ascending) then the others, as reported.
  void classify(std::map<long, long>& integers, std::vector<Entry>& names,
                size_t& width) const;

  // Moves the one-byte values' counts into groups.
  void merge_single_bytes() const;

  bool current_na = false;
  mutable std::map<std::string, int, std::less<>> groups;
  // Alleles and strands are mostly one byte: counted by their byte, and
  // merged into groups when they are read.
  mutable int single_byte_counts[256] = {};
  mutable bool single_bytes_pending = false;
  // Keeps the last looked-up entry: consecutive lines mostly repeat a value.
  mutable std::map<std::string, int, std::less<>>::iterator last_group;
  bool collapse_long_values;
};

#endif
