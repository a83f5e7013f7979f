// The data of a file's Manhattan plot, thinned during the data pass.
#include "manhattan_collector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "../base/chromosome.h"
#include "../base/text.h"

namespace {

const uint64_t MAX_POSITION = (uint64_t)1 << 40;  // beyond any genome
const int MAX_CHROMOSOMES = 1 << 14;              // the cell keys hold 14 bits
const int WEAK_BIN_SHIFT = 20;                    // 1 Mb bins
const uint64_t MAX_WEAK_BINS = 4096;              // 4.3 Gb; past it, strong cells
const int STRONG_BIN_SHIFT = 14;                  // 16 kb bins
const double STRONG_CELLS_PER_UNIT = 50.0;        // 0.02 of -log10 p

// A whole non-negative number below MAX_POSITION, or false.
bool read_position(const char* text, uint64_t* position) {
  uint64_t value = 0;
  const char* c = text;
  if (*c == '+') ++c;
  if (*c < '0' || *c > '9') return false;
  for (; *c >= '0' && *c <= '9'; ++c) {
    value = value * 10 + (uint64_t)(*c - '0');
    if (value >= MAX_POSITION) return false;
  }
  if (*c != '\0') return false;
  *position = value;
  return true;
}

// About three cells per halving of p (0.1 of -log10 p) for p in (1e-5, 1],
// from the bits of the double: log2 p is near its exponent plus the
// mantissa's fraction. No logarithm per line.
inline unsigned weak_cell(double p) {
  uint64_t bits;
  std::memcpy(&bits, &p, sizeof bits);
  const int exponent = (int)((bits >> 52) & 0x7FF) - 1023;
  const double fraction = (double)(bits & ((UINT64_C(1) << 52) - 1)) / 4503599627370496.0;
  const double minus_log2 = -((double)exponent + fraction);
  const int cell = (int)(minus_log2 * 3.0);
  return cell < 0 ? 0u : cell > 63 ? 63u : (unsigned)cell;
}

// Natural chromosome order: 1..22, X, Y, XY, MT (and their PLINK numbers
// 23..26), other numbers, then every other name as met.
long chromosome_rank(const std::string& label, int met_order) {
  const char* name = canonical_chromosome(label.c_str());
  if (*name >= '0' && *name <= '9') {
    long number = 0;
    const char* c = name;
    for (; *c >= '0' && *c <= '9' && number < 100000; ++c) number = number * 10 + (*c - '0');
    if (*c == '\0') return number <= 26 ? number : 100 + number;
  }
  if (compare_ignore_case(name, "X") == 0) return 23;
  if (compare_ignore_case(name, "Y") == 0) return 24;
  if (compare_ignore_case(name, "XY") == 0) return 25;
  if (compare_ignore_case(name, "MT") == 0) return 26;
  return 1000000L + met_order;
}

// Without a call: the names are a byte or two, compared on every line.
inline bool same_text(const std::string& a, const char* b) {
  const char* x = a.c_str();
  while (*x != '\0' && *x == *b) {
    ++x;
    ++b;
  }
  return *x == *b;
}

bool hit_before(const ManhattanTopHit& a, const ManhattanTopHit& b) {
  return a.p < b.p || (a.p == b.p && a.line < b.line);
}

}  // namespace

ManhattanCollector::ManhattanCollector(int chromosome_column, int position_column,
                                       int marker_column, const MetaNumeric* pvalue,
                                       const char* na_marker)
    : chromosome_column(chromosome_column),
      position_column(position_column),
      marker_column(marker_column),
      pvalue(pvalue),
      na_marker(na_marker != nullptr ? na_marker : "") {}

int ManhattanCollector::find_chromosome(const char* label) {
  auto found = chromosome_index.find(label);
  if (found != chromosome_index.end()) return found->second;
  if ((int)chromosomes_met.size() >= MAX_CHROMOSOMES) return -1;
  const int index = (int)chromosomes_met.size();
  chromosomes_met.push_back(Chromosome{label, 0, {}});
  chromosome_index.emplace(label, index);
  return index;
}

