// The formatter's lambda pass: the filtered p-values of the file turned
// into chi-square statistics, whose median over the chi-square median is
// the genomic-control lambda.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "../base/platform.h"
#include "../base/statistics.h"
#include "../base/text.h"
#include "../io/field_split.h"
#include "../io/read_progress.h"
#include "formatter.h"
#include "pass_helpers.h"
#include "text_memo.h"

using namespace formatting;

namespace {

const char* const LAMBDA_METHOD = "double calculate_lambda( int& , int& )";

// The lambda pass's statistic of a p-value: NaN for a p-value outside
// [0, 2] or none (a NaN would break the ordering the median relies on).
double statistic(double p) {
  if (std::isnan(p)) return NOT_A_NUMBER;
  double z = platform_qnorm(p / 2.0, 0.0, 1.0, false, false);
  return z * z;
}

// Appends to the statistics of the lambda pass, growing them geometrically:
// fixed steps cost quadratic copying on files of tens of millions of markers.
void append_value(std::unique_ptr<double, FreeDeleter>& values, size_t& capacity, size_t& count,
                  double value) {
  if (count == capacity) {
    size_t grown = capacity + std::max<size_t>(Formatter::LAMBDA_GROWTH_VALUES, capacity / 2);
    double* bigger = (double*)std::realloc(values.get(), grown * sizeof(double));
    if (bigger == nullptr) {
      size_t bytes = grown * sizeof(double);
      throw FormatterException(CLASS_NAME, LAMBDA_METHOD, __LINE__, 2,
                               bytes > (size_t)INT_MAX ? INT_MAX : (int)bytes);
    }
    values.release();
    values.reset(bigger);
    capacity = grown;
  }
  values.get()[count++] = value;
}

}  // namespace

void Formatter::prepare_filters(double* maf_threshold, double* quality_threshold, bool* maf_on,
                                bool* quality_on) {
  *maf_threshold = 0.0;
  *quality_threshold = 0.0;
  std::vector<double>* thresholds = gwafile->get_descriptor()->get_threshold("HQ_SNP");
  if (thresholds != nullptr && thresholds->size() >= 2) {
    *maf_threshold = (*thresholds)[0];
    *quality_threshold = (*thresholds)[1];
  }
  *maf_on = *maf_threshold > 0.0 && freq_column != nullptr;
  *quality_on = *quality_threshold > 0.0 && quality_column != nullptr;
}

