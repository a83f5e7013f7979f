/*
 * Checks how an instruction script becomes a list of Descriptor objects and how GwaFile completes
 * and validates one of them. The first tests set up a Descriptor directly, the next ones run
 * process_instructions on scripts written to the test directory, and the last ones hand a
 * Descriptor to GwaFile, whose constructor runs the given checks and writes defaults back into it.
 * Failures arrive as exceptions with a list of messages, the cause first and the wider context
 * after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "instructions/gwafile.h"
#include "instructions/script.h"

namespace {

std::string write_file(const std::string& name, const std::string& content) {
  std::string path = std::string(::testing::TempDir()) + "talvenor_in_" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  return path;
}

// Copies the list so that tests can compare by value. An absent keyword and an empty list look
// alike here, so tests for absence call get_threshold themselves.
std::vector<double> thresholds(Descriptor& d, const char* keyword) {
  std::vector<double>* values = d.get_threshold(keyword);
  return values == nullptr ? std::vector<double>() : *values;
}

}  // namespace

TEST(Descriptor, NamesAndPaths) {
  struct Case { const char* full; const char* name; const char* path; const char* extension; };
  // The cut falls after the last separator, which stays with the path, and the extension starts at
  // the last dot, so b.tar.gz gives .gz. A part that does not exist is null, not an empty string.
  const Case cases[] = {{"/data/study1.txt", "study1.txt", "/data/", ".txt"},
                        {"study1.txt", "study1.txt", nullptr, ".txt"},
                        {"/data/", nullptr, "/data/", nullptr},
                        {"a/b.tar.gz", "b.tar.gz", "a/", ".gz"}};
  for (const Case& item : cases) {
    Descriptor d;
    d.set_name_and_paths(item.full, '/');
    EXPECT_STREQ(d.get_name(), item.name) << item.full;
    EXPECT_STREQ(d.get_path(), item.path) << item.full;
    EXPECT_STREQ(d.get_name_extension(), item.extension) << item.full;
  }
}

TEST(Descriptor, MapsThresholdsAndErrors) {
  Descriptor d;
  d.add_column("MARKER", "a");
  d.add_column("MARKER", "b");
  // A second column under the same key replaces the first, while thresholds added below pile up
  // under theirs.
  EXPECT_STREQ(d.get_column("MARKER"), "b");
  EXPECT_EQ(d.get_column("PVALUE"), nullptr);
  try {
    d.get_column("");
    FAIL();
  } catch (DescriptorException& e) {
    // An unknown key gives null, but an empty one is an error.
    ASSERT_EQ(e.get_messages().size(), 2u);
    EXPECT_EQ(e.get_messages()[0].message, "The 'key' argument has an invalid value.");
    EXPECT_EQ(e.get_messages()[1].message,
              "Error while retrieving a column from an instance of the Descriptor class.");
  }
  d.add_threshold("MAF", "0.01");
  // Text and number forms append to the same list, in the order of the calls.
  d.add_threshold("MAF", 0.05);
  d.add_threshold("PVALUE", "1e-8");
  EXPECT_EQ(thresholds(d, "MAF"), (std::vector<double>{0.01, 0.05}));
  // The whole text has to be a number; a valid beginning such as 0.05 is not enough.
  EXPECT_THROW(d.add_threshold("MAF", "0.05x"), DescriptorException);
  EXPECT_TRUE(d.remove_threshold("MAF"));
  EXPECT_EQ(d.get_threshold("MAF"), nullptr);
  d.add_reordered_column("P");
  EXPECT_EQ(d.get_reordered_column_position("p", false), 0);
  // With true the comparison respects case, so p does not match P. The largest int stands for "not
  // found", which places unknown columns after all known ones in an ascending sort.
  EXPECT_EQ(d.get_reordered_column_position("p", true), 2147483647);
  // The lookup runs backwards here, from the column name b to its key, ignoring case.
  EXPECT_STREQ(d.get_default_column("B", false), "MARKER");
  d.set_abbreviation("S1");
  // The copy takes over the settings under a new file name; the abbreviation belongs to one file
  // and is left behind.
  Descriptor copy("x/y.txt", d, '/');
  EXPECT_EQ(copy.get_abbreviation(), nullptr);
  EXPECT_STREQ(copy.get_column("MARKER"), "b");
}

TEST(Script, CommandsAndStickySettings) {
  std::string script = write_file("script.txt",
      "# comment\n\n   \t\nmarker lower\nMARKER SNP\nPVALUE P 0.05 0.01 # note\n"
      "SEPARATOR tab\nMAF #x\nALLELE onlyone\nGC 1.05\nORDER ON a b # z\nPREFIX out_\n"
      "PROCESS data/f.txt F1\nPVALUE P2\nMARKER rs\nPROCESS data/g.txt #x\n"
      "PVALUE P3 0.1\nGC on\nORDER OFF\nPROCESS h.txt\n");
  // The caller owns the vector and the descriptors in it. The smart pointer frees just the vector,
  // hence the loop of deletes at the end.
  std::unique_ptr<std::vector<Descriptor*>> list(process_instructions(script.c_str(), '/'));
  ASSERT_EQ(list->size(), 3u);
  Descriptor& f = *(*list)[0];
  Descriptor& g = *(*list)[1];
  Descriptor& h = *(*list)[2];
  // Each PROCESS line fixes the settings in force at that point: f keeps SNP although the script
  // later sets MARKER to rs for g.
  EXPECT_STREQ(f.get_column("MARKER"), "SNP");
  // ALLELE with a single name sets nothing, so the default column name remains.
  EXPECT_STREQ(f.get_column("ALLELE1"), "ALLELE1");
  EXPECT_STREQ(f.get_property("SEPARATOR"), "TABULATION");
  EXPECT_STREQ(f.get_property("GENOMICCONTROL"), "1.05");
  EXPECT_STREQ(f.get_abbreviation(), "F1");
  EXPECT_STREQ(f.get_name(), "f.txt");
  EXPECT_STREQ(f.get_path(), "data/");
  EXPECT_EQ(thresholds(f, "PVALUE"), (std::vector<double>{0.05, 0.01}));
  // Everything after # is dropped, which leaves MAF without a value and therefore without a
  // threshold.
  EXPECT_EQ(f.get_threshold("MAF"), nullptr);
  EXPECT_EQ(f.get_reordered_columns(), (std::vector<std::string>{"a", "b"}));
  EXPECT_STREQ(g.get_column("MARKER"), "rs");
  EXPECT_STREQ(g.get_column("PVALUE"), "P2");
  // PVALUE P2 changes the column but names no thresholds, so the earlier 0.05 and 0.01 carry over.
  // For h, the line with 0.1 replaces the list and does not extend it.
  EXPECT_EQ(thresholds(g, "PVALUE"), (std::vector<double>{0.05, 0.01}));
  EXPECT_EQ(g.get_abbreviation(), nullptr);
  EXPECT_EQ(thresholds(h, "PVALUE"), (std::vector<double>{0.1}));
  EXPECT_STREQ(h.get_property("GENOMICCONTROL"), "ON");
  EXPECT_STREQ(h.get_property("ORDER"), "OFF");
  // ORDER OFF also clears the columns a and b that an earlier ORDER ON had set.
  EXPECT_EQ(h.get_reordered_columns_count(), 0);
  for (Descriptor* d : *list) delete d;
}

TEST(Script, UnsupportedValuesAndMissingScript) {
  struct Case { const char* line; const char* message; };
  const Case cases[] = {
      {"SEPARATOR PIPE\n", "The specified 'PIPE' value for the SEPARATOR command is not supported."},
      {"GC 1.05x\n", "The specified '1.05x' value for the GENOMICCONTROL command is not supported."},
      {"MAF 0.1 abc\n", "Error while converting 'abc' string into a floating point number."}};
  for (const Case& item : cases) {
    std::string script = write_file("bad.txt", std::string(item.line) + "PROCESS f.txt\n");
    try {
      delete process_instructions(script.c_str(), '/');
      FAIL() << item.line;
    } catch (DescriptorException& e) {
      // The first message names the bad value, and the last one the script it came from.
      EXPECT_EQ(e.get_messages().front().message, item.message);
      EXPECT_EQ(e.get_messages().back().message,
                "Error while processing '" + script + "' script with the instructions.");
    }
  }
  EXPECT_THROW(process_instructions("/nonexistent/script.txt", '/'), DescriptorException);
}

TEST(GwaFile, DefaultsOrderingAndLambda) {
  std::string data = write_file("gwa.csv", "a,b\n1,2\n3,4\n");
  Descriptor d;
  d.set_name_and_paths(data.c_str(), '/');
  d.add_property("PREFIX", "out_");
  d.add_threshold("MAF", 0.05);
  d.add_threshold("MAF", 0.01);
  d.add_threshold("HQ_SNP", 0.3);
  d.add_threshold("HQ_SNP", 0.01);
  d.add_property("GENOMICCONTROL", "1.07");
  GwaFile file(&d, GwaFile::FORMATTING_CHECKS, GwaFile::FORMATTING_CHECKS_COUNT);
  // MAF levels come out ascending, while HQ_SNP below keeps the order given, 0.3 before 0.01.
  EXPECT_EQ(thresholds(d, "MAF"), (std::vector<double>{0.01, 0.05}));
  EXPECT_EQ(thresholds(d, "IMP"), (std::vector<double>{0.3, 0.6}));
  EXPECT_EQ(thresholds(d, "HQ_SNP"), (std::vector<double>{0.3, 0.01}));
  EXPECT_EQ(thresholds(d, "STDERR"), (std::vector<double>{0, 100000}));
  EXPECT_EQ(thresholds(d, "IMP_QUALITY"), (std::vector<double>{0, 1.5}));
  EXPECT_STREQ(d.get_property("MISSING"), "NA");
  EXPECT_EQ(file.get_header_separator(), ',');
  EXPECT_EQ(file.get_data_separator(), ',');
  EXPECT_TRUE(file.is_genomic_control_on());
  EXPECT_DOUBLE_EQ(file.get_genomic_control_lambda(), 1.07);
  d.add_property("GENOMICCONTROL", "on");
  GwaFile again(&d, GwaFile::FORMATTING_CHECKS, GwaFile::FORMATTING_CHECKS_COUNT);
  EXPECT_TRUE(again.is_genomic_control_on());
  // A number switches the control on with that lambda; a plain "on" leaves lambda as NaN, so
  // callers have to test for it before computing.
  EXPECT_TRUE(std::isnan(again.get_genomic_control_lambda()));
}

TEST(GwaFile, FailuresAndTheirRecords) {
  std::string data = write_file("gwa2.txt", "a b\n1 2\n");
  // One faulty setup, the single check run on it, the first message expected and the number of
  // messages. %F marks where the path of the data file goes, as it is known only at run time.
  struct Case {
    void (*setup)(Descriptor&);
    GwaFile::CheckFunction check;
    std::string first;
    size_t records;
  };
  const Case cases[] = {
      {[](Descriptor& d) { for (double v : {0.1, 0.2, 0.3}) d.add_threshold("MAF", v); },
       &GwaFile::check_filters,
       "Too many levels are specified in the MAF command for the '%F' file. Strictly two levels are required.", 1},
      {[](Descriptor& d) { d.add_threshold("PVALUE", 0.1); }, &GwaFile::check_thresholds,
       "Too few thresholds are specified in the PVALUE column for the '%F' file. Strictly 2 threshold(s) are required.", 1},
      {[](Descriptor&) {}, &GwaFile::check_prefix,
       "The mandatory output prefix is not specified in the PREFIX command for the '%F' file.", 1},
      {[](Descriptor& d) { d.add_threshold("REGIONS_DEVIATION", 100); d.add_threshold("REGIONS_DEVIATION", -5); },
       &GwaFile::check_regions_deviation,
       "Negative value is specified in the REGIONS_DEVIATION command for the '%F' file. Strictly positive values or 0 are required.", 1},
      {[](Descriptor& d) { d.add_ld_file("1", "/nonexistent/ld1.txt"); }, &GwaFile::check_ld_files_separators,
       "Error while opening '/nonexistent/ld1.txt' file: No such file or directory", 3},
  };
  for (const Case& item : cases) {
    Descriptor d;
    d.set_name_and_paths(data.c_str(), '/');
    item.setup(d);
    std::string expected = item.first;
    size_t at = expected.find("%F");
    if (at != std::string::npos) expected.replace(at, 2, data);
    try {
      GwaFile file(&d, &item.check, 1);
      FAIL() << expected;
    } catch (GwaFileException& e) {
      EXPECT_EQ(e.get_messages().front().message, expected);
      // The file that cannot be opened gives three messages, since each level that passes the
      // failure on adds its own.
      EXPECT_EQ(e.get_messages().size(), item.records) << expected;
    }
  }
}

TEST(GwaFile, LdFilesWithDifferentSeparators) {
  std::string data = write_file("gwa3.txt", "a b\n1 2\n");
  std::string ld1 = write_file("ld1.txt", "A B R\nx y 0.5\n");
  std::string ld2 = write_file("ld2.txt", "A,B,R\nx,y,0.5\n");
  Descriptor d;
  d.set_name_and_paths(data.c_str(), '/');
  d.add_ld_file("1", ld1.c_str());
  d.add_ld_file("2", ld2.c_str());
  GwaFile::CheckFunction check = &GwaFile::check_ld_files_separators;
  try {
    GwaFile file(&d, &check, 1);
    FAIL();
  } catch (GwaFileException& e) {
    // The second file is the one blamed, because it is compared with those declared before it.
    ASSERT_EQ(e.get_messages().size(), 2u);
    EXPECT_EQ(e.get_messages()[0].message,
              "Field separators in " + ld2 +
                  " file don't match field separators in previously declared files in the LD_FILE commands for the '" +
                  data + "' file.");
  }
}
