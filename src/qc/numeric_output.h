// Writing report numbers: a NaN is always "nan" (the sign of a NaN from
// 0/0 is platform noise), everything else as the stream is set.
#ifndef TALVENOR_QC_NUMERIC_OUTPUT_H
#define TALVENOR_QC_NUMERIC_OUTPUT_H

#include <cmath>
#include <ostream>

inline std::ostream& write_number(std::ostream& stream, double value) {
  if (std::isnan(value)) return stream << "nan";
  return stream << value;
}

#endif
