// Where the columns a driver needs stand in an input file's header.
#ifndef TALVENOR_INSTRUCTIONS_HEADER_COLUMNS_H
#define TALVENOR_INSTRUCTIONS_HEADER_COLUMNS_H

#include <climits>

#include "descriptor.h"

const int COLUMN_NOT_FOUND = INT_MIN;

// Splits `header` in place at `separator`, maps every field back to its
// keyword through the descriptor, and stores in positions[i] the 0-based
// field of keywords[i] (the last one when a name repeats), or
// COLUMN_NOT_FOUND. Returns the number of fields.
int locate_header_columns(char* header, char separator, const Descriptor& descriptor,
                          bool case_sensitive, const char* const* keywords, int* positions,
                          int keyword_count);

#endif
