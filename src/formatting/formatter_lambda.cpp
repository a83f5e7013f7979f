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
#include "formatter.h"
#include "pass_helpers.h"
#include "text_memo.h"

using namespace formatting;

namespace {

// Gets lambda in one pass over the data lines. Workers split each block, apply the filters, turn
// p-value texts into statistics through a memo they share, and leave the results in the block's
// slot. Those are then appended in file order to one growing array and to the filter record. Once
// the blocks are done, the reader is put back at the first data line and the median is selected in
// place. Columns must already be set up, and the filter record must stay aligned with the data
// lines for the output pass.
const char* const LAMBDA_METHOD = "double calculate_lambda( int& , int& )";

// The lambda pass's statistic of a p-value: NaN for a p-value outside
// [0, 2] or none (a NaN would break the ordering the median relies on).
double statistic(double p) {
  // Takes the two-sided p-value to an upper-tail normal quantile and squares it: p = 0.05 gives z
  // of about 1.96 and a statistic of about 3.84, p = 1 gives 0. Beyond [0, 2] the halved value is
  // no probability, so the quantile itself is NaN.
  if (std::isnan(p)) return NOT_A_NUMBER;
  double z = platform_qnorm(p / 2.0, 0.0, 1.0, false, false);
  return z * z;
}

// Appends to the statistics of the lambda pass, growing them geometrically:
// fixed steps cost quadratic copying on files of tens of millions of markers.
void append_value(std::unique_ptr<double, FreeDeleter>& values, size_t& capacity, size_t& count,
                  double value) {
  if (count == capacity) {
    // Grows by half, but by at least LAMBDA_GROWTH_VALUES: 3500000 values become 5250000, then
    // 7875000.
    size_t grown = capacity + std::max<size_t>(Formatter::LAMBDA_GROWTH_VALUES, capacity / 2);
    double* bigger = (double*)std::realloc(values.get(), grown * sizeof(double));
    if (bigger == nullptr) {
      size_t bytes = grown * sizeof(double);
      throw FormatterException(CLASS_NAME, LAMBDA_METHOD, __LINE__, 2,
                               bytes > (size_t)INT_MAX ? INT_MAX : (int)bytes);
    }
    // realloc has already disposed of the old block, so the pointer is released rather than freed
    // again. When realloc fails, `values` still owns the old block and frees it as the exception
    // unwinds.
    values.release();
    values.reset(bigger);
    capacity = grown;
  }
  values.get()[count++] = value;
}

}  // namespace

MemoStorage* Formatter::shared_memo_storage() {
  if (!memo_storage) {
    // A memo accepts lent memory only if its size matches exactly, so entries of different sizes
    // would leave one pass's memo disabled.
    static_assert(
        sizeof(SharedTextMemo<double>::Entry) == sizeof(SharedTextMemo<PrintedNumber>::Entry),
        "both passes' memos fit the same memory");
    try {
      memo_storage.reset(new MemoStorage(SharedTextMemo<double>::bytes_for(LAMBDA_MEMO_BITS)));
    } catch (std::exception&) {  // no memory: the passes compute every value
      return nullptr;
    }
  }
  return memo_storage.get();
}

void Formatter::drop_pass_memos() {
  for (size_t i = 0; i < lanes.size(); ++i) {
    lanes[i].computed.clear();  // they use the memos
    lanes[i].computing = false;
  }
  lambda_memo.reset();
  pvalue_memo.reset();
}

