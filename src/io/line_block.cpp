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
    if (text.size() < MAX_BYTES + MAX_BYTES / 8) text.resize(MAX_BYTES + MAX_BYTES / 8);
    while (lengths.size() < MAX_LINES && used < MAX_BYTES) {
      if (take_ahead(reader)) continue;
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

// The lines that lie whole in the reader's read-ahead bytes, found there and
// copied in one piece: the block ends where the line-by-line fill would end it.
bool LineBlock::take_ahead(Reader* reader) {
  size_t ahead = 0;
  const char* bytes = reader->lines_ahead(&ahead);
  if (bytes == nullptr) return false;
  const size_t room = text.size() - used;
  if (ahead > room) ahead = room;  // a line that does not fit goes the slow way
  const size_t first = lengths.size();
  size_t taken = 0;
  while (lengths.size() < MAX_LINES && used + taken < MAX_BYTES) {
    const char* start = bytes + taken;
    const char* end = static_cast<const char*>(std::memchr(start, '\n', ahead - taken));
    if (end == nullptr) break;
    const size_t length = (size_t)(end - start);
    starts.push_back(used + taken);
    lengths.push_back((int)length);
    if (length > longest_line) longest_line = length;
    taken += length + 1;
  }
  if (taken == 0) return false;
  char* target = text.data();
  std::memcpy(target + used, bytes, taken);
  for (size_t i = first; i < lengths.size(); ++i) target[starts[i] + (size_t)lengths[i]] = '\0';
  reader->take_ahead(taken);
  used += taken;
  return true;
}
