// Numbers of a result file rewritten for the other allele, without losing
// what the input's text said.
//
// - negate: the sign is changed on the text itself, so every digit stays;
// - complement_frequency: 1 - f is computed in decimal on the digits, so the
//   result is exact and has as many decimals as f needs ("0.123" gives
//   "0.877", "1e-05" gives "0.99999");
// - invert: 1/x has no finite decimal in general; it is written with the
//   fewest significant digits (15, 16 or 17) that R reads back as the very
//   double 1/x, so as.numeric() of the output equals 1 / as.numeric(input).
//
// Each writes into `out` (at least REWRITE_BUFFER_SIZE bytes) and returns
// the new length, or returns 0 when the text is to stay as it is: not a
// number ("NA", "."), NaN, or (negate) zero.
#ifndef TALVENOR_HARMONIZATION_VALUE_REWRITE_H
#define TALVENOR_HARMONIZATION_VALUE_REWRITE_H

#include <cstddef>

namespace harmonization {

const size_t REWRITE_BUFFER_SIZE = 128;

size_t negate_text(const char* text, size_t length, char* out);
size_t complement_frequency_text(const char* text, size_t length, char* out);
size_t invert_text(const char* text, size_t length, char* out);

// The shortest of 15, 16 or 17 significant digits that reads back as
// `value`; "Inf", "-Inf", "NaN" as R writes them.
size_t format_shortest(double value, char* out);

// The number in the whole field (blanks around it allowed), as R reads it;
// false when the field holds anything else.
bool parse_whole_number(const char* text, size_t length, double* value);

}  // namespace harmonization

#endif