void Formatter::prepare_filters(double* maf_threshold, double* quality_threshold, bool* maf_on,
                                bool* quality_on) {
  *maf_threshold = 0.0;
  *quality_threshold = 0.0;
  // The first threshold is for the frequency, the second for the quality. With fewer than two
  // values both stay 0, which switches both filters off; a filter also needs its column in the
  // file.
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
    // Allocated with malloc because append_value grows it with realloc; the deleter frees it on
    // every way out, exceptions included.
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
    const char data_separator = gwafile->get_data_separator();
    const int wanted = needed + 1;
    // the fields this pass reads: the p-value and the filters' (all when an
    // index is beyond the mask)
    uint64_t needed_fields = ~UINT64_C(0);
    // One bit a field: with the p-value at index 5 and an active frequency filter at index 3,
    // `wanted` is 6 and the mask is 32 + 8 = 40. A shift by 64 or more would be undefined, hence
    // the test.
    if (needed < 64) {
      needed_fields = UINT64_C(1) << pvalue_index;
      if (maf_on) needed_fields |= UINT64_C(1) << freq_index;
      if (quality_on) needed_fields |= UINT64_C(1) << quality_index;
    }
    const bool filtering = maf_on || quality_on;
    // Must come before the new memo is made: its constructor clears the shared memory, which an
    // earlier memo may still be using.
    drop_pass_memos();
    lambda_memo.reset(new SharedTextMemo<double>(LAMBDA_MEMO_BITS, shared_memo_storage()));
    // What the workers read for every line, copied by each: the main
    // thread's frame beside these is written for every line it takes back.
    struct LambdaPass {
      double maf_threshold, quality_threshold;
      uint64_t needed_fields;
      int pvalue_index, freq_index, quality_index, wanted;
      bool maf_on, quality_on, filtering;
      char data_separator;
      const char* name;
      const Column *pvalue_column, *freq_column, *quality_column;
      SharedTextMemo<double>* memo;
    };
    // Initialized by position: the order must follow the members, since swapped neighbours of one
    // type would still compile.
    const LambdaPass shared_pass = {maf_threshold, quality_threshold, needed_fields, pvalue_index,
                                    freq_index, quality_index, wanted, maf_on, quality_on,
                                    filtering, data_separator, name, pvalue_column, freq_column,
                                    quality_column, lambda_memo.get()};

    // The statistics and filter outcomes of a block, taken in file order;
    // on cache lines of its own (see the output pass).
    struct alignas(64) Work {
      std::vector<double> statistics;
      // One entry a line while a filter is on, otherwise empty; `statistics` can be shorter than
      // the block.
      std::vector<char> passes;
    };
    unsigned int lines = 0;
    read_line_blocks<Work>(
        reader, 1,
        [&](LineBlockSlot<Work>& slot) {
          const LambdaPass pass = shared_pass;
          Work& work = slot.work;
          work.statistics.clear();
          work.passes.clear();
          auto lane = lanes.hold([&] { return make_lane(); });
          SharedTextMemo<double>& memo = *pass.memo;
          // Statistics by p-value text: the quantile costs far more than a
          // lookup. Lookups wait a few lines in `pending`, while their slots
          // are fetched.
          Column* pvalue = lane->column(pass.pvalue_index);
          Column* freq = lane->column(pass.freq_index);
          Column* quality = lane->column(pass.quality_index);
          std::vector<const char*>& starts = lane->starts;
          std::vector<size_t>& lengths = lane->lengths;
          starts.resize((size_t)pass.wanted);
          lengths.resize((size_t)pass.wanted);
          // A miss parses the value from `text`, so it travels with the key: at most 16 bytes, the
          // longest a key takes, and the terminator.
          struct Pending {
            TextKey key;
            SharedTextMemo<double>::Entry* slot;  // its bucket
            char text[17];
          };
          const size_t LAMBDA_LAG = 8;
          Pending pending[LAMBDA_LAG];
          // Only ever increases; the queue position is its remainder by LAMBDA_LAG, so the entry
          // about to be overwritten is the oldest.
          size_t waiting = 0;  // lookups queued so far
          auto keep = [&](double chi) {
            if (!std::isnan(chi)) work.statistics.push_back(chi);  // NaN: no statistic
          };
          auto settle = [&](Pending& item) {
            double chi;
            if (!SharedTextMemo<double>::lookup(item.slot, item.key, &chi)) {
              pvalue->set_value(item.text, item.key.length);
              chi = statistic(pvalue->get_numeric_value());
              // NaN is stored too, so a repeated unusable text is not parsed again.
              SharedTextMemo<double>::store(item.slot, item.key, chi);
            }
            keep(chi);
          };

          LineBlock& block = slot.block;
          for (size_t i = 0; i < block.size(); ++i) {
            const int line_number = (int)(slot.first_line + i);
            const int length = block.length(i);
            if (length == 0) {
              throw FormatterException(CLASS_NAME, LAMBDA_METHOD, __LINE__, 7, line_number,
                                       pass.name);
            }
            const char* line_end_at;
            bool blanks;
            int found = split_fields(block.line(i), (size_t)length, block.readable(i),
                                     pass.data_separator, pass.wanted, pass.needed_fields,
                                     starts.data(), lengths.data(), &line_end_at, &blanks);
            if (found < pass.wanted) {
              // A field is there only if `found` exceeds its index. With p-value, frequency and
              // quality at 2, 4 and 6, four fields found name the frequency column. If neither of
              // the first two is missing, the quality filter must be what set `wanted`.
              const Column* missing = pass.quality_column;
              if (found <= pass.pvalue_index)
                missing = pass.pvalue_column;
              else if (pass.maf_on && found <= pass.freq_index)
                missing = pass.freq_column;
              throw FormatterException(CLASS_NAME, LAMBDA_METHOD, __LINE__, 8,
                                       text_or_null(missing->get_header()), line_number, pass.name);
            }
            if (pass.filtering) {
              bool passes = true;
              if (pass.maf_on) {
                if (blanks) trim_span(&starts[pass.freq_index], &lengths[pass.freq_index]);
                freq->set_value(starts[pass.freq_index], lengths[pass.freq_index]);
                passes = passes_frequency(freq->get_numeric_value(), pass.maf_threshold);
              }
              // The quality is parsed only for lines that passed the frequency test.
              if (passes && pass.quality_on) {
                if (blanks) trim_span(&starts[pass.quality_index], &lengths[pass.quality_index]);
                quality->set_value(starts[pass.quality_index], lengths[pass.quality_index]);
                passes = passes_quality(quality->get_numeric_value(), pass.quality_threshold);
              }
              // Recorded before the line can be skipped: the output pass finds an outcome by the
              // line's position, so a missing entry would shift all later ones.
              work.passes.push_back(passes ? 1 : 0);
              if (!passes) continue;
            }
            const char* pvalue_text = starts[pass.pvalue_index];
            size_t pvalue_length = lengths[pass.pvalue_index];
            if (blanks) trim_span(&pvalue_text, &pvalue_length);
            TextKey key;
            if (memo.enabled() && key.assign(pvalue_text, pvalue_length)) {
              Pending& item = pending[waiting % LAMBDA_LAG];
              if (waiting >= LAMBDA_LAG) settle(item);  // the oldest lookup leaves the queue
              item.key = key;
              item.slot = memo.bucket(item.key);
              SharedTextMemo<double>::fetch(item.slot);
              std::memcpy(item.text, pvalue_text, pvalue_length);
              item.text[pvalue_length] = '\0';
              ++waiting;
              continue;
            }
            // Empty texts, texts over 16 bytes and a disabled memo end up here. These statistics
            // can overtake queued ones, which does no harm as the median ignores order.
            pvalue->set_value(pvalue_text, pvalue_length);
            keep(statistic(pvalue->get_numeric_value()));
          }
          // Settles what is still queued, oldest first, before `pending` goes out of scope: after
          // 11 lookups, 0 to 2 have been settled and 3 to 10 remain.
          for (size_t k = waiting > LAMBDA_LAG ? waiting - LAMBDA_LAG : 0; k < waiting; ++k) {
            settle(pending[k % LAMBDA_LAG]);
          }
        },
        [&](LineBlockSlot<Work>& slot) {
          for (double chi : slot.work.statistics) append_value(values, capacity, count, chi);
          for (char passes : slot.work.passes) filter_record.add(passes != 0);
          lines += (unsigned int)slot.block.size();
          return true;
        });
    lines_count = (int)lines;
    lambda_memo.reset();

    // Back to the first data line for the output pass.
    reader->reset();
    // This read consumes the header line. It precedes the return for no usable values, so the
    // reader is in place even when lambda is NaN.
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
      // nth_element leaves nothing larger than the middle element before it, so the largest there
      // is the other central value. Of 0.1, 0.45, 1.2 and 3.84 the middle is 1.2, the lower 0.45
      // and the median 0.825.
      double lower = *std::max_element(statistics, statistics + middle);
      median = (lower + median) / 2.0;
    }
    // The divisor is about 0.455, the chi-square median for one degree of freedom: a median of 0.5
    // gives a lambda of about 1.1.
    return median / platform_qchisq(0.5, 1.0, false, false);
  } catch (FormatterException& e) {
    e.add_message(CLASS_NAME, LAMBDA_METHOD, __LINE__, 9, name);
    throw;
  } catch (Exception& e) {
    // Other exceptions of this family are wrapped, so they leave as a FormatterException that also
    // names the file.
    FormatterException failure(e);
    failure.add_message(CLASS_NAME, LAMBDA_METHOD, __LINE__, 9, name);
    throw failure;
  }
}

