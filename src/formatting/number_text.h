// Number parsing of the formatting pass: the doubles of R's own parser
// (platform_strtod), with a shortcut for plain decimals, which are most of a
// result file and cost R's parser several string comparisons each.
#ifndef TALVENOR_FORMATTING_NUMBER_TEXT_H
#define TALVENOR_FORMATTING_NUMBER_TEXT_H

// Same contract and results as platform_strtod.
double read_number(const char* text, char** end);

#endif
