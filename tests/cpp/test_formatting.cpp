// Units of the formatting pass that R-level tests cannot reach bit for bit:
// the number reader against R's parser, the number writer against printf,
// the header rules of the columns, and the memo the threads share.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <R_ext/Utils.h>

#include "formatting/column.h"
#include "base/number_parser.h"
#include "formatting/output_buffer.h"
#include "formatting/text_memo.h"
#include "base/statistics.h"
#include "base/statistics.h"

namespace {

void expect_same_as_r(const std::string& text) {
  char* ours_end = nullptr;
  char* r_end = nullptr;
  double ours = read_number(text.c_str(), &ours_end);
  double theirs = R_strtod(text.c_str(), &r_end);
  ASSERT_EQ(ours_end - text.c_str(), r_end - text.c_str()) << text;
  if (std::isnan(theirs)) {
    ASSERT_TRUE(std::isnan(ours)) << text;
  } else {
    ASSERT_EQ(std::memcmp(&ours, &theirs, sizeof(double)), 0) << text;
  }
}

std::string digits(std::mt19937_64& random, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (char)('0' + random() % 10);
  return text;
}

}  // namespace

TEST(FormattingNumbers, ReaderGivesRsDoubles) {
  const char* texts[] = {"0.5", "0.0500", "1e-300", "-2.5E+10", "0.1", "7.4228e-01", "8591",
                         "-0", "+3", "1.", ".5", ".", "-", "1e", "1e+", "1e-5x", "NA", "NaN",
                         "Inf", "-Inf", "0x1p-3", "0X10", "", "  7", "1.2.3", "12345678901234567",
                         "123456789012345678", "0.000000000000000000001234", "9e22", "9e23",
                         "1e-22", "1e-23", "3.0e-7", "abc", "1 ", "5e-324"};
  for (const char* text : texts) expect_same_as_r(text);

  // the forms of result files, with every digit count and exponent in reach
  std::mt19937_64 random(2026);
  for (int i = 0; i < 300000; ++i) {
    std::string text;
    if (random() % 4 == 0) text += "-";
    int whole = (int)(random() % 6), fraction = (int)(random() % 14);
    text += whole == 0 ? "0" : digits(random, whole);
    if (fraction > 0) text += "." + digits(random, fraction);
    if (random() % 3 == 0) {
      text += random() % 2 ? "e" : "E";
      int e = (int)(random() % 40);
      text += random() % 2 ? "-" : (random() % 2 ? "+" : "");
      char exponent[8];
      std::snprintf(exponent, sizeof(exponent), random() % 2 ? "%02d" : "%d", e);
      text += exponent;
    }
    expect_same_as_r(text);
  }
}

// R rounds a decimal twice (long double, then double), so for some texts its
// double is not the nearest one; the reader must give R's double there too.
TEST(FormattingNumbers, ReaderRoundsTwiceAsR) {
  std::mt19937_64 random(53);
  int twice_rounded = 0;
  for (int i = 0; i < 1000000; ++i) {
    int fraction = 1 + (int)(random() % 16);
    uint64_t mantissa = random() % (1ULL << 53);
    std::string text = std::to_string(mantissa);
    if ((int)text.size() <= fraction) text.insert(0, fraction - text.size() + 1, '0');
    text.insert(text.size() - fraction, ".");
    char* r_end = nullptr;
    double theirs = R_strtod(text.c_str(), &r_end);
    if (theirs != std::strtod(text.c_str(), nullptr)) ++twice_rounded;
    expect_same_as_r(text);
  }
  EXPECT_GT(twice_rounded, 10);  // the table did reach the cases in question
}

