/*
 * Counts how the lines of a result file fit an allele panel and how far their effect-allele
 * frequencies lie from the panel's. put_lines searches the reference that load fills: it skips
 * incomplete lines, lets locate find a starting record for the matcher, and tallies the status
 * that comes back. Lines with both frequencies go on to put_pair, which keeps running means,
 * co-moments, the density grid and the outlier count. Position tables are built when a chromosome
 * is first met and hold record numbers, so the records must not change afterwards. The getters and
 * print_txt work from these totals.
 */
#include "reference_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>

#include "../base/number_parser.h"
#include "../base/statistics.h"
#include "../base/text.h"

const char* const ReferenceCheck::FREQUENCY_FIELD = "AF";

namespace {

// Expects a frequency from 0 to 1, which callers check first. 0.505 falls in cell 50, while
// exactly 1.0 would give 100 and is put in the last cell, 99.
int density_cell(double frequency) {
  int cell = static_cast<int>(frequency * ReferenceCheck::DENSITY_BINS);
  return cell < ReferenceCheck::DENSITY_BINS ? cell : ReferenceCheck::DENSITY_BINS - 1;
}

// NaN fails both comparisons, so an unknown frequency is refused here too.
bool is_frequency(double value) { return value >= 0.0 && value <= 1.0; }

// A bucket spans 4096 positions: position 10000 shifted right by 12 is bucket 2, which covers 8192
// to 12287.
const int BUCKET_SHIFT = 12;  // 4 kb

}  // namespace

ReferenceCheck::ReferenceCheck(const char* vcf_file_name, int chromosome_column,
                               int position_column, int effect_allele_column,
                               int other_allele_column, int frequency_column,
                               const char* na_marker)
    : file_name(vcf_file_name != nullptr ? vcf_file_name : ""),
      matcher(&reference),
      chromosome_column(chromosome_column),
      position_column(position_column),
      effect_allele_column(effect_allele_column),
      other_allele_column(other_allele_column),
      frequency_column(frequency_column),
      na_marker(na_marker != nullptr ? na_marker : "NA"),
      density(static_cast<size_t>(DENSITY_BINS) * DENSITY_BINS, 0) {}

void ReferenceCheck::load() { reference.load(file_name.c_str(), FREQUENCY_FIELD); }

void ReferenceCheck::put_lines(char* const* fields, size_t line_count, size_t column_count,
                               unsigned char* findings) {
  const char* na = na_marker.c_str();
  // Cleared up front, so lines skipped below still report 0.
  if (findings != nullptr) std::memset(findings, 0, line_count);
  for (size_t i = 0; i < line_count; ++i, fields += column_count) {
    const char* chromosome = fields[chromosome_column];
    const char* effect_allele = fields[effect_allele_column];
    const char* other_allele = fields[other_allele_column];
    bool present = true;
    for (const char* field : {chromosome, effect_allele, other_allele})
      present &= *field != '\0' && std::strcmp(field, na) != 0;
    uint64_t position;
    // Skipped lines stay out of checked, and so out of every total derived from it.
    if (!present || !read_whole_number(fields[position_column], &position)) continue;
    // NAN stands for no usable study frequency. Such a line is still matched by its alleles but
    // adds no frequency pair.
    double study = NAN;
    if (frequency_column >= 0) {
      const char* text = fields[frequency_column];
      char* end = nullptr;
      double value = read_number(text, &end);
      // The whole field must be a number within 0 to 1: "0.2x" stops before the end and "1.5" is
      // out of range, so both leave study at NAN.
      if (end != text && *end == '\0' && is_frequency(value)) study = value;
    }
    ++checked;
    size_t first;
    if (locate(chromosome, position, &first)) matcher.set_hint(first);
    const AlleleMatch m = matcher.match(chromosome, position, effect_allele, other_allele, study);
    ++status_counts[(int)m.status];
    unsigned char found = m.status == AlleleStatus::allele_mismatch ? ALLELE_MISMATCH : 0;
    if (m.complement) {
      ++strand_flips;
      found |= STRAND_FLIP;
    }
    // put_pair changes the running sums, so it must run once per line and after both frequencies
    // have passed their checks.
    if (!std::isnan(study) && is_frequency(m.reference_frequency) &&
        put_pair(study, m.reference_frequency))
      found |= FREQUENCY_OUTLIER;
    if (findings != nullptr) findings[i] = found;
  }
}

const ReferenceCheck::PositionIndex* ReferenceCheck::index_for(
    const AlleleChromosome* chromosome) {
  for (const PositionIndex& known : position_indexes)
    if (known.chromosome == chromosome) return &known;
  // last_index points into this deque, whose elements keep their addresses when one is added at
  // the back.
  position_indexes.push_back(PositionIndex{chromosome, {}});
  PositionIndex& made = position_indexes.back();
  const std::vector<AlleleRecord>& records = chromosome->records;
  // Relies on records sorted by ascending position. A last position of 10000 gives 3 buckets, and
  // starts gets a fourth entry that closes the last one.
  const size_t buckets = records.empty() ? 1 : (records.back().position >> BUCKET_SHIFT) + 1;
  made.starts.assign(buckets + 1, (uint32_t)records.size());
  // Going backwards, the lowest record of a bucket writes last, so its entry ends as the bucket's
  // first record. Buckets without records keep records.size() until the next loop.
  for (size_t i = records.size(); i-- > 0;) made.starts[records[i].position >> BUCKET_SHIFT] = (uint32_t)i;
  // Empty buckets start where the next one does.
  for (size_t b = buckets; b-- > 0;)
    if (made.starts[b] > made.starts[b + 1]) made.starts[b] = made.starts[b + 1];
  return &made;
}

