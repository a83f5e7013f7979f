// Checks across columns, which no single column's statistics can show.
#include "consistency_checks.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <iomanip>
#include <cstdlib>
#include <limits>
#include <new>

#include "../base/chromosome.h"
#include "../base/memory_advice.h"
#include "../base/platform.h"
#include "../base/text.h"
#include "../base/thread_pool.h"

namespace {

// Pairs per chunk of the finalization: fixed, so that the sums (and so the
// correlation) come out the same for every thread count.
const size_t CHUNK = 1 << 16;

const uint64_t AGAIN_BIT = UINT64_C(1) << 63;

// Below this a p taken from its -log10 is denormal or 0.
const double TINY_P = 1e-290;

const double LN10 = 2.302585092994045684;
const double LOG_SQRT_PI = 0.5723649429247000870;

// -log10 of the upper tail of the chi-square distribution on one degree of
// freedom at x, i.e. -log10 erfc(sqrt(x / 2)). Below t = 26 erfc keeps full
// precision; beyond it erfc nears the end of the double range and its
// asymptotic series is exact to the last bit after four terms.
double chi_square_minus_log10_p(double x) {
  const double t = std::sqrt(0.5 * x);
  if (t < 26.0) return -std::log10(std::erfc(t));
  const double u = 1.0 / (2.0 * t * t);
  const double series = 1.0 - u * (1.0 - 3.0 * u * (1.0 - 5.0 * u * (1.0 - 7.0 * u)));
  const double log_p = -t * t - std::log(t) - LOG_SQRT_PI + std::log(series);
  return -log_p / LN10;
}

// More than tenfold apart and more than 1e-300 apart, for -log10 p x and
// y and the reported p. Tenfold apart, the larger p exceeds the smaller by
// at least 0.9 times itself: only p-values near 1e-300 need the floor
// computed.
bool tenfold_apart(double x, double y, double p) {
  return std::fabs(x - y) > 1.0 &&
         (std::min(x, y) < 299.0 ||
          std::fabs(p - std::pow(10.0, -y)) > ConsistencyChecks::MISMATCH_FLOOR);
}

uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= UINT64_C(0xbf58476d1ce4e5b9);
  x ^= x >> 27;
  x *= UINT64_C(0x94d049bb133111eb);
  return x ^ (x >> 31);
}

// Case-blind: "a/g" and "A/G" are one allele pair, "X" and "x" one
// chromosome.
uint64_t hash_text(const char* text) {
  uint64_t h = UINT64_C(0xcbf29ce484222325);
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != '\0'; ++c) {
    const unsigned char upper = (*c >= 'a' && *c <= 'z') ? *c - ('a' - 'A') : *c;
    h ^= static_cast<uint64_t>(upper);
    h *= UINT64_C(0x100000001b3);
  }
  return mix(h);
}

// Where a -log10 p falls on the figure's grid (log10(1 + x) from 0 to the
// top); values beyond the top, infinite ones included, go to the last cell.
int grid_cell(double x, double scale) {
  if (!(x > 0.0)) return 0;
  const double at = std::log10(1.0 + x) * scale;
  const int cell = at < ConsistencyChecks::GRID ? static_cast<int>(at) : ConsistencyChecks::GRID - 1;
  return cell;
}

uint64_t* allocate_table(size_t count) {
  return static_cast<uint64_t*>(allocate_zeroed(count * sizeof(uint64_t)));
}

void release_table(uint64_t* table, size_t count) {
  release_zeroed(table, count * sizeof(uint64_t));
}

struct ChunkSums {
  double top = 0.0;  // largest finite -log10 p of either kind
  // Range of the finite pairs: one value on either side has no spread,
  // whatever the rounding of the centred sums says.
  double x_low = HUGE_VAL, x_high = -HUGE_VAL, y_low = HUGE_VAL, y_high = -HUGE_VAL;
  double x = 0.0;
  double y = 0.0;
  double xx = 0.0;
  double yy = 0.0;
  double xy = 0.0;
  uint64_t finite = 0;
  uint64_t mismatches = 0;
};

}  // namespace

ConsistencyChecks::ConsistencyChecks(const MetaNumeric* pvalue, const MetaNumeric* effect,
                                     const MetaNumeric* standard_error, int chromosome_column,
                                     int position_column, int allele1_column,
                                     int allele2_column, int marker_column,
                                     const char* na_marker)
    : pvalue(pvalue != nullptr && effect != nullptr && standard_error != nullptr ? pvalue
                                                                                 : nullptr),
      effect(effect),
      standard_error(standard_error),
      key_rule{chromosome_column, position_column, allele1_column, allele2_column,
               na_marker != nullptr ? na_marker : ""},
      marker_column(marker_column),
      variants_on(chromosome_column >= 0 && position_column >= 0 && allele1_column >= 0 &&
                  allele2_column >= 0),
      correlation(std::numeric_limits<double>::quiet_NaN()) {
  if (variants_on) assign_table(1 << 16);
}

ConsistencyChecks::~ConsistencyChecks() { release_table(table, table_size); }

