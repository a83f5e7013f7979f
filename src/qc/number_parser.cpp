#include "number_parser.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "../base/platform.h"

namespace {

// Powers of ten exact in long double (and in double up to 1e22).
const long double POWERS_OF_TEN[23] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,
                                       1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L,
                                       1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Plain decimals (the bulk of a result file) are read here the way R's
// parser reads them: the digits accumulated exactly in long double, scaled
// by an exact power of ten, rounded to double once. Everything else (hex,
// Inf, NaN, long mantissas, large exponents) goes to R's parser itself.
double parse_number(const char* text, char** end) {
  const char* p = text;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return platform_strtod(text, end);
  uint64_t mantissa = 0;
  int digits = 0, exponent = 0;
  for (; is_digit(*p); ++p, ++digits) {
    if (digits == 17) return platform_strtod(text, end);
    mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  }
  if (*p == '.') {
    for (++p; is_digit(*p); ++p, ++digits, --exponent) {
      if (digits == 17) return platform_strtod(text, end);
      mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    }
  }
  if (digits == 0) {
    // R's reading of "NA" (the missing-value text) as not a number.
    if (text[0] == 'N' && text[1] == 'A' && text[2] == '\0') {
      *end = const_cast<char*>(text) + 2;
      return std::numeric_limits<double>::quiet_NaN();
    }
    return platform_strtod(text, end);
  }
  if (*p == 'e' || *p == 'E') {
    ++p;  // R consumes the letter even without exponent digits
    bool exponent_negative = false;
    if (*p == '-') {
      exponent_negative = true;
      ++p;
    } else if (*p == '+') {
      ++p;
    }
    int value = 0, count = 0;
    for (; is_digit(*p); ++p, ++count) {
      if (count == 4) return platform_strtod(text, end);
      value = value * 10 + (*p - '0');
    }
    exponent += exponent_negative ? -value : value;
  }
  if (exponent < -22 || exponent > 22) return platform_strtod(text, end);
  long double value = static_cast<long double>(mantissa);
  if (exponent < 0)
    value /= POWERS_OF_TEN[-exponent];
  else if (exponent > 0)
    value *= POWERS_OF_TEN[exponent];
  *end = const_cast<char*>(p);
  double result = static_cast<double>(value);
  return negative ? -result : result;
}
