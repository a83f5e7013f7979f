// Checks across columns, which no single column's statistics can show:
//  - the p-value against the one its effect and standard error give
//    (chi-square of (effect / se)^2 on one degree of freedom): a column
//    mix-up, a one-sided test or a log-scale p written as a p shows as a
//    poor correlation of the two -log10 p or as lines far apart;
//  - variants listed more than once under one chromosome, position and
//    (unordered) allele pair, whatever their marker names.
// Fed line by line in the data pass after the column collectors, like the
// other collectors that read several columns.
#ifndef TALVENOR_QC_CONSISTENCY_CHECKS_H
#define TALVENOR_QC_CONSISTENCY_CHECKS_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "../base/compiler.h"
#include "meta_numeric.h"

struct DuplicateVariant {
  std::string chromosome;  // as written on the repeated line
  uint64_t position;
  std::string allele1;
  std::string allele2;
  std::string marker;      // of the repeated line; empty without a marker column
  uint64_t line;           // data line (1-based) of the repeat
};

class ConsistencyChecks {
 public:
  static const int LISTED_VARIANTS = 100;
  // Two p-values disagree when one exceeds the other more than tenfold and
  // they are more than this apart (both tiny: no disagreement worth a word).
  static constexpr double MISMATCH_FACTOR = 10.0;
  static constexpr double MISMATCH_FLOOR = 1e-300;

  // Collectors of the p-value, effect and standard error (any may be
  // nullptr: that check is off); column indexes of chromosome, position,
  // the two alleles and the marker (-1: absent; the variant check needs the
  // first four). `na_marker` is the file's missing-value text.
  ConsistencyChecks(const MetaNumeric* pvalue, const MetaNumeric* effect,
                    const MetaNumeric* standard_error, int chromosome_column,
                    int position_column, int allele1_column, int allele2_column,
                    int marker_column, const char* na_marker);
  ~ConsistencyChecks();
  ConsistencyChecks(const ConsistencyChecks&) = delete;
  ConsistencyChecks& operator=(const ConsistencyChecks&) = delete;

  bool checks_pvalues() const { return pvalue != nullptr; }
  bool checks_variants() const { return variants_on; }

  // Each line's own verdicts (current_mismatch, current_duplicate), for
  // the list of the markers that failed; costs a chi-square per line.
  void track_lines() { per_line = true; }
  bool current_mismatch() const { return mismatch_now; }
  bool current_duplicate() const { return duplicate_now; }

  void put_line(char* const* fields) {
    if (pvalue == nullptr) {
      put_line(fields, nullptr);
      return;
    }
    const MetaNumeric::Current values[3] = {pvalue->get_current(), effect->get_current(),
                                            standard_error->get_current()};
    put_line(fields, values);
  }
  // The same with the states of the p-value, effect and standard error
  // collectors as they were on that line (nullptr without the p-value check).
  void put_line(char* const* fields, const MetaNumeric::Current* values) {
    put_line(fields, values, variants_on ? key_rule.key(fields) : 0);
  }
  // The same with the line's variant key already taken (VariantKeys).
  void put_line(char* const* fields, const MetaNumeric::Current* values, uint64_t variant_key) {
    ++line;
    mismatch_now = false;
    duplicate_now = false;
    if (values != nullptr && values[0].valid && values[1].valid && values[2].valid)
      put_pvalue(values[0].value, values[1].value, values[2].value, fields);
    if (variant_key != 0) put_variant(fields, variant_key);
  }