bool ReferenceCheck::locate(const char* chromosome, uint64_t position, size_t* index) {
  // Neighbouring lines on one chromosome reuse the table without a lookup. An unknown name returns
  // before either cached member changes, so name and table stay paired.
  if (last_index == nullptr || last_chromosome_name != chromosome) {
    const AlleleChromosome* found = reference.find_chromosome(chromosome);
    if (found == nullptr) return false;
    last_index = index_for(found);
    last_chromosome_name.assign(chromosome);
  }
  const std::vector<AlleleRecord>& records = last_index->chromosome->records;
  if (records.empty()) return false;
  const uint64_t bucket = position >> BUCKET_SHIFT;
  // Beyond the last bucket no record lies at or after the position, so the last record serves as
  // the hint.
  if (bucket + 1 >= last_index->starts.size()) {
    *index = records.size() - 1;
    return true;
  }
  auto begin = records.begin() + last_index->starts[bucket];
  auto end = records.begin() + last_index->starts[bucket + 1];
  // If the bucket holds nothing at or after the position, the search ends at the next bucket's
  // first record, which is still the right answer.
  auto at = std::lower_bound(begin, end, position, [](const AlleleRecord& r, uint64_t p) {
    return r.position < p;
  });
  size_t found = (size_t)(at - records.begin());
  *index = found < records.size() ? found : records.size() - 1;
  return true;
}

bool ReferenceCheck::put_pair(double study, double panel) {
  ++pairs;
  // Welford's updates: stable for millions of values near one another.
  const double n = static_cast<double>(pairs);
  // The difference must be taken before the mean moves, as the sums below multiply it by the
  // distance from the new mean. For 0.2 then 0.4 the mean goes to 0.3 and m2_study grows by 0.2 *
  // 0.1 = 0.02.
  const double d_study = study - mean_study;
  mean_study += d_study / n;
  const double d_panel = panel - mean_panel;
  mean_panel += d_panel / n;
  m2_study += d_study * (study - mean_study);
  m2_panel += d_panel * (panel - mean_panel);
  co_moment += d_study * (panel - mean_panel);
  ++density[static_cast<size_t>(density_cell(panel)) * DENSITY_BINS + density_cell(study)];
  const bool outlier = definitely_greater(std::fabs(study - panel), FREQUENCY_GAP);
  outliers += outlier;
  return outlier;
}

void ReferenceCheck::finalize() {}

uint64_t ReferenceCheck::get_matched() const {
  // Each checked line adds to exactly one status, so the subtraction cannot go below zero.
  return checked - get_not_found() - get_allele_mismatches();
}

uint64_t ReferenceCheck::get_palindromic() const {
  return get_status_count(AlleleStatus::palindromic_resolved) +
         get_status_count(AlleleStatus::ambiguous);
}

double ReferenceCheck::get_frequency_correlation() const {
  // Without spread the division would be 0/0. The negated comparisons also catch a NaN sum.
  if (pairs < 2 || !(m2_study > 0.0) || !(m2_panel > 0.0)) return NAN;
  // The sums are not divided by the number of pairs, as that factor cancels out.
  return co_moment / std::sqrt(m2_study * m2_panel);
}

void ReferenceCheck::print_txt(std::ostream& out) const {
  out << " Panel: " << file_name << " (" << get_panel_records() << " alleles)\n\n";
  out << " Markers checked                       = " << checked << "\n";
  out << " Found in the panel                    = " << get_matched() << "\n";
  // This line and the next need not add up to the number found, which also includes the
  // palindromic statuses.
  out << "  as in the panel                      = " << get_status_count(AlleleStatus::kept)
      << "\n";
  out << "  effect allele the panel's REF        = " << get_status_count(AlleleStatus::swapped)
      << "\n";
  out << " Strand flips                          = " << strand_flips << "\n";
  out << " Palindromic (A/T, C/G)                = " << get_palindromic() << "\n";
  out << "  not resolved by frequency            = " << get_status_count(AlleleStatus::ambiguous)
      << "\n";
  out << " Allele mismatches                     = " << get_allele_mismatches() << "\n";
  out << " Not in the panel                      = " << get_not_found() << "\n\n";
  out << " Effect-allele frequency against the panel:\n\n";
  if (frequency_column < 0) {
    out << " Not available\n\n";
    return;
  }
  out << " Markers compared                      = " << pairs << "\n";
  out << " Correlation                           = ";
  const double correlation = get_frequency_correlation();
  if (std::isnan(correlation)) {
    out << "NA\n";
  } else {
    out << std::setprecision(6) << correlation << "\n";
  }
  out << " Differing by more than " << FREQUENCY_GAP << "             = " << outliers << "\n\n";
}
