// Reading a few watched columns of a GWAS file, as the selector and the
// sampler do: the texts a failure names, the header positions of the
// watched keywords, and the watched fields of a data line.
#ifndef TALVENOR_INSTRUCTIONS_WATCHED_FIELDS_H
#define TALVENOR_INSTRUCTIONS_WATCHED_FIELDS_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "../io/reader.h"
#include "gwafile.h"

// The text, or "NULL" in its place.
inline const char* text_or_null(const char* text) { return text != nullptr ? text : "NULL"; }
// The file's name and full path, "NULL" when there is no file or no text.
const char* gwafile_name(const GwaFile* file);
const char* gwafile_path(const GwaFile* file);
// The file's column name for `keyword`, or the keyword itself.
const char* column_label(const GwaFile* file, const char* keyword);

// strtod over the whole field; an empty field is not a number either.
bool parse_whole_number(const char* field, double* value);

// Locates the `count` keywords in `header` (split in place at the file's
// header separator); positions[i] is COLUMN_NOT_FOUND for a missing one.
// Returns the number of header fields.
int locate_watched_columns(const GwaFile* file, char* header, const char* const* keywords,
                           int* positions, int count);

// A new reader of the file (as the factory picks it), opened with the
// file's separators.
Reader* open_watched_reader(const GwaFile* file);

// Reads the header line of `reader` and finds the `count` keywords, as
// locate_watched_columns does: no header line throws E's code 5, a missing
// keyword code 7 with its column's name (in keyword order). Returns the
// number of header fields.
template <class E>
int read_watched_header(const char* class_name, const char* method, const GwaFile* file,
                        Reader* reader, const char* const* keywords, int* positions, int count) {
  if (reader->read_line() <= 0) throw E(class_name, method, __LINE__, 5, 1, gwafile_name(file));
  int fields = locate_watched_columns(file, reader->get_line(), keywords, positions, count);
  for (int i = 0; i < count; ++i) {
    if (positions[i] == INT32_MIN)
      throw E(class_name, method, __LINE__, 7, column_label(file, keywords[i]), gwafile_name(file));
  }
  return fields;
}

// Splits `line` in place as tokenize_next does and stores the field at
// columns[i] in picked[i] (nullptr when the line is shorter). Returns the
// number of fields.
int pick_fields(char* line, char separator, const int* columns, const char** picked, int count);

// How a driver checks the data lines of one file: the class and method
// that throw, the file's name, the header's field count, the code of an
// empty line, the missing-value text and the watched columns. It holds
// its columns, so that a worker's copy of it is whole: the workers read
// their own, not memory beside what the pass rewrites for every marker.
struct DataLineRules {
  static const int MAX_WATCHED = 3;
  const char* class_name;
  const char* method;
  const char* file_name;
  int column_count;
  unsigned empty_code;
  const char* missing;
  char separator;
  int columns[MAX_WATCHED];
  int count;
};

// The watched fields of data line `line_number` into `picked` (the line is
// split in place). An empty line throws E's `empty_code`; fewer or more
// fields than the header has throw codes 8 and 9.
template <class E>
void pick_data_fields(const DataLineRules& rules, uint64_t line_number, char* line, int length,
                      const char** picked) {
  const int line_int = (int)line_number;
  if (length == 0) throw E(rules.class_name, rules.method, __LINE__, rules.empty_code, line_int,
                           rules.file_name);
  int fields = pick_fields(line, rules.separator, rules.columns, picked, rules.count);
  if (fields < rules.column_count)
    throw E(rules.class_name, rules.method, __LINE__, 8, line_int, rules.file_name, fields,
            rules.column_count);
  if (fields > rules.column_count)
    throw E(rules.class_name, rules.method, __LINE__, 9, line_int, rules.file_name, fields,
            rules.column_count);
}

// The number in a watched field, or false when the line is to be skipped
// (the field is the missing-value text, or NaN); a field that is not a
// number throws code 10 with the field, the column's `label` and the line.
template <class E>
bool watched_number(const DataLineRules& rules, const char* field, const char* label,
                    uint64_t line_number, double* value) {
  if (std::strcmp(field, rules.missing) == 0) return false;
  if (!parse_whole_number(field, value))
    throw E(rules.class_name, rules.method, __LINE__, 10, field, label, (int)line_number);
  return !std::isnan(*value);
}

#endif
