#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qc/manhattan_collector.h"
#include "qc/meta_implausible.h"

namespace {

// Feeds lines of (marker, chromosome, position, p) the way the data pass
// does: the p-value collector first, then the Manhattan collector.
struct Feeder {
  MetaImplausibleStrict pvalue{0.0, 1.0, 16};
  ManhattanCollector manhattan{1, 2, 0, &pvalue, "NA"};
  Feeder() { pvalue.set_na_marker("NA"); }
  void line(const std::string& marker, const std::string& chromosome, const std::string& position,
            const std::string& p) {
    std::string texts[4] = {marker, chromosome, position, p};
    char* fields[4];
    for (int i = 0; i < 4; ++i) fields[i] = &texts[i][0];
    pvalue.put(fields[3]);
    manhattan.put_line(fields);
  }
};

}  // namespace

TEST(Manhattan, ChromosomesInNaturalOrderWithTheirPoints) {
  Feeder f;
  // as met: contig, MT, X, 10, chr2, 1, 23 (PLINK's X), Y
  const char* order[] = {"GL000192.1", "MT", "X", "10", "chr2", "1", "23", "Y"};
  for (int i = 0; i < 8; ++i) f.line("rs" + std::to_string(i), order[i], std::to_string(1000 * (i + 1)), "0.5");
  f.manhattan.finalize();
  const std::vector<std::string> expected = {"1", "chr2", "10", "X", "23", "Y", "MT", "GL000192.1"};
  EXPECT_EQ(f.manhattan.get_chromosomes(), expected);
  // each point keeps its own chromosome and position, grouped in that order
  const std::vector<int> chromosomes = {0, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(f.manhattan.get_point_chromosomes(), chromosomes);
  const std::vector<double> positions = {6000, 5000, 4000, 3000, 7000, 8000, 2000, 1000};
  EXPECT_EQ(f.manhattan.get_point_positions(), positions);
  EXPECT_EQ(f.manhattan.get_chromosome_ends()[0], 6000u);
}

TEST(Manhattan, ThinsTheDenseBandButKeepsStrongSignals) {
  Feeder f;
  // 200000 weak markers in one megabase: at most one per y cell survives
  for (int i = 0; i < 200000; ++i) {
    double p = 0.0001 + 0.9998 * ((i * 7919) % 200000) / 200000.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", p);
    f.line("w", "1", std::to_string(1 + i % 1000000), text);
  }
  // strong ones 20 kb apart are all kept, p = 0 included
  for (int i = 0; i < 100; ++i) f.line("s", "2", std::to_string(20000 * (i + 1)), i == 0 ? "0" : "1e-9");
  f.manhattan.finalize();
  const std::vector<int>& chromosome = f.manhattan.get_point_chromosomes();
  size_t weak = 0, strong = 0;
  for (int c : chromosome) (c == 0 ? weak : strong)++;
  EXPECT_GT(weak, 30u);
  EXPECT_LE(weak, 64u);
  EXPECT_EQ(strong, 100u);
  const std::vector<double>& y = f.manhattan.get_point_log10p();
  EXPECT_TRUE(std::isinf(y[weak]));  // p = 0 stays, at -log10 p = +Inf
  EXPECT_NEAR(y[weak + 1], 9.0, 1e-12);
  for (size_t i = 0; i < weak; ++i) EXPECT_LT(y[i], 5.0);
  EXPECT_EQ(f.manhattan.get_markers(), 200100u);
}

TEST(Manhattan, TenSmallestPValuesInOrderAndUnplacedMarkers) {
  Feeder f;
  f.line("rsA", "1", "100", "1e-3");
  f.line("rsB", "1", "200", "2e-12");
  f.line("rsC", "NA", "300", "1e-20");  // smallest, but no chromosome
  f.line("rsD", "3", "x12", "1e-20");   // no usable position
  f.line("rsE", "4", "400", "NA");      // no p-value: not a marker of the plot
  f.line("rsF", "5", "500", "1.5");     // implausible p-value: neither
  for (int i = 0; i < 12; ++i) f.line("rs" + std::to_string(i), "2", std::to_string(i + 1), "0.01");
  f.line("rsG", "6", "600", "0");
  f.manhattan.finalize();
  const std::vector<ManhattanTopHit>& top = f.manhattan.get_top_hits();
  ASSERT_EQ(top.size(), 10u);
  EXPECT_EQ(top[0].marker, "rsG");
  EXPECT_EQ(top[0].p, 0.0);
  EXPECT_EQ(top[1].marker, "rsB");
  EXPECT_EQ(top[1].chromosome, "1");
  EXPECT_EQ(top[1].position, 200u);
  EXPECT_EQ(top[2].marker, "rsA");
  // ties keep the file's order
  for (int i = 3; i < 10; ++i) EXPECT_EQ(top[i].marker, "rs" + std::to_string(i - 3));
  EXPECT_EQ(f.manhattan.get_markers(), 17u);
  EXPECT_EQ(f.manhattan.get_unplaced(), 2u);
}
