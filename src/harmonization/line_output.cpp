// Splitting result lines into fields and assembling output and log lines.
#include "line_output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "vcf_reference.h"

namespace harmonization {

// Returns the number of fields found, which can exceed capacity; the extra ones are counted but
// not stored. With ',' the line "a,,b" gives three, the middle one empty, and "a,b," gives two, as
// a trailing separator opens no field.
int split_fields(char* line, size_t length, char separator, char** fields, size_t* lengths,
                 int capacity) {
  if (length == 0) return 0;
  int count = 0;
  char* start = line;
  char* const end = line + length;
  for (;;) {
    char* stop = (char*)std::memchr(start, separator, (size_t)(end - start));
    char* field_end = stop != nullptr ? stop : end;
    if (count < capacity) {
      fields[count] = start;
      lengths[count] = (size_t)(field_end - start);
    }
    ++count;
    if (stop == nullptr) break;
    *stop = '\0';
    start = stop + 1;
    if (start == end) break;
  }
  return count;
}

char* trim_field(char* text, size_t* length) {
  // The byte just after the given length must be writable, because the terminator goes there when
  // nothing is trimmed at the end.
  char* end = text + *length;
  while (end > text && is_blank_char(end[-1])) --end;
  *end = '\0';
  while (is_blank_char(*text)) ++text;
  *length = (size_t)(end - text);
  return text;
}

OutputBuffer::~OutputBuffer() {
  // An exception must not leave a destructor, so a failed write is lost here; flush explicitly
  // beforehand to learn of one.
  try {
    flush();
  } catch (...) {
  }
}

OutputBuffer& OutputBuffer::number(unsigned long value) {
  char digits[24];
  char* end = digits + sizeof(digits);
  char* start = end;
  do {
    *--start = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return text(start, (size_t)(end - start));
}

bool OutputBuffer::make_room(const char* value, size_t length) {
  if (memory != nullptr) {
    size_t wanted = used + length;
    // With size 1000, used 900 and length 300 the new size is 2256. Resizing may move the data, so
    // buffer is read again.
    memory->resize(wanted > 2 * size ? wanted : 2 * size + 256);
    buffer = memory->data();
    size = memory->size();
    return true;
  }
  flush();
  // The flush above keeps the order; a value larger than the buffer goes straight to the writer,
  // and false marks it as already written.
  if (length > size) {
    writer->put(value, length);
    return false;
  }
  return true;
}

void OutputBuffer::format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  // The first vsnprintf uses up arguments, so a second attempt needs its own copy.
  va_copy(again, arguments);
  int n = std::vsnprintf(buffer + used, size - used, format, arguments);
  va_end(arguments);
  // n excludes the terminator, so n equal to the free space already means a cut text.
  if (n >= 0 && (size_t)n >= size - used) {
    if (memory != nullptr) {
      make_room(nullptr, (size_t)n + 1);
      n = std::vsnprintf(buffer + used, size - used, format, again);
    } else {
      flush();
      if ((size_t)n < size) {
        n = std::vsnprintf(buffer, size, format, again);
      } else {
        // longer than the whole buffer: format it on its own
        std::unique_ptr<char[]> text(new char[(size_t)n + 1]);
        std::vsnprintf(text.get(), (size_t)n + 1, format, again);
        writer->put(text.get(), (size_t)n);
        n = 0;
      }
    }
  }
  va_end(again);
  if (n > 0) used += (size_t)n;
}

void write_fields(OutputBuffer* out, char* const* fields, const size_t* lengths,
                  int field_count, char separator) {
  for (int i = 0; i < field_count; ++i) {
    if (i > 0) out->text(&separator, 1);
    out->text(fields[i], lengths[i]);
  }
  out->text("\n", 1);
}

size_t format_identifier(char* buffer, size_t size, const char* chr, size_t chr_length,
                         unsigned long position, const char* type) {
  size_t type_length = std::strlen(type);
  // 24 covers two colons, up to 20 digits and the terminator; if that much room isn't there, the
  // buffer is left untouched and 0 returned.
  if (chr_length + type_length + 24 > size) return 0;
  char* out = buffer;
  std::memcpy(out, chr, chr_length);
  out += chr_length;
  *out++ = ':';
  char digits[24];
  int count = 0;
  do {
    digits[count++] = (char)('0' + position % 10);
    position /= 10;
  } while (position != 0);
  while (count > 0) *out++ = digits[--count];
  *out++ = ':';
  std::memcpy(out, type, type_length + 1);
  return (size_t)(out - buffer) + type_length;
}

}  // namespace harmonization
