/*
 * Checks the containers behind position harmonization, the text helpers, whole harmonization runs
 * and the counter of log line kinds. The first tests fill a container by hand, then sort, index or
 * search it and compare with a result worked out separately. The later ones write files to the
 * test directory, run the code on them and compare the text or counts that come back, also between
 * one thread and several. The thread count outlives a call, so code that changes it puts the
 * earlier value back. Random data comes from fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/exception.h"
#include "base/text.h"
#include "base/thread_pool.h"
#include "harmonization/position_harmonizer.h"
#include "harmonization/line_output.h"
#include "harmonization/log_kinds.h"
#include "harmonization/vcf_reference.h"

using namespace harmonization;

namespace {

// Fills in just a position and an identifier; the alleles stay null, which suits tests that never
// look at them.
ReferenceVariant variant_at(uint32_t position, const char* id = "") {
  ReferenceVariant v;
  v.position = position;
  v.type = 'S';
  v.subtype = 'S';
  v.id = id;
  v.ref = nullptr;
  v.alt = nullptr;
  return v;
}

TEST(ChromosomeVariants, GrowsPastItsInitialCapacityKeepingEveryRecord) {
  ChromosomeVariants variants;
  ASSERT_TRUE(variants.allocate(4, 3));
  size_t requested = 0;
  // Positions fall from 1000 to 981, so the check below also shows that append keeps the order of
  // arrival and does not sort.
  for (uint32_t i = 0; i < 20; ++i) ASSERT_TRUE(variants.append(variant_at(1000 - i), &requested));
  EXPECT_EQ(variants.count, 20u);
  EXPECT_EQ(variants.capacity, 22u);  // 4, 7, 10, ..., 22
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(variants.variants[i].position, 1000 - i);
}

TEST(ChromosomeVariants, SortKeepsFileOrderAtOnePositionAndComparesUnsigned) {
  ChromosomeVariants variants;
  ASSERT_TRUE(variants.allocate(2, 2));
  const char* ids[] = {"a", "b", "c", "d", "e"};
  // 0x80000000 turns negative when read as a signed 32-bit number, and b would then come first,
  // giving "bdace". Records a, c and e share position 7 and must stay in the order they were
  // appended.
  uint32_t positions[] = {7, 0x80000000u, 7, 3, 7};
  size_t requested = 0;
  for (int i = 0; i < 5; ++i) variants.append(variant_at(positions[i], ids[i]), &requested);
  variants.sort_by_position();
  std::string order;
  for (uint32_t i = 0; i < variants.count; ++i) order += variants.variants[i].id;
  EXPECT_EQ(order, "daceb");
}

TEST(ChromosomeVariants, PositionSearchFindsTheFirstOfEqualsFromAnyHint) {
  std::mt19937 random(7);
  ChromosomeVariants variants;
  ASSERT_TRUE(variants.allocate(16, 16));
  std::vector<uint32_t> positions;
  for (int i = 0; i < 3000; ++i) positions.push_back(random() % 5000);
  std::sort(positions.begin(), positions.end());
  size_t requested = 0;
  for (uint32_t p : positions) variants.append(variant_at(p), &requested);
  for (int trial = 0; trial < 20000; ++trial) {
    // Every seventh key lies above the 32-bit range. Cut to 32 bits, the key of trial 14 would
    // become 14 and could hit a real position, so the search has to compare the full 64 bits. The
    // other keys reach 5099 while positions end at 4999, which adds misses past the last record.
    uint64_t key = trial % 7 == 0 ? (uint64_t)UINT32_MAX + 1 + trial : random() % 5100;
    // The hint can lie as far out as count + 4; a bad one must not change the result.
    uint32_t hint = random() % (variants.count + 5);
    // lower_bound gives the first of several equal positions, the index required of find_position;
    // a miss is reported as count.
    auto first = std::lower_bound(positions.begin(), positions.end(), key);
    uint32_t expected = (first != positions.end() && *first == key)
                            ? (uint32_t)(first - positions.begin())
                            : variants.count;
    ASSERT_EQ(variants.find_position(key, &hint), expected) << key;
    if (key <= UINT32_MAX) ASSERT_LT(hint, variants.count);
  }
  ChromosomeVariants empty;
  uint32_t hint = 0;
  EXPECT_EQ(empty.find_position(5, &hint), 0u);
}

TEST(ChromosomeVariants, IdentifierSearchIgnoresCase) {
  ChromosomeVariants variants;
  ASSERT_TRUE(variants.allocate(4, 4));
  const char* ids[] = {"rs9", "RS1", "rs5", "rs1", "."};
  size_t requested = 0;
  for (int i = 0; i < 5; ++i) variants.append(variant_at(10 * i, ids[i]), &requested);
  ASSERT_TRUE(variants.build_id_index(&requested));
  // find_id returns a place in id_index, not in variants. Both spellings of rs1 are neighbours
  // there and the first must be found: from the second, found + 1 would be rs5 and the check below
  // would fail.
  uint32_t found = variants.find_id("Rs1");
  ASSERT_LT(found, variants.count);
  EXPECT_EQ(compare_ignore_case(variants.id_index[found].id, "rs1"), 0);
  EXPECT_EQ(compare_ignore_case(variants.id_index[found + 1].id, "rs1"), 0);
  EXPECT_EQ(variants.find_id("rs2"), variants.count);
  // The entry's variant member leads back to the record: rs9 sorts last but was appended first,
  // hence 0.
  EXPECT_EQ(variants.id_index[variants.find_id("RS9")].variant, 0u);
}

TEST(AllelePool, EqualAllelesShareOneTextWhateverTheirCase) {
  AllelePool pool;
  const char* at = pool.intern("AT", 2);
  EXPECT_EQ(pool.intern("at", 2), at);
  EXPECT_EQ(pool.intern("ATG", 2), at);  // only the given length counts
  EXPECT_EQ(pool.intern("<del>", 5), pool.intern("<DEL>", 5));
  EXPECT_EQ(pool.intern("A", 1), pool.intern("a", 1));
  EXPECT_NE(pool.intern("A", 1), pool.intern("C", 1));
  std::vector<std::string> texts;
  std::vector<const char*> pooled;
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    // Writes i in base 4, lowest digit first, with at least two letters: 6 gives GC and 1 gives
    // CA. The 5000 texts all differ, because beyond two letters the last one is never A.
    for (int k = i; k > 0 || text.size() < 2; k /= 4) text += "ACGT"[k % 4];
    texts.push_back(text);
    pooled.push_back(pool.intern(text.c_str(), text.size()));
  }
  // Asking again after all insertions shows that addresses handed out early still hold and still
  // point to the same text.
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(pool.intern(texts[i].c_str(), texts[i].size()), pooled[i]);
    EXPECT_EQ(texts[i], pooled[i]);
  }
}

TEST(HarmonizationText, FieldCountAgreesWithTheTokenizer) {
  const char* cases[] = {"", "a", "a\tb", "a\t", "\t", "a\t\tb", "\t\t", "a\tb\t", "abc\t\t\t"};
  for (const char* text : cases) {
    // The tokenizer and the splitter take writable text, so each works on its own copy.
    std::string copy = text;
    char* cursor = &copy[0];
    int tokens = 0;
    while (tokenize_next(&cursor, '\t') != nullptr) ++tokens;
    EXPECT_EQ(count_fields(text, '\t'), tokens) << "'" << text << "'";
    std::string again = text;
    char* fields[8];
    size_t lengths[8];
    EXPECT_EQ(split_fields(&again[0], again.size(), '\t', fields, lengths, 8), tokens);
  }
  char padded[] = " \t a b \t ";
  size_t padded_length = sizeof(padded) - 1;
  EXPECT_STREQ(trim_field(padded, &padded_length), "a b");
  EXPECT_EQ(padded_length, 3u);
  size_t length = 0;
  // An empty text passes as a sequence. On a refusal, length holds how many letters came before
  // the first unaccepted one: 2 here, as lower-case g is not accepted.
  EXPECT_TRUE(is_acgt_sequence("", &length));
  EXPECT_FALSE(is_acgt_sequence("ACgT", &length));
  EXPECT_EQ(length, 2u);
}

// A worker's block that wrote no log line hands over an empty vector, whose
// data() may be null: the merge must not pass that to memcpy (the
// undefined-behaviour sanitizer stops on it).
TEST(HarmonizationText, CollectedTextSkipsEmptyPiecesWithoutStorage) {
  std::vector<char> memory;
  OutputBuffer out(&memory);
  std::vector<char> nothing;
  out.text(nothing.data(), 0);
  out.text("ab", 2);
  out.text(nothing.data(), 0);
  EXPECT_EQ(std::string(out.data(), out.pending()), "ab");
}

// More records on one chromosome than the preallocated 3000000.
TEST(Harmonizer2, IndexesAChromosomeBeyondTheInitialCapacity) {
  std::string path = std::string(::testing::TempDir()) + "talvenor_harmonization_large.vcf";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("##fileformat=VCFv4.2\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n", f);
  // The excess must be more than one CAPACITY_STEP and at most two, because the capacity check
  // below expects exactly two growth steps.
  const uint32_t records = ChromosomeVariants::INITIAL_CAPACITY + 1000005;
  for (uint32_t i = 1; i <= records; ++i) std::fprintf(f, "1\t%u\t.\tA\tG\t.\t.\t.\n", i);
  std::fclose(f);
  Harmonizer2 harmonizer;
  harmonizer.index_vcf(path.c_str());
  ChromosomeVariants* variants = harmonizer.chromosomes.find("1");
  ASSERT_NE(variants, nullptr);
  EXPECT_EQ(variants->count, records);
  EXPECT_EQ(variants->capacity,
            ChromosomeVariants::INITIAL_CAPACITY + 2 * ChromosomeVariants::CAPACITY_STEP);
  uint32_t hint = 0;
  EXPECT_EQ(variants->find_position(records, &hint), records - 1);
  EXPECT_EQ(harmonizer.alleles.size(), 2u);
  std::remove(path.c_str());
}

}  // namespace

namespace {

// A file that cannot be opened gives an empty string, so a missing output shows up as a difference
// in the comparison.
std::string slurp(const std::string& path) {
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

// One run of the position harmonization with `threads` threads; the output
// and the log, or the failure's text.
std::string harmonize_with(int threads, const std::string& input, const std::string& vcf) {
  int previous = thread_count();
  set_thread_count(threads);
  std::string output = input + ".out" + std::to_string(threads);
  std::string result;
  try {
    Harmonizer2 harmonizer;
    Harmonizer2Log log;
    harmonizer.open_input_file(input.c_str(), "ID", "CHR", "POS", "A1", "A2", '\t');
    harmonizer.open_output_file(output.c_str(), false);
    harmonizer.open_log_file(output.c_str(), false);
    harmonizer.process_header();
    harmonizer.index_vcf(vcf.c_str());
    harmonizer.harmonize(true, false, &log);
    // The files are closed before they are read back, since text still in a buffer would be absent
    // from the comparison.
    harmonizer.close_input_file();
    harmonizer.close_output_file();
    harmonizer.close_log_file();
    for (int i = 0; i < Harmonizer2Log::WARNING_COUNT; ++i)
      result += std::to_string(log.warnings[i]) + " ";
    result += slurp(output) + slurp(output + ".log");
  } catch (Exception& e) {
    // A failure replaces the whole result, so failing runs are compared by message alone. The
    // harmonizer is already destroyed here, before the files are removed.
    result = e.what();
  }
  set_thread_count(previous);
  std::remove(output.c_str());
  std::remove((output + ".log").c_str());
  return result;
}

}  // namespace

// Several blocks of lines on several threads: the same bytes, counts and
// failures as one thread (run under ThreadSanitizer with the other units).
TEST(Harmonizer2, SameResultForEveryThreadCount) {
  std::string dir = ::testing::TempDir();
  std::string vcf = dir + "talvenor_threads_panel.vcf";
  std::string input = dir + "talvenor_threads_input.txt";
  std::mt19937 random(3);
  const char* bases = "ACGT";
  {
    std::FILE* panel = std::fopen(vcf.c_str(), "wb");
    std::FILE* rows = std::fopen(input.c_str(), "wb");
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(rows, nullptr);
    std::fputs("##fileformat=VCFv4.2\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n", panel);
    std::fputs("ID\tCHR\tPOS\tA1\tA2\n", rows);
    for (int i = 1; i <= 40000; ++i) {
      char ref = bases[random() % 4], alt = bases[(strchr(bases, ref) - bases + 1) % 4];
      int chromosome = 1 + (i > 20000);
      std::fprintf(panel, "%d\t%d\trs%d\t%c\t%c\t.\tPASS\t.\n", chromosome, i * 10, i, ref, alt);
      bool swapped = random() % 3 == 0;
      // Rows write chr1 where the panel has 1. Every seventh position is one too high: marker 7
      // goes to 71, where the panel, with its multiples of 10, has no record. About a third of the
      // rows have their alleles swapped.
      std::fprintf(rows, "m%d\tchr%d\t%d\t%c\t%c\n", i, chromosome, i * 10 + (i % 7 == 0),
                   swapped ? alt : ref, swapped ? ref : alt);
    }
    std::fclose(panel);
    std::fclose(rows);
  }
  std::string serial = harmonize_with(1, input, vcf);
  // A failed run returns a short message, so the size shows that the reference is real output
  // before other runs are compared with it.
  ASSERT_GT(serial.size(), 40000u * 10);
  for (int threads : {2, 4, 8}) EXPECT_EQ(harmonize_with(threads, input, vcf), serial) << threads;

  // a ragged line in the third block
  std::string text = slurp(input);
  size_t at = 0;
  for (int line = 0; line < 20000; ++line) at = text.find('\n', at) + 1;
  text.insert(at, "x\t1\n");
  std::FILE* broken = std::fopen(input.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), broken);
  std::fclose(broken);
  std::string failure = harmonize_with(1, input, vcf);
  EXPECT_NE(failure.find("Line 20001 in"), std::string::npos) << failure;
  for (int threads : {2, 8}) EXPECT_EQ(harmonize_with(threads, input, vcf), failure) << threads;
  std::remove(vcf.c_str());
  std::remove(input.c_str());
}

namespace {

std::string write_log(const std::string& name, const std::string& content, bool gzip) {
  const std::string path = std::string(::testing::TempDir()) + "talvenor_log_" + name;
  if (gzip) {
    gzFile f = gzopen(path.c_str(), "wb");
    gzwrite(f, content.data(), (unsigned)content.size());
    gzclose(f);
  } else {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  return path;
}

}  // namespace

TEST(LogKinds, EachLineCountsForTheFirstTextOfItsGroupAndEveryLineForTheTotal) {
  const std::string log =
      "Line 2: (WARNING) Chromosome 2 of rs1 is not in the map.\n"
      "Line 3: (WARNING) rs2 is not in the map.\n"
      "Line 4: Alleles A/AT of x changed to R/I.\n"
      "Line 4: x changed to 1:5:INDEL.\n"
      "\n"
      "Line 6: (WARNING) something else\n"
      "Line 7: neither\n"
      "Line 8: rs3 changed to 1:9:SNP.";  // no line feed at the end
  const std::vector<std::string> warnings = {"(WARNING) Chromosome ", " is not in the map."};
  const std::vector<std::string> changes = {": Alleles ", " changed to "};
  // The same log 5000 times over spans several blocks, counted by workers.
  std::string repeated;
  // The added line feed ends each copy's last line; without it that line would run into the first
  // line of the next copy.
  for (int i = 0; i < 5000; ++i) repeated += log + "\n";
  const int previous = thread_count();
  for (int threads : {1, 4}) {
    set_thread_count(threads);
    for (bool gzip : {false, true}) {
      SCOPED_TRACE(std::string(gzip ? "gzip" : "plain") + ", threads " + std::to_string(threads));
      const std::string path = write_log(gzip ? "kinds.log.gz" : "kinds.log", log, gzip);
      EXPECT_EQ(count_log_kinds(path.c_str(), warnings, changes),
                (std::vector<uint64_t>{1, 1, 1, 2, 8}));
      std::remove(path.c_str());
      const std::string long_path =
          write_log(gzip ? "long_kinds.log.gz" : "long_kinds.log", repeated, gzip);
      EXPECT_EQ(count_log_kinds(long_path.c_str(), warnings, changes),
                (std::vector<uint64_t>{5000, 5000, 5000, 10000, 40000}));
      std::remove(long_path.c_str());
    }
  }
  set_thread_count(previous);
  const std::string empty = write_log("empty.log", "", false);
  // Parentheses make five zeros; braces would make a vector of the two numbers 5 and 0.
  EXPECT_EQ(count_log_kinds(empty.c_str(), warnings, changes), (std::vector<uint64_t>(5, 0)));
  std::remove(empty.c_str());
  EXPECT_THROW(count_log_kinds((empty + ".absent").c_str(), warnings, changes), Exception);
}
