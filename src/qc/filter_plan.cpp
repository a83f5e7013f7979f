// The filtered subsets' part of the data pass.
#include "filter_plan.h"

#include <algorithm>
#include <cstdint>

namespace {

// For a byte of stored-value bits and a byte of passed bits (both first
// line highest): the passed bits of the stored values, first highest and
// left-aligned. The count of stored values is the popcount of the first.
struct Compaction {
  // Indexed by the stored byte, then the passed byte. Stored 10110000 with passed 10010000 picks
  // the passed bits 1, 0, 1 at the three stored places and gives 10100000.
  unsigned char bits[256][256];
  unsigned char ones[256];  // set bits of a byte
  Compaction() {
    for (int stored = 0; stored < 256; ++stored) {
      ones[stored] = 0;
      for (int bit = 0; bit < 8; ++bit) ones[stored] += (stored >> bit) & 1;
    }
    for (int stored = 0; stored < 256; ++stored)
      for (int passed = 0; passed < 256; ++passed) {
        unsigned int out = 0;
        int count = 0;
        for (int bit = 7; bit >= 0; --bit) {
          if (!((stored >> bit) & 1)) continue;
          out |= ((passed >> bit) & 1u) << (7 - count);
          ++count;
        }
        bits[stored][passed] = static_cast<unsigned char>(out);
      }
  }
};

const Compaction& compaction() {
  // Built on the first call and shared afterwards; the 65536 entries spare compact() a loop over
  // bits.
  static const Compaction table;
  return table;
}

// The marks of a subset (one per stored value of its source) from the
// per-line bits; returns the number of marks.
unsigned long int compact(const std::vector<unsigned char>& stored,
                          const std::vector<unsigned char>& passed,
                          std::vector<unsigned char>& marks) {
  const Compaction& table = compaction();
  marks.clear();
  marks.reserve(stored.size());
  unsigned long int count = 0;
  uint64_t pending = 0;
  int pending_count = 0;
  const size_t bytes = std::min(stored.size(), passed.size());
  for (size_t i = 0; i < bytes; ++i) {
    const unsigned int s = stored[i];
    if (s == 0) continue;
    const unsigned int kept = table.bits[s][passed[i]];
    const int width = table.ones[s];
    // Counts the marks that are set, not the stored values.
    count += table.ones[kept];
    // kept is left-aligned, so the shift brings its marks to the low end: 10100000 with width 3
    // appends 101. At most 7 bits wait from earlier rounds, so a round fills one byte at most, and
    // the cast below drops bits already written.
    pending = (pending << width) | (kept >> (8 - width));
    pending_count += width;
    if (pending_count >= 8) {
      pending_count -= 8;
      marks.push_back(static_cast<unsigned char>(pending >> pending_count));
    }
  }
  // The last marks are padded with zero bits on the right: 101 becomes 10100000.
  if (pending_count > 0) marks.push_back(static_cast<unsigned char>(pending << (8 - pending_count)));
  return count;
}

// Sets a bit of a mask of words, growing it as needed.
void add_bit(std::vector<uint64_t>& mask, size_t bit) {
  if (mask.size() <= bit / 64) mask.resize(bit / 64 + 1, 0);
  mask[bit / 64] |= UINT64_C(1) << (bit % 64);
}

}  // namespace

FilterPlan::FilterPlan(const std::vector<MetaFiltered*>& subsets,
                       const std::vector<const MetaNumeric*>& read_by_line) {
  for (MetaFiltered* subset : subsets) {
    // Subsets with equal filters share one Set; its masks are built from the first of them, the
    // leader.
    size_t set = 0;
    while (set < sets.size() && !subset->same_filters(*sets[set].leader)) ++set;
    if (set == sets.size()) {
      Set checks;
      checks.leader = subset;
      for (const MetaNumeric* column : subset->get_dependencies())
        add_bit(checks.columns, watched_index(column));
      for (const auto& filter : subset->get_filters()) {
        add_bit(checks.columns, watched_index(filter.first));
        add_bit(checks.tests, static_cast<size_t>(test_index(filter.first, filter.second)));
      }
      checks.outcome = MetaFiltered::OUTCOME_PASSED;
      // Rows are added before the first line, so that the same bit of each row stands for the same
      // line.
      checks.row = lines.add_row();
      sets.push_back(checks);
    }
    // A subset in read_by_line needs its state on every line, so it becomes a member and asks for
    // no source row; the others wait for finish().
    if (std::find(read_by_line.begin(), read_by_line.end(), subset) != read_by_line.end()) {
      members.push_back({subset, set});
      continue;
    }
    size_t source = 0;
    while (source < sources.size() && sources[source].column != subset->get_source()) ++source;
    if (source == sources.size()) sources.push_back(Source{subset->get_source(), lines.add_row()});
    sets[set].deferred.push_back({subset, source});
  }
  // One word count serves both columns and tests: 70 tests and 10 columns give (70 + 63) / 64 = 2
  // words.
  words = (std::max(watched.size(), tests.size()) + 63) / 64;
  missing.assign(words, 0);
  text.assign(words, 0);
  failed.assign(words, 0);
  for (Set& set : sets) {
    // add_bit grew each mask only as far as its highest bit, while put_line reads `words` entries
    // of both.
    set.columns.resize(words, 0);
    set.tests.resize(words, 0);
  }
}

// The index is also the column's bit in the masks, so an entry must keep its place once added.
size_t FilterPlan::watched_index(const MetaNumeric* column) {
  size_t c = 0;
  while (c < watched.size() && watched[c] != column) ++c;
  if (c == watched.size()) watched.push_back(column);
  return c;
}

int FilterPlan::test_index(const MetaNumeric* column, const Evaluable* predicate) {
  for (size_t i = 0; i < tests.size(); ++i)
    if (tests[i].column == column && predicate->same_test(*tests[i].predicate))
      return static_cast<int>(i);
  const Gt* greater = dynamic_cast<const Gt*>(predicate);
  Test test{column, predicate, greater != nullptr,
            greater != nullptr ? greater->get_threshold() : 0.0, false, 0.0};
  // Without a known cut, put_line falls back to definitely_greater with the threshold.
  if (test.greater) test.cut_known = definitely_greater_cut(test.threshold, &test.cut);
  tests.push_back(test);
  return static_cast<int>(tests.size() - 1);
}

void FilterPlan::finish() {
  // Moves the last lines, up to 63 of them, from the pending words into the bytes that compact()
  // reads.
  lines.finish();
  std::vector<unsigned char> marks;
  for (Set& set : sets) {
    for (const Deferred& deferred : set.deferred) {
      const Source& source = sources[deferred.source];
      unsigned long int count =
          compact(lines.get_bytes(source.row), lines.get_bytes(set.row), marks);
      deferred.subset->settle_lines(marks, count);
    }
  }
}
