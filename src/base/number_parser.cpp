// Number parsing of the data passes: R's parser with a shortcut for plain decimals.
#include "number_parser.h"

#include <cstdint>

#include "platform.h"

namespace {

// Exact in double (5^22 needs 52 bits), so the long double arithmetic sees
// the same powers; a double operand is a cheaper load than a long double.
const double POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
const int LARGEST_POWER = 22;
const int MOST_DIGITS = 17;  // the digits then accumulate exactly, as in R

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Adds the digits from p to the mantissa, two at a time (half the loop
// exits to mispredict); returns the first non-digit. Beyond 19 digits the
// mantissa wraps, but the caller then leaves the text to R's parser.
inline const char* take_digits(const char* p, uint64_t* mantissa) {
  uint64_t m = *mantissa;
  while (is_digit(p[0]) && is_digit(p[1])) {
    m = m * 100 + (uint64_t)(p[0] - '0') * 10 + (uint64_t)(p[1] - '0');
    p += 2;
  }
  if (is_digit(*p)) m = m * 10 + (uint64_t)(*p++ - '0');
  *mantissa = m;
  return p;
}

}  // namespace

// R reads [sign] digits [. digits] [e [sign] digits] by accumulating the
// digits in long double and scaling once by a power of ten that is exact for
// these exponents, then rounding to double: the steps below are the same.
// Anything else (blanks, NA, Inf, hex, long mantissas, big exponents, an
// exponent letter without digits) is left to R's parser.
double read_number(const char* text, char** end) {
  const char* p = text;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  uint64_t mantissa = 0;
  const char* start = p;
  p = take_digits(p, &mantissa);
  int digits = (int)(p - start), exponent = 0;
  if (*p == 'x' || *p == 'X') return platform_strtod(text, end);
  if (*p == '.') {
    start = ++p;
    p = take_digits(p, &mantissa);
    exponent = -(int)(p - start);
    digits += (int)(p - start);
  }
  if (digits > MOST_DIGITS) return platform_strtod(text, end);
  if (digits == 0) return platform_strtod(text, end);
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    bool exponent_negative = false;
    if (*q == '-') {
      exponent_negative = true;
      ++q;
    } else if (*q == '+') {
      ++q;
    }
    if (!is_digit(*q)) return platform_strtod(text, end);
    int value = 0;
    for (int count = 0; is_digit(*q); ++q) {
      if (++count > 4) return platform_strtod(text, end);
      value = value * 10 + (*q - '0');
    }
    exponent += exponent_negative ? -value : value;
    p = q;
  }
  if (exponent < -LARGEST_POWER || exponent > LARGEST_POWER) return platform_strtod(text, end);
  if (exponent == 0) {
    // An integer: the long double holds it exactly, so its one rounding to
    // double is the direct conversion's (and no x87 round trip).
    if (end != nullptr) *end = (char*)p;
    double result = (double)(int64_t)mantissa;
    return negative ? -result : result;
  }
  long double value = (long double)mantissa;
  if (exponent < 0) {
    value /= POWERS_OF_TEN[-exponent];
  } else if (exponent > 0) {
    value *= POWERS_OF_TEN[exponent];
  }
  if (end != nullptr) *end = (char*)p;
  double result = (double)value;
  return negative ? -result : result;
}
