// Number parsing of the data passes: the doubles of R's own parser
// (platform_strtod), with a shortcut for plain decimals, which are most of a
// result file and cost R's parser several string comparisons each.
#ifndef TALVENOR_BASE_NUMBER_PARSER_H
#define TALVENOR_BASE_NUMBER_PARSER_H

// Same contract and results as platform_strtod.
double read_number(const char* text, char** end);

#endif