TEST(FormattingNumbers, WriterIsPrintfWith15Digits) {
  OutputBuffer out;
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> uniform(-30.0, 30.0);
  char expected[64];
  for (int i = 0; i < 200000; ++i) {
    double value = (random() % 2 ? 1 : -1) * std::pow(10.0, uniform(random));
    if (i % 97 == 0) value = std::round(value);
    out.clear();
    out.put_number(value);
    std::snprintf(expected, sizeof(expected), "%.15g", value);
    ASSERT_EQ(std::string(out.get_data(), out.get_size()), expected) << value;
  }
  // exact ties at the 16th digit, and the neighbours of powers of ten
  std::vector<double> hard = {std::ldexp(1.0, -22), 3 * std::ldexp(1.0, -22),
                              std::ldexp(1.0, -25), 5 * std::ldexp(1.0, -26),
                              1000000000000005.0, 100000000000000.5, 0.30000000000000004};
  for (int k = -9; k <= 15; ++k) {
    double power = std::pow(10.0, k);
    double below = power, above = power;
    for (int step = 0; step < 40; ++step) {
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, HUGE_VAL);
      hard.push_back(below);
      hard.push_back(above);
    }
    hard.push_back(power * 0.99999999999999951);
    hard.push_back(power * 9.9999999999999951);
    hard.push_back(power * 9.99999999999999);
  }
  for (double value : hard) {
    for (double signed_value : {value, -value}) {
      out.clear();
      out.put_number(signed_value);
      std::snprintf(expected, sizeof(expected), "%.15g", signed_value);
      ASSERT_EQ(std::string(out.get_data(), out.get_size()), expected) << signed_value;
    }
  }
  const double specials[] = {0.0, 0.05, 1e-05, 123456.7, 1e15, 1e16, 0.12000000000000001};
  const char* texts[] = {"0", "0.05", "1e-05", "123456.7", "1e+15", "1e+16", "0.12"};
  for (size_t i = 0; i < sizeof(specials) / sizeof(specials[0]); ++i) {
    out.clear();
    out.put_number(specials[i]);
    EXPECT_EQ(std::string(out.get_data(), out.get_size()), texts[i]);
  }
  out.clear();
  out.put_number(NAN);
  out.put(' ');
  out.put_number(HUGE_VAL);
  out.put(' ');
  out.put_number(-HUGE_VAL);
  EXPECT_EQ(std::string(out.get_data(), out.get_size()), "NA Inf -Inf");
}

