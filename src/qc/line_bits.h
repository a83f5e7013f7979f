// One bit per line of a data pass for each of a few rows (the outcome of a
// filter set, whether a column stored its value), first line in the highest
// bit of the first byte (the order of BitArray). The rows share one line
// count and keep their pending bits in a word each until 64 lines are in.
#ifndef TALVENOR_QC_LINE_BITS_H
#define TALVENOR_QC_LINE_BITS_H

#include <cstddef>
#include <cstdint>
#include <vector>

class LineBitRows {
 public:
  explicit LineBitRows(size_t rows = 0) : pending(rows, 0), bytes(rows) {}
  size_t add_row() {
    pending.push_back(0);
    bytes.emplace_back();
    return pending.size() - 1;
  }
  // Every row takes one bit per line, then end_line().
  void put(size_t row, bool bit) { pending[row] = (pending[row] << 1) | static_cast<uint64_t>(bit); }
  void end_line() {
    if (++pending_count == 64) flush();
  }
  // Completes the last bytes; call once after the last line.
  void finish() {
    if (pending_count > 0) flush();
  }
  const std::vector<unsigned char>& get_bytes(size_t row) const { return bytes[row]; }

 private:
  void flush() {
    const int whole_bytes = (pending_count + 7) / 8;
    for (size_t row = 0; row < pending.size(); ++row) {
      const uint64_t word = pending[row] << (64 - pending_count);
      std::vector<unsigned char>& out = bytes[row];
      for (int k = 0; k < whole_bytes; ++k) out.push_back(static_cast<unsigned char>(word >> (56 - 8 * k)));
      pending[row] = 0;
    }
    pending_count = 0;
  }

  std::vector<uint64_t> pending;
  std::vector<std::vector<unsigned char>> bytes;
  int pending_count = 0;
};

#endif
