// Output columns of the formatting pass: plain copies and the computed columns.
#include "column.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "../base/exception.h"
#include "../base/platform.h"
#include "../base/number_parser.h"
#include "../base/text.h"

static const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

Column::Column() : numeric_value(NOT_A_NUMBER) {}

Column::~Column() {
  // Only the header is owned; value points into a line that belongs to someone else.
  std::free(header);
  header = nullptr;
  value = nullptr;
}

void Column::set_header(const char* header_template, ...) {
  if (header_template == nullptr) {
    throw ColumnException("Column", "set_header( const char* , ... )", __LINE__, 0, "header");
  }
  if (header_template[0] == '\0') {
    throw ColumnException("Column", "set_header( const char* , ... )", __LINE__, 1, "header");
  }
  // Measured first, so a column holds as many bytes as its header has: a
  // file of a million columns must not cost a fixed buffer for each.
  va_list arguments;
  va_start(arguments, header_template);
  va_list again;
  va_copy(again, arguments);
  int written = std::vsnprintf(nullptr, 0, header_template, arguments);
  va_end(arguments);
  if (written < 0) {
    va_end(again);
    std::free(header);
    header = nullptr;
    throw ColumnException("Column", "set_header( const char* , ...)", __LINE__, 3,
                          header_template);
  }
  size_t length = (size_t)written;
  char* text = (char*)std::malloc(length + 1);
  if (text == nullptr) {
    va_end(again);
    throw ColumnException("Column", "set_header( const char* , ... )", __LINE__, 2,
                          (int)(length + 1));
  }
  std::vsnprintf(text, length + 1, header_template, again);
  va_end(again);
  // at most HEADER_BUFFER_SIZE - 1 bytes, cut between characters
  text[utf8_cut_length(text, length, HEADER_BUFFER_SIZE - 1)] = '\0';
  std::free(header);
  header = text;
}

void Column::set_value(const char* text) {
  set_value(text, text == nullptr ? 0 : std::strlen(text));
}

// When this returns false, *number may still hold the value of a leading part, such as 12 for
// "12abc". That is why get_numeric_value replaces it with NaN.
bool Column::parse_number(const char* text, double* number, const char** end) {
  if (text == nullptr) {
    *number = NOT_A_NUMBER;
    *end = nullptr;
    return false;
  }
  char* stop = nullptr;
  *number = read_number(text, &stop);
  *end = stop;
  // R's parser turns "" into 0 without consuming anything: not a number.
  return stop != text && *stop == '\0' && !std::isnan(*number);
}

double Column::get_numeric_value() {
  // A NaN result is remembered like any other, so an unusable text is not parsed again for the
  // same line.
  if (!parsed) {
    parsed = true;
    // Reads one byte past the value, so that byte must be readable: the terminating zero, or
    // whatever follows the field in its line.
    char next = value != nullptr ? value[value_length] : '\0';
    if (value == nullptr || next == '\0') {
      if (!parse_number(value, &numeric_value, &parse_end)) numeric_value = NOT_A_NUMBER;
    } else if (next == '\t' || next == ' ' || next == ',' || next == ';') {
      // A field followed by a separator or a trimmed blank: no number goes
      // on over these, so the parse ends where it would end at a zero byte.
      char* stop = nullptr;
      numeric_value = read_number(value, &stop);
      parse_end = stop;
      // The parse has to end exactly at the field's end. "1.5x" stops too early. An empty field
      // before a tab may stop too late, as a parser that skips leading blanks can run into the
      // next field's number.
      if (stop == value || stop != value + value_length || std::isnan(numeric_value)) {
        numeric_value = NOT_A_NUMBER;
      }
    } else if (value_length < 64) {
      // A field followed by its separator: parsed from a terminated copy.
      char copy[64];
      // At most 63 bytes are copied, leaving room for the zero.
      std::memcpy(copy, value, value_length);
      copy[value_length] = '\0';
      if (!parse_number(copy, &numeric_value, &parse_end)) numeric_value = NOT_A_NUMBER;
      parse_end = nullptr;  // it pointed into the copy
    } else {
      char* copy = (char*)std::malloc(value_length + 1);
      if (copy == nullptr) {
        throw ColumnException("Column", "double get_numeric_value()", __LINE__, 2,
                              (int)(value_length + 1));
      }
      std::memcpy(copy, value, value_length);
      copy[value_length] = '\0';
      // The verdict is taken before the copy is freed, because parse_end points into it and is
      // cleared afterwards.
      bool usable = parse_number(copy, &numeric_value, &parse_end);
      std::free(copy);
      parse_end = nullptr;
      if (!usable) numeric_value = NOT_A_NUMBER;
    }
  }
  return numeric_value;
}

