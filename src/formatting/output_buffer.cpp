#include "output_buffer.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

OutputBuffer::OutputBuffer() = default;

OutputBuffer::~OutputBuffer() { std::free(data); }

void OutputBuffer::reserve(size_t extra) {
  size_t wanted = used + extra;
  size_t grown = capacity == 0 ? FLUSH_SIZE + 65536 : capacity * 2;
  if (grown < wanted) grown = wanted;
  char* bigger = (char*)std::realloc(data, grown);
  if (bigger == nullptr) {
    throw FormatterException("Formatter", "format( double , char , int& , int& )", __LINE__, 2,
                             grown > (size_t)INT_MAX ? INT_MAX : (int)grown);
  }
  data = bigger;
  capacity = grown;
}

void OutputBuffer::put_number(double value) {
  // to_chars with a precision is specified as printf's "%.*g", but does not
  // go through the locale and the stdio machinery: much faster per number.
  // Non-finite results are spelled the way R reads them back.
  if (value != value) {
    put("NA", 2);
    return;
  }
  if (value == HUGE_VAL) {
    put("Inf", 3);
    return;
  }
  if (value == -HUGE_VAL) {
    put("-Inf", 4);
    return;
  }
  char text[64];
  std::to_chars_result result =
      std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 15);
  put(text, (size_t)(result.ptr - text));
}

void OutputBuffer::flush() {
  if (used == 0) return;
  size_t length = used;
  used = 0;
  if (writer != nullptr) writer->put(data, length);
}
