// Helpers shared by the parts of the Annotator (annotator.cpp,
// annotator_map.cpp, annotator_files.cpp); not for other subsystems.
#ifndef TALVENOR_ANNOTATION_ANNOTATOR_INTERNAL_H
#define TALVENOR_ANNOTATION_ANNOTATOR_INTERNAL_H

#include <climits>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../base/exception.h"
#include "../base/text.h"
#include "../io/reader.h"
#include "../io/writer.h"
#include "distance_bins.h"
#include "interval_tree.h"

#define ANNOTATOR_CLASS "Annotator"

// Adds a record to an AnnotatorException passing through; copies any other
// Exception into an AnnotatorException first.
#define ANNOTATOR_RECORD_ALL(method, code, ...)                                  \
  catch (AnnotatorException & e) {                                               \
    e.add_message(ANNOTATOR_CLASS, method, __LINE__, code, ##__VA_ARGS__);       \
    throw;                                                                       \
  }                                                                              \
  catch (Exception & e) {                                                        \
    AnnotatorException wrapped(e);                                               \
    wrapped.add_message(ANNOTATOR_CLASS, method, __LINE__, code, ##__VA_ARGS__); \
    throw wrapped;                                                               \
  }

// The same, but the method's own failures pass without the record.
#define ANNOTATOR_RECORD_FOREIGN(method, code, ...)                              \
  catch (AnnotatorException&) {                                                  \
    throw;                                                                       \
  }                                                                              \
  catch (Exception & e) {                                                        \
    AnnotatorException wrapped(e);                                               \
    wrapped.add_message(ANNOTATOR_CLASS, method, __LINE__, code, ##__VA_ARGS__); \
    throw wrapped;                                                               \
  }

namespace annotation {

inline const char* text_or(const char* text, const char* fallback) {
  return text != nullptr ? text : fallback;
}

// Header names match exactly or ignoring case, as the script says.
inline bool same_name(const char* field, const char* name, bool case_sensitive) {
  if (name == nullptr) return false;
  return case_sensitive ? std::strcmp(field, name) == 0 : compare_ignore_case(field, name) == 0;
}

// strtol's base-10 rules (leading white space, a sign, the whole field
// consumed, so an empty field is 0), limited to 32 bits: a larger number
// fails instead of wrapping into a wrong position.
inline bool parse_integer(const char* text, int* value) {
  const char* p = text;
  if (*p == '\0') {
    *value = 0;
    return true;
  }
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  long long number = 0;
  while (*p >= '0' && *p <= '9') {
    number = number * 10 + (*p++ - '0');
    if (number > 2147483648LL) return false;
  }
  if (*p != '\0') return false;
  if (negative) number = -number;
  if (number > INT_MAX) return false;
  *value = (int)number;
  return true;
}

// A file whose separators could not be detected is split as one field per
// line; its output still needs a visible separator.
inline char output_separator(char separator) { return separator != '\0' ? separator : '\t'; }

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
typedef std::unique_ptr<char, FreeDeleter> OwnedText;

// Closes and destroys a reader; the pointer is cleared first so that a failing
// close cannot leave it dangling.
inline void close_reader(Reader*& reader) {
  std::unique_ptr<Reader> owned(reader);
  reader = nullptr;
  if (owned) owned->close();
}

// Splits `line` in place exactly as repeated tokenize_next calls would (a
// separator at the very end yields no further field, an empty line none,
// the text ends at a zero byte), keeping only the fields at the `wanted`
// positions (nullptr when absent). Returns the number of fields.
//
// This runs for every line of every input, so the fields after the last
// wanted one are not split but only counted, eight bytes at a time; they are
// left untouched.
inline int split_all(char* p, int count, char separator, const int* columns, char** fields,
                     size_t* lengths, int wanted) {
  while (*p != '\0') {
    char* field = p;
    while (*p != '\0' && *p != separator) ++p;
    for (int w = 0; w < wanted; ++w) {
      if (columns[w] == count) {
        fields[w] = field;
        lengths[w] = (size_t)(p - field);
      }
    }
    ++count;
    if (*p == '\0') break;
    *p++ = '\0';
  }
  return count;
}

// Number of `separator` bytes in [p, end), or -1 when a zero byte ends the
// text early.
inline int count_separators(const char* p, const char* end, char separator) {
  const uint64_t ones = 0x0101010101010101ULL, low7 = 0x7F7F7F7F7F7F7F7FULL;
  const uint64_t pattern = ones * (unsigned char)separator;
  int count = 0;
  for (; end - p >= 8; p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    // High bit of each byte that is zero (exact, no borrow between bytes).
    if (~(((word & low7) + low7) | word | low7) != 0) return -1;
    uint64_t x = word ^ pattern;
    uint64_t hits = ~(((x & low7) + low7) | x | low7);
    while (hits != 0) {
      hits &= hits - 1;
      ++count;
    }
  }
  for (; p < end; ++p) {
    if (*p == '\0') return -1;
    if (*p == separator) ++count;
  }
  return count;
}

// `lengths` receives the length of each wanted field (0 when absent).
inline int split_line(char* line, int length, char separator, const int* columns, char** fields,
                      size_t* lengths, int wanted) {
  int last_wanted = -1;
  for (int w = 0; w < wanted; ++w) {
    fields[w] = nullptr;
    lengths[w] = 0;
    if (columns[w] > last_wanted) last_wanted = columns[w];
  }
  if (separator == '\0') return split_all(line, 0, separator, columns, fields, lengths, wanted);
  char* p = line;
  char* end = line + length;
  int count = 0;
  while (p < end && *p != '\0') {
    char* field = p;
    while (p < end && *p != separator && *p != '\0') ++p;
    for (int w = 0; w < wanted; ++w) {
      if (columns[w] == count) {
        fields[w] = field;
        lengths[w] = (size_t)(p - field);
      }
    }
    ++count;
    if (p == end || *p == '\0') return count;
    *p++ = '\0';
    if (count > last_wanted) {
      if (p == end) return count;  // the separator was the last byte
      int separators = count_separators(p, end, separator);
      if (separators < 0) return split_all(p, count, separator, columns, fields, lengths, wanted);
      return count + separators + (end[-1] == separator ? 0 : 1);
    }
  }
  return count;
}

// The output file with its pending lines. Complete lines are collected and
// written in large pieces; when the annotation stops half-way the guard still
// writes what was collected and closes the file, so the lines before the
// failure reach it (gzip included).
// A growable byte buffer without std::string's per-call checks: the hot
// loop appends a handful of short pieces to it for every line.
class OutputBuffer {
 public:
  OutputBuffer() = default;
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;
  ~OutputBuffer() { std::free(bytes); }

  const char* data() const { return bytes; }
  size_t size() const { return length; }
  bool empty() const { return length == 0; }
  void clear() { length = 0; }
  void resize(size_t smaller) { length = smaller; }
  void reserve(size_t wanted) {
    if (wanted <= capacity) return;
    char* grown = static_cast<char*>(std::realloc(bytes, wanted));
    if (grown == nullptr) {
      throw AnnotatorException("Annotator", "reserve( size_t )", __LINE__, 2, (int)wanted);
    }
    bytes = grown;
    capacity = wanted;
  }
  void append(const char* text, size_t count) {
    if (length + count > capacity) reserve(2 * (length + count));
    std::memcpy(bytes + length, text, count);
    length += count;
  }
  void append(const char* text) { append(text, std::strlen(text)); }
  void append(const std::string& text) { append(text.data(), text.size()); }
  void push_back(char c) {
    if (length == capacity) reserve(2 * length + 64);
    bytes[length++] = c;
  }

 private:
  char* bytes = nullptr;
  size_t length = 0;
  size_t capacity = 0;
};

struct WriterGuard {
  static const size_t FLUSH_SIZE = 4194304;  // above the stdio buffer: written directly
  static const size_t DIRECT_SIZE = 65536;   // texts this long skip the pending copy
  std::unique_ptr<Writer> writer;
  bool open = false;
  OutputBuffer pending;

  void flush() {
    if (!pending.empty()) writer->put(pending.data(), pending.size());
    pending.clear();
  }
  ~WriterGuard() {
    if (open) {
      open = false;
      try {
        flush();
      } catch (...) {
      }
      try {
        writer->close();
      } catch (...) {
      }
    }
  }
};

struct AnnotationPass {
  std::unique_ptr<char, FreeDeleter> output_name;
  std::unique_ptr<DistanceBins> bins;  // the header's; each lane has its own
  std::vector<double> deviations;
  char joiner = ',';  // between the names within a bin
  bool append = false;
  char header_separator = '\t';
  char input_separator = '\t';
  char separator = '\t';
  WriterGuard output;

  DistanceBins* new_bins() const { return new DistanceBins(deviations, separator, joiner); }
};

// What one thread of the annotation keeps from block to block: its bins
// (which reuse their last answer) and the last chromosome it looked up
// (sorted inputs repeat it).
struct alignas(64) AnnotationLane {
  std::unique_ptr<DistanceBins> bins;
  std::string last_chromosome;
  bool has_last_chromosome = false;
  IntervalTree<char*>* last_tree = nullptr;
  std::string line_copy;  // the input line, where the line is split in place
};

}  // namespace annotation

#endif
