// Text helpers shared by every subsystem. None of them allocates per call
// except make_file_name, whose result the caller frees with free().
#ifndef TALVENOR_BASE_TEXT_H
#define TALVENOR_BASE_TEXT_H

#include <cstddef>
#include <cstdint>

// Returns the next field of the writable text at *cursor, or nullptr. The
// separator after the field is overwritten with a zero byte and *cursor moves
// past it; at the end of the text *cursor is left on the terminating zero.
char* tokenize_next(char** cursor, char separator);
// Number of fields tokenize_next would give for `text`.
int count_fields(const char* text, char separator);

// -1, 0 or 1; folds A-Z only, other bytes compare as signed chars.
int compare_ignore_case(const char* a, const char* b);
int compare_ignore_case_n(const char* a, const char* b, int n);

// prefix + name (cut before its last '.' unless keep_extension) + suffix.
// prefix and suffix may be nullptr. The text is malloc'ed, stored in *slot and
// returned; nullptr without a name or slot, or on allocation failure.
char* make_file_name(char** slot, const char* prefix, const char* name, const char* suffix,
                     bool keep_extension);

// A whole number of decimal digits only (no sign, no blank) that fits 64
// bits, into *value; false otherwise, *value untouched.
bool read_whole_number(const char* text, uint64_t* value);

// The '\n' bytes among the `size` bytes at `text`: the lines an output
// text holds.
uint64_t count_lines(const char* text, size_t size);

// Whether two texts (or `length` bytes) are equal, compared byte by byte:
// for the short texts a pass compares on every line, where the library's
// strcmp and memcmp, with their wide loads, stalled the workers of a
// threaded pass.
inline bool same_text(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}
inline bool same_bytes(const char* a, const char* b, size_t length) {
  size_t i = 0;
  while (i < length && a[i] == b[i]) ++i;
  return i == length;
}

// True when `text` ends with `suffix` (byte-wise).
bool ends_with(const char* text, const char* suffix);

// The length of `text` (of `length` bytes) cut to at most `max_bytes`
// without splitting a UTF-8 character: a character whose bytes would run
// past the limit is dropped whole. Reads only the first `max_bytes` bytes;
// bytes that are not UTF-8 are cut where the limit falls.
size_t utf8_cut_length(const char* text, size_t length, size_t max_bytes);

#endif
