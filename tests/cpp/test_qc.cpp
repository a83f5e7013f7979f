// Collectors and figures of the quality check against R's own functions,
// evaluated in the embedded R on the very same doubles.
#include <gtest/gtest.h>

#include <Rinternals.h>
#include <R_ext/Parse.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/exception.h"
#include "plots/boxplot.h"
#include "plots/histogram.h"
#include "plots/qqplot.h"
#include "qc/bit_array.h"
#include "qc/evaluable.h"
#include "qc/meta_crosstable.h"
#include "qc/meta_filtered.h"
#include "qc/meta_format.h"
#include "qc/meta_group.h"
#include "qc/meta_implausible.h"
#include "qc/meta_numeric.h"
#include "qc/meta_ratio.h"
#include "qc/meta_uniqueness.h"
#include "qc/number_parser.h"
#include "qc/order_statistics.h"
#include "base/statistics.h"
#include "qc/value_sort.h"

namespace {

// Evaluates R code and returns its value as doubles.
std::vector<double> r_doubles(const std::string& code) {
  ParseStatus status;
  SEXP text = PROTECT(Rf_mkString(code.c_str()));
  // Each R object is protected as soon as it exists, because the next allocation may run R's
  // garbage collector.
  SEXP parsed = PROTECT(R_ParseVector(text, -1, &status, R_NilValue));
  EXPECT_EQ(status, PARSE_OK) << code;
  SEXP value = R_NilValue;
  // The expressions run in order in the global environment and the last one gives the result.
  // Variables set by one call, such as h or x, therefore stay visible to later calls.
  for (R_xlen_t i = 0; i < XLENGTH(parsed); ++i) value = Rf_eval(VECTOR_ELT(parsed, i), R_GlobalEnv);
  PROTECT(value);
  SEXP real = PROTECT(Rf_coerceVector(value, REALSXP));
  // The numbers are copied out before UNPROTECT, after which R may reclaim the vector. The four
  // released objects are text, parsed, value and real.
  std::vector<double> result(REAL(real), REAL(real) + XLENGTH(real));
  UNPROTECT(4);
  return result;
}

// For code that must yield exactly one number. An empty result becomes NaN, which fails the
// comparison that follows instead of reading past the end of the vector.
double r_double(const std::string& code) {
  std::vector<double> v = r_doubles(code);
  EXPECT_EQ(v.size(), 1u) << code;
  return v.empty() ? NAN : v[0];
}

// Binds the values to a variable in R's global environment. That binding keeps the vector alive
// once the protection here is dropped, so R code can use it in later calls.
void r_assign(const char* name, const std::vector<double>& values) {
  SEXP vector = PROTECT(Rf_allocVector(REALSXP, values.size()));
  for (size_t i = 0; i < values.size(); ++i) REAL(vector)[i] = values[i];
  Rf_defineVar(Rf_install(name), vector, R_GlobalEnv);
  UNPROTECT(1);
}

// Seventeen significant digits are enough to tell any two doubles apart, so a collector that
// parses this text can get back the very double that R receives through r_assign.
std::string text_of(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.17g", v);
  return buffer;
}

// put takes a writable, null-terminated field as the data pass would hand it over, hence the copy.
// The buffer dies when this function returns, so a collector has to be done with it, or have its
// own copy, by then.
void put_text(Meta& meta, const std::string& text) {
  std::vector<char> field(text.begin(), text.end());
  field.push_back('\0');
  meta.put(field.data());
}

void feed(Meta& meta, const std::vector<double>& values) {
  for (double v : values) put_text(meta, text_of(v));
}

std::vector<double> as_vector(const double* values, int count) {
  return std::vector<double>(values, values + count);
}
// Counts are widened to double so that they can be compared with the vectors that r_doubles
// returns.
std::vector<double> as_vector(const int* values, int count) {
  return std::vector<double>(values, values + count);
}

// Named data sets of different shapes: scales, ties, integers, extremes.
struct DataSet {
  std::string name;
  std::vector<double> values;
};

// Both distributions draw from one generator with a fixed seed, so every run sees the same
// numbers. Adding or removing a draw shifts the values of all random sets after it.
std::vector<DataSet> data_sets() {
  std::mt19937_64 generator(20240601);
  std::normal_distribution<double> normal(0.0, 0.05);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<DataSet> sets;
  DataSet effects{"effects", {}};
  for (int i = 0; i < 5000; ++i) effects.values.push_back(normal(generator));
  // With a standard deviation of 0.05 these two lie 18 and 14 deviations out, so the box plot of
  // this set has outliers on both sides.
  effects.values.push_back(0.9);  // far outliers
  effects.values.push_back(-0.7);
  sets.push_back(effects);
  DataSet pvalues{"pvalues", {}};
  // Cubing crowds the values towards 0, as in a column with many small p-values.
  for (int i = 0; i < 4000; ++i) pvalues.values.push_back(std::pow(uniform(generator), 3));
  for (int i = 0; i < 50; ++i) pvalues.values.push_back(0.5);  // ties on a break
  sets.push_back(pvalues);
  DataSet rounded{"rounded", {}};
  for (int i = 0; i < 3000; ++i) rounded.values.push_back(std::round(uniform(generator) * 1000) / 1000);
  sets.push_back(rounded);
  DataSet sizes{"sizes", {}};
  // floor(u * 101) runs from 0 to 100, which gives whole numbers from 900 to 1000 with many ties.
  // The odd count of 2001 makes the median a single element rather than a mean of two.
  for (int i = 0; i < 2001; ++i) sizes.values.push_back(900 + std::floor(uniform(generator) * 101));
  sets.push_back(sizes);
  DataSet wide{"wide", {}};
  for (int i = 0; i < 3000; ++i) wide.values.push_back((uniform(generator) - 0.3) * 1e7);
  sets.push_back(wide);
  DataSet tiny{"tiny", {}};
  // The spread is a thousandth of the offset, so breaks and deviations are computed from
  // differences of nearly equal numbers.
  for (int i = 0; i < 3000; ++i) tiny.values.push_back(1e-9 + uniform(generator) * 1e-12);
  sets.push_back(tiny);
  DataSet flags{"flags", {}};  // buckets filled with copies of one value
  for (int i = 0; i < 6000; ++i) flags.values.push_back(uniform(generator) < 0.3 ? 1.0 : 0.0);
  sets.push_back(flags);
  // All values equal: the range and the standard deviation are 0. The moments test skips this set
  // by its name, so the name must not change alone.
  sets.push_back(DataSet{"constant", std::vector<double>(7, 5.0)});
  sets.push_back(DataSet{"one", {3.25}});
  sets.push_back(DataSet{"two", {-1.0, 2.0}});
  sets.push_back(DataSet{"small_even", {1, 2, 3, 4}});
  sets.push_back(DataSet{"eleven", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 100}});
  return sets;
}

