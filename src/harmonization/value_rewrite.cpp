// Numbers of a result file rewritten for the other allele.
#include "value_rewrite.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "../base/number_parser.h"
#include "vcf_reference.h"

namespace harmonization {

namespace {

const int MOST_DECIMALS = 60;  // beyond this, 1 - f is computed in double

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

void trim(const char** text, size_t* length) {
  while (*length > 0 && is_blank_char((*text)[*length - 1])) --*length;
  while (*length > 0 && is_blank_char(**text)) {
    ++*text;
    --*length;
  }
}

}  // namespace

bool parse_whole_number(const char* text, size_t length, double* value) {
  trim(&text, &length);
  if (length == 0 || length >= REWRITE_BUFFER_SIZE) return false;
  char copy[REWRITE_BUFFER_SIZE];  // fields are not terminated where the line goes on
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  char* end = nullptr;
  double parsed = read_number(copy, &end);
  if (end != copy + length) return false;
  *value = parsed;
  return true;
}

size_t format_shortest(double value, char* out) {
  if (std::isnan(value)) return (size_t)std::snprintf(out, REWRITE_BUFFER_SIZE, "NaN");
  if (std::isinf(value))
    return (size_t)std::snprintf(out, REWRITE_BUFFER_SIZE, value > 0 ? "Inf" : "-Inf");
  int length = 0;
  for (int digits = 15; digits <= 17; ++digits) {
    length = std::snprintf(out, REWRITE_BUFFER_SIZE, "%.*g", digits, value);
    char* end = nullptr;
    if (read_number(out, &end) == value) break;
  }
  return (size_t)length;
}

size_t negate_text(const char* text, size_t length, char* out) {
  double value = 0;
  if (!parse_whole_number(text, length, &value) || std::isnan(value) || value == 0) return 0;
  trim(&text, &length);
  size_t n = 0;
  if (*text == '-') {
    ++text;
    --length;
  } else {
    if (*text == '+') {
      ++text;
      --length;
    }
    out[n++] = '-';
  }
  std::memcpy(out + n, text, length);
  return n + length;
}

size_t invert_text(const char* text, size_t length, char* out) {
  double value = 0;
  if (!parse_whole_number(text, length, &value) || std::isnan(value)) return 0;
  return format_shortest(1 / value, out);
}

// 1 - f on the decimal digits: f = digits x 10^exponent, written with
// `decimals` = -exponent places (at least as many as f's own text has).
size_t complement_frequency_text(const char* text, size_t length, char* out) {
  double value = 0;
  if (!parse_whole_number(text, length, &value) || std::isnan(value)) return 0;
  trim(&text, &length);
  const char* p = text;
  const char* end = text + length;
  if (p < end && *p == '+') ++p;
  char digits[2 * MOST_DECIMALS + 4];
  int digit_count = 0, exponent = 0;
  bool any_digit = false, exact = value >= 0 && value <= 1;
  for (; exact && p < end && is_digit(*p); ++p) {
    any_digit = true;
    if (digit_count > 0 || *p != '0') {
      if (digit_count >= MOST_DECIMALS) exact = false;
      else digits[digit_count++] = *p;
    }
  }
  if (exact && p < end && *p == '.') {
    for (++p; exact && p < end && is_digit(*p); ++p) {
      any_digit = true;
      --exponent;
      if (digit_count > 0 || *p != '0') {
        if (digit_count >= MOST_DECIMALS) exact = false;
        else digits[digit_count++] = *p;
      }
    }
  }
  if (exact && p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    int e = 0;
    for (; p < end && is_digit(*p); ++p) e = e < 1000 ? e * 10 + (*p - '0') : e;
    exponent += negative ? -e : e;
  }
  exact = exact && any_digit && p == end;
  int decimals = exponent < 0 ? -exponent : 0;
  if (exact && (decimals > MOST_DECIMALS || digit_count + exponent > 1)) exact = false;
  if (!exact) return format_shortest(1 - value, out);

  // f scaled to an integer of `decimals` places, right-aligned in `places`
  // (one integer digit and the decimals), then subtracted from 10^decimals.
  const int width = decimals + 1;
  char places[MOST_DECIMALS + 2];
  std::memset(places, '0', (size_t)width);
  int shift = exponent + decimals;  // zeros after the digits
  for (int i = 0; i < digit_count; ++i) {
    int at = width - shift - digit_count + i;
    if (at < 0) return format_shortest(1 - value, out);
    places[at] = digits[i];
  }
  // 10^decimals - scaled f, digit by digit from the right.
  int borrow = 0;
  char result[MOST_DECIMALS + 2];
  for (int i = width - 1; i >= 0; --i) {
    int one = i == 0 ? 1 : 0;
    int d = one - (places[i] - '0') - borrow;
    borrow = d < 0 ? 1 : 0;
    result[i] = (char)('0' + (d < 0 ? d + 10 : d));
  }
  size_t n = 0;
  out[n++] = result[0];
  if (decimals > 0) {
    out[n++] = '.';
    std::memcpy(out + n, result + 1, (size_t)decimals);
    n += (size_t)decimals;
  }
  return n;
}

}  // namespace harmonization