namespace {

typedef TextMemo<PrintedNumber> NumberMemo;
static_assert(sizeof(NumberMemo::Entry) == 32, "two entries to a cache line");

// For the TEXT kind the two digit fields hold raw characters instead of a number, and text_length
// tells how many of them count.
void put_printed(OutputBuffer& out, const PrintedNumber& printed) {
  if (printed.kind == PrintedNumber::TEXT) {
    char text[PrintedNumber::TEXT_CAPACITY];
    std::memcpy(text, &printed.digits_low, 4);
    std::memcpy(text + 4, &printed.digits_high, 4);
    out.put(text, printed.text_length);
  } else {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    uint64_t digits = (uint64_t)printed.digits_low | ((uint64_t)printed.digits_high << 32);
    out.put_decimal(printed.kind == PrintedNumber::NEGATIVE, digits, printed.exponent10);
  }
}

// Writes through the memo: a hit prints the stored digits; otherwise the
// value `compute` returns is printed (NaN as "NA", like put_number) and kept
// for the key when it has a short form.
template <typename Memo, typename Compute>
void write_memoized(OutputBuffer& out, const TextKey& key, typename Memo::Entry* bucket,
                    Compute compute) {
  PrintedNumber printed;
  if (bucket != nullptr && Memo::lookup(bucket, key, &printed)) {
    put_printed(out, printed);
    return;
  }
  double value = compute();
  uint64_t digits;
  int exponent10;
  if (!std::isnan(value) && OutputBuffer::decimal_parts(value < 0 ? -value : value, &digits,
                                                        &exponent10)) {
    printed.kind = value < 0 ? PrintedNumber::NEGATIVE : PrintedNumber::POSITIVE;
    printed.digits_low = (uint32_t)digits;
    printed.digits_high = (uint32_t)(digits >> 32);
    printed.exponent10 = (int16_t)exponent10;
    printed.text_length = 0;
    put_printed(out, printed);
  } else {
    size_t before = out.get_size();
    out.put_number(value);
    size_t written = out.get_size() - before;
    if (written > PrintedNumber::TEXT_CAPACITY) return;  // not kept
    char text[PrintedNumber::TEXT_CAPACITY] = {0};
    std::memcpy(text, out.get_data() + before, written);
    printed.kind = PrintedNumber::TEXT;
    std::memcpy(&printed.digits_low, text, 4);
    std::memcpy(&printed.digits_high, text + 4, 4);
    printed.exponent10 = 0;
    printed.text_length = (uint8_t)written;
  }
  if (bucket != nullptr) Memo::store(bucket, key, printed);
}

// The bucket of a value's text, fetched ahead; null when there is none.
template <typename Memo>
typename Memo::Entry* memo_slot(const Memo* memo, const Column* column, TextKey* key) {
  if (memo == nullptr || !memo->enabled() || column->get_value() == nullptr ||
      !key->assign(column->get_value(), column->get_value_length())) {
    return nullptr;
  }
  typename Memo::Entry* bucket = memo->bucket(*key);
  Memo::fetch(bucket);
  return bucket;
}

}  // namespace

// A missing value marks the whole output as failed instead of leaving an empty field.
void Column::write_value(OutputBuffer& out) {
  if (value == nullptr) {
    out.set_failed();
    return;
  }
  out.put(value, value_length);
}

CorrectedPvalueColumn::CorrectedPvalueColumn(Column* pvalue_column, double lambda,
                                             SharedTextMemo<PrintedNumber>* memo)
    : pvalue_column(pvalue_column), lambda(lambda), memo(memo) {
  // Without the cache the column is only slower.
  cache = (CacheEntry*)std::malloc(sizeof(CacheEntry) * CACHE_SIZE);
  if (cache != nullptr) {
    for (unsigned int i = 0; i < CACHE_SIZE; ++i) {
      cache[i].p = NOT_A_NUMBER;  // NaN never matches a key
      cache[i].corrected = NOT_A_NUMBER;
    }
  }
}

CorrectedPvalueColumn::~CorrectedPvalueColumn() {
  std::free(cache);
  cache = nullptr;
  pvalue_column = nullptr;
}

