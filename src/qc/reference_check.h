// A result file against a reference panel (a VCF with per-ALT frequencies):
// every marker is matched by chromosome, position and alleles with the
// alignment's matcher, and the study's effect-allele frequency is compared
// with the panel's frequency of the same allele. A flipped effect allele,
// another ancestry or a strand problem shows as mismatches, flips, a poor
// frequency correlation or many markers far from the diagonal.
//
// The lines come block by block, in file order, on a lane of their own
// beside the column collectors: everything here reads the fields' texts
// only, and the sums run in file order, so the figures do not depend on
// the thread count.
#ifndef TALVENOR_QC_REFERENCE_CHECK_H
#define TALVENOR_QC_REFERENCE_CHECK_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "../harmonization/allele_matcher.h"
#include "../harmonization/allele_reference.h"

class ReferenceCheck {
 public:
  // Frequencies of one allele further apart than this are an outlier.
  static constexpr double FREQUENCY_GAP = 0.2;
  // Cells per axis of the frequency-against-frequency density.
  static const int DENSITY_BINS = 100;
  static const char* const FREQUENCY_FIELD;  // "AF"
  // What the panel said of one line, for the list of failed markers.
  enum Finding : unsigned char {
    ALLELE_MISMATCH = 1,
    STRAND_FLIP = 2,
    FREQUENCY_OUTLIER = 4,
  };

  // Column indexes of chromosome, position, effect and other allele (all
  // needed) and of the effect-allele frequency (-1: none, then no
  // frequency figures). `na_marker` is the file's missing-value text.
  ReferenceCheck(const char* vcf_file_name, int chromosome_column, int position_column,
                 int effect_allele_column, int other_allele_column, int frequency_column,
                 const char* na_marker);
  ReferenceCheck(const ReferenceCheck&) = delete;
  ReferenceCheck& operator=(const ReferenceCheck&) = delete;

  // Reads the panel; throws the panel reader's exception.
  void load();
  // `line_count` lines of `column_count` fields each, in file order.
  // `findings` (may be nullptr) gets each line's Finding bits.
  void put_lines(char* const* fields, size_t line_count, size_t column_count,
                 unsigned char* findings);
  void finalize();

  const std::string& get_file_name() const { return file_name; }
  uint64_t get_panel_records() const { return reference.record_count(); }

  // After finalize. Checked: lines with a chromosome, a whole position and
  // both alleles. Matched: their alleles fit a panel entry (any status but
  // not_found and allele_mismatch).
  uint64_t get_checked() const { return checked; }
  uint64_t get_status_count(AlleleStatus status) const { return status_counts[(int)status]; }
  uint64_t get_matched() const;
  uint64_t get_allele_mismatches() const { return get_status_count(AlleleStatus::allele_mismatch); }
  uint64_t get_not_found() const { return get_status_count(AlleleStatus::not_found); }
  // On the other strand, palindromic markers that the frequencies put there
  // included.
  uint64_t get_strand_flips() const { return strand_flips; }
  // A/T and C/G markers found, resolved or not.
  uint64_t get_palindromic() const;
  bool has_frequency() const { return frequency_column >= 0; }
  // Matched markers whose study and panel frequencies are both known.
  uint64_t get_frequency_pairs() const { return pairs; }
  // Pearson correlation of the two frequencies; NaN below two pairs or
  // without spread.
  double get_frequency_correlation() const;
  uint64_t get_frequency_outliers() const { return outliers; }
  // Row-major counts, DENSITY_BINS x DENSITY_BINS: row = panel frequency
  // cell, column = study frequency cell, both from 0.
  const std::vector<uint64_t>& get_density() const { return density; }

  // Set by the plot assembly: the image's base name and the figure's title.
  void set_name(const std::string& text) { name = text; }
  void set_title(const std::string& text) { title = text; }
  const std::string& get_name() const { return name; }
  const std::string& get_title() const { return title; }

  // The report's section (lines start with a blank).
  void print_txt(std::ostream& out) const;

 private:
  // True for an outlier.
  bool put_pair(double study, double panel);
  // The first record at or after `position` in the chromosome named, found
  // through a table of 4 kb buckets: a study in random order then costs a
  // few cache misses a marker instead of a binary search over millions.
  bool locate(const char* chromosome, uint64_t position, size_t* index);
  struct PositionIndex {
    const AlleleChromosome* chromosome;
    std::vector<uint32_t> starts;  // first record of each bucket; one more at the end
  };
  const PositionIndex* index_for(const AlleleChromosome* chromosome);

  std::string file_name;
  AlleleReference reference;
  AlleleMatcher matcher;
  int chromosome_column;
  int position_column;
  int effect_allele_column;
  int other_allele_column;
  int frequency_column;
  std::string na_marker;

  uint64_t checked = 0;
  uint64_t status_counts[ALLELE_STATUS_COUNT] = {};
  uint64_t strand_flips = 0;
  uint64_t pairs = 0;
  uint64_t outliers = 0;
  // Running means and co-moments of (study, panel), in file order.
  double mean_study = 0.0, mean_panel = 0.0;
  double m2_study = 0.0, m2_panel = 0.0, co_moment = 0.0;
  std::vector<uint64_t> density;
  std::deque<PositionIndex> position_indexes;  // stays in place as it grows
  std::string last_chromosome_name;
  const PositionIndex* last_index = nullptr;
  std::string name;
  std::string title;
};

#endif
