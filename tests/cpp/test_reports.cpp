// Link rules of the report pages: which paths get the "file:///" prefix, and
// how a page name is seen from the report's own directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "base/exception.h"
#include "plots/html_output.h"

namespace {

// The expected prefix is compared with EXPECT_STREQ, which tells null from an empty string, so a
// path that gets no prefix must yield "" and not a null pointer.
struct PrefixCase {
  const char* path;
  char separator;
  const char* prefix;
};

TEST(ReportLinks, PrefixOnlyForAbsolutePaths) {
  // The separator decides as much as the path: C:\win\qc.html gets the prefix with '\\' and none
  // with '/'. A drive counts only as letter, colon, separator, so "C:" is too short and "1:/x"
  // starts with a digit.
  const PrefixCase cases[] = {
      {"/abs/qc_S1.html", '/', "file:///"},   {"C:/win/qc.html", '/', "file:///"},
      {"C:\\win\\qc.html", '\\', "file:///"}, {"C:\\win\\qc.html", '/', ""},
      {"c:/x", '/', "file:///"},              {"C:", '/', ""},
      {"1:/x", '/', ""},                      {"out/qc_S1.html", '/', ""},
      {"qc_S1.html", '/', ""},                {"", '/', ""},
      {"\\server\\x", '\\', "file:///"},
  };
  for (const PrefixCase& c : cases)
    EXPECT_STREQ(link_prefix(c.path, c.separator), c.prefix) << c.path;
}

struct NameCase {
  const char* report;
  const char* page;
  char separator;
  const char* link;
};

TEST(ReportLinks, PageNamesSeenFromTheReportDirectory) {
  // The directory is cut only as a whole prefix, separator included: out/ is removed from
  // out/qc_S1_P, while outside_P merely shares its first letters and stays.
  const NameCase cases[] = {
      {"qc_S1.html", "qc_S1_P", '/', "qc_S1_P"},
      {"out/qc_S1.html", "out/qc_S1_P", '/', "qc_S1_P"},
      {"a/b/qc_S1.html", "a/b/qc_S1_qqplot_MAF", '/', "qc_S1_qqplot_MAF"},
      {"../up/qc_S1.html", "../up/qc_S1_P", '/', "qc_S1_P"},
      {"out\\qc_S1.html", "out\\qc_S1_P", '\\', "qc_S1_P"},
      // absolute names keep their path (they get the file:/// prefix)
      {"/abs/qc_S1.html", "/abs/qc_S1_P", '/', "/abs/qc_S1_P"},
      {"C:/abs/qc_S1.html", "C:/abs/qc_S1_P", '/', "C:/abs/qc_S1_P"},
      // a page outside the report's directory is left alone
      {"out/qc_S1.html", "other/qc_S1_P", '/', "other/qc_S1_P"},
      {"out/qc_S1.html", "outside_P", '/', "outside_P"},
  };
  for (const NameCase& c : cases)
    EXPECT_STREQ(link_name_from_report(c.report, c.page, c.separator), c.link) << c.page;
}

TEST(ReportOutput, EscapesMarkupAndCopiesResourcesByteForByte) {
  std::string directory = ::testing::TempDir();
  if (directory.empty() || directory.back() != '/') directory += "/";
  std::string resource = directory + "talvenor_resource.css";
  // The text has twelve characters, so a length of 13 takes in the literal's closing null byte
  // too. The copy must therefore carry CR LF, a control byte, markup characters and a null
  // unchanged.
  const std::string bytes("a { }\r\n\x01<>&\n", 13);
  { std::ofstream(resource, std::ios::binary) << bytes; }
  std::string page = directory + "talvenor_page.html";
  HtmlOutput out(page.c_str(), "test()");
  out.open();
  out.write_escaped("S&2 <b> \"q\"");
  out.copy_resource(directory.c_str(), "talvenor_resource.css");
  // The page is read back through a second stream while out still exists, so it has to be closed
  // first.
  out.close();
  std::ifstream in(page, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "S&amp;2 &lt;b&gt; &quot;q&quot;" + bytes);

  HtmlOutput missing(page.c_str(), "test()");
  missing.open();
  try {
    missing.copy_resource(directory.c_str(), "no_such_resource.js");
    FAIL() << "no exception";
  } catch (const AnalyzerException& e) {
    // Searching for the message as a substring leaves room for text around it, but the full path
    // and the system's reason must appear.
    EXPECT_NE(std::string(e.what()).find("Error while opening '" + directory +
                                         "no_such_resource.js' input file: No such file or directory"),
              std::string::npos);
  }
  std::remove(resource.c_str());
  std::remove(page.c_str());
}

}  // namespace