// Multiplying spreads the bits of p upwards, and the shift by 47 keeps the top 17, so the index
// lies between 0 and 131071, within the cache.
unsigned int CorrectedPvalueColumn::cache_slot(double p) const {
  uint64_t bits;
  std::memcpy(&bits, &p, sizeof(bits));
  return (unsigned int)((bits * UINT64_C(0x9E3779B97F4A7C15)) >> (64 - CACHE_BITS));
}

void CorrectedPvalueColumn::prepare_value() {
  // The memo is larger than the processor's caches: fetch the slot while
  // the plain columns are written.
  slot = memo_slot(memo, pvalue_column, &key);
}

double CorrectedPvalueColumn::correct(double p) {
  if (cache == nullptr) {
    return platform_pchisq(platform_qchisq(p, 1.0, false, false) / lambda, 1.0, false, false);
  }
  CacheEntry& entry = cache[cache_slot(p)];
  // The byte comparison tells 0.0 from -0.0, which == treats as equal.
  if (entry.p == p && std::memcmp(&entry.p, &p, sizeof(p)) == 0) return entry.corrected;
  double corrected =
      platform_pchisq(platform_qchisq(p, 1.0, false, false) / lambda, 1.0, false, false);
  // Each slot holds one entry. A different p with the same slot replaces it, which costs a
  // recomputation later but never gives a wrong value.
  entry.p = p;
  entry.corrected = corrected;
  return corrected;
}

void CorrectedPvalueColumn::write_value(OutputBuffer& out) {
  write_memoized<SharedTextMemo<PrintedNumber>>(out, key, slot, [&] {
    numeric_value = pvalue_column->get_numeric_value();
    if (!std::isnan(numeric_value) && lambda > 1.0) numeric_value = correct(numeric_value);
    return numeric_value;
  });
  slot = nullptr;  // prepare_value names the next line's
}

// The chi-square statistic is the squared ratio of effect to standard error, so scaling the error
// by the root of lambda divides the statistic by lambda. With lambda 1.21, an error of 0.2 becomes
// 0.22.
CorrectedStandardErrorColumn::CorrectedStandardErrorColumn(Column* stderr_column, double lambda)
    : stderr_column(stderr_column),
      lambda(lambda),
      sqrt_lambda(std::sqrt(lambda)),
      memo(MEMO_BITS) {}

CorrectedStandardErrorColumn::~CorrectedStandardErrorColumn() { stderr_column = nullptr; }

void CorrectedStandardErrorColumn::prepare_value() {
  slot = memo_slot(&memo, stderr_column, &key);
}

void CorrectedStandardErrorColumn::write_value(OutputBuffer& out) {
  write_memoized<NumberMemo>(out, key, slot, [&] {
    numeric_value = stderr_column->get_numeric_value();
    if (!std::isnan(numeric_value) && lambda > 1.0) numeric_value *= sqrt_lambda;
    return numeric_value;
  });
  slot = nullptr;
}

EffectiveSampleSizeColumn::EffectiveSampleSizeColumn(Column* n_column, Column* quality_column)
    : n_column(n_column),
      quality_column(quality_column),
      n_value(NOT_A_NUMBER),
      quality_value(NOT_A_NUMBER) {}

EffectiveSampleSizeColumn::~EffectiveSampleSizeColumn() {
  n_column = nullptr;
  quality_column = nullptr;
}

// Writes the product of both numbers, such as 1000 times 0.8 as 800, or NA when either is
// unusable. The quality field is not parsed when the first number is already missing.
void EffectiveSampleSizeColumn::write_value(OutputBuffer& out) {
  n_value = n_column->get_numeric_value();
  if (std::isnan(n_value)) {
    out.put("NA", 2);
    return;
  }
  quality_value = quality_column->get_numeric_value();
  if (std::isnan(quality_value)) {
    out.put("NA", 2);
    return;
  }
  n_value *= quality_value;
  out.put_number(n_value);
}

// A column without a header compares as empty text and sorts before any named one.
bool column_header_less(const Column* a, const Column* b) {
  const char* x = a->get_header() != nullptr ? a->get_header() : "";
  const char* y = b->get_header() != nullptr ? b->get_header() : "";
  // strcmp compares as unsigned bytes: byte order, case-sensitive.
  return std::strcmp(x, y) < 0;
}

// Columns the order list does not name hold INT_MAX and go last; a stable sort keeps them in their
// existing sequence.
bool column_order_less(const Column* a, const Column* b) { return a->get_order() < b->get_order(); }
