/*
 * Pins down when the progress line is drawn and what it says, with clock values passed in by hand
 * so that no test has to wait. A meter gets its start time, line width, first delay and shortest
 * gap between drawings; update then tells whether a drawing is due and hands back the text.
 * Durations, counts and the cutting of long names are tested directly through the static
 * formatters.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/progress.h"

TEST(Progress, SilentBeforeTheDelayThenThrottled) {
  ProgressMeter meter("a.txt", 1000, 100.0, 80, 2.0, 0.25);
  std::string text;
  EXPECT_FALSE(meter.update(10, 1, 101.9, &text));  // a short pass says nothing
  EXPECT_FALSE(meter.drawn());
  EXPECT_TRUE(meter.update(500, 1000, 102.0, &text));
  EXPECT_TRUE(meter.drawn());
  // at most four drawings a second
  EXPECT_FALSE(meter.update(600, 1200, 102.2, &text));
  EXPECT_TRUE(meter.update(700, 1400, 102.25, &text));
  EXPECT_FALSE(meter.update(800, 1600, 102.49, &text));
  EXPECT_TRUE(meter.update(900, 1800, 102.5, &text));
}

// Percent is cut off, not rounded, so 999999 of 1000000 is still 99%. Time left is elapsed *
// remaining / done: 10 of 200 in 2 s leaves 2 * 190 / 10 = 38 s.
TEST(Progress, PercentRateAndTimeLeft) {
  struct Case {
    int64_t total, done;
    uint64_t lines;
    double elapsed;
    const char* expected;
  } cases[] = {
      // a quarter in 3 s: 9 s left; 4000 lines in 3 s
      {4000, 1000, 4000, 3.0, "talvenor: a.txt  25%, 4000 lines, 1333 lines/s, 9 s left"},
      {1000000, 999999, 5000000, 2.5,
       "talvenor: a.txt  99%, 5.00M lines, 2.00M lines/s, 1 s left"},
      // read-ahead past the size on disk stops at 100 %
      {100, 150, 12345, 4.0, "talvenor: a.txt  100%, 12.3k lines, 3086 lines/s, 0 s left"},
      {200, 10, 65536, 2.0, "talvenor: a.txt  5%, 65.5k lines, 32.8k lines/s, 38 s left"},
      // size unknown (a pipe): no percent, no time left
      {0, 5000, 123456789, 10.0, "talvenor: a.txt  123M lines, 12.3M lines/s"},
  };
  for (const Case& c : cases) {
    ProgressMeter meter("a.txt", c.total, 0.0, 80, 2.0, 0.25);
    std::string text;
    ASSERT_TRUE(meter.update(c.done, c.lines, c.elapsed, &text));
    EXPECT_EQ(text, c.expected);
  }
}

TEST(Progress, DurationsAndCounts) {
  EXPECT_EQ(ProgressMeter::format_duration(0.2), "1 s");
  EXPECT_EQ(ProgressMeter::format_duration(59.0), "59 s");
  EXPECT_EQ(ProgressMeter::format_duration(245.0), "4 min 05 s");
  EXPECT_EQ(ProgressMeter::format_duration(7380.0), "2 h 03 min");
  EXPECT_EQ(ProgressMeter::format_count(9999), "9999");
  EXPECT_EQ(ProgressMeter::format_count(999499), "999k");
  // Three digits are kept, so 999500 would round to 1000k; it moves on to the next unit instead.
  EXPECT_EQ(ProgressMeter::format_count(999500), "1.00M");
  EXPECT_EQ(ProgressMeter::format_count(40000000), "40.0M");
}

TEST(Progress, LongNamesKeepTheirEndWithinTheWidth) {
  const std::string path = "/data/cohorts/very/long/path/to/the/study/results/chromosome_all.txt.gz";
  EXPECT_EQ(ProgressMeter::format_line(path, 42.0, 1000, 100.0, 5.0, 72),
            "talvenor: chromosome_all.txt.gz  42%, 1000 lines, 100 lines/s, 5 s left");
  // The line fills at most width - 1 columns: 59 characters here, 71 for the width of 72 above.
  EXPECT_EQ(ProgressMeter::format_line(path, 42.0, 1000, 100.0, 5.0, 60),
            "talvenor: ...txt.gz  42%, 1000 lines, 100 lines/s, 5 s left");
  // whatever the width, a cut never starts inside a UTF-8 character
  const std::string accented = "/donn\xc3\xa9\xc3\xa9s/\xc3\xa9tude_\xc3\xa9t\xc3\xa9.txt";
  for (int width = 40; width < 75; ++width) {
    const std::string cut = ProgressMeter::format_line(accented, 1.0, 1, 1.0, 1.0, width);
    EXPECT_LT(cut.size(), (size_t)width);
    const size_t dots = cut.find("...");
    // A byte whose top two bits are 10 continues a UTF-8 character.
    if (dots != std::string::npos) EXPECT_NE((unsigned char)cut[dots + 3] & 0xC0, 0x80) << width;
  }
}