void ConsistencyChecks::assign_table(size_t size) {
  uint64_t* fresh = allocate_table(size);
  release_table(table, table_size);
  table = fresh;
  table_size = size;
}

void ConsistencyChecks::expect_lines(uint64_t lines) {
  if (pvalue != nullptr && reported.empty()) {
    reported.reserve(lines);
    chi_squares.reserve(lines);
  }
  if (!variants_on || table_used != 0) return;
  // at most half full; beyond a guess of 2^28 lines it grows
  size_t size = table_size;
  while (size < 2 * lines && size < (size_t(1) << 29)) size *= 2;
  if (size != table_size) assign_table(size);
}

void ConsistencyChecks::put_pvalue(double p, double effect_value, double se,
                                   char* const* fields) {
  if (!(p >= 0.0 && p <= 1.0) || !(se > 0.0)) return;
  const double z = effect_value / se;
  const double chi_square = z * z;
  if (!std::isfinite(chi_square)) return;
  if (p < TINY_P && pvalue->is_minus_log10_scale()) {
    // 10^-x has lost the digits of x (or all of it): read x again.
    char* end = nullptr;
    const double x = parse_number(fields[pvalue->get_column_index()], &end);
    if (x > 0.0) p = -x;
  }
  reported.push_back(p);
  chi_squares.push_back(chi_square);
  if (per_line) {
    const double x = p < 0.0 ? -p : -std::log10(p);
    mismatch_now = tenfold_apart(x, chi_square_minus_log10_p(chi_square),
                                 p < 0.0 ? std::pow(10.0, p) : p);
  }
}

uint64_t ConsistencyChecks::VariantKeys::key(char* const* fields) const {
  const char* chromosome = fields[chromosome_column];
  const char* position_text = fields[position_column];
  const char* allele1 = fields[allele1_column];
  const char* allele2 = fields[allele2_column];
  const char* na = na_marker.c_str();
  for (const char* field : {chromosome, position_text, allele1, allele2}) {
    if (*field == '\0' || std::strcmp(field, na) == 0) return 0;
  }
  uint64_t position;
  if (!read_whole_number(position_text, &position)) return 0;
  uint64_t a = hash_text(allele1);
  uint64_t b = hash_text(allele2);
  if (a > b) std::swap(a, b);
  uint64_t key = mix(hash_text(canonical_chromosome(chromosome)) ^ mix(position + 1));
  key = mix(key ^ a) ^ mix(b + UINT64_C(0x9e3779b97f4a7c15));
  key &= ~AGAIN_BIT;
  return key == 0 ? 1 : key;
}

void ConsistencyChecks::put_variant(char* const* fields, uint64_t key) {
  const Insertion insertion = insert_variant(key);
  // The list of failed markers wants this line's verdict.
  if (per_line) duplicate_now = insertion != NEW;
  if (insertion != FIRST_REPEAT) return;
  ++variant_duplicates;
  if (listed.size() >= static_cast<size_t>(LISTED_VARIANTS)) return;
  uint64_t position = 0;
  read_whole_number(fields[key_rule.position_column], &position);
  listed.push_back(DuplicateVariant{fields[key_rule.chromosome_column], position,
                                    fields[key_rule.allele1_column],
                                    fields[key_rule.allele2_column],
                                    marker_column >= 0 ? fields[marker_column] : "", line});
}

ConsistencyChecks::Insertion ConsistencyChecks::insert_variant(uint64_t key) {
  const uint64_t AGAIN = AGAIN_BIT;
  if (2 * (table_used + 1) > table_size) grow_table();
  const size_t mask = table_size - 1;
  for (size_t slot = static_cast<size_t>(key) & mask;; slot = (slot + 1) & mask) {
    const uint64_t held = table[slot];
    if (held == 0) {
      table[slot] = key;
      ++table_used;
      return NEW;
    }
    if ((held & ~AGAIN) == key) {
      if ((held & AGAIN) != 0) return LATER_REPEAT;
      table[slot] = held | AGAIN;
      return FIRST_REPEAT;
    }
  }
}

void ConsistencyChecks::grow_table() {
  const uint64_t AGAIN = AGAIN_BIT;
  uint64_t* const old = table;
  const size_t old_size = table_size;
  table = allocate_table(old_size * 2);
  table_size = old_size * 2;
  const size_t mask = table_size - 1;
  for (size_t k = 0; k < old_size; ++k) {
    const uint64_t held = old[k];
    if (held == 0) continue;
    size_t slot = static_cast<size_t>(held & ~AGAIN) & mask;
    while (table[slot] != 0) slot = (slot + 1) & mask;
    table[slot] = held;
  }
  release_table(old, old_size);
}

