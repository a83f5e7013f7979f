#include "line_output.h"

#include <cstring>

void write_fields(Writer* writer, char* const* fields, int field_count, char separator,
                  char* scratch, size_t scratch_size) {
  size_t used = 0;
  for (int i = 0; i <= field_count; ++i) {
    const char* text = i < field_count ? fields[i] : "\n";
    size_t length = std::strlen(text) + (i > 0 && i < field_count ? 1 : 0);
    if (used + length > scratch_size) {
      writer->put(scratch, used);
      used = 0;
      if (length > scratch_size) {  // a field longer than the scratch buffer
        if (i > 0 && i < field_count) writer->put(&separator, 1);
        writer->put(text);
        continue;
      }
    }
    if (i > 0 && i < field_count) scratch[used++] = separator;
    size_t text_length = i > 0 && i < field_count ? length - 1 : length;
    std::memcpy(scratch + used, text, text_length);
    used += text_length;
  }
  writer->put(scratch, used);
}
