#include "output_buffer.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

#ifdef __SIZEOF_INT128__
__extension__ typedef unsigned __int128 uint128;  // a GCC and Clang type

// 10^0 .. 10^22, exact in 73 bits.
uint128 power_of_ten(int k) {
  uint128 value = 1;
  for (int i = 0; i < k; ++i) value *= 10;
  return value;
}

struct PowersOfTen {
  uint128 values[23];
  PowersOfTen() {
    for (int k = 0; k <= 22; ++k) values[k] = power_of_ten(k);
  }
};
const PowersOfTen POWERS;

const uint64_t SMALLEST_15 = UINT64_C(100000000000000);   // 10^14
const uint64_t LARGEST_15 = UINT64_C(1000000000000000);   // 10^15

// The 15 significant digits of |value| rounded exactly (ties to even, as
// printf), for 10^-8 <= |value| < 10^14; false outside, where to_chars
// takes over. *exponent10 gets the decimal exponent of the first digit.
bool fifteen_digits(double value, uint64_t* digits, int* exponent10) {
  int exponent2;
  double fraction = std::frexp(value, &exponent2);  // value = fraction * 2^exponent2
  if (exponent2 < -27 || exponent2 > 47) return false;
  uint64_t mantissa = (uint64_t)std::ldexp(fraction, 53);  // exact: 53 bits
  int shift = 53 - exponent2;  // value = mantissa / 2^shift, shift in [6, 80]
  int e10 = (int)std::floor((exponent2 - 1) * 0.30102999566398119521);
  for (int attempt = 0; attempt < 3; ++attempt) {
    int k = 14 - e10;
    if (k < 0 || k > 22) return false;
    uint128 scaled = (uint128)mantissa * POWERS.values[k];
    uint128 whole = scaled >> shift;
    uint128 rest = scaled - (whole << shift);
    uint128 half = (uint128)1 << (shift - 1);
    if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
    if (whole >= LARGEST_15) {
      // 9.999...95 rounds up to the next power of ten
      if (whole == LARGEST_15 && (scaled >> shift) < LARGEST_15) {
        *digits = SMALLEST_15;
        *exponent10 = e10 + 1;
        return true;
      }
      ++e10;
      continue;
    }
    if (whole < SMALLEST_15) {
      --e10;
      continue;
    }
    *digits = (uint64_t)whole;
    *exponent10 = e10;
    return true;
  }
  return false;
}

// printf's "%.15g" layout of digits * 10^(exponent10 - 14).
int layout_general(bool negative, uint64_t digits, int exponent10, char* out) {
  char text[16];
  for (int i = 14; i >= 0; --i) {
    text[i] = (char)('0' + digits % 10);
    digits /= 10;
  }
  int significant = 15;
  while (significant > 1 && text[significant - 1] == '0') --significant;
  char* p = out;
  if (negative) *p++ = '-';
  if (exponent10 >= -4 && exponent10 < 15) {
    if (exponent10 >= 0) {
      for (int i = 0; i <= exponent10; ++i) *p++ = text[i];
      if (significant > exponent10 + 1) {
        *p++ = '.';
        for (int i = exponent10 + 1; i < significant; ++i) *p++ = text[i];
      }
    } else {
      *p++ = '0';
      *p++ = '.';
      for (int i = -1; i > exponent10; --i) *p++ = '0';
      for (int i = 0; i < significant; ++i) *p++ = text[i];
    }
  } else {
    *p++ = text[0];
    if (significant > 1) {
      *p++ = '.';
      for (int i = 1; i < significant; ++i) *p++ = text[i];
    }
    *p++ = 'e';
    int e = exponent10;
    *p++ = e < 0 ? '-' : '+';
    if (e < 0) e = -e;
    if (e >= 100) *p++ = (char)('0' + e / 100);
    *p++ = (char)('0' + (e / 10) % 10);
    *p++ = (char)('0' + e % 10);
  }
  return (int)(p - out);
}
#endif

}  // namespace

OutputBuffer::OutputBuffer() = default;

OutputBuffer::~OutputBuffer() { std::free(data); }

void OutputBuffer::reserve(size_t extra) {
  size_t wanted = used + extra;
  size_t grown = capacity == 0 ? FLUSH_SIZE + 65536 : capacity * 2;
  if (grown < wanted) grown = wanted;
  char* bigger = (char*)std::realloc(data, grown);
  if (bigger == nullptr) {
    throw FormatterException("Formatter", "format( double , char , int& , int& )", __LINE__, 2,
                             grown > (size_t)INT_MAX ? INT_MAX : (int)grown);
  }
  data = bigger;
  capacity = grown;
}

void OutputBuffer::put_number(double value) {
  // to_chars with a precision is specified as printf's "%.*g", but does not
  // go through the locale and the stdio machinery: much faster per number.
  // Non-finite results are spelled the way R reads them back.
  if (value != value) {
    put("NA", 2);
    return;
  }
  if (value == HUGE_VAL) {
    put("Inf", 3);
    return;
  }
  if (value == -HUGE_VAL) {
    put("-Inf", 4);
    return;
  }
  char text[64];
#ifdef __SIZEOF_INT128__
  // Exact integer rounding of the usual magnitudes: several times faster than
  // the general printf-style conversion.
  uint64_t digits;
  int exponent10;
  if (value != 0.0 && fifteen_digits(std::fabs(value), &digits, &exponent10)) {
    put(text, (size_t)layout_general(value < 0, digits, exponent10, text));
    return;
  }
#endif
  std::to_chars_result result =
      std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 15);
  put(text, (size_t)(result.ptr - text));
}

void OutputBuffer::flush() {
  if (used == 0) return;
  size_t length = used;
  used = 0;
  if (writer != nullptr) writer->put(data, length);
}
