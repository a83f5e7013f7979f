// Writing a line of fields back out, joined by the input's separator.
#ifndef TALVENOR_HARMONIZATION_LINE_OUTPUT_H
#define TALVENOR_HARMONIZATION_LINE_OUTPUT_H

#include <cstddef>

#include "../io/writer.h"

// Joins fields[0..field_count) with `separator`, adds a line feed and hands
// the text to the writer in as few pieces as the scratch buffer allows.
void write_fields(Writer* writer, char* const* fields, int field_count, char separator,
                  char* scratch, size_t scratch_size);

#endif
