// Number parsing of the collectors: the same doubles as R's own parser.
#ifndef TALVENOR_QC_NUMBER_PARSER_H
#define TALVENOR_QC_NUMBER_PARSER_H

double parse_number(const char* text, char** end);

#endif
