// Filling a block of lines from a reader.
#include "line_block.h"

#include <algorithm>
#include <cstring>

bool LineBlock::fill(Reader* reader) {
  used = 0;
  starts.clear();
  lengths.clear();
  longest_line = 0;
  read_failure = nullptr;
  try {
    if (starts.capacity() < MAX_LINES) {
      starts.reserve(MAX_LINES);
      lengths.reserve(MAX_LINES);
    }
    while (lengths.size() < MAX_LINES && used < MAX_BYTES) {
      int length = reader->read_line();
      if (length < 0) break;
      const size_t end = used + (size_t)length + 1;
      // Grown rarely and never shrunk: a line costs no clearing of memory.
      if (end > text.size()) text.resize(std::max(end + end / 2, MAX_BYTES + MAX_BYTES / 8));
      std::memcpy(text.data() + used, reader->get_line(), (size_t)length + 1);
      starts.push_back(used);
      lengths.push_back(length);
      used = end;
      if ((size_t)length > longest_line) longest_line = (size_t)length;
    }
  } catch (...) {
    read_failure = std::current_exception();
  }
  return !lengths.empty() || read_failure;
}
