// What one thread of the formatter's passes keeps of its own: the columns
// it reads a block's values into and computes from, the memos behind them
// (the memos by p-value text are the formatter's, shared by the lanes),
// and the fields of the lines it holds back. Memos only spare work, so a
// lane writes the same text whichever blocks it saw before.
#ifndef TALVENOR_FORMATTING_FORMAT_LANE_H
#define TALVENOR_FORMATTING_FORMAT_LANE_H

#include <cstddef>
#include <memory>
#include <vector>

#include "column.h"
#include "text_memo.h"

namespace formatting {

// The fields of a data line of the output pass, by start and length within
// the line's block: trimmed, the missing ones empty.
class LineFields {
 public:
  // `readable`: the bytes from the line's start that may be read.
  void split(const char* line, size_t length, size_t readable, char separator, int field_count);

  const char* start(int field) const { return starts[field]; }
  size_t length(int field) const { return lengths[field]; }
  // Fields the line holds (the others are empty).
  int fields_found() const { return found; }
  // False when no field needed trimming.
  bool had_blanks() const { return blanks; }

 private:
  std::vector<const char*> starts;
  std::vector<size_t> lengths;
  int found = 0;
  bool blanks = false;
};

// On cache lines of its own: its lines' fields and counters are written
// for every line, by whichever thread holds it, beside other lanes.
struct alignas(64) FormatLane {
  // The input columns whose values are read (the filters' and the sources
  // of the computed columns), by input index; null for the copied ones.
  std::vector<std::unique_ptr<Column>> read_columns;
  // The output pass's computed columns, in the formatter's order; built by
  // the first block of the pass that takes the lane.
  std::vector<std::unique_ptr<Column>> computed;
  bool computing = false;
  // Split scratch of the lambda pass.
  std::vector<const char*> starts;
  std::vector<size_t> lengths;
  // Lines are written OUTPUT_LAG lines after they are split, so that the
  // memo buckets of their computed columns arrive from memory meanwhile.
  static const size_t OUTPUT_LAG = 4;
  LineFields held[OUTPUT_LAG];

  Column* column(int index) const {
    return index >= 0 && (size_t)index < read_columns.size() ? read_columns[index].get() : nullptr;
  }
};

}  // namespace formatting

#endif
