// Consecutive lines of a reader copied into one block, so that a worker
// thread can split and process them while the reader fills the next block.
// A block remembers how its reading ended: a read failure after its last
// line is raised only once the lines before it are done, as a serial pass
// would raise it.
#ifndef TALVENOR_IO_LINE_BLOCK_H
#define TALVENOR_IO_LINE_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "reader.h"

class LineBlock {
 public:
  // Lines and bytes a block takes at most (whichever is reached first).
  static const size_t MAX_LINES = 8192;
  static const size_t MAX_BYTES = 1 << 20;

  // Reads up to MAX_LINES lines (or MAX_BYTES bytes, always at least one
  // line). False when the reader had no line left and did not fail.
  bool fill(Reader* reader);

  size_t size() const { return lengths.size(); }
  // Line i, zero-terminated and writable; its length as read_line gave it
  // (0: an empty line).
  char* line(size_t i) { return text.data() + starts[i]; }
  int length(size_t i) const { return lengths[i]; }
  size_t longest() const { return longest_line; }
  // Bytes from the start of line i that may be read (a scan in whole
  // blocks, as split_fields does, reaches past the line's end).
  size_t readable(size_t i) const { return text.size() - starts[i]; }
  // Raises the read failure that ended this block, if any.
  void rethrow_read_failure() const {
    if (read_failure) std::rethrow_exception(read_failure);
  }
  bool ended_by_failure() const { return (bool)read_failure; }

 private:
  bool take_ahead(Reader* reader);

  std::vector<char> text;  // the lines from 0 to `used`, then spare bytes
  size_t used = 0;
  std::vector<size_t> starts;
  std::vector<int> lengths;
  size_t longest_line = 0;
  std::exception_ptr read_failure;
};

#endif