double Formatter::calculate_lambda(int& lines_count, int& used_count) {
  lines_count = 0;
  used_count = 0;
  if (gwafile == nullptr || reader == nullptr || pvalue_column == nullptr) return NOT_A_NUMBER;
  const char* name = text_or_null(gwafile->get_descriptor()->get_name());
  try {
    double maf_threshold, quality_threshold;
    bool maf_on, quality_on;
    prepare_filters(&maf_threshold, &quality_threshold, &maf_on, &quality_on);

    size_t capacity = LAMBDA_INITIAL_VALUES;
    std::unique_ptr<double, FreeDeleter> values((double*)std::malloc(capacity * sizeof(double)));
    if (!values) {
      throw FormatterException(CLASS_NAME, LAMBDA_METHOD, __LINE__, 2,
                               (int)(capacity * sizeof(double)));
    }
    size_t count = 0;
    filter_record.clear();

    int needed = pvalue_index;
    if (maf_on && freq_index > needed) needed = freq_index;
    if (quality_on && quality_index > needed) needed = quality_index;
    char data_separator = gwafile->get_data_separator();

    // Statistics by p-value text: the quantile costs far more than a lookup.
    // Lookups wait a few lines in `pending`, while their slots are fetched.
    if (!memo_storage) {
      memo_storage.reset(new MemoStorage(sizeof(TextMemo<double>::Entry) << LAMBDA_MEMO_BITS));
    }
    TextMemo<double> memo(LAMBDA_MEMO_BITS, memo_storage.get());
    struct Pending {
      TextKey key;
      TextMemo<double>::Entry* slot;  // its bucket
      char text[17];
    };
    const size_t LAMBDA_LAG = 8;
    Pending pending[LAMBDA_LAG];
    size_t waiting = 0;  // lookups queued so far
    auto settle = [&](Pending& item) {
      TextMemo<double>::Entry* entry = TextMemo<double>::find(item.slot, item.key);
      if (entry == nullptr) {
        pvalue_column->set_value(item.text, item.key.length);
        double computed = statistic(pvalue_column->get_numeric_value());
        entry = TextMemo<double>::insert(item.slot, item.key);
        entry->payload = computed;
      }
      // NaN: no statistic
      double chi = entry->payload;
      if (!std::isnan(chi)) append_value(values, capacity, count, chi);
    };
    const size_t readable =
        reader->get_buffer_size() > 0 ? (size_t)reader->get_buffer_size() + 1 : 0;
    const int wanted = needed + 1;
    // the fields this pass reads: the p-value and the filters' (all when an
    // index is beyond the mask)
    uint64_t needed_fields = ~UINT64_C(0);
    if (needed < 64) {
      needed_fields = UINT64_C(1) << pvalue_index;
      if (maf_on) needed_fields |= UINT64_C(1) << freq_index;
      if (quality_on) needed_fields |= UINT64_C(1) << quality_index;
    }
    std::vector<const char*> starts((size_t)wanted);
    std::vector<size_t> lengths((size_t)wanted);

    int length;
    unsigned int lines = 0;
    ReadProgress progress(reader);
    while ((length = reader->read_line()) >= 0) {
      int line_number = (int)lines + 2;  // the header is line 1
      if (length == 0) {
        throw FormatterException(CLASS_NAME, LAMBDA_METHOD, __LINE__, 7, line_number, name);
      }
      ++lines;
      if ((lines & INTERRUPT_MASK) == 0) {
        check_user_interrupt();
        progress.update(lines);
      }

      const char* line_end_at;
      bool blanks;
      int found = split_fields(reader->get_line(), (size_t)length, readable, data_separator, wanted,
                               needed_fields, starts.data(), lengths.data(), &line_end_at, &blanks);
      if (found < wanted) {
        const Column* missing = found <= pvalue_index ? pvalue_column
                                : maf_on && found <= freq_index ? freq_column
                                                                : quality_column;
        throw FormatterException(CLASS_NAME, LAMBDA_METHOD, __LINE__, 8,
                                 text_or_null(missing->get_header()), line_number, name);
      }
      if (maf_on || quality_on) {
        bool passes = true;
        if (maf_on) {
          if (blanks) trim_span(&starts[freq_index], &lengths[freq_index]);
          freq_column->set_value(starts[freq_index], lengths[freq_index]);
          passes = passes_frequency(freq_column->get_numeric_value(), maf_threshold);
        }
        if (passes && quality_on) {
          if (blanks) trim_span(&starts[quality_index], &lengths[quality_index]);
          quality_column->set_value(starts[quality_index], lengths[quality_index]);
          passes = passes_quality(quality_column->get_numeric_value(), quality_threshold);
        }
        filter_record.add(passes);
        if (!passes) continue;
      }
      const char* pvalue_text = starts[pvalue_index];
      size_t pvalue_length = lengths[pvalue_index];
      if (blanks) trim_span(&pvalue_text, &pvalue_length);
      TextKey key;
      if (memo.enabled() && key.assign(pvalue_text, pvalue_length)) {
        {
          Pending& item = pending[waiting % LAMBDA_LAG];
          if (waiting >= LAMBDA_LAG) settle(item);  // the oldest lookup leaves the queue
          item.key = key;
          item.slot = memo.bucket(item.key);
          TextMemo<double>::fetch(item.slot);
          std::memcpy(item.text, pvalue_text, pvalue_length);
          item.text[pvalue_length] = '\0';
          ++waiting;
          continue;
        }
      }
      pvalue_column->set_value(pvalue_text, pvalue_length);
      double chi = statistic(pvalue_column->get_numeric_value());
      if (!std::isnan(chi)) append_value(values, capacity, count, chi);
    }
    for (size_t k = waiting > LAMBDA_LAG ? waiting - LAMBDA_LAG : 0; k < waiting; ++k) {
      settle(pending[k % LAMBDA_LAG]);
    }
    lines_count = (int)lines;

    // Back to the first data line for the output pass.
    reader->reset();
    if (reader->read_line() < 1) {
      throw FormatterException(CLASS_NAME, LAMBDA_METHOD, __LINE__, 5, name);
    }

    double* statistics = values.get();
    size_t usable = count;
    used_count = (int)usable;
    if (usable == 0) return NOT_A_NUMBER;

    size_t middle = usable / 2;
    std::nth_element(statistics, statistics + middle, statistics + usable);
    double median = statistics[middle];
    if (usable % 2 == 0) {
      double lower = *std::max_element(statistics, statistics + middle);
      median = (lower + median) / 2.0;
    }
    return median / platform_qchisq(0.5, 1.0, false, false);
  } catch (FormatterException& e) {
    e.add_message(CLASS_NAME, LAMBDA_METHOD, __LINE__, 9, name);
    throw;
  } catch (Exception& e) {
    FormatterException failure(e);
    failure.add_message(CLASS_NAME, LAMBDA_METHOD, __LINE__, 9, name);
    throw failure;
  }
}