// Millions of doubles of every kind a result file produces, and of every
// bit pattern: the writer's own digit generation must never leave printf.
TEST(FormattingNumbers, WriterIsPrintfOnMillionsOfDoubles) {
  OutputBuffer out;
  std::mt19937_64 random(20260);
  std::uniform_real_distribution<double> magnitude(-12.0, 17.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  char expected[64];
  auto check = [&](double value) {
    if (std::isnan(value) || std::isinf(value)) return true;
    out.clear();
    out.put_number(value);
    std::snprintf(expected, sizeof(expected), "%.15g", value);
    return std::string(out.get_data(), out.get_size()) == expected;
  };
  const long COUNT = 8000000;
  long failures = 0;
  double first_failure = 0.0;
  for (long i = 0; i < COUNT; ++i) {
    double value;
    switch (i % 8) {
      case 0: {  // any bit pattern: subnormals, huge and tiny exponents
        uint64_t bits = random();
        std::memcpy(&value, &bits, sizeof(value));
        break;
      }
      case 1:  // log-uniform over the usual magnitudes
      case 2:
        value = std::pow(10.0, magnitude(random)) * (random() % 2 ? 1 : -1);
        break;
      case 3: {  // few significant digits, read from text as in a file
        char text[32];
        std::snprintf(text, sizeof(text), "%d.%04de-%02d", (int)(random() % 10),
                      (int)(random() % 10000), (int)(random() % 12));
        value = std::strtod(text, nullptr);
        break;
      }
      case 4: {  // such a value times a correction factor
        char text[32];
        std::snprintf(text, sizeof(text), "0.%05d", (int)(random() % 100000));
        value = std::strtod(text, nullptr) * std::sqrt(1.0 + unit(random) * 0.2);
        break;
      }
      case 5:  // sample size times imputation quality
        value = (double)(5000 + random() % 100000) * ((double)(random() % 1100) / 1000.0);
        break;
      case 6: {  // neighbours of powers of ten, either side, a few ulps away
        double power = std::pow(10.0, (int)(random() % 60) - 30);
        value = power;
        int steps = (int)(random() % 8);
        for (int s = 0; s < steps; ++s) {
          value = std::nextafter(value, random() % 2 ? 0.0 : HUGE_VAL);
        }
        break;
      }
      default: {  // 9.99999999999999x e+XX, integers, exact halves
        int which = (int)(random() % 3);
        if (which == 0) {
          value = 9.999999999999995 * std::pow(10.0, (int)(random() % 40) - 20) *
                  (1.0 + ((double)(random() % 5) - 2.0) * 1e-16);
        } else if (which == 1) {
          value = (double)(int64_t)(random() % UINT64_C(2000000000000000)) -
                  1000000000000000.0;
        } else {
          value = std::ldexp((double)(random() % 4096) + 0.5, -(int)(random() % 40));
        }
      }
    }
    if (!check(value)) {
      if (failures == 0) first_failure = value;
      ++failures;
    }
  }
  EXPECT_EQ(failures, 0) << "first: " << first_failure;
  // the edges
  const double edges[] = {0.0,     -0.0,          5e-324, -5e-324,  2.2250738585072014e-308,
                          1e-300,  -1e-300,       1e-8,   9.99999999999999e-9,
                          1e14,    99999999999999.99,     1e15,     999999999999999.4,
                          999999999999999.5,      -42.0,  1.0,      123456789012345678.0,
                          9.99999999999999e+22,   9.999999999999995e-5, 1.7976931348623157e308};
  for (double value : edges) EXPECT_TRUE(check(value)) << value;
}

// The filters' threshold comparison (exponent from the bits) against its
// definition with frexp and ldexp, on values near their thresholds (where the
// tolerance decides), random bit patterns and the edges of the range.
TEST(FormattingFilters, ThresholdComparisonIsDefinitelyGreater) {
  std::mt19937_64 random(99);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double thresholds[] = {0.01, 0.3, 0.05, 1e-3, 0.0, 0.5, 1e300, 1e-310};
  long failures = 0;
  for (long i = 0; i < 6000000; ++i) {
    double a, b;
    if (i % 3 == 0) {
      uint64_t x = random(), y = random();
      std::memcpy(&a, &x, sizeof(a));
      std::memcpy(&b, &y, sizeof(b));
    } else {
      b = thresholds[random() % 8];
      // within a few tolerances of the threshold, or anywhere in [0, 1]
      a = i % 3 == 1 ? b * (1.0 + (unit(random) - 0.5) * 4e-8) + (unit(random) - 0.5) * 1e-9
                     : unit(random);
      if (random() % 5 == 0) a = -a;
    }
    if (definitely_greater(a, b) != definitely_greater_general(a, b)) ++failures;
  }
  EXPECT_EQ(failures, 0);
  const double edges[] = {0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, 1e-300, 1.0,
                          1.7976931348623157e308, HUGE_VAL, -HUGE_VAL, NAN, 0.01, 0.0100000001};
  for (double a : edges) {
    for (double b : edges) EXPECT_EQ(definitely_greater(a, b), definitely_greater_general(a, b)) << a << " " << b;
  }
}

TEST(FormattingColumns, HeaderRules) {
  Column column;
  std::string long_name(9000, 'h');
  column.set_header("%s", long_name.c_str());
  EXPECT_EQ(std::strlen(column.get_header()), 7999u);
  column.set_header("%s_gc", "P");
  EXPECT_STREQ(column.get_header(), "P_gc");
  try {
    column.set_header(nullptr);
    FAIL();
  } catch (const ColumnException& e) {
    EXPECT_NE(std::strstr(e.what(), "The 'header' argument has NULL value."), nullptr);
  }
  try {
    column.set_header("");
    FAIL();
  } catch (const ColumnException& e) {
    EXPECT_NE(std::strstr(e.what(), "The 'header' argument has an invalid value."), nullptr);
  }
  // a plain column without value marks the output as failed
  OutputBuffer out;
  column.write_value(out);
  EXPECT_TRUE(out.has_failed());
}

namespace {

// The payload a text must give, from the text alone.
PrintedNumber printed_for(const std::string& text) {
  PrintedNumber p;
  uint64_t h = 1469598103934665603ULL;
  for (char c : text) h = (h ^ (unsigned char)c) * 1099511628211ULL;
  p.digits_low = (uint32_t)h;
  p.digits_high = (uint32_t)(h >> 32);
  p.exponent10 = (int16_t)(h >> 7);
  p.kind = (uint8_t)(1 + h % 3);
  p.text_length = (uint8_t)text.size();
  return p;
}

bool same_printed(const PrintedNumber& a, const PrintedNumber& b) {
  return a.digits_low == b.digits_low && a.digits_high == b.digits_high &&
         a.exponent10 == b.exponent10 && a.kind == b.kind && a.text_length == b.text_length;
}

}  // namespace

TEST(FormattingSharedMemo, GivesOnlyWhatWasStoredForTheSameText) {
  typedef SharedTextMemo<PrintedNumber> Memo;
  MemoStorage storage(Memo::bytes_for(3));  // 4 buckets: texts share them and evict each other
  Memo memo(3, &storage);
  ASSERT_TRUE(memo.enabled());
  // Texts that differ only in the bytes the key keeps, in the length, or
  // at the edges of the 4- and 8-byte words.
  std::vector<std::string> texts = {"1",       "10",         "1e-5",        "1e-50",
                                    "0.5",     "0.50",       "5.2e-08",     "5.2e-09",
                                    "0.12345678", "0.12345679", "1234567890123456", "123456789012345"};
  PrintedNumber found;
  for (const std::string& text : texts) {
    TextKey key;
    ASSERT_TRUE(key.assign(text.data(), text.size())) << text;
    EXPECT_FALSE(Memo::lookup(memo.bucket(key), key, &found)) << text;  // empty memo
  }
  int hits = 0;
  for (int round = 0; round < 3; ++round) {
    for (const std::string& text : texts) {
      TextKey key;
      key.assign(text.data(), text.size());
      if (Memo::lookup(memo.bucket(key), key, &found)) {
        ++hits;
        EXPECT_TRUE(same_printed(found, printed_for(text))) << text;
      } else {
        Memo::store(memo.bucket(key), key, printed_for(text));
        ASSERT_TRUE(Memo::lookup(memo.bucket(key), key, &found)) << text;
        EXPECT_TRUE(same_printed(found, printed_for(text))) << text;
      }
    }
  }
  EXPECT_GT(hits, 0);
  // A memo made again on the same memory starts empty.
  Memo again(3, &storage);
  for (const std::string& text : texts) {
    TextKey key;
    key.assign(text.data(), text.size());
    EXPECT_FALSE(Memo::lookup(again.bucket(key), key, &found)) << text;
  }
  // Without memory of its size the memo is off.
  MemoStorage wrong(Memo::bytes_for(4));
  EXPECT_FALSE(Memo(3, &wrong).enabled());
  EXPECT_FALSE(Memo(3, nullptr).enabled());
}

TEST(FormattingSharedMemo, ThreadsStoringAndReadingAtOnceNeverGetAnotherTextsValue) {
  // A small memo that every thread writes over all the time: lookups meet
  // stores in progress and stores meet each other.
  typedef SharedTextMemo<PrintedNumber> Memo;
  MemoStorage storage(Memo::bytes_for(6));
  Memo memo(6, &storage);
  ASSERT_TRUE(memo.enabled());
  std::vector<std::string> texts;
  for (int i = 0; i < 500; ++i) texts.push_back(std::to_string(i * 7919 % 100003) + "e-0" + std::to_string(i % 9));
  std::atomic<long> wrong{0}, hits{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      PrintedNumber found;
      for (int round = 0; round < 400; ++round) {
        for (size_t i = 0; i < texts.size(); ++i) {
          const std::string& text = texts[(i * (t + 1) + round) % texts.size()];
          TextKey key;
          key.assign(text.data(), text.size());
          if (Memo::lookup(memo.bucket(key), key, &found)) {
            ++hits;
            if (!same_printed(found, printed_for(text))) ++wrong;
          } else {
            Memo::store(memo.bucket(key), key, printed_for(text));
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(hits.load(), 1000);
}
