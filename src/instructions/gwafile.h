// The checked settings of one Descriptor for one operation. Each check reads
// settings, writes the missing defaults back into the descriptor, validates,
// and keeps the decoded values here.
#ifndef TALVENOR_INSTRUCTIONS_GWAFILE_H
#define TALVENOR_INSTRUCTIONS_GWAFILE_H

#include "descriptor.h"

// Pairs a borrowed descriptor with the values decoded from it. Construction with one of the static
// lists does the checking, and the getters then return plain fields without going back to the
// descriptor. Thresholds and most text settings have no field here; they are read through
// get_descriptor, where the checks have sorted them or filled in defaults.
class GwaFile {
 public:
  // All checks share this signature so that one array can hold them and the constructor can call
  // them in a loop.
  typedef void (GwaFile::*CheckFunction)(Descriptor*);

  // Check lists of the operations, in the order they run.
  static const CheckFunction QUALITY_CHECK_CHECKS[];
  // Must equal the number of entries in the array above it, because the array is declared without
  // a size here.
  static const int QUALITY_CHECK_CHECKS_COUNT;
  static const CheckFunction FORMATTING_CHECKS[];
  static const int FORMATTING_CHECKS_COUNT;
  static const CheckFunction ANNOTATION_CHECKS[];
  static const int ANNOTATION_CHECKS_COUNT;
  static const CheckFunction INDEPENDIZATION_CHECKS[];
  static const int INDEPENDIZATION_CHECKS_COUNT;
  static const CheckFunction RANDOM_EFFECTS_CHECKS[];
  static const int RANDOM_EFFECTS_CHECKS_COUNT;

  // `checks` is only read during construction and must hold at least checks_count entries.
  GwaFile(Descriptor* descriptor, const CheckFunction* checks, int checks_count);
  virtual ~GwaFile() = default;

  Descriptor* get_descriptor() const { return descriptor; }
  bool is_case_sensitive() const { return case_sensitive; }
  bool is_high_verbosity() const { return high_verbosity; }
  bool is_order_on() const { return order; }
  bool is_genomic_control_on() const { return genomic_control; }
  // NaN means that no number was given, so test with std::isnan before using it; a comparison with
  // == is false even for NaN itself.
  double get_genomic_control_lambda() const { return genomic_control_lambda; }
  char get_header_separator() const { return header_separator; }
  char get_data_separator() const { return data_separator; }
  // Stays 0 unless check_filesize ran, which of the five lists only QUALITY_CHECK_CHECKS includes.
  unsigned int get_estimated_lines_count() const { return estimated_lines_count; }
  char get_regions_file_header_separator() const { return regions_header_separator; }
  char get_regions_file_data_separator() const { return regions_data_separator; }
  bool is_regions_append_on() const { return regions_append; }
  char get_map_file_header_separator() const { return map_header_separator; }
  char get_map_file_data_separator() const { return map_data_separator; }
  char get_ld_file_header_separator() const { return ld_header_separator; }
  char get_ld_file_data_separator() const { return ld_data_separator; }

  // The checks can also be called one by one. They work on the descriptor passed in, not on the
  // stored one, but put decoded values into this object, so passing a different descriptor mixes
  // the two.
  void check_filters(Descriptor* descriptor);
  void check_re_filters(Descriptor* descriptor);
  void check_thresholds(Descriptor* descriptor);
  void check_prefix(Descriptor* descriptor);
  void check_casesensitivity(Descriptor* descriptor);
  void check_verbosity_level(Descriptor* descriptor);
  void check_missing_value(Descriptor* descriptor);
  void check_separators(Descriptor* descriptor);
  void check_filesize(Descriptor* descriptor);
  void check_order(Descriptor* descriptor);
  void check_genomiccontrol(Descriptor* descriptor);
  void check_regions_file(Descriptor* descriptor);
  void check_regions_file_separators(Descriptor* descriptor);
  void check_regions_append(Descriptor* descriptor);
  void check_map_file_separators(Descriptor* descriptor);
  void check_ld_files(Descriptor* descriptor);
  void check_ld_files_separators(Descriptor* descriptor);
  void check_ld_threshold(Descriptor* descriptor);
  void check_regions_deviation(Descriptor* descriptor);

  // Decodes COMMA(S), SEMICOLON, TAB(ULATION), WHITESPACE (any case) into
  // both characters; any other text leaves them unchanged.
  static void decode_separator(const char* keyword, char* header_separator,
                               char* data_separator);

 private:
  // Not owned: the defaulted destructor leaves it alone, and copies of this object share it.
  Descriptor* descriptor = nullptr;
  bool case_sensitive = false;
  bool high_verbosity = false;
  bool order = false;
  bool genomic_control = false;
  double genomic_control_lambda;  // NaN until set
  // '\0' means not determined: no check has run, or the keyword wasn't recognized.
  char header_separator = '\0', data_separator = '\0';
  unsigned int estimated_lines_count = 0;
  char regions_header_separator = '\0', regions_data_separator = '\0';
  bool regions_append = false;
  char map_header_separator = '\0', map_data_separator = '\0';
  // One pair serves all LD files, which is why check_ld_files_separators insists that detected
  // separators agree.
  char ld_header_separator = '\0', ld_data_separator = '\0';
};

#endif