// Compares with a tolerance of 1e-12, absolute for values up to 1 and relative above: 4e6 may be
// off by 4e-6. A NaN or NA from R requires a NaN from us. The ASSERT leaves only this helper on a
// length mismatch; the calling test goes on.
void expect_same(const std::vector<double>& ours, const std::vector<double>& theirs,
                 const std::string& what) {
  ASSERT_EQ(ours.size(), theirs.size()) << what;
  for (size_t i = 0; i < ours.size(); ++i) {
    if (std::isnan(theirs[i])) {
      EXPECT_TRUE(std::isnan(ours[i])) << what << " [" << i << "]";
    } else {
      EXPECT_NEAR(ours[i], theirs[i], 1e-12 * std::max(1.0, std::fabs(theirs[i])))
          << what << " [" << i << "]";
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------

TEST(Predicates, ThresholdsAndComposites) {
  struct Case {
    const Evaluable* predicate;
    double x;
    bool expected;
  };
  // The thresholds have a small tolerance: 0.0100000001 is 1e-10 above 0.01 and still counts as
  // equal, so Gt rejects it, while 0.0101 passes. A NaN satisfies none of the predicates, not even
  // the disjunction.
  Gt gt(0.01);
  Lt lt(1.0);
  Let let(1.0);
  Get get(0.5);
  Gt positive(0.0);
  Let at_most_one(1.0);
  // These composites borrow operands that live on the stack, so they must not delete them.
  // Ownership is asked for with the third argument, as further down.
  Conjunction range(&positive, &at_most_one);
  Disjunction either(&lt, &get);
  const Case cases[] = {
      {&gt, 0.0100000001, false}, {&gt, 0.0101, true},  {&gt, NAN, false},
      {&lt, 0.99999999999, false}, {&lt, 0.5, true},    {&lt, NAN, false},
      {&let, 1.0, true},          {&let, 1.0000001, false}, {&get, 0.5, true},
      {&get, NAN, false},         {&range, 0.5, true},  {&range, 1.0, true},
      {&range, 0.0, false},       {&range, 1.5, false}, {&either, 2.0, true},
      {&either, NAN, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.predicate->evaluate(c.x), c.expected) << c.x;
  // An owning composite releases its operands (checked under the sanitizer).
  Evaluable* owned = new Conjunction(new Gt(0.0), new Let(1.0), true);
  EXPECT_TRUE(owned->evaluate(0.3));
  delete owned;
}

TEST(BitArray, MarksGrowthAndFilter) {
  BitArray small(10);
  // Ten bits round up to two whole bytes.
  EXPECT_EQ(small.get_byte_count(), 2u);
  small.set_bit(0);
  small.set_bit(8);
  small.set_bit(9);
  const double data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  double out[4] = {-1, -1, -1, -1};
  // filter copies the values at marked positions to the front of out, closed up and in position
  // order, so out needs room for as many values as there are marks.
  small.filter(data, out, 10);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 8);
  EXPECT_EQ(out[2], 9);
  // Bit 0 is the highest bit of its byte, so marking position 0 gives 128. Positions 8 and 9 fall
  // into the second byte and leave this one alone.
  EXPECT_EQ(small.get_bits()[0], 128);

  // Scattered marks over whole and partial bytes keep position order.
  const size_t count = 1003;
  std::vector<double> values(count);
  BitArray scattered(count);
  std::vector<double> expected;
  for (size_t i = 0; i < count; ++i) {
    values[i] = static_cast<double>(i) * 0.5;
    // Since 7919 is 2 modulo 13, this marks 5 of every 13 positions in a pattern that never lines
    // up with bytes. The last two positions are always marked; they sit in the final byte, of
    // which only three bits (1000 to 1002) are data.
    if ((i * 7919u) % 13u < 5u || i + 2 >= count) {
      scattered.set_bit(i);
      expected.push_back(values[i]);
    }
  }
  // One slot more than there are marks, removed again before the comparison.
  std::vector<double> gathered(expected.size() + 1, -1.0);
  scattered.filter(values.data(), gathered.data(), count);
  gathered.pop_back();
  EXPECT_EQ(gathered, expected);

  BitArray grown(8);
  // Position 1000000 is far past the 8 bits asked for, so set_bit grows the array. It gains 131072
  // bytes on top of the existing one, 131073 in all or 1048584 bits, and the new bits start unset.
  grown.set_bit(1000000);
  EXPECT_EQ(grown.get_byte_count(), 131073u);
  EXPECT_EQ(grown.get_bit_count(), 1048584u);
  EXPECT_TRUE(grown.get_bit(1000000));
  EXPECT_FALSE(grown.get_bit(999999));

  BitArray empty(0);
  EXPECT_EQ(empty.get_byte_count(), 0u);
  // Growth also works from an array with no bytes: 0 + 131072.
  empty.set_bit(3);
  EXPECT_EQ(empty.get_byte_count(), 131072u);

  // A mark beyond the data: the values before it are copied, then code 1.
  BitArray beyond(16);
  beyond.set_bit(2);
  // Position 12 fits in the 16 bits of the array but not in the 10 values given to filter.
  // Position 2 is copied before the walk meets it, which is what the check on copied[0] relies on.
  beyond.set_bit(12);
  double copied[2] = {-1, -1};
  try {
    beyond.filter(data, copied, 10);
    FAIL() << "no exception";
  } catch (const BitArrayException& e) {
    EXPECT_NE(std::string(e.what()).find("The 'size' argument has an invalid value."), std::string::npos);
  }
  EXPECT_EQ(copied[0], 2);
  EXPECT_THROW(beyond.filter(nullptr, copied, 10), BitArrayException);
  EXPECT_THROW(beyond.filter(data, copied, 0), BitArrayException);
}

TEST(ValueSort, AgreesWithComparisonSort) {
  std::mt19937_64 generator(7);
  std::uniform_real_distribution<double> uniform(-1e6, 1e6);
  // Sizes 0 and 1 cover input that has nothing to sort, the larger ones arrays of several
  // magnitudes. Every seventh value is a whole number from -10 to 9, which makes ties.
  for (size_t n : {0ul, 1ul, 100ul, 5000ul, 100000ul}) {
    std::vector<double> values(n);
    for (size_t i = 0; i < n; ++i)
      values[i] = i % 7 == 0 ? std::floor(uniform(generator) / 1e5) : uniform(generator);
    if (n > 10) {
      values[3] = INFINITY;
      values[4] = -INFINITY;
      values[5] = 0.0;
      // A subnormal number, just above zero.
      values[6] = 1e-310;
    }
    std::vector<double> expected(values);
    std::sort(expected.begin(), expected.end());
    sort_values(values.data(), n);
    EXPECT_EQ(values, expected) << n;
  }
  std::vector<KeyedValue> records;
  // Each value holds the record's original index. Within equal keys the indexes must therefore
  // still rise after sorting, which shows that the sort is stable.
  for (int i = 0; i < 10000; ++i) records.push_back(KeyedValue{(double)(i % 10), (double)i});
  records[17].key = NAN;
  sort_keyed_values(records.data(), records.size());
  // The loop stops before the last record, which holds the NaN key; comparing with NaN would fail.
  for (size_t i = 1; i + 1 < records.size(); ++i) {
    EXPECT_LE(records[i - 1].key, records[i].key);
    if (records[i - 1].key == records[i].key) EXPECT_LT(records[i - 1].value, records[i].value);
  }
  EXPECT_TRUE(std::isnan(records.back().key));

  // Keys that differ only in their lowest bits, ties, zeros of both signs,
  // NaN: the order of a stable comparison sort (-0 before +0, NaN last).
  std::vector<KeyedValue> near;
  for (int i = 0; i < 200000; ++i) {
    // Keys start one step above 0.25 and move up by at most 4999 more steps, so they share all but
    // their lowest mantissa bits. A sort that looked only at the upper bits would leave them out
    // of order.
    double key = std::nextafter(0.25, 1.0);
    for (int k = (int)(generator() % 5000); k > 0; --k) key = std::nextafter(key, 1.0);
    if (i % 13 == 0) key = -key;
    if (i % 101 == 0) key = i % 2 ? 0.0 : -0.0;
    if (i % 997 == 0) key = NAN;
    // Scaling every seventh key by a power of two from -20 to 19 spreads the exponents as well.
    // Zeros and NaN pass through unchanged.
    if (i % 7 == 0) key = std::ldexp(key, (int)(generator() % 40) - 20);
    near.push_back(KeyedValue{key, (double)i});
  }
  std::vector<KeyedValue> expected_order(near);
  std::stable_sort(expected_order.begin(), expected_order.end(),
                   [](const KeyedValue& a, const KeyedValue& b) {
                     // Plain < treats -0 and +0 as equal and is false for any NaN, so both cases
                     // need their own clause to give a full order.
                     return a.key < b.key ||
                            (a.key == b.key && std::signbit(a.key) && !std::signbit(b.key)) ||
                            (!std::isnan(a.key) && std::isnan(b.key));
                   });
  sort_keyed_values(near.data(), near.size());
  bool same = true;
  // The keys are compared bit by bit because == would accept -0 for +0 and reject NaN against
  // itself. The value tells which of several equal keys stands at the position.
  for (size_t i = 0; i < near.size() && same; ++i)
    same = near[i].value == expected_order[i].value &&
           std::memcmp(&near[i].key, &expected_order[i].key, sizeof(double)) == 0;
  EXPECT_TRUE(same);
}

// Scratch blocks of an open arena are lent again once given back, never
// twice at once; memory lent past the arena's end is freed by its holder.
TEST(ValueSort, ScratchArenaLendsBlocksInTurn) {
  Scratch outside(64);
  ASSERT_NE(outside.get(), nullptr);
  // Declared outside the arena's block so that the scratch it will hold is still alive when the
  // arena closes.
  std::unique_ptr<Scratch> outlives;
  {
    ScratchArena arena(1 << 20);
    void* first;
    {
      Scratch a(1000);
      first = a.get();
      // The request was for 1000 bytes, but writing the full megabyte must be valid, because the
      // arena was opened with that hint.
      std::memset(a.get(), 1, 1 << 20);  // the first block has the hinted size
      Scratch b(1000);
      EXPECT_NE(b.get(), a.get());
      {
        // Closing the inner arena must not free the blocks it shares: the outer one lends the
        // first block again below.
        ScratchArena inner;  // shares the outer arena's blocks
        Scratch c(10);
        EXPECT_NE(c.get(), a.get());
        EXPECT_NE(c.get(), b.get());
      }
    }
    // Both a and b have been given back by now, so a request that fits the first block gets that
    // same address again.
    Scratch again(1 << 20);
    EXPECT_EQ(again.get(), first);
    Scratch larger(1 << 21);  // no block fits: a fresh one
    std::memset(larger.get(), 2, 1 << 21);
    outlives.reset(new Scratch(1 << 21));
    // sorting inside the arena borrows its scratch there too
    std::vector<double> values(10000);
    for (size_t i = 0; i < values.size(); ++i) values[i] = (double)((i * 7919) % 10007);
    // larger and outlives still hold their blocks here, so the sort must find scratch of its own
    // that overlaps neither.
    sort_values(values.data(), values.size());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  }
  // Writing to every byte after the arena has closed shows that the block still belongs to its
  // holder.
  std::memset(outlives->get(), 3, 1 << 21);
  outlives.reset();  // frees the block the closed arena left to it
}

// The unsorted paths (selection, counting) give exactly the figures of
// the sorted ones, and the statistics helpers' numbers.
TEST(OrderStatistics, UnsortedPathsEqualSortedOnes) {
  for (const DataSet& set : data_sets()) {
    SCOPED_TRACE(set.name);
    std::vector<double> shuffled(set.values);
    std::mt19937_64 generator(1);
    std::shuffle(shuffled.begin(), shuffled.end(), generator);
    std::vector<double> sorted(set.values);
    std::sort(sorted.begin(), sorted.end());
    int n = (int)sorted.size();
    std::vector<size_t> ranks;
    // About fifty ranks spread over the set, and then the last one. Sets of fewer than 50 values
    // take every rank, so the last one is asked for twice: 4 values give ranks 0, 1, 2, 3, 3.
    for (size_t r = 0; r < sorted.size(); r += 1 + sorted.size() / 50) ranks.push_back(r);
    ranks.push_back(sorted.size() - 1);
    std::vector<double> selected =
        select_ranks(shuffled.data(), shuffled.size(), sorted.front(), sorted.back(), ranks);
    for (size_t k = 0; k < ranks.size(); ++k) EXPECT_EQ(selected[k], sorted[ranks[k]]);

    Histogram* a = Histogram::create("x", sorted.data(), n, 1000);
    // The unsorted variant gets the smallest and largest value from the caller, since it cannot
    // read them off the ends of the array.
    Histogram* b = Histogram::create_unsorted("x", shuffled.data(), n, 1000, sorted.front(),
                                              sorted.back(), n);
    ASSERT_EQ(a->get_nclass(), b->get_nclass());
    EXPECT_EQ(as_vector(a->get_counts(), a->get_nclass()), as_vector(b->get_counts(), b->get_nclass()));
    delete a;
    delete b;
    double median = stat_median(sorted.data(), n);
    Boxplot* c = Boxplot::create("x", sorted.data(), n, median);
    int hinge_ranks[4];
    // hinge_ranks names four zero-based positions in sorted order. Their values are all that
    // create_unsorted needs to know about the order besides the median, so a caller can select
    // them without a full sort.
    Boxplot::hinge_ranks(n, hinge_ranks);
    double hinges[4];
    for (int k = 0; k < 4; ++k) hinges[k] = sorted[hinge_ranks[k]];
    Boxplot* d = Boxplot::create_unsorted("x", shuffled.data(), n, median, hinges);
    // The comparison is exact, and for the outliers it covers their number and order too.
    EXPECT_EQ(as_vector(c->get_stats(), 5), as_vector(d->get_stats(), 5));
    EXPECT_EQ(as_vector(c->get_out(), c->get_out_count()), as_vector(d->get_out(), d->get_out_count()));
    delete c;
    delete d;

    MetaNumeric meta(0);
    meta.set_na_marker("NA");
    meta.set_actual_name("X");
    feed(meta, shuffled);
    meta.finalize();
    // The mean is taken over the shuffled values because they were fed in that order. A
    // floating-point sum depends on the order of its terms, and the check below is for equality.
    double mean = stat_mean(shuffled.data(), n);
    EXPECT_EQ(meta.get_mean(), mean);
    // The standard deviation divides by n - 1, so it is undefined for a single value.
    if (n > 1) EXPECT_EQ(meta.get_sd(), stat_sd(shuffled.data(), n, mean));
    EXPECT_EQ(meta.get_median(), median);
    for (double p : {0.0, 0.01, 0.05, 0.25, 0.5, 0.75, 0.95, 0.99, 1.0})
      EXPECT_EQ(meta.get_quantile(p), stat_quantile(sorted.data(), n, p)) << p;
  }
}

TEST(NumberParser, SameDoublesAsR) {
  const char* texts[] = {"0.5", "1e-300", "-2.5E+10", "0.1", "123456789012345678901234567890",
                         "3.14159265358979323846", "NA", "NaN", "Inf", "-inf", "0x1p-3",
                         "1.", ".5", "1e", "abc", "", "  7", "5e-324", "2.2250738585072014e-308",
                         "0.000001234567", "9007199254740993", "1.7976931348623157e308",
                         "-0", "+7", "99999999999999999", "12345678901234567", "-18014398509481985"};
  for (const char* text : texts) {
    char* ours_end = nullptr;
    char* r_end = nullptr;
    double ours = parse_number(text, &ours_end);
    double theirs = R_strtod(text, &r_end);
    // R's reader of data files takes "NA" as missing; R_strtod alone does not.
    if (std::strcmp(text, "NA") == 0) {
      EXPECT_TRUE(std::isnan(ours));
      EXPECT_EQ(ours_end, text + 2);
      continue;
    }
    // Comparing the end offsets checks how much text was consumed, which matters for broken input
    // such as "1e" or "abc", where the value alone says little.
    EXPECT_EQ(ours_end - text, r_end - text) << text;
    // NaNs may differ in their payload bits, so only being NaN is compared. Other results are
    // compared by their bits, which also tells -0 from 0.
    if (std::isnan(theirs))
      EXPECT_TRUE(std::isnan(ours)) << text;
    else
      EXPECT_EQ(std::memcmp(&ours, &theirs, sizeof(double)), 0) << text;
  }
  // Integers of every length up to the exact-mantissa limit, most of them
  // beyond 2^53 where the conversion rounds.
  std::mt19937_64 generator(7);
  for (int i = 0; i < 200000; ++i) {
    // One to 17 digits, leading zeros included. 2^53 is 9007199254740992 with 16 digits, so the
    // longest numbers need rounding.
    int digits = 1 + static_cast<int>(generator() % 17);
    std::string text = (generator() % 2) ? "-" : "";
    for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + generator() % 10);
    char* end = nullptr;
    double ours = parse_number(text.c_str(), &end);
    double theirs = R_strtod(text.c_str(), nullptr);
    ASSERT_EQ(std::memcmp(&ours, &theirs, sizeof(double)), 0) << text;
    ASSERT_EQ(end, text.c_str() + text.size()) << text;
  }
}

// Decimals of every shape, and decimals a hair from the midpoint between
// two doubles, where rounding to long double first (as R does) can change
// the double.
TEST(NumberParser, DecimalsAsR) {
  std::mt19937_64 generator(11);
  // Puts a decimal point before the last `after` digits and pads with zeros so that one digit
  // stays in front. "25" with after = 3 becomes "0025" and then "0.025"; with after = 0 it becomes
  // "25.", which ends in the point.
  auto place_point = [](const std::string& digits, int after) {
    std::string padded = digits;
    while ((int)padded.size() <= after) padded = "0" + padded;
    return padded.substr(0, padded.size() - after) + "." + padded.substr(padded.size() - after);
  };
  // An ASSERT inside a lambda leaves only the lambda, so the loops below carry on after a mismatch
  // and report each further one.
  auto expect_as_r = [](const std::string& text) {
    char* end = nullptr;
    double ours = parse_number(text.c_str(), &end);
    double theirs = R_strtod(text.c_str(), nullptr);
    ASSERT_EQ(std::memcmp(&ours, &theirs, sizeof(double)), 0) << text;
    ASSERT_EQ(end, text.c_str() + text.size()) << text;
  };
  for (int i = 0; i < 1000000; ++i) {
    int count = 1 + static_cast<int>(generator() % 17);
    std::string digits;
    for (int d = 0; d < count; ++d) digits += static_cast<char>('0' + generator() % 10);
    std::string text = (generator() % 4 == 0 ? "-" : "") +
                       place_point(digits, static_cast<int>(generator() % (count + 1)));
    if (generator() % 3 == 0) text += "e-" + std::to_string(generator() % 6);
    expect_as_r(text);
  }
  std::uniform_real_distribution<double> exponent(-9.0, 4.0);
  for (int i = 0; i < 300000; ++i) {
    double d = std::pow(10.0, exponent(generator));
    // Where long double has more mantissa bits than double, this midpoint is held exactly.
    long double midpoint = ((long double)d + (long double)std::nextafter(d, 1e300)) / 2;
    // k is the number of decimal places the text will have; scaling by 10^k turns the midpoint
    // into the integer made of its digits.
    int k = 1 + static_cast<int>(generator() % 22);
    long double scaled = midpoint;
    for (int j = 0; j < k; ++j) scaled *= 10;
    // Only digit strings below 2^53 are kept. For d near 2.5, k = 15 gives about 2.5e15 and is
    // used, while k = 16 gives 2.5e16 and is skipped.
    if (scaled >= 9007199254740992.0L || scaled < 1) continue;
    // The nearest integer or one of its two neighbours, so the decimal lies close to the midpoint
    // on either side.
    long long mantissa = std::llround(scaled) + static_cast<long long>(generator() % 3) - 1;
    if (mantissa <= 0) continue;
    expect_as_r(place_point(std::to_string(mantissa), k));
  }
}

// ---------------------------------------------------------------------------

TEST(Histogram, PrettyBreaksAgreeWithRHist) {
  std::mt19937_64 generator(99);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> los, his;
  for (int i = 0; i < 3000; ++i) {
    // Scales run from 1e-8 to 1e8.
    double scale = std::pow(10.0, -8 + 16 * uniform(generator));
    double lo = (uniform(generator) - 0.5) * scale;
    // Every fifth range is a thousand times narrower, so its width is usually small next to its
    // ends.
    double hi = lo + uniform(generator) * scale * (i % 5 == 0 ? 1e-3 : 1.0);
    // Whole-number limits; the + 1 keeps hi above lo even when both round to the same integer.
    if (i % 11 == 0) lo = std::round(lo), hi = std::round(hi) + 1;
    // This comes last so that it wins over the line above and leaves a range of zero width.
    if (i % 13 == 0) hi = lo;
    los.push_back(lo);
    his.push_back(hi);
  }
  los.push_back(0.0), his.push_back(0.0);
  los.push_back(0.0), his.push_back(4.0);
  los.push_back(5.0), his.push_back(5.0);
  los.push_back(1e-300), his.push_back(1.0);
  for (size_t i = 0; i < los.size(); ++i) {
    // The breaks depend only on the range, so two values, already in ascending order, stand for a
    // whole column.
    double values[2] = {los[i], his[i]};
    Histogram* histogram = Histogram::create("x", values, 2, 1000);
    ASSERT_NE(histogram, nullptr);
    r_assign("x", {los[i], his[i]});
    std::vector<double> breaks = r_doubles("hist(x, breaks = 1000, plot = FALSE)$breaks");
    std::vector<double> ours = as_vector(histogram->get_breaks(), histogram->get_nclass() + 1);
    ASSERT_EQ(ours.size(), breaks.size()) << text_of(los[i]) << " " << text_of(his[i]);
    // Breaks must equal R's exactly: a difference in the last bit could move a value that lies on
    // a break into the next class.
    for (size_t k = 0; k < ours.size(); ++k)
      ASSERT_EQ(ours[k], breaks[k]) << text_of(los[i]) << " " << text_of(his[i]) << " at " << k;
    delete histogram;
  }
}

TEST(Histogram, SpecialCases) {
  double five[5] = {0, 1, 2, 3, 4};
  Histogram* h = Histogram::create("x", five, 5, 1000);
  ASSERT_NE(h, nullptr);
  // A range of 4 cut into about 1000 classes asks for a step of 0.004. The nearest round step is
  // 0.005, and 4 / 0.005 = 800.
  EXPECT_EQ(h->get_nclass(), 800);
  // Classes are open on the left, but the first one also takes its lower limit; otherwise the 0
  // would be counted nowhere.
  EXPECT_EQ(h->get_counts()[0], 1);
  EXPECT_EQ(h->get_counts()[799], 1);
  EXPECT_EQ(h->get_counts()[199], 1);  // 1 closes the class (0.995, 1]
  // Both accessors must return the same array; this compares addresses, not contents.
  EXPECT_EQ(h->get_intensities(), h->get_density());
  delete h;
  double equal[5] = {5, 5, 5, 5, 5};
  h = Histogram::create("x", equal, 5, 1000);
  ASSERT_NE(h, nullptr);
  // With no spread there is a single class, reaching from 0 to the value itself.
  EXPECT_EQ(h->get_nclass(), 1);
  EXPECT_EQ(h->get_breaks()[0], 0);
  EXPECT_EQ(h->get_breaks()[1], 5);
  EXPECT_EQ(h->get_counts()[0], 5);
  delete h;
  double infinite[2] = {-INFINITY, INFINITY};
  // Data without a finite range gives no histogram, which is reported as null. Invalid arguments,
  // in contrast, throw.
  EXPECT_EQ(Histogram::create("x", infinite, 2, 1000), nullptr);
  EXPECT_THROW(Histogram::create("", five, 5, 1000), PlotException);
  EXPECT_THROW(Histogram::create("x", nullptr, 5, 1000), PlotException);
  EXPECT_THROW(Histogram::create("x", five, 0, 1000), PlotException);
  EXPECT_THROW(Histogram::create("x", five, 5, 0), PlotException);
}

TEST(Boxplot, SpecialCasesAndThinning) {
  double four[4] = {1, 2, 3, 4};
  Boxplot* b = Boxplot::create("b", four, 4, 2.5);
  ASSERT_NE(b, nullptr);
  // The hinges are the medians of the two halves: (1 + 2) / 2 = 1.5 and (3 + 4) / 2 = 3.5.
  EXPECT_EQ(as_vector(b->get_stats(), 5), (std::vector<double>{1, 1.5, 2.5, 3.5, 4}));
  EXPECT_EQ(b->get_out_count(), 0);
  EXPECT_TRUE(std::isnan(b->get_widths()[0]));
  EXPECT_TRUE(std::isnan(b->get_summary(30)));
  // Groups are numbered from 1, so 0 is out of range, and so is 2 while the plot has one group.
  EXPECT_THROW(b->set_name(0, "x"), PlotException);
  EXPECT_THROW(b->set_width(2, 1.0), PlotException);
  b->set_name(1, "abcdefghijklmnop", 12);
  EXPECT_STREQ(b->get_name(1), "abcdefghijkl");
  delete b;

  double eleven[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 100};
  b = Boxplot::create("b", eleven, 11, 6);
  ASSERT_NE(b, nullptr);
  // The hinges 3.5 and 8.5 are 5 apart, so the upper fence is 8.5 + 1.5 * 5 = 16. The whisker
  // stops at 10, the largest value inside it, and 100 is an outlier.
  EXPECT_EQ(as_vector(b->get_stats(), 5), (std::vector<double>{1, 3.5, 6, 8.5, 10}));
  ASSERT_EQ(b->get_out_count(), 1);
  EXPECT_EQ(b->get_out()[0], 100);
  EXPECT_EQ(b->get_group()[0], 1);
  delete b;

  // Two high outliers closer than a thousandth of the range: one is drawn.
  std::vector<double> close;
  for (int i = 0; i < 100; ++i) close.push_back(i / 100.0);
  close.push_back(1000.0);
  close.push_back(1000.5);
  b = Boxplot::create("b", close.data(), (int)close.size(), 0.5);
  // The range is 1000.5, so a thousandth of it is about 1.0, while the two outliers are only 0.5
  // apart.
  ASSERT_EQ(b->get_out_count(), 1);
  EXPECT_EQ(b->get_out()[0], 1000.0);
  // Merging into null starts a new plot and each further merge appends a group, so the outlier of
  // the second copy belongs to group 2. Only the last result and b are deleted here: b stays with
  // the caller.
  Boxplot* merged = Boxplot::merge(nullptr, b);
  merged = Boxplot::merge(merged, b);
  EXPECT_EQ(merged->get_group_count(), 2);
  EXPECT_EQ(merged->get_group()[1], 2);
  delete merged;
  delete b;

  double one[1] = {7};
  b = Boxplot::create("b", one, 1, 7);
  EXPECT_EQ(as_vector(b->get_stats(), 5), std::vector<double>(5, 7.0));
  delete b;
  EXPECT_EQ(Boxplot::create("b", one, 1, NAN), nullptr);
}

// The thinning walk as written: every rank tested against the last point.
TEST(Qqplot, ThinningKeepsThePointsOfTheLiteralWalk) {
  std::mt19937_64 generator(8);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int shape = 0; shape < 4; ++shape) {
    // Four shapes: uniform, a long tail of tiny p-values that also holds a 0, heavy ties from
    // rounding to hundredths, and a single value.
    std::vector<double> p(shape == 3 ? 1 : 50000);
    for (double& v : p) {
      v = uniform(generator);
      if (shape == 1) v = std::pow(v, 6);
      if (shape == 2) v = std::round(v * 100) / 100;
    }
    std::sort(p.begin(), p.end());
    if (shape == 1) p[0] = 0.0;
    int n = (int)p.size();
    double dx = std::log10((double)n) / 500.0;
    // With p[0] = 0 the logarithm is -Inf and dy becomes infinite. The test on y then never
    // succeeds, and x alone decides which points stay.
    double dy = (std::log10(p[n - 1]) - std::log10(p[0])) / 500.0;
    // Starting at infinity makes the first rank always pass the test on x.
    double lx = INFINITY, ly = INFINITY;
    std::vector<double> xs, ys;
    for (int i = 1; i <= n; ++i) {
      double x = -std::log10(i / (double)n), y = -std::log10(p[i - 1]);
      // Both coordinates fall as the rank rises, so a point is kept once either has dropped by
      // more than a 500th of its axis. For 50000 values the step in x is 4.699 / 500, about
      // 0.0094.
      if (x < lx - dx || y < ly - dy) {
        xs.push_back(x);
        ys.push_back(y);
        lx = x;
        ly = y;
      }
    }
    Qqplot* q = Qqplot::create("g", "red", p.data(), 1.0, n);
    EXPECT_EQ(as_vector(q->get_expected(), q->get_total_points()), xs) << shape;
    EXPECT_EQ(as_vector(q->get_observed(), q->get_total_points()), ys) << shape;
    delete q;
  }
}

TEST(Qqplot, ThinningAndMerge) {
  std::mt19937_64 generator(3);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> p(200000);
  for (double& v : p) v = uniform(generator);
  std::sort(p.begin(), p.end());
  p[0] = 0.0;
  Qqplot* q = Qqplot::create("all", "black", p.data(), 1.0, (int)p.size());
  ASSERT_NE(q, nullptr);
  EXPECT_GT(q->get_point_counts()[0], 100);
  EXPECT_LT(q->get_point_counts()[0], 3000);
  // The data size is the number of p-values before thinning, not the number of points drawn.
  EXPECT_EQ(q->get_data_sizes()[0], 200000);
  EXPECT_TRUE(std::isinf(q->get_observed()[0]));
  // Rank 1 of 200000 is expected at -log10(1 / 200000), about 5.3, even though its observed value
  // is infinite.
  EXPECT_DOUBLE_EQ(q->get_expected()[0], -std::log10(1.0 / 200000));
  // A null array is accepted when the count is 0, so an empty subset still has its group; with a
  // count of 1 the same null throws below.
  Qqplot* empty = Qqplot::create("none", "red", nullptr, NAN, 0);
  EXPECT_EQ(empty->get_point_counts()[0], 0);
  Qqplot* merged = Qqplot::merge(Qqplot::merge(nullptr, q), empty);
  EXPECT_EQ(merged->get_group_count(), 2);
  EXPECT_STREQ(merged->get_color(2), "red");
  // The empty group adds no points, so the total is that of the first plot.
  EXPECT_EQ(merged->get_total_points(), q->get_point_counts()[0]);
  EXPECT_THROW(merged->set_lambda(3, 1.0), PlotException);
  EXPECT_THROW(Qqplot::create("x", "", p.data(), 1.0, 1), PlotException);
  EXPECT_THROW(Qqplot::create("x", "red", nullptr, 1.0, 1), PlotException);
  delete merged;
  delete empty;
  delete q;
}

// ---------------------------------------------------------------------------

// Every statistic and figure of a numeric column, against R on the same data.
TEST(MetaNumeric, StatisticsAndFiguresAgreeWithR) {
  for (const DataSet& set : data_sets()) {
    SCOPED_TRACE(set.name);
    // The hint is smaller than every set: 100 for the large ones and 0 for those of up to 100
    // values.
    MetaNumeric meta(set.values.size() > 100 ? 100 : 0);  // forces growth
    meta.set_actual_name("X");
    meta.set_description("All data");
    meta.set_na_marker("NA");
    feed(meta, set.values);
    put_text(meta, "NA");
    put_text(meta, "NaN");
    ASSERT_TRUE(meta.is_current_na());
    // The statistics and figures are read only after finalize, once the whole column has been fed.
    meta.finalize();
    ASSERT_TRUE(meta.is_numeric());
    r_assign("x", set.values);
    EXPECT_EQ(meta.get_n(), (int)set.values.size());
    EXPECT_EQ(meta.get_n_nas(), 2);
    expect_same({meta.get_mean()}, {r_double("mean(x)")}, "mean");
    if (set.values.size() > 1) {
      expect_same({meta.get_sd()}, {r_double("sd(x)")}, "sd");
      // The moments use the standard deviation with n - 1 but average over n, and 3 is subtracted
      // from the fourth. In the constant set z is 0 / 0, hence the exception by name.
      std::vector<double> moments =
          r_doubles("z <- (x - mean(x)) / sd(x); c(mean(z^3), mean(z^4) - 3)");
      if (set.name != "constant")
        expect_same({meta.get_skewness(), meta.get_kurtosis()}, moments, "moments");
    }
    expect_same({meta.get_median(), meta.get_min(), meta.get_max()},
                r_doubles("c(median(x), min(x), max(x))"), "median, min, max");
    const double probabilities[9] = {0, 0.01, 0.05, 0.25, 0.5, 0.75, 0.95, 0.99, 1};
    std::vector<double> quantiles;
    for (double p : probabilities) quantiles.push_back(meta.get_quantile(p));
    expect_same(quantiles,
                r_doubles("unname(quantile(x, c(0, .01, .05, .25, .5, .75, .95, .99, 1)))"),
                "quantiles");

    Histogram* h = meta.get_histogram();
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->get_title(), "All data");
    EXPECT_STREQ(h->get_xname(), "X");
    // hist returns a list, which cannot be coerced to doubles. The trailing 0 gives r_doubles a
    // number to return, while h stays in R for the lines below.
    r_doubles("h <- hist(x, breaks = 1000, plot = FALSE); 0");
    EXPECT_EQ(as_vector(h->get_breaks(), h->get_nclass() + 1), r_doubles("h$breaks"));
    EXPECT_EQ(as_vector(h->get_counts(), h->get_nclass()), r_doubles("h$counts"));
    expect_same(as_vector(h->get_density(), h->get_nclass()), r_doubles("h$density"), "density");
    expect_same(as_vector(h->get_mids(), h->get_nclass()), r_doubles("h$mids"), "mids");

    Boxplot* b = meta.get_boxplot();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(as_vector(b->get_stats(), 5), r_doubles("boxplot.stats(x)$stats"));
    expect_same(as_vector(b->get_summary(), 5),
                r_doubles("unname(quantile(x, c(0, .25, .5, .75, 1)))"), "summary");
    // The drawn outliers are some of R's, with R's extremes always among them.
    std::vector<double> r_out = r_doubles("sort(boxplot.stats(x)$out)");
    std::vector<double> out = as_vector(b->get_out(), b->get_out_count());
    EXPECT_EQ(out.empty(), r_out.empty());
    for (double v : out) EXPECT_TRUE(std::find(r_out.begin(), r_out.end(), v) != r_out.end());
    // Thinning may drop outliers between others, but the lowest must survive. Both lists are in
    // ascending order, so their first elements are comparable.
    if (!out.empty()) EXPECT_EQ(out.front(), r_out.front());
  }
}

