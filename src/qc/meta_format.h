// Only checks that a column (the position) is numeric.
#ifndef TALVENOR_QC_META_FORMAT_H
#define TALVENOR_QC_META_FORMAT_H

#include "meta.h"

class MetaFormat : public Meta {
 public:
  MetaFormat() = default;

  void put(char* field) override;
  void finalize() override;
  bool is_current_na() const override { return current_na; }
  void print_txt(std::ostream& stream) override;
  void print_html(std::ostream& stream, char path_separator) override;

  bool is_numeric() const { return numeric; }
  int get_n() const { return n; }

 private:
  bool numeric = true;
  // Keeps its last value once numeric is false, since put then returns before looking at the
  // field.
  bool current_na = false;
  // Non-missing fields, up to and including the first that fails to parse.
  int n = 0;
};

#endif
