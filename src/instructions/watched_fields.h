// Reading a few watched columns of a GWAS file, as the selector and the
// sampler do: the texts a failure names, the header positions of the
// watched keywords, and the watched fields of a data line.
#ifndef TALVENOR_INSTRUCTIONS_WATCHED_FIELDS_H
#define TALVENOR_INSTRUCTIONS_WATCHED_FIELDS_H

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

// Splits `line` in place as tokenize_next does and stores the field at
// columns[i] in picked[i] (nullptr when the line is shorter). Returns the
// number of fields.
int pick_fields(char* line, char separator, const int* columns, const char** picked, int count);

#endif