TEST(MetaNumeric, MissingNonNumericAndGrowth) {
  MetaNumeric meta(100000);
  meta.set_na_marker(".");
  meta.set_actual_name("X");
  for (int i = 0; i < 100001; ++i) put_text(meta, "1.5");
  // The 100001st value no longer fits the 100000 slots and storage grows to 200000 doubles,
  // reported in units of 1048576 bytes.
  EXPECT_EQ(meta.get_memory_usage(), 200000 * 8 / 1048576.0);
  put_text(meta, "NA");  // the parser's NA, whatever the marker
  EXPECT_TRUE(meta.is_current_na());
  put_text(meta, ".");
  EXPECT_EQ(meta.get_n_nas(), 2);
  put_text(meta, "abc");
  EXPECT_FALSE(meta.is_numeric());
  EXPECT_FALSE(meta.is_current_valid());
  // One unreadable value rules out the whole column: its data are no longer available, and the "2"
  // that follows does not raise the count of 100001.
  EXPECT_EQ(meta.get_data(), nullptr);
  put_text(meta, "2");
  EXPECT_EQ(meta.get_n(), 100001);
  meta.finalize();
  EXPECT_EQ(meta.get_histogram(), nullptr);
  std::ostringstream text;
  meta.print_txt(text);
  EXPECT_EQ(text.str(), " 'X' : non-numeric values are present or all values are missing\n");

  MetaNumeric only_missing(0);
  only_missing.set_na_marker("NA");
  put_text(only_missing, "NA");
  // An empty field counts as missing too. A column with nothing but missing values is not numeric,
  // and its quantiles are NaN.
  put_text(only_missing, "");
  only_missing.finalize();
  EXPECT_FALSE(only_missing.is_numeric());
  EXPECT_EQ(only_missing.get_n_nas(), 2);
  EXPECT_TRUE(std::isnan(only_missing.get_quantile(0.3)));
  EXPECT_THROW(only_missing.set_full_name(""), MetaException);
  EXPECT_THROW(only_missing.set_color(nullptr), PlotException);
}

