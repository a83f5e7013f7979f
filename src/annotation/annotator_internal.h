// Helpers shared by the two halves of the Annotator (annotator.cpp and
// annotator_map.cpp); not for other subsystems.
#ifndef TALVENOR_ANNOTATION_ANNOTATOR_INTERNAL_H
#define TALVENOR_ANNOTATION_ANNOTATOR_INTERNAL_H

#include <climits>
#include <cstdlib>
#include <memory>

#include "../base/exception.h"
#include "../io/reader.h"
#include "../io/writer.h"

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

// Closes an opened writer when the annotation stops half-way, so that the
// lines written so far reach the file (gzip included).
struct WriterGuard {
  std::unique_ptr<Writer> writer;
  bool open = false;
  ~WriterGuard() {
    if (open) {
      open = false;
      try {
        writer->close();
      } catch (...) {
      }
    }
  }
};

}  // namespace annotation

#endif
