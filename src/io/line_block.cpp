// Filling a block of lines from a reader.
#include "line_block.h"

#include <cstring>

bool LineBlock::fill(Reader* reader) {
  text.clear();
  starts.clear();
  lengths.clear();
  longest_line = 0;
  read_failure = nullptr;
  try {
    while (lengths.size() < MAX_LINES && text.size() < MAX_BYTES) {
      int length = reader->read_line();
      if (length < 0) break;
      size_t start = text.size();
      text.resize(start + (size_t)length + 1);
      std::memcpy(text.data() + start, reader->get_line(), (size_t)length + 1);
      starts.push_back(start);
      lengths.push_back(length);
      if ((size_t)length > longest_line) longest_line = (size_t)length;
    }
  } catch (...) {
    read_failure = std::current_exception();
  }
  return !lengths.empty() || read_failure;
}
