/*
 * Checks how study alleles are matched against a small VCF panel, how numbers are rewritten as
 * text, and how a whole study file is aligned. The matcher tests share one index loaded from
 * PANEL, and the pass tests write the same text to files of their own. Those run the aligner end
 * to end through a helper that turns output, counts or failure into one string, so runs with
 * different thread counts can be compared directly. The random inputs come from fixed seeds, so a
 * failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>
#include <zlib.h>

#include "base/thread_pool.h"
#include "harmonization/allele_aligner.h"
#include "harmonization/allele_matcher.h"
#include "harmonization/allele_reference.h"
#include "harmonization/value_rewrite.h"

namespace {

// The process id in the name keeps test programs running at once apart; within one process the
// same name overwrites the earlier file. The caller removes the file.
std::string write_temp(const std::string& name, const std::string& text) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/talvenor_align_" +
                     std::to_string((long)getpid()) + "_" + name;
  // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before the path is handed back.
  std::ofstream(path) << text;
  return path;
}

// Each record serves a case below: position 50 stands after 1200 to need sorting, 1000 occurs
// twice, 900 fails its filter, 1100 has equal alleles, and 700 and 1200 have no usable frequency.
// Changing a line shifts the indices and counts that the tests expect.
const char* const PANEL =
    "##fileformat=VCFv4.2\n"
    "##INFO=<ID=AF,Number=A,Type=Float,Description=\"x\">\n"
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n"
    "1\t100\trs1\tC\tT\t.\tPASS\tAF=0.2\n"
    "1\t200\trs2\tA\tT\t.\tPASS\tAF=0.1\n"
    "1\t300\trs3\tG\tC\t.\tPASS\tAF=0.45\n"
    "1\t400\trs4\tA\tC,*,G\t.\tPASS\tAC=3;AF=0.3,0.05,0.1\n"
    "1\t500\trs5\tAT\tA\t.\tPASS\tAF=0.05\n"
    "1\t600\trs6\tA\tAGT\t.\tPASS\tAF=0.3\n"
    "1\t700\trs7\tCA\t<DEL>\t.\tPASS\t.\n"
    "1\t800\trs8\tAC\tGT\t.\tPASS\tAF=0.2\n"
    "1\t900\trs9\tC\tT\t.\tq10\tAF=0.2\n"
    "1\t1000\trs10\tA\tG\t.\tPASS\tAF=0.3\n"
    "1\t1000\trs10b\tT\tC\t.\tPASS\tAF=0.1\n"
    "1\t1100\trs11\tG\tG\t.\tPASS\tAF=0.1\n"
    "1\t1200\trs12\tG\tA\t.\tPASS\tDP=3;AF=.\n"
    "1\t50\trs0\tG\tA\t.\tPASS\tAF=0.7;MAF=0.3\n"
    "chr2\t50\t.\tG\tA\t.\t.\tAF=0.5\n";

// The panel is written and indexed once for the suite and then only looked up, so the tests can
// share it in any order. A test that changed the index would affect those after it.
class AlleleMatcherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    path = write_temp("panel.vcf", PANEL);
    reference = new AlleleReference();
    reference->load(path.c_str(), "AF");
  }
  static void TearDownTestSuite() {
    delete reference;
    std::remove(path.c_str());
  }
  static std::string path;
  // Static because the suite's set-up and tear-down run without a fixture object; the suite owns
  // the index from load to tear-down.
  static AlleleReference* reference;
};
std::string AlleleMatcherTest::path;
AlleleReference* AlleleMatcherTest::reference = nullptr;

TEST_F(AlleleMatcherTest, IndexKeepsEveryUsableAltWithItsOwnFrequency) {
  const AlleleChromosome* one = reference->find_chromosome("1");
  // Stops the test here on a null result, as the lines below dereference it.
  ASSERT_NE(one, nullptr);
  std::string seen;
  for (const AlleleRecord& r : one->records)
    seen += std::to_string(r.position) + ":" + r.ref + ">" + r.alt + " ";
  // Sorted (50 first), the filtered record, "*" and REF = ALT gone, one
  // entry per ALT of the multi-allelic record, MNP and <DEL> kept.
  EXPECT_EQ(seen,
            "50:G>A 100:C>T 200:A>T 300:G>C 400:A>C 400:A>G 500:AT>A 600:A>AGT 700:CA><DEL> "
            "800:AC>GT 1000:A>G 1000:T>C 1200:G>A ");
  // Index 5 is 400:A>G, the third ALT of its line. Its 0.1 is the third AF value, so leaving out
  // "*" must not shift the frequencies to 0.05.
  const AlleleRecord& g = one->records[5];
  EXPECT_DOUBLE_EQ(g.alt_frequency, 0.1);
  EXPECT_DOUBLE_EQ(g.ref_frequency, 1 - 0.3 - 0.05 - 0.1);  // "*" counts for REF's share
  EXPECT_DOUBLE_EQ(one->records[0].alt_frequency, 0.7);     // AF, not MAF
  // The last record is 1200, whose AF is "."; the record stays in the index with NaN as its
  // frequency instead of being dropped.
  EXPECT_TRUE(std::isnan(one->records.back().alt_frequency));
  EXPECT_TRUE(std::isnan(one->records[8].alt_frequency));   // INFO "."
  // The panel writes this chromosome as "chr2" and the others as "1"; lookups must meet both with
  // and without the prefix, in either case.
  EXPECT_EQ(reference->find_chromosome("CHR2"), reference->find_chromosome("chr2"));
  EXPECT_EQ(reference->find_chromosome("2"), reference->find_chromosome("chr2"));
  EXPECT_EQ(reference->find_chromosome("chr1"), one);
  // Of the 15 data lines, 900 and 1100 give nothing and 400 gives two entries: 15 - 2 + 1 = 14, of
  // which 13 are on chromosome 1 and one on chr2.
  EXPECT_EQ(reference->record_count(), 14u);
}

// The first five fields are the study's side, the others the expected answer. `exchange` says that
// the study's effect allele is the panel's REF, `complement` that the alleles were read on the
// other strand. The expected frequency belongs to the study's effect allele: at 1:100 with C as
// effect allele it is REF's 1 - 0.2 = 0.8.
struct MatchCase {
  const char* chr;
  uint64_t pos;
  const char* effect;
  const char* other;
  double freq;
  const char* status;
  bool exchange, complement;
  double reference_frequency;  // NaN: expect NaN
};

TEST_F(AlleleMatcherTest, EveryStatusFollowsTheRule) {
  const double NA = NAN;
  // For a palindromic pair the letters alone cannot tell the strand, so frequency decides. At
  // 1:200 the panel has T at 0.1. A study T at 0.88 is on the other side of 0.5, so it is taken as
  // the panel's A: both flags are set and the frequency is 0.9. A study A at 0.9 already agrees
  // with REF, so only the exchange is set.
  const MatchCase cases[] = {
      {"1", 100, "T", "C", NA, "kept", false, false, 0.2},
      {"1", 100, "t", "c", NA, "kept", false, false, 0.2},
      {"1", 100, "C", "T", NA, "swapped", true, false, 0.8},
      {"1", 100, "A", "G", NA, "flipped", false, true, 0.2},
      {"1", 100, "G", "A", NA, "flipped_swapped", true, true, 0.8},
      {"1", 100, "A", "C", NA, "allele_mismatch", false, false, NA},
      // A/T at AF 0.1: a study frequency on the same side keeps the strand,
      // the other side reads it on the other strand; near 0.5 or absent: ambiguous.
      {"1", 200, "T", "A", 0.12, "palindromic_resolved", false, false, 0.1},
      {"1", 200, "T", "A", 0.88, "palindromic_resolved", true, true, 0.9},
      {"1", 200, "A", "T", 0.12, "palindromic_resolved", false, true, 0.1},
      {"1", 200, "A", "T", 0.9, "palindromic_resolved", true, false, 0.9},
      {"1", 200, "T", "A", 0.42, "ambiguous", false, false, NA},
      {"1", 200, "T", "A", 0.58, "ambiguous", false, false, NA},
      {"1", 200, "T", "A", NA, "ambiguous", false, false, NA},
      {"1", 300, "C", "G", 0.1, "ambiguous", false, false, NA},  // panel AF 0.45
      // multi-allelic: the matching ALT and its own frequency
      {"1", 400, "G", "A", NA, "kept", false, false, 0.1},
      {"1", 400, "A", "C", NA, "swapped", true, false, 1 - 0.3 - 0.05 - 0.1},
      {"1", 400, "C", "G", NA, "allele_mismatch", false, false, NA},
      {"1", 400, "T", "G", NA, "flipped_swapped", true, true, 1 - 0.3 - 0.05 - 0.1},
      // indels on their texts and in the R/D/I coding, never strand-flipped
      {"1", 500, "A", "AT", NA, "kept", false, false, 0.05},
      {"1", 500, "at", "a", NA, "swapped", true, false, 0.95},
      {"1", 500, "TA", "T", NA, "allele_mismatch", false, false, NA},
      {"1", 500, "D", "R", NA, "kept", false, false, 0.05},
      {"1", 500, "R", "D", NA, "swapped", true, false, 0.95},
      {"1", 500, "I", "R", NA, "allele_mismatch", false, false, NA},
      {"1", 600, "I", "R", NA, "kept", false, false, 0.3},
      {"1", 600, "R", "I", NA, "swapped", true, false, 0.7},
      {"1", 700, "-", "CA", NA, "kept", false, false, NA},
      {"1", 700, "CA", ".", NA, "swapped", true, false, NA},
      {"1", 700, "D", "R", NA, "kept", false, false, NA},
      {"1", 800, "GT", "AC", NA, "kept", false, false, 0.2},
      {"1", 800, "AC", "GT", NA, "swapped", true, false, 0.8},
      // an exact match at a later record of the position beats a strand match
      {"1", 1000, "C", "T", NA, "kept", false, false, 0.1},
      {"1", 1000, "G", "A", NA, "kept", false, false, 0.3},
      {"1", 1000, "A", "G", NA, "swapped", true, false, 0.7},
      {"1", 900, "T", "C", NA, "not_found", false, false, NA},   // FILTER q10
      {"1", 1100, "G", "A", NA, "not_found", false, false, NA},  // REF = ALT
      {"1", 150, "T", "C", NA, "not_found", false, false, NA},
      {"3", 100, "T", "C", NA, "not_found", false, false, NA},
      {"Chr2", 50, "A", "G", NA, "kept", false, false, 0.5},
      {"1", 1200, "A", "G", NA, "kept", false, false, NA},
  };
  // One matcher answers all the cases, while positions go backwards (1000, then 900; 1100, then
  // 150) and chromosomes change, so no answer may depend on the case before it.
  AlleleMatcher matcher(reference);
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.chr) + ":" + std::to_string(c.pos) + " " + c.effect + "/" +
                 c.other + " f=" + std::to_string(c.freq));
    AlleleMatch m = matcher.match(c.chr, c.pos, c.effect, c.other, c.freq);
    EXPECT_STREQ(allele_status_name(m.status), c.status);
    EXPECT_EQ(m.exchange, c.exchange);
    EXPECT_EQ(m.complement, c.complement);
    // NaN is unequal to everything, itself included, so it needs its own check. The tolerance
    // allows for rounding in sums such as 1 - 0.3 - 0.05 - 0.1.
    if (std::isnan(c.reference_frequency)) EXPECT_TRUE(std::isnan(m.reference_frequency));
    else EXPECT_NEAR(m.reference_frequency, c.reference_frequency, 1e-12);
    // An ambiguous marker still has its panel record: the alleles fit and only the strand is open.
    // Without a position or a fitting allele pair the pointer must be null.
    const bool has_record = m.status != AlleleStatus::not_found &&
                            m.status != AlleleStatus::allele_mismatch;
    EXPECT_EQ(m.record != nullptr, has_record);
    if (m.record != nullptr) EXPECT_EQ(m.record->position, c.pos);
  }
}

// The second constructor argument sets how far from 0.5 the frequencies must be before they may
// decide a strand.
TEST_F(AlleleMatcherTest, MarginIsTheMatchersSetting) {
  AlleleMatcher wide(reference, 0.45);
  // The panel's 0.1 is 0.4 away from 0.5, less than 0.45, so a case that the default margin
  // resolves becomes ambiguous.
  EXPECT_EQ(wide.match("1", 200, "T", "A", 0.12).status, AlleleStatus::ambiguous);
  AlleleMatcher narrow(reference, 0.01);
  // The panel's 0.45 is 0.05 away from 0.5, more than 0.01, so this case, ambiguous under the
  // default margin, is now resolved.
  EXPECT_EQ(narrow.match("1", 300, "C", "G", 0.1).status, AlleleStatus::palindromic_resolved);
}

// Compares the hinted search with std::lower_bound. The hint may only affect speed: whatever its
// value, the result is the first record of the position, or the record count when the position is
// absent.
TEST(AlleleReference, PositionSearchFindsTheFirstOfEqualsFromAnyHint) {
  std::mt19937 random(11);
  AlleleChromosome chromosome;
  for (int i = 0; i < 5000; ++i) {
    AlleleRecord r{};
    // 5000 draws from 3000 possible positions (1 to 5999) must repeat some, which gives the runs
    // of equals whose first record has to be found.
    r.position = (uint32_t)(random() % 3000) * 2 + 1;  // odd positions; even ones are absent
    chromosome.records.push_back(r);
  }
  // Both searches need the records in ascending position.
  std::sort(chromosome.records.begin(), chromosome.records.end(),
            [](const AlleleRecord& a, const AlleleRecord& b) { return a.position < b.position; });
  size_t hint = 0;
  for (int i = 0; i < 20000; ++i) {
    // Keys run from 0 to 6099, so some lie before the first record and some after the last.
    uint64_t key = random() % 6100;
    // The two calls in between keep the hint as the previous call left it. Random hints go up to
    // 5999, beyond the 5000 records, so a hint outside the array must be coped with too.
    if (i % 3 == 0) hint = random() % 6000;  // stale hints too
    size_t found = AlleleReference::find_position(chromosome, key, &hint);
    auto expected = std::lower_bound(
        chromosome.records.begin(), chromosome.records.end(), key,
        [](const AlleleRecord& r, uint64_t p) { return r.position < p; });
    // lower_bound gives the first position not below the key, which may be a larger one; only an
    // equal position counts as found.
    if (expected == chromosome.records.end() || expected->position != key) {
      ASSERT_EQ(found, chromosome.records.size()) << key;
    } else {
      ASSERT_EQ(found, (size_t)(expected - chromosome.records.begin())) << key;
    }
  }
  // This key is 2^32 + 1. Cut to 32 bits it would become 1, a position the records can hold, so
  // the comparison must be made in 64 bits.
  EXPECT_EQ(AlleleReference::find_position(chromosome, (uint64_t)UINT32_MAX + 2, &hint),
            chromosome.records.size());
}

TEST(AlleleReference, BadRecordsFailWithTheirLineAndLeaveNoIndex) {
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"1\t12a\t.\tA\tG\t.\tPASS\t.\n",
       "The chromosomal position '12a' on line 3 in file '"},
      {"1\t12\t.\tA\tG\t.\tPASS\n", "Line 3 in '"},
      {"1\t12\t.\tA\tG\t.\tPASS\t.\n\n", "VCF file line 4 is empty."},
  };
  for (const Case& c : cases) {
    std::string path = write_temp("bad.vcf", std::string("##fileformat=VCFv4.2\n"
                                                         "#CHROM\tPOS\tID\tREF\tALT\tQUAL\t"
                                                         "FILTER\tINFO\n") + c.body);
    AlleleReference reference;
    try {
      reference.load(path.c_str(), "AF");
      // Reached only when load() returns normally; without it a missing exception would let the
      // case pass.
      ADD_FAILURE() << "no failure for " << c.body;
    } catch (const AlleleReferenceException& e) {
      std::string text = e.what();
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
      // The text must hold both the specific cause and the outer message, so the cause is not lost
      // when context is added.
      EXPECT_NE(text.find("Error while indexing VCF file."), std::string::npos) << text;
    }
    EXPECT_EQ(reference.find_chromosome("1"), nullptr);
    std::remove(path.c_str());
  }
  AlleleReference reference;
  // A file that cannot be opened is reported with the same exception class as a bad record, so a
  // caller needs one handler.
  EXPECT_THROW(reference.load("/nonexistent/panel.vcf", "AF"), AlleleReferenceException);
}

struct RewriteCase {
  const char* input;
  const char* expected;  // "" = the text stays as it is
};

// Runs one rewrite function on a C string. The function writes into the caller's buffer and
// returns a length, which alone marks the end of the text; length 0 means "leave the input as it
// is" and comes back as "".
std::string rewritten(size_t (*change)(const char*, size_t, char*), const char* input) {
  char out[harmonization::REWRITE_BUFFER_SIZE];
  size_t length = change(input, std::strlen(input), out);
  return std::string(out, length);
}

// The digits must stay as written: "-1.50e-03" gives "1.50e-03", where a trip through a double
// could lose the trailing zero and the exponent form. Zeros are left alone, so no "-0" appears,
// and so is text that is not a number.
TEST(ValueRewrite, NegationChangesOnlyTheSignOfTheText) {
  const RewriteCase cases[] = {
      {"0.123", "-0.123"}, {"-1.50e-03", "1.50e-03"}, {"+0.2", "-0.2"}, {"3", "-3"},
      {" 0.5 ", "-0.5"},   {"Inf", "-Inf"},          {"0", ""},        {"-0.000", ""},
      {"NA", ""},          {".", ""},                {"", ""},         {"1.2.3", ""},
      {"NaN", ""}};
  for (const RewriteCase& c : cases)
    EXPECT_EQ(rewritten(harmonization::negate_text, c.input), c.expected) << c.input;
}

// The result has as many decimals as the input has once its exponent is applied: "8.123e-01" has 3
// + 1 = 4, giving 0.1877, and "0.001e2" has 3 - 2 = 1, giving 0.9. Zeros written in the input
// count too, so "0.10" gives "0.90".
TEST(ValueRewrite, FrequencyComplementIsExactInDecimal) {
  const RewriteCase cases[] = {
      {"0.123", "0.877"},
      {"0.10", "0.90"},
      {"1", "0"},
      {"1.000", "0.000"},
      {"0", "1"},
      {"1e-05", "0.99999"},
      {"2.5E-1", "0.75"},
      {"8.123e-01", "0.1877"},
      {"0.001e2", "0.9"},
      {"+0.25", "0.75"},
      {"0.3333333333333333333", "0.6666666666666666667"},  // more digits than a double has
      {"1.5", "-0.5"},   // out of range: computed in double
      {"-0.25", "1.25"},
      {"NA", ""},
      {"", ""}};
  for (const RewriteCase& c : cases)
    EXPECT_EQ(rewritten(harmonization::complement_frequency_text, c.input), c.expected)
        << c.input;
}

// Rounding is unavoidable here, so the rule is that the written text, parsed again, gives exactly
// the double 1 / x.
TEST(ValueRewrite, InverseReadsBackAsTheSameDouble) {
  const char* inputs[] = {"1.25", "0.9", "3", "1.0001", "0.33333", "7.2e-5", "-2", "1e300"};
  for (const char* input : inputs) {
    std::string text = rewritten(harmonization::invert_text, input);
    double value = 0;
    // Despite its name the parser accepts fractions and exponents; the whole text has to be a
    // number.
    ASSERT_TRUE(harmonization::parse_whole_number(text.c_str(), text.size(), &value)) << text;
    double original = 0;
    harmonization::parse_whole_number(input, std::strlen(input), &original);
    EXPECT_EQ(value, 1 / original) << input << " -> " << text;
    // 24 characters is the longest a double needs with 17 significant digits: sign, point, and an
    // exponent such as e-308.
    EXPECT_LE(text.size(), 24u) << text;
  }
  EXPECT_EQ(rewritten(harmonization::invert_text, "1.25"), "0.8");  // no noise digits
  // Inverting zero gives the text "Inf" and not the empty "no change" answer.
  EXPECT_EQ(rewritten(harmonization::invert_text, "0"), "Inf");
  EXPECT_EQ(rewritten(harmonization::invert_text, "NA"), "");
}

}  // namespace

namespace {

// Gives an empty string when the file cannot be opened, so a missing output shows up as a
// mismatch.
std::string read_all(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The whole pass as the entry point runs it: the output's bytes and the
// counts, or the failure's text.
std::string align_with_threads(const std::string& study, const std::string& panel, int threads,
                               const std::string& output) {
  // The thread count is a process-wide setting; it is put back to 1 below, also after a caught
  // failure, so that later tests do not inherit it.
  set_thread_count(threads);
  AlignmentColumns columns;
  columns.chr = "CHR";
  columns.pos = "BP";
  columns.effect_allele = "EA";
  columns.other_allele = "NEA";
  columns.effect = "BETA";
  columns.freq = "EAF";
  AlignmentSettings settings;
  // Only rows without a panel position are left out, so the output's line count can be worked out
  // from the number of such rows.
  settings.drop[(int)AlleleStatus::not_found] = true;
  std::string result;
  try {
    AlleleReference reference;
    AlleleAligner aligner;
    // The header is read before the output is opened and the panel loaded, as the columns must be
    // known before any row is aligned. The PAD column is not named in `columns` and has to pass
    // through unchanged.
    aligner.open_input_file(study.c_str(), '\t');
    aligner.process_header(columns);
    aligner.open_output_file(output.c_str());
    aligner.load_reference(&reference, panel.c_str(), "AF");
    aligner.align(reference, settings);
    // The files are closed before the output is read back, so that no buffered bytes are missing
    // from the comparison.
    aligner.close_files();
    result = read_all(output);
    // The counts are added to the same string, so one comparison covers both the rows and the
    // totals.
    for (uint64_t count : aligner.status_counts) result += " " + std::to_string(count);
  } catch (const Exception& e) {
    result = std::string("failed: ") + e.what();
  }
  set_thread_count(1);
  return result;
}

// Lines of every length around the blocks' cuts (a block ends at a line
// count or a byte size, whichever comes first): short lines, padded lines,
// lines longer than a whole block, and a last line without its newline.
std::string stress_study(std::mt19937& random, int* not_found = nullptr) {
  // Index 5, at position 150, is the one line the panel has no record for; the loop below counts
  // it by that index, so the order of this list matters.
  const char* lines[] = {"1\t100\tT\tC\t0.1\t0.2",  "1\t100\tC\tT\t-0.1\t0.8",
                         "1\t200\tT\tA\t0.3\t0.12", "1\t400\tA\tC\t2e-3\t0.5",
                         "chr1\t500\tD\tR\t1\tNA",  "1\t150\tA\tG\t0.2\t0.3",
                         "1\t100\tG\tA\t.5\t1"};
  std::string study = "CHR\tBP\tEA\tNEA\tBETA\tEAF\tPAD\n";
  if (not_found != nullptr) *not_found = 0;
  for (int i = 0; i < 50000; ++i) {
    const unsigned kind = random() % 7;
    if (kind == 5 && not_found != nullptr) ++*not_found;
    study += lines[kind];
    // About one line in 50 gets up to 5000 characters of padding, the others 1 to 8. The padding
    // is at least 1 long, so the last column is not empty.
    size_t pad = 1 + (random() % 50 == 0 ? random() % 5000 : random() % 8);
    // Two neighbouring lines of more than 1 MiB each make an oversized line follow directly on
    // another.
    if (i == 30000 || i == 30001) pad = (1 << 20) + 17;
    study += "\t" + std::string(pad, 'x') + "\n";
  }
  study.pop_back();
  return study;
}

TEST(AlleleAligner, OutputIsTheSameForEveryThreadCount) {
  std::mt19937 random(20);
  std::string panel = write_temp("pass_panel.vcf", PANEL);
  int not_found = 0;
  std::string study_path = write_temp("pass_study.txt", stress_study(random, &not_found));
  std::string output = study_path + ".out";
  std::string serial = align_with_threads(study_path, panel, 1, output);
  // Searching backwards from offset 0 tests whether the text starts with the header. A failed pass
  // starts with "failed: " and so stops here with its message.
  ASSERT_EQ(serial.rfind("CHR\tBP\tEA\tNEA\tBETA\tEAF\tPAD\talign_status\n", 0), 0u) << serial;
  // every line but the not_found ones, the last one ended too
  EXPECT_EQ(std::count(serial.begin(), serial.end(), '\n'), 1 + 50000 - not_found);
  size_t longest = 0;
  for (size_t at = 0, end = 0; (end = serial.find('\n', at)) != std::string::npos; at = end + 1)
    longest = std::max(longest, end - at);
  // The padding alone is (1 << 20) + 17 long and the other columns come on top, so a longer line
  // shows that an oversized row came through uncut.
  EXPECT_GT(longest, (size_t)(1 << 20) + 17);
  // Compared with == inside EXPECT_TRUE, so that a mismatch does not print megabytes of text.
  for (int threads : {2, 4, 8})
    EXPECT_TRUE(align_with_threads(study_path, panel, threads, output) == serial) << threads;
  for (const std::string& path : {panel, study_path, output}) std::remove(path.c_str());
}

TEST(AlleleAligner, FirstBadLineInTheFileIsReportedForEveryThreadCount) {
  std::mt19937 random(21);
  std::string panel = write_temp("bad_panel.vcf", PANEL);
  std::string study = stress_study(random);
  // Two ragged lines in the middle of later blocks; the first one counts.
  std::vector<size_t> starts{0};
  // starts[k] is the offset of line k + 1, with starts[0] being the header.
  for (size_t at = study.find('\n'); at != std::string::npos; at = study.find('\n', at + 1))
    starts.push_back(at + 1);
  // The later line goes in first: inserting at starts[20000] moves everything behind it, which
  // would make starts[40000] wrong.
  study.insert(starts[40000], "1\t100\textra\tT\tC\t0.1\t0.2\tx\n");
  study.insert(starts[20000], "1\t100\tT\n");
  std::string study_path = write_temp("bad_study.txt", study);
  std::string output = study_path + ".out";
  for (int threads : {1, 2, 4, 8}) {
    std::string failure = align_with_threads(study_path, panel, threads, output);
    EXPECT_NE(failure.find("Line 20001 in '" + study_path + "' file contains less columns (3)"),
              std::string::npos)
        << threads << ": " << failure.substr(0, 300);
  }

  // A cut-short gzip file fails when its end is read; a bad line before the
  // cut is still the failure reported.
  std::string gzip_path = study_path + ".gz";
  gzFile gz = gzopen(gzip_path.c_str(), "wb");
  gzwrite(gz, study.data(), (unsigned)study.size());
  gzclose(gz);
  std::ifstream sized(gzip_path, std::ios::binary | std::ios::ate);
  ASSERT_EQ(truncate(gzip_path.c_str(), (off_t)sized.tellg() * 3 / 4), 0);
  for (int threads : {1, 4}) {
    std::string failure = align_with_threads(gzip_path, panel, threads, output);
    EXPECT_NE(failure.find("Line 20001 in"), std::string::npos)
        << threads << ": " << failure.substr(0, 300);
  }
  // The 8 bytes are the inserted "1\t100\tT\n" with its newline. The offsets up to starts[40000]
  // are valid again afterwards.
  study.erase(starts[20000], 8);  // the first ragged line gone: the cut is met first
  gz = gzopen(gzip_path.c_str(), "wb");
  // Writes only the first 25000 lines, which end before the second ragged line and the oversized
  // ones, so the cut is the only thing that can fail.
  gzwrite(gz, study.data(), (unsigned)starts[25000]);
  gzclose(gz);
  std::ifstream cut(gzip_path, std::ios::binary | std::ios::ate);
  // A gzip stream ends in an 8-byte checksum and length, so removing 30 bytes also takes away the
  // end of the compressed data.
  ASSERT_EQ(truncate(gzip_path.c_str(), (off_t)cut.tellg() - 30), 0);
  std::string serial_failure = align_with_threads(gzip_path, panel, 1, output);
  EXPECT_EQ(serial_failure.rfind("failed: ", 0), 0u) << serial_failure.substr(0, 300);
  // The exact wording is not fixed here; the single-threaded failure is the standard that four
  // threads must repeat.
  EXPECT_EQ(align_with_threads(gzip_path, panel, 4, output), serial_failure);
  for (const std::string& path : {panel, study_path, gzip_path, output})
    std::remove(path.c_str());
}

}  // namespace
