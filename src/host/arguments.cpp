// Argument checks shared by the entry points.
#include "arguments.h"

#include <R_ext/Error.h>

// Turns the R values passed to an entry point into plain C++ values, raising an R error at the
// first check that fails. Null is tested first, then type, then length, so the element read at the
// end is known to exist and to be the only one. The returned text still belongs to the R string
// and is valid only while R keeps that string alive.
bool is_blank(const char* text) {
  for (; *text != '\0'; ++text)
    if (*text != ' ' && *text != '\t') return false;
  return true;
}

const char* string_argument(SEXP value, const char* subject) {
  if (Rf_isNull(value)) Rf_error("\n%s is NULL.", subject);
  if (!Rf_isString(value)) Rf_error("\n%s is not a string.", subject);
  if (Rf_length(value) == 0) Rf_error("\n%s is empty.", subject);
  if (Rf_length(value) > 1) Rf_error("\n%s has multiple values.", subject);
  SEXP element = STRING_ELT(value, 0);
  // An NA string becomes empty text, so nonblank_string_argument reports it as blank while
  // string_argument itself lets it through.
  return element == NA_STRING ? "" : CHAR(element);
}

const char* nonblank_string_argument(SEXP value, const char* subject) {
  const char* text = string_argument(value, subject);
  if (is_blank(text)) Rf_error("\n%s is blank.", subject);
  return text;
}

bool logical_argument(SEXP value, const char* subject) {
  if (Rf_isNull(value)) Rf_error("\n%s is NULL.", subject);
  if (!Rf_isLogical(value)) Rf_error("\n%s is not a logical value.", subject);
  if (Rf_length(value) == 0) Rf_error("\n%s is empty.", subject);
  if (Rf_length(value) > 1) Rf_error("\n%s has multiple values.", subject);
  return LOGICAL(value)[0] == TRUE;
}

void* pointer_argument(SEXP value, const char* null_message, const char* type_message) {
  if (Rf_isNull(value)) Rf_error("%s", null_message);
  if (TYPEOF(value) != EXTPTRSXP) Rf_error("%s", type_message);
  void* address = R_ExternalPtrAddr(value);
  if (address == nullptr) Rf_error("%s", null_message);
  return address;
}

SEXP make_pointer(void* address) { return R_MakeExternalPtr(address, R_NilValue, R_NilValue); }
