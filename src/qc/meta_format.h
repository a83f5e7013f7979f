// Only checks that a column (the position) is numeric.
#ifndef TALVENOR_QC_META_FORMAT_H
#define TALVENOR_QC_META_FORMAT_H

#include "meta.h"

class MetaFormat : public Meta {
 public:
  MetaFormat() = default;

  void put(char* field) override;
  // What put() learns from a field, decided without touching the
  // collector (a parsing thread does it ahead), then taken in order.
  enum FieldKind : unsigned char { FIELD_MISSING, FIELD_NUMBER, FIELD_TEXT };
  FieldKind classify_field(const char* field) const { return classify_field(na_marker, field); }
  // From a copy of the NA marker, for a parsing thread (see MetaNumeric).
  static FieldKind classify_field(const char* na, const char* field);
  void put_parsed(FieldKind kind);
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
