// Output columns of the formatting pass. A plain Column copies the text of
// its input field; the computed ones derive their value from other columns
// of the same line. Columns never read or split lines themselves: the
// Formatter hands every plain column its field before asking for output.
#ifndef TALVENOR_FORMATTING_COLUMN_H
#define TALVENOR_FORMATTING_COLUMN_H

#include <climits>
#include <cstddef>

#include "output_buffer.h"
#include "text_memo.h"

// A column's value is rewritten for every line: the columns of lanes held
// by different threads must not share a cache line.
class alignas(64) Column {
 public:
  static const int HEADER_BUFFER_SIZE = 8000;

  Column();
  Column(const Column&) = delete;
  Column& operator=(const Column&) = delete;
  virtual ~Column();

  // printf-style; the text is cut to 7999 characters.
  void set_header(const char* header_template, ...);
  const char* get_header() const { return header; }

  // The text is borrowed from the reader's line buffer: valid for one line.
  void set_value(const char* text, size_t length) {
    value = text;
    value_length = length;
    parsed = false;
  }
  void set_value(const char* text);
  const char* get_value() const { return value; }

  // NaN unless the whole value is a number other than NaN. Parsed once per
  // value: the filters and the computed columns share the result. The value
  // need not be zero-terminated: the line it lies in is never written.
  double get_numeric_value();
  size_t get_value_length() const { return value_length; }

  void set_order(int position) { order = position; }
  int get_order() const { return order; }

  virtual void write_value(OutputBuffer& out);
  // Called once the line's fields are set and before any column writes:
  // lets a computed column start slow memory reads early. Writes nothing.
  virtual void prepare_value() {}

  // Whole-text number parsing shared by all columns; false when not usable.
  static bool parse_number(const char* text, double* number, const char** end);

 protected:
  char* header = nullptr;
  int order = INT_MAX;  // INT_MAX: not named by the order list
  double numeric_value;
  const char* parse_end = nullptr;
  const char* value = nullptr;
  size_t value_length = 0;
  bool parsed = false;  // numeric_value belongs to the current value
};

class CorrectedPvalueColumn : public Column {
 public:
  // `memo` (which must outlive the column; none: no memo) may be shared
  // with the columns of other threads.
  CorrectedPvalueColumn(Column* pvalue_column, double lambda,
                        SharedTextMemo<PrintedNumber>* memo = nullptr);
  ~CorrectedPvalueColumn() override;
  void write_value(OutputBuffer& out) override;
  void prepare_value() override;

 private:
  double correct(double p);
  unsigned int cache_slot(double p) const;

  Column* pvalue_column;
  double lambda;
  // p-value text -> printed corrected value: a hit costs neither parsing
  // nor rounding. Behind it the cache of corrected values by double.
  SharedTextMemo<PrintedNumber>* memo;
  TextKey key;
  SharedTextMemo<PrintedNumber>::Entry* slot = nullptr;
  // p -> corrected p, behind the memo (for texts it cannot key and for its
  // evictions). The quantile costs about a microsecond; the cache keeps the
  // exact values R would give.
  static const unsigned int CACHE_BITS = 17;
  static const unsigned int CACHE_SIZE = 1u << CACHE_BITS;
  struct CacheEntry {
    double p;
    double corrected;
  };
  CacheEntry* cache = nullptr;
};

class CorrectedStandardErrorColumn : public Column {
 public:
  CorrectedStandardErrorColumn(Column* stderr_column, double lambda);
  ~CorrectedStandardErrorColumn() override;
  void write_value(OutputBuffer& out) override;
  void prepare_value() override;

 private:
  Column* stderr_column;
  double lambda;
  double sqrt_lambda;
  // standard error text -> printed corrected value
  static const unsigned int MEMO_BITS = 17;
  TextMemo<PrintedNumber> memo;
  TextKey key;
  TextMemo<PrintedNumber>::Entry* slot = nullptr;
};

class EffectiveSampleSizeColumn : public Column {
 public:
  EffectiveSampleSizeColumn(Column* n_column, Column* quality_column);
  ~EffectiveSampleSizeColumn() override;
  void write_value(OutputBuffer& out) override;

 private:
  Column* n_column;
  Column* quality_column;
  double n_value;
  double quality_value;
};

// Orderings for std::stable_sort of column lists.
bool column_header_less(const Column* a, const Column* b);
bool column_order_less(const Column* a, const Column* b);

#endif
