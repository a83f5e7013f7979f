// Output of the formatting pass: lines are assembled here and handed to the
// writer in large blocks, so that a line costs no writer call of its own.
#ifndef TALVENOR_FORMATTING_OUTPUT_BUFFER_H
#define TALVENOR_FORMATTING_OUTPUT_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../io/writer.h"

class OutputBuffer {
 public:
  // Flushes once this many bytes are pending; capacity grows only for a
  // single line longer than that.
  static const size_t FLUSH_SIZE = 1 << 20;

  OutputBuffer();
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;
  ~OutputBuffer();

  // Where flush() sends the bytes; without a writer they are discarded.
  void set_writer(Writer* target) { writer = target; }

  void put(const char* text, size_t length) {
    if (length > capacity - used) reserve(length);
    std::memcpy(data + used, text, length);
    used += length;
  }
  void put(char c) {
    if (used == capacity) reserve(1);
    data[used++] = c;
  }
  // 15 significant digits, general notation (as printf "%.15g"); NaN as
  // "NA", infinities as "Inf" and "-Inf".
  void put_number(double value);
  // The exact path of put_number: for a finite |value| of the usual
  // magnitudes, its 15 significant digits and the decimal exponent of the
  // first; false where put_number takes another way.
  static bool decimal_parts(double magnitude, uint64_t* digits, int* exponent10);
  // Writes what put_number writes for the value of those parts.
  void put_decimal(bool negative, uint64_t digits, int exponent10);

  // A write nobody could carry out (a column without value); reported by the
  // caller like any other write failure.
  void set_failed() { failed = true; }
  bool has_failed() const { return failed; }

  // Sends a full block to the writer; call once per line.
  void maybe_flush() {
    if (used >= FLUSH_SIZE) flush();
  }
  void flush();
  void clear() { used = 0; }

  const char* get_data() const { return data; }
  size_t get_size() const { return used; }

 private:
  void reserve(size_t extra);  // throws FormatterException code 2

  char* data = nullptr;
  size_t used = 0;
  size_t capacity = 0;
  bool failed = false;
  Writer* writer = nullptr;
};

#endif
