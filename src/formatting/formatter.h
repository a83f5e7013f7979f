// Rewrites one result file as a tab-separated file: renamed and reordered
// columns, genomic-control corrected standard errors and p-values ("_gc"),
// effective sample size ("_effective") and the high-quality filter.
//
// Calling order: open_gwafile, process_header, [calculate_lambda], format,
// close_gwafile. The reader's position links the passes: after
// process_header and after calculate_lambda it stands at the first data line.
// Both passes read the file in blocks of lines that worker threads split
// and compute (thread_count()); the blocks are taken back in file order, so
// the statistics, the output and the first failure never depend on the
// thread count.
#ifndef TALVENOR_FORMATTING_FORMATTER_H
#define TALVENOR_FORMATTING_FORMATTER_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "../instructions/gwafile.h"
#include "../io/block_pass.h"
#include "../io/reader.h"
#include "column.h"
#include "format_lane.h"
#include "text_memo.h"

// Which data lines passed the filters in the lambda pass, a bit a line: the
// output pass then neither holds the lines filtered out nor parses the
// filter values again.
class FilterRecord {
 public:
  void clear() {
    words.clear();
    count = 0;
  }
  void add(bool passes) {
    if (count % 64 == 0) words.push_back(0);
    if (passes) words.back() |= UINT64_C(1) << (count % 64);
    ++count;
  }
  // Data lines count from 0.
  bool covers(size_t line) const { return line < count; }
  bool passes(size_t line) const { return ((words[line / 64] >> (line % 64)) & 1) != 0; }

 private:
  std::vector<uint64_t> words;
  size_t count = 0;
};

class Formatter {
 public:
  static const int ABSENT_INDEX = INT_MIN;
  static const unsigned int LAMBDA_INITIAL_VALUES = 3500000;
  static const unsigned int LAMBDA_GROWTH_VALUES = 100000;
  static const unsigned int LAMBDA_MEMO_BITS = 20;

  Formatter();
  Formatter(const Formatter&) = delete;
  Formatter& operator=(const Formatter&) = delete;
  virtual ~Formatter();

  void open_gwafile(GwaFile* gwafile);
  void process_header();
  // Returns lambda (NaN without usable p-values); lines_count gets the data
  // lines read, used_count the p-values that entered the median.
  double calculate_lambda(int& lines_count, int& used_count);
  void format(double lambda, char separator, int& lines_count, int& written_count);
  void close_gwafile();

 private:
  void release_columns();
  // Filter switches of a pass, from the HQ_SNP thresholds.
  void prepare_filters(double* maf_threshold, double* quality_threshold, bool* maf_on,
                       bool* quality_on);
  // A lane with its own columns for the values either pass reads.
  formatting::FormatLane* make_lane() const;
  // The lane's computed columns for an output pass with `lambda`.
  void prepare_output_lane(formatting::FormatLane& lane, double lambda) const;

  Reader* reader = nullptr;  // owned; gzip or plain, chosen by the file's content
  GwaFile* gwafile = nullptr;
  // Ownership: input_columns owns the plain columns, computed_columns the
  // derived ones; output_columns only orders them for writing. These give
  // the header and the order: the values are the lanes' own columns.
  std::vector<Column*> input_columns;     // plain columns, header order
  std::vector<Column*> computed_columns;  // "_gc" and "_effective"
  std::vector<Column*> output_columns;
  Column* freq_column = nullptr;
  Column* pvalue_column = nullptr;
  Column* stderr_column = nullptr;
  Column* n_column = nullptr;
  Column* quality_column = nullptr;
  int pvalue_index = ABSENT_INDEX;
  int freq_index = ABSENT_INDEX;
  int quality_index = ABSENT_INDEX;
  int stderr_index = ABSENT_INDEX;
  int n_index = ABSENT_INDEX;
  // One a worker thread; kept from the lambda pass to the output pass.
  Lanes<formatting::FormatLane> lanes;
  // The lambda pass's filter outcomes, for the output pass of the same file.
  FilterRecord filter_record;
  // Memos by p-value text that every lane of a pass shares: a value costs
  // one computation for the file, not one a thread. The output pass's
  // takes over the lambda pass's memory.
  std::unique_ptr<MemoStorage> memo_storage;
  std::unique_ptr<SharedTextMemo<double>> lambda_memo;
  std::unique_ptr<SharedTextMemo<PrintedNumber>> pvalue_memo;
  // The shared memory, made the first time (null when there is none).
  MemoStorage* shared_memo_storage();
  // Before a pass makes its memo: the lanes' computed columns, which use
  // the memos, and the memos themselves go.
  void drop_pass_memos();
};

#endif
