// Argument checks shared by the entry points. Each raises the R error with
// "\n<subject> <ending>", e.g. subject "The input script name" gives
// "\nThe input script name is NULL.". Only call these before library objects
// exist (they may not return).
#ifndef TALVENOR_HOST_ARGUMENTS_H
#define TALVENOR_HOST_ARGUMENTS_H

#include <Rinternals.h>

// NULL, not a string, empty, multiple values; returns element 1 (not yet
// checked for blankness).
const char* string_argument(SEXP value, const char* subject);
// The same, then "is blank." for an empty text or one of spaces and tabs.
const char* nonblank_string_argument(SEXP value, const char* subject);
// NULL, "is not a logical value.", empty, multiple values; NA counts as false.
bool logical_argument(SEXP value, const char* subject);
// True when the text is empty or only spaces and tabs.
bool is_blank(const char* text);
// NULL check and type check of an external pointer; `type_message` is the
// whole text for the wrong type. A cleared pointer counts as NULL.
void* pointer_argument(SEXP value, const char* null_message, const char* type_message);
// A new external pointer with null tag and protected value, no finalizer.
SEXP make_pointer(void* address);

#endif