void ManhattanCollector::put_point(char* const* fields, double p) {
  ++line;
  if (!(p >= 0.0 && p <= 1.0)) return;  // bounds other than [0, 1]: not a p-value
  ++markers;
  const char* label = fields[chromosome_column];
  uint64_t position = 0;
  const bool missing = *label == '\0' || (*label == na_marker[0] && na_marker == label);
  if (missing || !read_position(fields[position_column], &position)) {
    ++unplaced;
    return;
  }
  int chromosome = last_chromosome;
  if (chromosome < 0 || !same_text(chromosomes_met[(size_t)chromosome].label, label)) {
    chromosome = find_chromosome(label);
    if (chromosome < 0) {
      ++unplaced;
      return;
    }
    last_chromosome = chromosome;
  }
  Chromosome& met = chromosomes_met[(size_t)chromosome];
  if (position > met.end) met.end = position;
  if ((int)top_hits.size() < TOP_HITS || p <= top_hits.front().p)
    keep_top_hit(fields, label, position, p);

  const uint64_t weak_bin = position >> WEAK_BIN_SHIFT;
  if (p > STRONG_P && weak_bin < MAX_WEAK_BINS) {
    if (weak_bin >= met.weak_cells.size()) met.weak_cells.resize(weak_bin + 1, 0);
    const uint64_t bit = UINT64_C(1) << weak_cell(p);
    uint64_t& cells = met.weak_cells[weak_bin];
    if ((cells & bit) != 0) return;
    cells |= bit;
  } else {
    const double height = p > 0.0 ? -std::log10(p) * STRONG_CELLS_PER_UNIT : 16777215.0;
    const uint64_t cell = (uint64_t)std::min(height, 16777215.0);
    const uint64_t key = ((uint64_t)chromosome << 50) | ((position >> STRONG_BIN_SHIFT) << 24) | cell;
    if (!strong_cells.insert(key).second) return;
  }
  points.push_back(Point{chromosome, position, p});
}

void ManhattanCollector::keep_top_hit(char* const* fields, const char* chromosome,
                                      uint64_t position, double p) {
  ManhattanTopHit hit{marker_column >= 0 ? fields[marker_column] : "", chromosome, position, p,
                      line};
  if ((int)top_hits.size() == TOP_HITS) {
    if (!hit_before(hit, top_hits.front())) return;
    std::pop_heap(top_hits.begin(), top_hits.end(), hit_before);
    top_hits.back() = std::move(hit);
  } else {
    top_hits.push_back(std::move(hit));
  }
  std::push_heap(top_hits.begin(), top_hits.end(), hit_before);
}

void ManhattanCollector::finalize() {
  const size_t count = chromosomes_met.size();
  std::vector<int> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = (int)i;
  std::vector<long> ranks(count);
  for (size_t i = 0; i < count; ++i) ranks[i] = chromosome_rank(chromosomes_met[i].label, (int)i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return ranks[a] < ranks[b]; });
  std::vector<int> display(count);
  chromosomes.clear();
  chromosome_ends.clear();
  for (size_t k = 0; k < count; ++k) {
    display[(size_t)order[k]] = (int)k;
    chromosomes.push_back(chromosomes_met[(size_t)order[k]].label);
    chromosome_ends.push_back(chromosomes_met[(size_t)order[k]].end);
  }
  // Points grouped by chromosome in display order, file order within one.
  std::vector<size_t> starts(count + 1, 0);
  for (const Point& point : points) ++starts[(size_t)display[(size_t)point.chromosome] + 1];
  for (size_t k = 0; k < count; ++k) starts[k + 1] += starts[k];
  point_chromosomes.assign(points.size(), 0);
  point_positions.assign(points.size(), 0.0);
  point_log10p.assign(points.size(), 0.0);
  for (const Point& point : points) {
    const int k = display[(size_t)point.chromosome];
    const size_t at = starts[(size_t)k]++;
    point_chromosomes[at] = k;
    point_positions[at] = (double)point.position;
    point_log10p[at] = point.p > 0.0 ? -std::log10(point.p)
                                     : std::numeric_limits<double>::infinity();
  }
  std::sort_heap(top_hits.begin(), top_hits.end(), hit_before);
  // What the figure needs is copied out; the thinning state can go.
  std::vector<Point>().swap(points);
  std::unordered_set<uint64_t>().swap(strong_cells);
  for (Chromosome& met : chromosomes_met) std::vector<uint64_t>().swap(met.weak_cells);
}