TEST(MetaNumeric, TextBlockLayout) {
  MetaImplausibleStrict meta(0.0, 1.0, 10);
  meta.set_na_marker("NA");
  meta.set_actual_name("P");
  meta.set_statistics_shown(false, false, false, true, true, true);
  // Of the six fields three are stored: 2 and -1 fall outside 0 to 1 and are counted as
  // implausible, and NA is counted as missing.
  for (const char* v : {"0.5", "0.25", "2", "-1", "NA", "0.125"}) put_text(meta, v);
  meta.finalize();
  std::ostringstream text;
  meta.print_txt(text);
  std::string s = text.str();
  EXPECT_EQ(s.substr(0, s.find(" Mean")),
            " Implausible values:\n < 0            : 1\n > 1            : 1\n\n N           = 3\n");
  // The 1% quantile lies at 0.01 * (3 - 1) = 0.02 of the way from 0.125 to 0.25, which is 0.1275
  // and prints as 0.128.
  EXPECT_NE(s.find(" No. of NAs  = 1\n\n Quantiles:\n Min (0%)\t = 0.125\n 1%\t\t = 0.128\n"),
            std::string::npos);
  EXPECT_NE(s.find(" Median (50%)\t = 0.250\n"), std::string::npos);
  EXPECT_NE(s.find(" Max (100%)\t = 0.500\n"), std::string::npos);
  // The two spaces after Min belong to the separate line for the minimum, which is switched off;
  // the quantile table's "Min (0%)" does not match.
  EXPECT_EQ(s.find(" Min  "), std::string::npos);
}

