// Alignment of a result file's effect alleles to a reference panel: every
// line is matched by chromosome, position and alleles (AlleleMatcher), and
// written with the effect allele equal to the panel's ALT and the other
// allele equal to REF. Where that exchanges the alleles, the effect and the
// signed columns are negated, an odds ratio inverted and the frequency
// replaced by 1 - f; every other field is copied as read. Each line gets its
// status in the "align_status" column (appended, or rewritten when the input
// has one already); lines of the statuses asked for are dropped.
#ifndef TALVENOR_HARMONIZATION_ALLELE_ALIGNER_H
#define TALVENOR_HARMONIZATION_ALLELE_ALIGNER_H

#include <cstdint>
#include <string>
#include <vector>

#include "../io/line_block.h"
#include "../io/reader.h"
#include "../io/writer.h"
#include "allele_matcher.h"
#include "allele_reference.h"

// The column names of the roles, as the host gives them; absent roles are
// nullptr (the first four are required).
struct AlignmentColumns {
  const char* chr = nullptr;
  const char* pos = nullptr;
  const char* effect_allele = nullptr;
  const char* other_allele = nullptr;
  const char* effect = nullptr;
  const char* odds_ratio = nullptr;
  const char* freq = nullptr;
  std::vector<const char*> signed_columns;  // z, t: negated with the effect
};

struct AlignmentSettings {
  char separator = '\t';
  double palindromic_margin = AlleleMatcher::DEFAULT_PALINDROMIC_MARGIN;
  bool drop[ALLELE_STATUS_COUNT] = {};
};

class AlleleAligner {
 public:
  static const char* const STATUS_COLUMN;  // "align_status"

  AlleleAligner() = default;
  AlleleAligner(const AlleleAligner&) = delete;
  AlleleAligner& operator=(const AlleleAligner&) = delete;
  virtual ~AlleleAligner();

  // A file that no output may be written over (the input is one already).
  void keep_intact(const char* file_name) { intact_files.emplace_back(file_name); }
  void open_input_file(const char* file_name, char separator);
  // Reads the header and finds the columns of every declared role.
  void process_header(const AlignmentColumns& columns);
  // Output compressed when its name ends in ".gz"; the log is plain text.
  void open_output_file(const char* file_name);
  void open_log_file(const char* file_name);
  // Loads the panel, reporting a failure as this run's own.
  void load_reference(AlleleReference* reference, const char* vcf_file_name,
                      const char* frequency_field);
  void align(const AlleleReference& reference, const AlignmentSettings& settings);
  // The log's summary: the settings and the counts per status.
  void write_log(const char* vcf_file_name, const AlleleReference& reference,
                 const AlignmentSettings& settings, const char* frequency_field);
  void close_files();

  uint64_t status_counts[ALLELE_STATUS_COUNT] = {};
  uint64_t line_count = 0;     // data lines read
  uint64_t written_count = 0;  // data lines written

 private:
  struct AlignedBlock;
  // Lines first_line, first_line + 1, ... of `lines` into `block`.
  void align_block(LineBlock& lines, int first_line, AlignedBlock& block,
                   const AlleleReference& reference, const AlignmentSettings& settings) const;

  enum Role { CHR, POS, EFFECT_ALLELE, OTHER_ALLELE, EFFECT, ODDS_RATIO, FREQ, ROLE_COUNT };

  std::string input_file_name;
  std::string output_file_name;
  std::string log_file_name;
  std::vector<std::string> intact_files;
  Reader* input_reader = nullptr;
  Writer* output_writer = nullptr;
  Writer* log_writer = nullptr;
  char separator = '\t';
  std::string header;
  int column_count = 0;
  int role_columns[ROLE_COUNT];
  std::vector<int> signed_columns;
  int status_column = -1;  // the input's own status column, or -1
};

#endif
