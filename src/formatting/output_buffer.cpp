// The formatting output buffer: lines assembled in memory, written in large pieces.
#include "output_buffer.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
  // value = mantissa / 2^shift, read from the bits (frexp and ldexp are calls)
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  int biased = (int)((bits >> 52) & 0x7FF);
  if (biased == 0 || biased == 0x7FF) return false;  // zero, subnormal or not finite
  int exponent2 = biased - 1022;  // frexp's: value = fraction * 2^exponent2, fraction in [0.5, 1)
  if (exponent2 < -27 || exponent2 > 47) return false;
  uint64_t mantissa = (bits & ((UINT64_C(1) << 52) - 1)) | (UINT64_C(1) << 52);
  int shift = 53 - exponent2;  // shift in [6, 80]
  // floor((exponent2 - 1) * log10(2)), exact in integers for these exponents
  int e10 = ((exponent2 - 1) * 78913) >> 18;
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

const char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The 8 decimal digits of value < 10^8, leading zeros included.
inline void eight_digits(uint32_t value, char* out) {
  uint32_t high = value / 10000, low = value % 10000;
  std::memcpy(out, DIGIT_PAIRS + 2 * (high / 100), 2);
  std::memcpy(out + 2, DIGIT_PAIRS + 2 * (high % 100), 2);
  std::memcpy(out + 4, DIGIT_PAIRS + 2 * (low / 100), 2);
  std::memcpy(out + 6, DIGIT_PAIRS + 2 * (low % 100), 2);
}

// Trailing decimal zeros of an 8-digit block (value != 0).
inline int trailing_zeros(uint32_t value) {
  int zeros = 0;
  if (value % 10000 == 0) {
    zeros += 4;
    value /= 10000;
  }
  if (value % 100 == 0) {
    zeros += 2;
    value /= 100;
  }
  if (value % 10 == 0) ++zeros;
  return zeros;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The 8 decimal digits of value < 10^8 as ASCII in one word, the first digit
// in the lowest byte: every step splits all lanes at once.
inline uint64_t eight_digit_word(uint32_t value) {
  uint64_t v = (uint64_t)(value / 10000) | ((uint64_t)(value % 10000) << 32);
  uint64_t hundreds = ((v * 10486) >> 20) & UINT64_C(0x0000007F0000007F);  // lane / 100
  v = hundreds | ((v - hundreds * 100) << 16);
  uint64_t tens = ((v * 103) >> 10) & UINT64_C(0x000F000F000F000F);  // lane / 10
  v = tens | ((v - tens * 10) << 8);
  return v + UINT64_C(0x3030303030303030);
}

// The 15 digits as text in 16 bytes (the last one '0'), the first digit in
// the lowest byte.
inline uint128 digit_text(uint64_t digits) {
  uint64_t high = eight_digit_word((uint32_t)(digits / 100000000)) >> 8;  // 7 digits
  uint64_t low = eight_digit_word((uint32_t)(digits % 100000000));
  uint64_t first = high | (low << 56);
  uint64_t second = (low >> 8) | ((uint64_t)'0' << 56);
  return (uint128)first | ((uint128)second << 64);
}

inline void store16(char* out, uint128 text) { std::memcpy(out, &text, 16); }
#else
inline uint128 digit_text(uint64_t digits) {
  char text[16];
  char block[8];
  eight_digits((uint32_t)(digits / 100000000), block);
  std::memcpy(text, block + 1, 7);
  eight_digits((uint32_t)(digits % 100000000), text + 7);
  text[15] = '0';
  uint128 value = 0;
  for (int i = 15; i >= 0; --i) value = (value << 8) | (unsigned char)text[i];
  return value;
}

inline void store16(char* out, uint128 text) {
  for (int i = 0; i < 16; ++i) out[i] = (char)(unsigned char)(text >> (8 * i));
}
#endif

// printf's "%.15g" layout of digits * 10^(exponent10 - 14) (10^14 <= digits
// < 10^15). At most 24 bytes, but up to 40 bytes after `out` are written:
// the digits are stored in blocks of 16.
int layout_general(bool negative, uint64_t digits, int exponent10, char* out) {
  uint128 text = digit_text(digits);  // byte i: digit i
  uint32_t low = (uint32_t)(digits % 100000000);
  int significant = low != 0 ? 15 - trailing_zeros(low)
                             : 7 - trailing_zeros((uint32_t)(digits / 100000000));
  char* p = out;
  *p = '-';
  p += negative;
  if (exponent10 >= -4 && exponent10 < 15) {
    if (exponent10 >= 0) {
      int whole = exponent10 + 1;
      store16(p, text);
      p += whole;
      if (significant > whole) {
        *p = '.';
        store16(p + 1, text >> (8 * whole));
        p += 1 + (significant - whole);
      }
    } else {
      std::memcpy(p, "0.000000", 8);
      p += 1 - exponent10;  // "0." and -exponent10 - 1 zeros
      store16(p, text);
      p += significant;
    }
  } else {
    *p = (char)(unsigned char)text;
    if (significant > 1) {
      p[1] = '.';
      store16(p + 2, text >> 8);
      p += significant + 1;
    } else {
      ++p;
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
  // Written in place: at most 24 bytes here, to_chars' longest is shorter
  // than 32.
  if (capacity - used < 64) reserve(64);
  char* target = data + used;
  // Exact integer rounding of the usual magnitudes: several times faster than
  // the general printf-style conversion.
  uint64_t digits;
  int exponent10;
  if (decimal_parts(value < 0 ? -value : value, &digits, &exponent10)) {
    used += (size_t)layout_general(value < 0, digits, exponent10, target);
    return;
  }
  std::to_chars_result result =
      std::to_chars(target, target + 64, value, std::chars_format::general, 15);
  used += (size_t)(result.ptr - target);
}

bool OutputBuffer::decimal_parts(double magnitude, uint64_t* digits, int* exponent10) {
#ifdef __SIZEOF_INT128__
  return fifteen_digits(magnitude, digits, exponent10);
#else
  (void)magnitude;
  (void)digits;
  (void)exponent10;
  return false;
#endif
}

void OutputBuffer::put_decimal(bool negative, uint64_t digits, int exponent10) {
#ifdef __SIZEOF_INT128__
  if (capacity - used < 64) reserve(64);
  used += (size_t)layout_general(negative, digits, exponent10, data + used);
#else
  (void)negative;
  (void)digits;
  (void)exponent10;
#endif
}

void OutputBuffer::flush() {
  if (used == 0) return;
  size_t length = used;
  used = 0;
  if (writer != nullptr) writer->put(data, length);
}