TEST(MetaImplausible, BoundsAndFolding) {
  struct Case {
    MetaNumeric* meta;
    const char* values[3];
    int n;
    unsigned int n_low, n_high;
  };
  MetaImplausible loose(0, 1, 10);
  MetaImplausibleStrict strict(0, 1, 10);
  for (MetaNumeric* m : {(MetaNumeric*)&loose, (MetaNumeric*)&strict}) m->set_na_marker("NA");
  for (const char* v : {"0", "0.5", "1"}) {
    put_text(loose, v);
    put_text(strict, v);
  }
  // MetaImplausible counts the bounds themselves as implausible, so of 0, 0.5 and 1 only 0.5 is
  // stored. MetaImplausibleStrict accepts both bounds.
  EXPECT_EQ(loose.get_n(), 1);
  EXPECT_EQ(loose.get_n_low(), 1u);
  EXPECT_EQ(loose.get_n_high(), 1u);
  EXPECT_EQ(strict.get_n(), 3);
  MetaImplausibleStrictAdjusted folded(0, 1, 0.5, 10);
  folded.set_na_marker("NA");
  put_text(folded, "0.7");
  // Values above the third argument, 0.5, are folded to 1 - v, so 0.7 is stored as 0.3, while 0.5
  // itself stays as it is.
  EXPECT_DOUBLE_EQ(folded.get_current_value(), 1 - 0.7);
  put_text(folded, "1.2");
  // The range is checked on the value as read. Folding first would turn 1.2 into -0.2 and count it
  // as too low.
  EXPECT_EQ(folded.get_n_high(), 1u);
  EXPECT_FALSE(folded.is_current_valid());
  EXPECT_FALSE(folded.is_current_na());
  put_text(folded, "0.5");
  EXPECT_EQ(folded.get_current_value(), 0.5);
  EXPECT_EQ(folded.get_n(), 2);
  EXPECT_DOUBLE_EQ(folded.get_data()[0], 0.3);
}

