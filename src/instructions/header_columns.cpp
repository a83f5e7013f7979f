// Where the columns a driver needs stand in an input file's header.
#include "header_columns.h"

#include <cstring>

#include "../base/text.h"

// Walks the header once and turns each field name into a keyword, then into a position.
int locate_header_columns(char* header, char separator, const Descriptor& descriptor,
                          bool case_sensitive, const char* const* keywords, int* positions,
                          int keyword_count) {
  for (int k = 0; k < keyword_count; ++k) positions[k] = COLUMN_NOT_FOUND;
  char* cursor = header;
  int count = 0;
  for (char* field; (field = tokenize_next(&cursor, separator)) != nullptr; ++count) {
    const char* keyword = descriptor.get_default_column(field, case_sensitive);
    // Unmapped fields still count: with fields ID, X, P and only P mapped to PVALUE, PVALUE gets 2
    // and the result is 3.
    if (keyword == nullptr) continue;
    for (int k = 0; k < keyword_count; ++k)
      if (std::strcmp(keyword, keywords[k]) == 0) positions[k] = count;
  }
  return count;
}
