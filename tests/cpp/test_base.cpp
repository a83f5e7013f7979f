/*
 * Checks the basic helpers that the rest of the program builds on: exception records and their
 * message catalogues, text and file-name functions, chromosome spellings, and statistics. Most
 * tests walk a table of inputs and expected answers, so a new case is one more row. The later
 * statistics tests instead compare a fast form with the plain one over many values and demand
 * identical answers. No test depends on another.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/chromosome.h"
#include "base/exception.h"
#include "base/statistics.h"
#include "base/text.h"

// Records print in the order they were added, the innermost first, and parts without a value are
// left out.
TEST(Exception, WhatLaysOutEveryRecord) {
  ReaderException e("GzipReader", "open()", 48, 3, "a.txt");
  EXPECT_STREQ(e.what(),
               "Error while opening 'a.txt' file.\n"
               "Class name   : GzipReader\n"
               "Method name  : open()\n"
               "Source line  : 48\n");
  e.add_location("ReaderFactory", "", 0);
  // Here the class name is empty and the line number negative; both are left out as well.
  e.add_message("", "create( const char* )", -5, 10, "a.txt");
  // what() was already called above, so this also shows that its text is built anew after records
  // are added.
  EXPECT_STREQ(e.what(),
               "Error while opening 'a.txt' file.\n"
               "Class name   : GzipReader\n"
               "Method name  : open()\n"
               "Source line  : 48\n"
               "Exception.\n"
               "Class name   : ReaderFactory\n"
               "Error while initializing reading facilities for 'a.txt' file.\n"
               "Method name  : create( const char* )\n");
}

TEST(Exception, UnknownCodeAndLocationPrintException) {
  // Code 11 is one past this catalogue's highest, 10. An unknown code must still give a readable
  // text.
  ReaderException unknown("TextReader", "open()", 1, 11);
  EXPECT_EQ(std::string(unknown.what()).substr(0, 11), "Exception.\n");
  SelectorException location("Selector", "independize()", 7);
  EXPECT_STREQ(location.what(),
               "Exception.\nClass name   : Selector\nMethod name  : independize()\nSource line  : 7\n");
  // An exception without records gives an empty string and not a null pointer, so what() can be
  // printed directly.
  EXPECT_STREQ(Exception().what(), "");
}

// The first record's text is kept as the reader's catalogue made it, while a record added later
// uses the new class's catalogue. Code 10 shows the difference: in a ReaderException it is about
// initializing reading facilities, here about checking processing instructions.
TEST(Exception, CopyIntoAnotherClassKeepsRecordsAndUsesNewCatalogue) {
  ReaderException reader("TextReader", "detect_field_separators( char*, char* )", 10, 8, "f");
  GwaFileException wrapped(reader);
  wrapped.add_message("GwaFile", "check_separators( Descriptor* )", 20, 10, "f");
  // Stops before the indexing below if a record is missing.
  ASSERT_EQ(wrapped.get_messages().size(), 2u);
  EXPECT_EQ(wrapped.get_messages()[0].message,
            "Failed to automatically detect the field separator in 'f' file.");
  EXPECT_EQ(wrapped.get_messages()[1].message,
            "Error while checking processing instructions for the 'f' file.");
  // eight lines, as the user reads them
  std::string text = wrapped.what();
  // Each of the two records prints four lines: message, class, method and source line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
}

// Adding a message at the end of a catalogue means raising its number in `cases`, or the check one
// past the end fails.
TEST(Exception, CataloguesEndAtTheirHighestCode) {
  struct Case { Exception* e; unsigned int highest; };
  BitArrayException b("", "", 0, 0, "x");
  ReaderException r("", "", 0, 0, "x");
  WriterException w("", "", 0, 0, "x");
  DescriptorException d("", "", 0, 0, "x");
  GwaFileException g("", "", 0, 0, "x");
  ColumnException c("", "", 0, 0, "x");
  FormatterException f("", "", 0, 0, "x");
  MetaException m("", "", 0, 0, "x");
  PlotException p("", "", 0, 0, "x");
  AnalyzerException a("", "", 0, 0, "x");
  AnnotatorException an("", "", 0, 0, "x");
  HarmonizerException h("", "", 0, 0, "x");
  Harmonizer2Exception h2("", "", 0, 0, "x");
  SelectorException s("", "", 0, 0, "x");
  SamplerException sa("", "", 0, 0, "x");
  Case cases[] = {{&b, 3}, {&r, 10}, {&w, 6}, {&d, 22}, {&g, 16}, {&c, 3}, {&f, 14}, {&m, 4},
                  {&p, 4}, {&a, 20}, {&an, 22}, {&h, 21}, {&h2, 21}, {&s, 20}, {&sa, 23}};
  for (const Case& item : cases) {
    EXPECT_NE(item.e->get_message_format(item.highest), nullptr) << item.highest;
    // A code past the end must give null and not read beyond the catalogue; what() relies on an
    // answer for unknown codes.
    EXPECT_EQ(item.e->get_message_format(item.highest + 1), nullptr) << item.highest;
    EXPECT_STREQ(item.e->get_message_format(0), "The '%s' argument has NULL value.");
  }
  // The two harmonizer classes have catalogues of the same length that agree at code 21 but differ
  // at code 7, so one cannot stand in for the other.
  EXPECT_STREQ(h.get_message_format(21), h2.get_message_format(21));
  EXPECT_STRNE(h.get_message_format(7), h2.get_message_format(7));
  EXPECT_STREQ(a.get_message_format(6),
               "The data processing rule was not found for '%s' column in '%s' GWAS file");
}

TEST(Exception, LongMessageIsCutAt7999Characters) {
  std::string name(9000, 'x');
  ReaderException e("TextReader", "open()", 1, 3, name.c_str());
  // The name alone is longer than the limit, so the size must be exactly 7999 whatever the wording
  // around it.
  EXPECT_EQ(e.get_messages()[0].message.size(), 7999u);
}

TEST(Exception, LongMessageIsCutBetweenCharacters) {
  // 'x' up to byte 7998 of the message, then two-byte characters: the one
  // that would straddle the limit goes whole
  size_t before = ReaderException("TextReader", "open()", 1, 3, "").get_messages()[0]
                      .message.find('\'') + 1;
  // `before` counts the message up to and including its opening quote, measured with an empty
  // name, so the test does not depend on the wording. The padding then ends at exactly 7998 bytes.
  std::string name(7998 - before, 'x');
  for (int i = 0; i < 10; ++i) name += "\xc3\xa9";
  ReaderException e("TextReader", "open()", 1, 3, name.c_str());
  const std::string& message = e.get_messages()[0].message;
  // One byte is still free under the limit of 7999, but the next character needs two, so the
  // message ends one byte short.
  EXPECT_EQ(message.size(), 7998u);
  EXPECT_EQ(message.back(), 'x') << "a lone lead byte ends the message";
}

// In valid UTF-8 the cut moves back to the start of the character it would split: in "ab" plus a
// two-byte character, a limit of 3 gives 2. In the last row the limit 12 falls inside the
// three-byte character that starts at offset 10. Bytes that form no valid character do not move
// the cut, or a Latin-1 text could shrink needlessly.
TEST(Text, Utf8CutLength) {
  struct Case { const char* text; size_t max; size_t expected; };
  const Case cases[] = {
      {"abc", 5, 3},                                   // short enough: whole
      {"abcdef", 3, 3},                                // ASCII: at the limit
      {"ab\xc3\xa9", 3, 2},                           // inside a 2-byte character
      {"ab\xc3\xa9", 4, 4},                           // just after it
      {"a\xe7\xa0\x94z", 2, 1},                      // after the lead of 3
      {"a\xe7\xa0\x94z", 3, 1},                      // inside the 3-byte character
      {"a\xe7\xa0\x94z", 4, 4},
      {"\xf0\x9f\x98\x80x", 3, 0},                  // inside a 4-byte character
      {"\xf0\x9f\x98\x80x", 4, 4},
      {"\xe9tude_\xdf", 3, 3},                        // Latin-1: cut where it falls
      {"\xa9\xa9\xa9\xa9\xa9\xa9", 5, 5},          // stray continuation bytes
      {"\xc3\xa9tude_\xc3\x9f_\xe7\xa0\x94\xe7\xa9\xb6", 12, 10},
  };
  for (const Case& c : cases)
    EXPECT_EQ(utf8_cut_length(c.text, std::strlen(c.text), c.max), c.expected) << c.text;
}

// Empty fields between separators are kept, but a separator at the end of the line adds no empty
// field, and an empty line has no fields at all. Blanks around a value are not trimmed.
TEST(Text, TokenizeNext) {
  struct Case { const char* line; char separator; std::vector<std::string> fields; };
  const Case cases[] = {{"a,,b", ',', {"a", "", "b"}},
                        {"a,", ',', {"a"}},
                        {"", ',', {}},
                        {" a \tb", '\t', {" a ", "b"}},
                        {"abc", ',', {"abc"}}};
  for (const Case& item : cases) {
    // The line is copied with its terminator (the + 1) into memory that may be written to, as the
    // tokenizer takes a non-const pointer and a string literal must not be changed.
    std::vector<char> buffer(item.line, item.line + std::strlen(item.line) + 1);
    char* cursor = buffer.data();
    std::vector<std::string> fields;
    // Each call moves the cursor on; a null field is the end of the line, which differs from an
    // empty field "".
    for (char* field; (field = tokenize_next(&cursor, item.separator)) != nullptr;) fields.push_back(field);
    EXPECT_EQ(fields, item.fields) << item.line;
  }
}

// The results are exactly -1, 0 and 1, not just a sign, and a text that is a prefix of the other
// sorts first.
TEST(Text, CompareIgnoringCase) {
  EXPECT_EQ(compare_ignore_case("Pvalue", "PVALUE"), 0);
  EXPECT_EQ(compare_ignore_case("abc", "abd"), -1);
  EXPECT_EQ(compare_ignore_case("abc", "ab"), 1);
  EXPECT_EQ(compare_ignore_case("ab", "abc"), -1);
  EXPECT_EQ(compare_ignore_case("_", "a"), -1);  // '_' is 95, below 'a' but above 'A'
  EXPECT_EQ(compare_ignore_case_n("MARKERNAME", "marker", 6), 0);
  // The first text ends before the six characters are used up, which makes it the smaller one and
  // not an equal prefix.
  EXPECT_EQ(compare_ignore_case_n("MARK", "marker", 6), -1);
  EXPECT_EQ(compare_ignore_case_n("x", "y", 0), 0);
}

// Unless the extension is kept, only the last one is removed, so "archive.tar.gz" becomes
// "archive.tar". A null prefix or suffix adds nothing.
TEST(Text, MakeFileName) {
  struct Case { const char* prefix; const char* name; const char* suffix; bool keep; const char* expected; };
  const Case cases[] = {{"out_", "study1.txt", ".csv", false, "out_study1.csv"},
                        {nullptr, "archive.tar.gz", nullptr, false, "archive.tar"},
                        {"p_", "study.txt.gz", nullptr, true, "p_study.txt.gz"},
                        {"p_", "noext", ".html", false, "p_noext.html"}};
  for (const Case& item : cases) {
    char* slot = nullptr;
    char* name = make_file_name(&slot, item.prefix, item.name, item.suffix, item.keep);
    EXPECT_STREQ(name, item.expected);
    // The result is also stored in the slot, and both are the same block, so it is freed once, by
    // the caller.
    EXPECT_EQ(name, slot);
    std::free(name);
  }
  char* slot = nullptr;
  // Without a name or without a slot there is nothing to build, and the answer is null.
  EXPECT_EQ(make_file_name(&slot, "p", nullptr, nullptr, true), nullptr);
  EXPECT_EQ(make_file_name(nullptr, "p", "n", nullptr, true), nullptr);
}

// Only digits are accepted: no sign, blank or decimal point. 18446744073709551615 is the largest
// 64-bit value; one more must be refused and not wrap round to 0.
TEST(Text, ReadWholeNumber) {
  struct Case { const char* text; bool ok; uint64_t value; };
  const Case cases[] = {{"0", true, 0},
                        {"123456", true, 123456},
                        {"18446744073709551615", true, UINT64_MAX},
                        {"18446744073709551616", false, 0},
                        {"", false, 0},
                        {"+5", false, 0},
                        {"-5", false, 0},
                        {" 5", false, 0},
                        {"5 ", false, 0},
                        {"12.0", false, 0},
                        {"NA", false, 0}};
  for (const Case& c : cases) {
    // 77 is the expected value of no row, so finding it afterwards shows that a refused text
    // leaves the caller's variable untouched.
    uint64_t value = 77;
    EXPECT_EQ(read_whole_number(c.text, &value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 77u) << c.text;
  }
}

// The "chr" prefix and letter case do not count, and M equals MT, but only as the whole name: "M1"
// and "MT1" stay different. A bare "chr" has nothing after the prefix and is kept as it is, so it
// does not match an empty name.
TEST(Chromosome, SpellingsOfOneChromosomeMeet) {
  struct Case { const char* a; const char* b; bool same; };
  const Case cases[] = {
      {"chr1", "1", true},   {"CHR22", "22", true}, {"Chr1", "chr1", true},
      {"chrX", "X", true},   {"chrx", "X", true},   {"chrM", "MT", true},
      {"M", "MT", true},     {"chrMT", "chrM", true}, {"mt", "chrM", true},
      {"chr1", "11", false}, {"chr1", "chr10", false}, {"1", "X", false},
      {"chr", "chr", true},  {"chr", "", false},    {"chrUn_1", "Un_1", true},
      {"M1", "MT1", false},
  };
  for (const Case& item : cases)
    EXPECT_EQ(same_chromosome(item.a, item.b), item.same) << item.a << " " << item.b;
  // the canonical spelling points into the name: no copy is made
  const char* name = "chr7";
  // This compares addresses, not texts: the result is the tail of `name` and is valid only as long
  // as `name` is.
  EXPECT_EQ(canonical_chromosome(name), name + 3);
  EXPECT_STREQ(canonical_chromosome("chrM"), "MT");
  EXPECT_STREQ(canonical_chromosome("chr"), "chr");
}

TEST(Statistics, MomentsAndQuantiles) {
  const double v[] = {1, 2, 3, 4};
  EXPECT_DOUBLE_EQ(stat_mean(v, 4), 2.5);
  // The squared deviations add up to 5 and are divided by n - 1 = 3, the sample form.
  EXPECT_DOUBLE_EQ(stat_sd(v, 4, 2.5), std::sqrt(5.0 / 3.0));
  EXPECT_DOUBLE_EQ(stat_median(v, 4), 2.5);
  EXPECT_DOUBLE_EQ(stat_median(v, 3), 2.0);
  // The quantile interpolates between neighbours: 0.25 * (4 - 1) = 0.75 of the way from the first
  // value, 1, to the second, 2, gives 1.75. The values are passed in ascending order.
  EXPECT_DOUBLE_EQ(stat_quantile(v, 4, 0.25), 1.75);
  EXPECT_DOUBLE_EQ(stat_quantile(v, 4, 1.0), 4.0);
  EXPECT_DOUBLE_EQ(stat_quantile(v, 4, 0.0), 1.0);
  EXPECT_DOUBLE_EQ(stat_quantile(v, 1, 0.5), 1.0);
  const double same[] = {2, 2, 2};
  // Equal values have a standard deviation of 0, so the kurtosis is undefined and comes back as
  // NaN.
  EXPECT_TRUE(std::isnan(stat_kurtosis(same, 3, 2.0, 0.0)));
  const double skewed[] = {1, 1, 1, 10};
  EXPECT_GT(stat_skewness(skewed, 4, stat_mean(skewed, 4), stat_sd(skewed, 4, 3.25)), 0.0);
}

// Nested prefixes two at a time give the one-prefix helpers' figures bit for
// bit, for any number of prefixes and for empty and one-value prefixes.
TEST(Statistics, PrefixMomentsAsOneByOne) {
  // Computes the figures for all prefixes in one call and then for each prefix alone. Each count
  // says how many values from the start belong to that prefix, and the sums are supplied by the
  // caller in long double.
  auto expect_as_one_by_one = [](const std::vector<double>& values,
                                 const std::vector<unsigned int>& counts) {
    const int k = static_cast<int>(counts.size());
    std::vector<long double> sums;
    for (unsigned int c : counts) {
      long double sum = 0.0L;
      for (unsigned int i = 0; i < c; ++i) sum += values[i];
      sums.push_back(sum);
    }
    std::vector<double> means(k), sds(k), skews(k), kurts(k);
    stat_prefix_moments(values.data(), k, counts.data(), sums.data(), means.data(), sds.data(),
                        skews.data(), kurts.data());
    for (int f = 0; f < k; ++f) {
      SCOPED_TRACE(counts[f]);
      double mean = stat_mean_of_sum(values.data(), counts[f], sums[f]);
      double sd = stat_sd(values.data(), counts[f], mean);
      double skew, kurt;
      stat_higher_moments(values.data(), counts[f], mean, sd, &skew, &kurt);
      const double ours[4] = {means[f], sds[f], skews[f], kurts[f]};
      const double theirs[4] = {mean, sd, skew, kurt};
      // The bytes are compared because == would call two NaNs different, as undefined figures of
      // very short prefixes may be, and would not tell 0.0 from -0.0.
      EXPECT_EQ(0, std::memcmp(ours, theirs, sizeof ours));
    }
  };
  std::vector<double> values;
  for (int i = 0; i < 1000; ++i) values.push_back(std::sin(i * 0.37) * 3.0 + (i % 7) * 0.01);
  // The lists cover odd and even numbers of prefixes, a single one, two equal ones, and lengths 0,
  // 1 and 2.
  for (const std::vector<unsigned int>& counts : std::vector<std::vector<unsigned int>>{
           {500, 750, 950, 990, 1000}, {0, 1, 2}, {1000}, {3, 3, 999, 1000}})
    expect_as_one_by_one(values, counts);
  // Values that cancel, so that the mean's refinement changes the double:
  // also for the last prefix of an odd count, which goes alone.
  const std::vector<double> cancelling = {
      -2.9653527005609271e+19, 1825939948336272,       1.1040835869496666e+17,
      15445200479.702408,      -2.1753391396488017e+21, 1.3858267461965453e+17,
      4.8647146105808896e+17,  2.2141427144074123e+21,  -138975079637793.55,
      -42505698922.43895};
  expect_as_one_by_one(cancelling, {10});
  // Three prefixes make one pair, 5 and 7, and leave 10 to go alone.
  expect_as_one_by_one(cancelling, {5, 7, 10});
}

// A difference counts only when it exceeds a tolerance that grows with the magnitude: at 0.3 an
// excess of 1e-12 is ignored and one of 1e-6 is not.
TEST(Statistics, DefinitelyGreaterIsTolerant) {
  EXPECT_FALSE(definitely_greater(0.3 + 1e-12, 0.3));
  EXPECT_TRUE(definitely_greater(0.3 + 1e-6, 0.3));
  EXPECT_FALSE(definitely_greater(0.3, 0.3));
  EXPECT_TRUE(definitely_less(0.01, 0.05));
  EXPECT_FALSE(definitely_less(1e6 - 1e-5, 1e6));  // relative to the magnitude
}

// The cut must give the test's answer for every value: around the cut, at
// and around each power of two above the threshold (where the tolerance
// doubles), at the special values and on values spread over the range.
TEST(Statistics, DefinitelyGreaterCutAnswersAsTheTest) {
  const double thresholds[] = {0.0, -0.0, 0.01, 0.05, 0.3, 0.4, 0.5, 1.0, 2.0, 0.9, 1e-5,
                               -0.3, -1.0, -4.0, 12345.678, 1e10, 3e-280, -2e280};
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (double t : thresholds) {
    double cut = 0.0;
    ASSERT_TRUE(definitely_greater_cut(t, &cut)) << t;
    // The cut is the largest value that the test still answers with no, so `a > cut` must be
    // strict; the very next double already gets a yes.
    EXPECT_FALSE(definitely_greater(cut, t)) << t;
    EXPECT_TRUE(definitely_greater(std::nextafter(cut, INFINITY), t)) << t;
    // NaN is among the probes: `NaN > cut` is false, so the test has to say no to it as well.
    std::vector<double> probes = {NAN, INFINITY, -INFINITY, 0.0, -0.0, 4.9e-324, -4.9e-324,
                                  DBL_MAX, -DBL_MAX, DBL_MIN, t};
    for (double centre : {cut, t}) {
      double up = centre, down = centre;
      for (int k = 0; k < 200; ++k) {
        // The assignment inside the call moves the probe on by one double each time, so 200
        // neighbouring values on each side of the centre are tried.
        probes.push_back(up = std::nextafter(up, INFINITY));
        probes.push_back(down = std::nextafter(down, -INFINITY));
      }
    }
    // These exponents run from the smallest subnormal to the largest power of two a double can
    // hold; powers not above the threshold's magnitude are skipped.
    for (int e = -1074; e <= 1023; ++e) {
      double power = std::ldexp(1.0, e);
      if (power <= std::fabs(t)) continue;
      for (double p : {power, std::nextafter(power, 0.0), -power}) probes.push_back(p);
    }
    for (int k = 0; k < 20000; ++k) {
      probes.push_back(std::ldexp(unit(random), static_cast<int>(random() % 2100) - 1070));
      // Stays within 1e-7 of the threshold in relative terms, where the tolerance decides the
      // answer; the line above spreads values over the whole range instead.
      probes.push_back(t + std::fabs(t) * 1e-7 * unit(random));
    }
    for (double a : probes) ASSERT_EQ(a > cut, definitely_greater(a, t)) << t << " " << a;
  }
  // Just below a power of two the test is not monotone, so no cut can stand
  // for it; such thresholds keep the test as it is.
  const double near_one = 1.0 - 1.5e-8;
  // The double just below 1.0 passes and the larger 1.0 does not, because the tolerance doubles at
  // 1.0. A single cut would have to give both the same answer or the opposite order.
  EXPECT_TRUE(definitely_greater(std::nextafter(1.0, 0.0), near_one));
  EXPECT_FALSE(definitely_greater(1.0, near_one));
  double cut = 0.0;
  // The false result tells the caller that there is no cut and that the full test has to be used.
  EXPECT_FALSE(definitely_greater_cut(near_one, &cut));
  // Besides values just below 1, 0.5 and 1024, this covers NaN, infinity and a subnormal
  // threshold, for which no cut is offered either.
  for (double t : {1.0 - 1e-8, 0.5 - 1e-9, 1024.0 - 1e-6, std::nan(""), HUGE_VAL, 1e-310}) {
    EXPECT_FALSE(definitely_greater_cut(t, &cut)) << t;
  }
}