// ---------------------------------------------------------------------------

namespace {

// A source column, a filter column and the expected subset.
struct FilteredFixture {
  std::vector<double> p, maf;
  void generate(int n, unsigned seed) {
    std::mt19937_64 generator(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (int i = 0; i < n; ++i) {
      p.push_back(uniform(generator));
      // Frequencies stay below 0.5, so the folding column fed with them stores them unchanged.
      maf.push_back(uniform(generator) * 0.5);
    }
  }
};

}  // namespace

TEST(MetaFiltered, SubsetStatisticsLambdaAndHandOver) {
  FilteredFixture f;
  f.generate(6000, 11);
  MetaImplausibleStrict pvalue(0, 1, 1000);
  MetaImplausibleStrictAdjusted maf(0, 1, 0.5, 1000);
  pvalue.set_na_marker("NA");
  maf.set_na_marker("NA");
  pvalue.set_actual_name("P");
  maf.set_actual_name("F");
  // Three subsets: two with the same filter (the second takes the first's
  // sorted values), one with no effective filter (hands them to the source).
  MetaFiltered first(&pvalue, 10), twin(&pvalue, 10), all(&pvalue, 10);
  // The predicates are handed over: the test keeps no pointer with which it could delete them.
  first.add_filter(&maf, new Gt(0.05));
  twin.add_filter(&maf, new Gt(0.05));
  twin.add_filter(&maf, new Gt(0.4));  // ignored: one predicate per column
  // Every stored p-value lies between 0 and 1 and so passes; this subset only loses what the
  // column itself does not store.
  all.add_filter(&pvalue, new Conjunction(new Gt(-1), new Let(2), true));
  for (MetaFiltered* m : {&first, &twin, &all}) {
    m->set_actual_name("P");
    m->set_description("subset");
    m->set_color("red");
    m->set_plots_enabled(false, false, false);
  }
  twin.set_plots_enabled(true, false, true);
  all.set_plots_enabled(false, true, true);
  std::vector<double> expected;
  for (size_t i = 0; i < f.p.size(); ++i) {
    bool missing_p = i % 97 == 0, missing_maf = i % 89 == 0;
    put_text(pvalue, missing_p ? "NA" : text_of(f.p[i]));
    put_text(maf, missing_maf ? "NA" : text_of(f.maf[i]));
    // A subset takes no text of its own. It looks at the current values of its source and filter
    // columns, so both must have been fed this line first.
    for (MetaFiltered* m : {&first, &twin, &all}) m->put(nullptr);
    if (!missing_p && !missing_maf && f.maf[i] > 0.05) expected.push_back(f.p[i]);
  }
  put_text(pvalue, "1.5");  // implausible and passing: neither stored nor missing
  put_text(maf, "0.2");
  first.put(nullptr);
  EXPECT_FALSE(first.is_current_na());
  EXPECT_FALSE(first.is_current_valid());
  EXPECT_TRUE(std::isnan(first.get_current_value()));
  twin.put(nullptr);
  all.put(nullptr);
  // Subsets are finalized before the columns they read, since sorted values may pass between them.
  for (MetaFiltered* m : {&first, &twin, &all}) m->finalize();
  pvalue.finalize();
  maf.finalize();

  r_assign("x", expected);
  for (MetaFiltered* m : {&first, &twin}) {
    EXPECT_EQ(m->get_n(), (int)expected.size());
    EXPECT_EQ(m->get_n_nas(), 62);  // lines with the p-value missing
    expect_same({m->get_mean(), m->get_sd(), m->get_median(), m->get_min(), m->get_max(),
                 m->get_quantile(0.01), m->get_quantile(0.99), m->get_skewness()},
                r_doubles("c(mean(x), sd(x), median(x), min(x), max(x), quantile(x, c(.01, .99), "
                          "names = FALSE), mean(((x - mean(x)) / sd(x))^3))"),
                "subset");
  }
  ASSERT_NE(twin.get_qqplot(), nullptr);
  // Lambda is the median chi-squared value with one degree of freedom that belongs to the
  // p-values, divided by the median expected by chance. Uniform p-values give about 1.
  EXPECT_NEAR(twin.get_qqplot()->get_lambdas()[0],
              r_double("median(qchisq(x, 1, lower.tail = FALSE)) / qchisq(0.5, 1, lower.tail = FALSE)"),
              1e-12);
  EXPECT_NEAR(twin.get_lambda(), 1.0, 0.1);
  ASSERT_NE(twin.get_histogram(), nullptr);
  r_doubles("h <- hist(x, breaks = 1000, plot = FALSE); 0");
  EXPECT_EQ(as_vector(twin.get_histogram()->get_counts(), twin.get_histogram()->get_nclass()),
            r_doubles("h$counts"));
  EXPECT_EQ(first.get_qqplot(), nullptr);

  // The unfiltered subset equals the column; the column used its values.
  EXPECT_EQ(all.get_n(), pvalue.get_n());
  EXPECT_EQ(all.get_mean(), pvalue.get_mean());
  EXPECT_EQ(all.get_quantile(0.25), pvalue.get_quantile(0.25));
  std::vector<double> stored;
  // The column itself drops only lines with a missing p-value, not those that fail on the
  // frequency.
  for (size_t i = 0; i < f.p.size(); ++i)
    if (i % 97 != 0) stored.push_back(f.p[i]);
  r_assign("y", stored);
  expect_same({pvalue.get_mean(), pvalue.get_sd(), pvalue.get_quantile(0.95)},
              r_doubles("c(mean(y), sd(y), quantile(y, .95, names = FALSE))"), "source");
  ASSERT_NE(pvalue.get_histogram(), nullptr);
  r_doubles("h <- hist(y, breaks = 1000, plot = FALSE); 0");
  EXPECT_EQ(as_vector(pvalue.get_histogram()->get_counts(), pvalue.get_histogram()->get_nclass()),
            r_doubles("h$counts"));
  EXPECT_EQ(as_vector(all.get_boxplot()->get_stats(), 5), r_doubles("boxplot.stats(y)$stats"));
}

// Subsets that walk the column's shared order must see marks that lie past
// the initial bit count, in the last byte of the array (no growth there).
TEST(MetaFiltered, SharedOrderSeesMarksInTheLastByte) {
  MetaNumeric source(16);
  source.set_na_marker("NA");
  source.set_actual_name("P");
  MetaFiltered first(&source, 10), second(&source, 10);  // 10 bits, 2 bytes
  for (MetaFiltered* m : {&first, &second}) {
    // Every value passes, so each subset should hold the whole column.
    m->add_filter(&source, new Gt(-1));
    m->set_actual_name("P");
    m->set_description("subset");
    m->set_color("red");
    m->set_plots_enabled(false, false, true);
  }
  // the two smallest values come last, at positions 10 and 11
  for (int v : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2}) {
    put_text(source, std::to_string(v));
    first.put(nullptr);
    second.put(nullptr);
  }
  first.finalize();
  second.finalize();
  source.finalize();
  for (MetaFiltered* m : {&first, &second}) {
    // If marks past the first 10 bits were lost, the subsets would hold 3 to 12 only: 10 values, a
    // minimum of 3 and a median of 7.5.
    EXPECT_EQ(m->get_n(), 12);
    EXPECT_EQ(m->get_min(), 1.0);
    EXPECT_EQ(m->get_max(), 12.0);
    EXPECT_EQ(m->get_median(), 6.5);
  }
}

