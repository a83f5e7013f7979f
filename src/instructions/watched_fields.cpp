// The watched columns of a GWAS file: labels, header positions, line fields.
#include "watched_fields.h"

#include <memory>

#include <cstdlib>

#include "../base/text.h"
#include "header_columns.h"

// Supplies message texts, header positions and line fields for one GwaFile. The positions from
// locate_watched_columns are what pick_fields uses to take fields from each data line. Splitting
// cuts the text in place, so picked fields last only as long as the line.
const char* gwafile_name(const GwaFile* file) {
  return file != nullptr ? text_or_null(file->get_descriptor()->get_name()) : "NULL";
}

const char* gwafile_path(const GwaFile* file) {
  return file != nullptr ? text_or_null(file->get_descriptor()->get_full_path()) : "NULL";
}

const char* column_label(const GwaFile* file, const char* keyword) {
  const char* column = file->get_descriptor()->get_column(keyword);
  return column != nullptr ? column : keyword;
}

bool parse_whole_number(const char* field, double* value) {
  char* end = nullptr;
  *value = std::strtod(field, &end);
  // Empty text and leftovers fail, but *value is already written: 12x stores 12 and returns false.
  return end != field && *end == '\0';
}

int locate_watched_columns(const GwaFile* file, char* header, const char* const* keywords,
                           int* positions, int count) {
  return locate_header_columns(header, file->get_header_separator(), *file->get_descriptor(),
                               file->is_case_sensitive(), keywords, positions, count);
}

int pick_fields(char* line, char separator, const int* columns, const char** picked, int count) {
  for (int i = 0; i < count; ++i) picked[i] = nullptr;
  char* cursor = line;
  int fields = 0;
  for (char* field; (field = tokenize_next(&cursor, separator)) != nullptr; ++fields) {
    for (int i = 0; i < count; ++i) {
      // COLUMN_NOT_FOUND is negative and never matches, so its entry stays null, as do columns
      // beyond a short line.
      if (fields == columns[i]) picked[i] = field;
    }
  }
  return fields;
}

Reader* open_watched_reader(const GwaFile* file) {
  std::unique_ptr<Reader> reader(
      ReaderFactory::create_for_records(file->get_descriptor()->get_full_path()));
  // Separators are set before opening; if open() throws, the unique_ptr frees the reader.
  reader->use_separators(file->get_header_separator(), file->get_data_separator());
  reader->open();
  return reader.release();
}
