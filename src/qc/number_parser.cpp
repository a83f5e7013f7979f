#include "number_parser.h"

#include "../base/platform.h"

double parse_number(const char* text, char** end) { return platform_strtod(text, end); }