TEST(MetaFiltered, EmptySubsetsAndNonNumericSources) {
  MetaNumeric source(10), filter(10), dependency(10);
  for (MetaNumeric* m : {&source, &filter, &dependency}) m->set_na_marker("NA");
  MetaFiltered none(&source, 0), broken(&source, 4);
  none.add_filter(&filter, new Gt(100));
  // A dependency filters nothing, but its "x" in the fourth line makes the subset non-numeric
  // although the source column is fine.
  broken.add_dependency(&dependency);
  none.set_description("Unfiltered");
  none.set_color("black");
  for (int i = 0; i < 5; ++i) {
    put_text(source, "0.5");
    put_text(filter, "1");
    put_text(dependency, i == 3 ? "x" : "1");
    none.put(nullptr);
    broken.put(nullptr);
  }
  none.finalize();
  broken.finalize();
  // A subset that nothing passes is still numeric, with n = 0, and keeps its Q-Q plot as an empty
  // group.
  EXPECT_TRUE(none.is_numeric());
  EXPECT_EQ(none.get_n(), 0);
  ASSERT_NE(none.get_qqplot(), nullptr);
  EXPECT_EQ(none.get_qqplot()->get_data_sizes()[0], 0);
  EXPECT_FALSE(broken.is_numeric());
  EXPECT_EQ(broken.get_memory_usage(), 0.0);

  // A source that never received a value is not numeric, and the subset takes that over.
  MetaNumeric empty_source(0);
  MetaFiltered from_empty(&empty_source, 1);
  from_empty.finalize();
  EXPECT_FALSE(from_empty.is_numeric());
}