  // How a line's variant is keyed (chromosome, position, unordered allele
  // pair); 0: no variant (a field missing, the position not a whole number).
  // A copy of its own lets parsing threads key lines ahead of the checks.
  struct VariantKeys {
    int chromosome_column, position_column, allele1_column, allele2_column;
    std::string na_marker;
    uint64_t key(char* const* fields) const;
  };
  // Meaningful when checks_variants().
  const VariantKeys& get_variant_keys() const { return key_rule; }
  // Asks for the table slot of a key that a later put_line brings: the
  // table is far larger than the caches.
  void prefetch_variant(uint64_t key) const {
    if (key != 0) prefetch_line(&table[static_cast<size_t>(key) & (table_size - 1)]);
  }
  // The collectors the p-value check reads (when checks_pvalues()).
  const MetaNumeric* get_pvalue_source() const { return pvalue; }
  const MetaNumeric* get_effect_source() const { return effect; }
  const MetaNumeric* get_stderr_source() const { return standard_error; }
  // Sizes the stores for about `lines` lines (a guess: they grow).
  void expect_lines(uint64_t lines);
  // The variant table as allocated (for faulting its pages in ahead).
  void* get_table() { return table; }
  size_t get_table_bytes() const { return table_size * sizeof(uint64_t); }
  // Correlation and mismatches from the stored pairs, on the pool's threads.
  void finalize();

  // After finalize. Lines with a p-value in (0, 1], an effect and a positive
  // standard error; NaN correlation with fewer than two such lines or no
  // spread.
  uint64_t get_pvalue_lines() const { return pvalue_lines; }
  double get_pvalue_correlation() const { return correlation; }
  uint64_t get_pvalue_mismatches() const { return mismatches; }
  // Distinct variants met more than once; the first repeats in file order.
  uint64_t get_variant_duplicates() const { return variant_duplicates; }
  const std::vector<DuplicateVariant>& get_listed_variants() const { return listed; }

  // The figure of reported against computed -log10 p: counts on a square
  // grid of GRID cells a side, both axes on the scale log10(1 + x) from 0
  // to get_grid_top() (so the many small values and the few large ones
  // both show); cell (i, j) at i + GRID * j, i along the reported -log10 p.
  // A reported p of 0 goes to the top cells. Empty before finalize or
  // without compared lines.
  static const int GRID = 100;
  const std::vector<double>& get_grid_counts() const { return grid_counts; }
  double get_grid_top() const { return grid_top; }
  // The figure's page name (the host draws <name>.png); empty: none.
  void set_name(const std::string& page_name) { name = page_name; }
  const std::string& get_name() const { return name; }

  // The report's section of these checks (lines start with a blank).
  void print_txt(std::ostream& out) const;

 private:
  void put_pvalue(double p, double effect_value, double se, char* const* fields);
  void put_variant(char* const* fields, uint64_t key);
  // Inserts the key: NEW, or a repeat, the first (a third copy of a
  // variant is not a new duplicate) or a later one.
  enum Insertion { NEW, FIRST_REPEAT, LATER_REPEAT };
  Insertion insert_variant(uint64_t key);
  void grow_table();

  const MetaNumeric* pvalue;
  const MetaNumeric* effect;
  const MetaNumeric* standard_error;
  // The variant's columns and the missing-value text.
  VariantKeys key_rule;
  int marker_column;
  bool variants_on;
  bool per_line = false;
  bool mismatch_now = false;
  bool duplicate_now = false;
  uint64_t line = 0;

  // Per compared line: the reported p and the chi-square (effect / se)^2.
  // A -log10 p column's values beyond the double range of p are kept as
  // their -log10, negated (no p is negative).
  std::vector<double> reported;
  std::vector<double> chi_squares;
  uint64_t pvalue_lines = 0;
  double correlation;
  uint64_t mismatches = 0;
  std::vector<double> grid_counts;
  double grid_top = 0.0;
  std::string name;

  // Open addressing on 63-bit keys (0 marks a free slot); the top bit says
  // the variant was met again.
  // Slots in memory of its own (large pages where the system has them:
  // the look-ups land anywhere in it).
  uint64_t* table = nullptr;
  size_t table_size = 0;
  size_t table_used = 0;
  void assign_table(size_t size);
  uint64_t variant_duplicates = 0;
  std::vector<DuplicateVariant> listed;
};

#endif
