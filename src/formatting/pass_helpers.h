// Pieces both passes of the formatter use: its class name, the filter
// tests of a line and the trimming of a field known by start and length.
#ifndef TALVENOR_FORMATTING_PASS_HELPERS_H
#define TALVENOR_FORMATTING_PASS_HELPERS_H

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>

#include "../base/statistics.h"
#include "../instructions/watched_fields.h"

namespace formatting {

const char* const CLASS_NAME = "Formatter";
const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
const unsigned int INTERRUPT_MASK = 0xFFFF;  // check for an interrupt every 65536 lines

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// Trim of a field known by start and length (trim_field without writing).
inline void trim_span(const char** field, size_t* length) {
  const char* start = *field;
  size_t n = *length;
  while (n > 0 && (start[n - 1] == ' ' || start[n - 1] == '\t')) --n;
  while (n > 0 && (*start == ' ' || *start == '\t')) {
    ++start;
    --n;
  }
  *field = start;
  *length = n;
}

// A value that does not parse (NaN) never passes.
inline bool passes_frequency(double f, double threshold) {
  if (std::isnan(f)) return false;
  double minor = f > 0.5 ? 1.0 - f : f;
  return definitely_greater(minor, threshold);
}

inline bool passes_quality(double q, double threshold) {
  if (std::isnan(q)) return false;
  return definitely_greater(q, threshold);
}

}  // namespace formatting

#endif