// ---------------------------------------------------------------------------

TEST(MetaGroup, ReportBlocks) {
  MetaGroup alleles(true);
  alleles.set_na_marker("NA");
  for (const char* v : {"A", "A", "A", "A", "A", "T", "T", "T", "AT", "AT", "-", "NA"}) put_text(alleles, v);
  EXPECT_TRUE(alleles.is_current_na());
  std::ostringstream text;
  alleles.print_txt(text);
  EXPECT_EQ(text.str(),
            " |-|------------|\n |-|           1|\n |A|           5|\n |T|           3|\n |-|------------|\n");
  // GA is the second distinct value longer than one letter. The OTHERS row shows 2, the number of
  // distinct values (AT and GA), not their three occurrences. NA gets no row at all.
  put_text(alleles, "GA");
  std::ostringstream others;
  alleles.print_txt(others);
  EXPECT_NE(others.str().find(" | OTHERS (LENGTH > 1)|           2|\n"), std::string::npos);
  EXPECT_EQ(others.str().substr(0, 23), " |--------------------|");

  MetaGroup chromosomes(false);
  chromosomes.set_na_marker("NA");
  // The empty field is listed under 0, and numbers are ordered by value, so 2 comes before 10 and
  // letters come last.
  for (const char* v : {"X", "10", "2", "1", "1", ""}) put_text(chromosomes, v);
  std::ostringstream table;
  chromosomes.print_txt(table);
  EXPECT_EQ(table.str(),
            " |---|------------|\n |  0|           1|\n |  1|           2|\n |  2|           1|\n"
            " | 10|           1|\n |  X|           1|\n |---|------------|\n");
  std::ostringstream html;
  chromosomes.print_html(html, '/');
  EXPECT_EQ(html.str().substr(0, 100),
            "<div class = \"groups\"><table class=\"groups\"><tr><th>Name</th><th># Of Occurrences</th></tr><tr><td>0");
}

TEST(MetaUniqueness, DuplicatesOnceInByteOrder) {
  MetaUniqueness markers(2);
  markers.set_na_marker("NA");
  std::vector<std::string> names;
  // Far more names than the hint of 2, so the storage has to grow many times over.
  for (int i = 0; i < 30000; ++i) names.push_back("rs" + std::to_string(i));
  // NA is missing and never a duplicate, however often it occurs, whereas the empty name, which
  // comes again below, is one. Case matters: B occurs once and is not reported.
  for (const char* v : {"M1", "M2", "M1", "M1", "NA", "NA", "b", "B", "b", ""}) names.push_back(v);
  names.push_back("rs17");
  names.push_back("");
  for (const std::string& v : names) put_text(markers, v);
  markers.finalize();
  // Each duplicate appears once even if it was met three times, as M1 was. In byte order capitals
  // come before small letters.
  EXPECT_EQ(markers.get_duplicates(), (std::vector<std::string>{"", "M1", "b", "rs17"}));
  std::ostringstream text;
  markers.print_txt(text);
  EXPECT_EQ(text.str(), " \n M1\n b\n rs17\n");

  MetaUniqueness unique(0);
  unique.set_na_marker("NA");
  put_text(unique, "x");
  unique.finalize();
  std::ostringstream none;
  unique.print_html(none, '/');
  EXPECT_EQ(none.str(), "<div class = \"result\">None</div>");
}

TEST(MetaFormat, NumericCheck) {
  MetaFormat position, text;
  position.set_na_marker("NA");
  text.set_na_marker("NA");
  text.set_actual_name("POS");
  // Exponent notation counts as numeric and NA is skipped, so this column passes; the "12a" below
  // is enough to fail the other.
  for (const char* v : {"12", "NA", "1e5"}) put_text(position, v);
  for (const char* v : {"12", "12a", "3"}) put_text(text, v);
  position.finalize();
  text.finalize();
  std::ostringstream a, b;
  position.print_txt(a);
  text.print_txt(b);
  EXPECT_EQ(a.str(), " O.K.\n");
  EXPECT_EQ(b.str(), " 'POS' : non-numeric values are present or all values are missing\n");
}

TEST(MetaCrossTable, CountsAndLayout) {
  MetaNumeric imputed(10), used(10);
  imputed.set_na_marker("NA");
  used.set_na_marker("NA");
  imputed.set_actual_name("IMPUTED");
  used.set_actual_name("USED");
  MetaCrossTable table(&imputed, &used);
  const char* pairs[4][2] = {{"0", "1"}, {"1", "1"}, {"1", "1"}, {"NA", "0"}};
  for (auto& pair : pairs) {
    put_text(imputed, pair[0]);
    put_text(used, pair[1]);
    // The table reads the current values of both columns, so it is updated after they have taken
    // in the line.
    table.put(nullptr);
  }
  // The pair with NA is left out entirely. As it was the only one with USED = 0, the printed table
  // has no column for 0.
  EXPECT_EQ(table.get_total(), 3);
  EXPECT_EQ(table.get_cells().at(1.0).at(1.0), 2);
  EXPECT_EQ(table.get_column_totals().at(1.0), 3);
  std::ostringstream text;
  table.print_txt(text);
  EXPECT_EQ(text.str(),
            "              | USED\n"
            "      IMPUTED |           1 |   Row Total |\n"
            " -------------|-------------|-------------|\n"
            "            0 |           1 |           1 |\n"
            " -------------|-------------|-------------|\n"
            "            1 |           2 |           2 |\n"
            " -------------|-------------|-------------|\n"
            " Column Total |           3 |           3 |\n"
            " -------------|-------------|-------------|\n\n");
}

TEST(MetaRatio, FractionMomentsAgreeWithR) {
  std::mt19937_64 generator(5);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.5, 2.0);
  MetaNumeric effect(10), error(10);
  effect.set_na_marker("NA");
  error.set_na_marker("NA");
  MetaRatio ratio(&effect, &error, 10);
  std::vector<double> e, s;
  for (int i = 0; i < 5000; ++i) {
    // Both numbers are drawn even when the error will be missing, so the random sequence does not
    // depend on which lines are left out.
    double ev = normal(generator), sv = uniform(generator);
    bool missing = i % 50 == 0;
    put_text(effect, text_of(ev));
    put_text(error, missing ? "NA" : text_of(sv));
    ratio.put(nullptr);
    if (!missing) {
      e.push_back(ev);
      s.push_back(sv);
    }
  }
  ratio.finalize();
  // Every 50th of the 5000 lines has no error and therefore no ratio, which leaves 4900.
  EXPECT_EQ(ratio.get_n(), (int)e.size());
  r_assign("e", e);
  r_assign("s", s);
  // R orders the effects from the largest p-value to the smallest, so each fraction keeps the
  // least significant ones: 0.5 takes the first 2450 of 4900. The result alternates skewness and
  // kurtosis, fraction by fraction.
  std::vector<double> expected = r_doubles(
      "p <- pchisq((e / s)^2, 1, lower.tail = FALSE); x <- rev(e[order(p)]);"
      "unlist(lapply(c(.5, .75, .95, .99, 1), function(f) { y <- x[seq_len(trunc(length(x) * f))];"
      "z <- (y - mean(y)) / sd(y); c(mean(z^3), mean(z^4) - 3) }))");
  std::vector<double> ours;
  for (int f = 0; f < MetaRatio::FRACTIONS_COUNT; ++f) {
    ours.push_back(ratio.get_skewness_by_fraction()[f]);
    ours.push_back(ratio.get_kurtosis_by_fraction()[f]);
  }
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(ours[i], expected[i], 1e-9) << i;
  EXPECT_THROW(MetaRatio(&effect, &error, 0), MetaException);
}