void ConsistencyChecks::finalize() {
  release_table(table, table_size);
  table = nullptr;
  table_size = 0;
  const size_t n = reported.size();
  pvalue_lines = n;
  if (n == 0) return;
  const size_t chunks = (n + CHUNK - 1) / CHUNK;
  std::vector<ChunkSums> sums(chunks);
  // First pass: both p-values to -log10 in place, the mismatches, the sums
  // for the means.
  parallel_for(chunks, [&](size_t c) {
    check_user_interrupt();
    ChunkSums& s = sums[c];
    const size_t end = std::min(n, (c + 1) * CHUNK);
    for (size_t i = c * CHUNK; i < end; ++i) {
      const double stored = reported[i];
      const double x = stored < 0.0 ? -stored : -std::log10(stored);
      const double p = stored < 0.0 ? std::pow(10.0, stored) : stored;
      const double y = chi_square_minus_log10_p(chi_squares[i]);
      reported[i] = x;
      chi_squares[i] = y;
      if (tenfold_apart(x, y, p)) ++s.mismatches;
      if (std::isfinite(x)) {
        s.x += x;
        s.y += y;
        ++s.finite;
        if (x > s.top) s.top = x;
        s.x_low = std::min(s.x_low, x);
        s.x_high = std::max(s.x_high, x);
        s.y_low = std::min(s.y_low, y);
        s.y_high = std::max(s.y_high, y);
      }
      if (y > s.top) s.top = y;
    }
  });
  ChunkSums total;
  for (const ChunkSums& s : sums) {
    if (s.top > total.top) total.top = s.top;
    total.x_low = std::min(total.x_low, s.x_low);
    total.x_high = std::max(total.x_high, s.x_high);
    total.y_low = std::min(total.y_low, s.y_low);
    total.y_high = std::max(total.y_high, s.y_high);
    total.x += s.x;
    total.y += s.y;
    total.finite += s.finite;
    mismatches += s.mismatches;
  }
  // The figure reaches a little beyond the largest value, and at least to
  // p = 0.01, so that a file of null markers does not fill the square.
  grid_top = std::max(2.0, total.top);
  const double scale = GRID / std::log10(1.0 + grid_top) * (1.0 - 1e-12);
  const bool correlated =
      total.finite >= 2 && total.x_low < total.x_high && total.y_low < total.y_high;
  const double mean_x = correlated ? total.x / static_cast<double>(total.finite) : 0.0;
  const double mean_y = correlated ? total.y / static_cast<double>(total.finite) : 0.0;
  // Second pass: the grid's counts, and the centred products, so that
  // values far from zero (p-values of 1e-300) lose no digits. Counts add up
  // the same in any order; the products stay in chunk order.
  const size_t cells = static_cast<size_t>(GRID) * GRID;
  std::vector<std::vector<uint32_t>> chunk_counts(chunks);
  parallel_for(chunks, [&](size_t c) {
    check_user_interrupt();
    ChunkSums& s = sums[c];
    std::vector<uint32_t>& counts = chunk_counts[c];
    counts.assign(cells, 0);
    const size_t end = std::min(n, (c + 1) * CHUNK);
    for (size_t i = c * CHUNK; i < end; ++i) {
      const double x = reported[i];
      const double y = chi_squares[i];
      ++counts[static_cast<size_t>(grid_cell(x, scale)) +
               static_cast<size_t>(GRID) * static_cast<size_t>(grid_cell(y, scale))];
      if (!correlated || !std::isfinite(x)) continue;
      const double dx = x - mean_x;
      const double dy = y - mean_y;
      s.xx += dx * dx;
      s.yy += dy * dy;
      s.xy += dx * dy;
    }
  });
  grid_counts.assign(cells, 0.0);
  for (size_t c = 0; c < chunks; ++c) {
    const ChunkSums& s = sums[c];
    total.xx += s.xx;
    total.yy += s.yy;
    total.xy += s.xy;
    for (size_t k = 0; k < cells; ++k) grid_counts[k] += chunk_counts[c][k];
  }
  if (correlated && total.xx > 0.0 && total.yy > 0.0)
    correlation = total.xy / std::sqrt(total.xx * total.yy);
  std::vector<double>().swap(reported);
  std::vector<double>().swap(chi_squares);
}

void ConsistencyChecks::print_txt(std::ostream& out) const {
  out << " P-value against effect and standard error:\n\n";
  if (pvalue == nullptr) {
    out << " Not available\n\n";
  } else {
    out << " Lines compared                        = " << pvalue_lines << "\n";
    out << " Correlation of -log10 p               = ";
    if (std::isnan(correlation)) {
      out << "NA\n";
    } else {
      out << std::setprecision(6) << correlation << "\n";
    }
    out << " Differing more than tenfold           = " << mismatches << "\n\n";
  }
  out << " Variants listed more than once (chromosome, position, alleles):\n\n";
  if (!variants_on) {
    out << " Not available\n\n";
    return;
  }
  out << " Variants                              = " << variant_duplicates << "\n";
  if (!listed.empty()) {
    out << "\n";
    for (const DuplicateVariant& v : listed) {
      out << " " << v.chromosome << ":" << v.position << " " << v.allele1 << "/" << v.allele2;
      if (!v.marker.empty()) out << " " << v.marker;
      out << " (line " << v.line << ")\n";
    }
    if (variant_duplicates > listed.size()) out << " ...\n";
  }
  out << "\n";
}
