// Number parsing of the collectors: the same doubles as R's own parser, and
// the missing-value text "NA" read as not a number, as R reads it.
#ifndef TALVENOR_QC_NUMBER_PARSER_H
#define TALVENOR_QC_NUMBER_PARSER_H

#include <limits>

#include "../base/number_parser.h"

inline double parse_number(const char* text, char** end) {
  if (text[0] == 'N' && text[1] == 'A' && text[2] == '\0') {
    *end = const_cast<char*>(text) + 2;
    return std::numeric_limits<double>::quiet_NaN();
  }
  return read_number(text, end);
}

#endif
