// Lines of the result file in and out: splitting into fields with their
// lengths, and assembling output and log lines without printf, so the
// per-line work is a few memchr and memcpy calls.
#ifndef TALVENOR_HARMONIZATION_LINE_OUTPUT_H
#define TALVENOR_HARMONIZATION_LINE_OUTPUT_H

#include <cstddef>
#include <cstring>
#include <vector>

#include "../io/writer.h"

namespace harmonization {

// Splits `line` (of `length` bytes) at `separator` in place, as repeated
// tokenize_next calls would: no field after a separator that ends the line.
// Stores up to `capacity` fields and their lengths; returns the field count.
int split_fields(char* line, size_t length, char separator, char** fields, size_t* lengths,
                 int capacity);

// Removes trailing, then leading spaces and tabs of a field of known length.
char* trim_field(char* text, size_t* length);

// Collects output text and hands it to the writer in large pieces, so the
// per-line cost is a memcpy rather than a locked fwrite. Whatever is pending
// is written by flush() and, on the way out of an error, by the destructor.
// Without a writer it collects into `memory`, growing it, until cleared:
// the text of one block of lines made on a worker thread.
class OutputBuffer {
 public:
  OutputBuffer(Writer* writer, char* buffer, size_t size)
      : writer(writer), buffer(buffer), size(size) {}
  explicit OutputBuffer(std::vector<char>* memory)
      : memory(memory), buffer(memory->data()), size(memory->size()) {}
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;
  ~OutputBuffer();

  OutputBuffer& text(const char* value, size_t length) {
    // an empty block's text has no storage at all: memcpy must not see null
    if (length == 0) return *this;
    if (used + length > size && !make_room(value, length)) return *this;
    std::memcpy(buffer + used, value, length);
    used += length;
    return *this;
  }
  // Inline, so that the length of a literal is known when compiling.
  OutputBuffer& text(const char* value) { return text(value, std::strlen(value)); }
  // The text of a block made on a worker: a large one goes to the writer as
  // it is, after what is pending, sparing the writing thread a copy.
  OutputBuffer& block(const char* value, size_t length) {
    if (writer == nullptr || length < DIRECT_SIZE) return text(value, length);
    flush();
    writer->put(value, length);
    return *this;
  }
  OutputBuffer& number(unsigned long value);
  // printf-style, for the rarer messages.
  void format(const char* format, ...);
  void flush() {
    if (used > 0 && writer != nullptr) writer->put(buffer, used);
    if (writer != nullptr) used = 0;
  }
  // The collected text (memory mode).
  const char* data() const { return buffer; }
  size_t pending() const { return used; }
  void clear() { used = 0; }

 private:
  // Makes room for `length` more bytes; false when the text went to the
  // writer directly instead (longer than the whole buffer).
  bool make_room(const char* value, size_t length);

  static const size_t DIRECT_SIZE = 65536;
  Writer* writer = nullptr;
  std::vector<char>* memory = nullptr;
  char* buffer;
  size_t size;
  size_t used = 0;
};

// Joins the fields with `separator` and adds a line feed.
void write_fields(OutputBuffer* out, char* const* fields, const size_t* lengths,
                  int field_count, char separator);

// "chr:position:type" into `buffer`; its length, or 0 when it does not fit.
size_t format_identifier(char* buffer, size_t size, const char* chr, size_t chr_length,
                         unsigned long position, const char* type);

}  // namespace harmonization

#endif
