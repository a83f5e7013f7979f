// The one way library work runs inside an entry point.
#include "guard.h"

#include <Rinternals.h>

void raise_failure(const FailureText& failure) { Rf_error("\n%s", failure.text); }
