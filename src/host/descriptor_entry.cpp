// process_script and the exchange of descriptors with R.
#include <cstring>
#include <memory>

#include "arguments.h"
#include "entry_points.h"
#include "guard.h"
#include "../instructions/script.h"

namespace {

const char* const DESCRIPTOR_NULL = "\nThe external Descriptor pointer argument is NULL.";

SEXP text_or_null(const char* text) { return text == nullptr ? R_NilValue : Rf_mkString(text); }

// n x 2 character matrix: keys in column 1, values in column 2.
SEXP text_map_matrix(const Descriptor::TextMap& map) {
  // An empty map becomes NULL. On the way back, Robj2Descriptor accepts NULL for renamed_columns
  // and ld_files, but not for columns or properties.
  if (map.empty()) return R_NilValue;
  R_xlen_t n = (R_xlen_t)map.size();
  // Protected because each Rf_mkChar below allocates and may start a garbage collection.
  SEXP matrix = PROTECT(Rf_allocMatrix(STRSXP, (int)n, 2));
  R_xlen_t i = 0;
  for (const Descriptor::TextMap::value_type& entry : map) {
    SET_STRING_ELT(matrix, i, Rf_mkChar(entry.first.c_str()));
    // R matrices are stored column by column, so the value of row i is n elements after its key:
    // with 3 rows, the key at 1 has its value at 4.
    SET_STRING_ELT(matrix, n + i, Rf_mkChar(entry.second.c_str()));
    ++i;
  }
  UNPROTECT(1);
  return matrix;
}

// Gives a list of two parallel parts, the keywords and one numeric vector for each keyword.
// Robj2Descriptor expects this same shape.
SEXP thresholds_list(const Descriptor::ThresholdMap& map) {
  if (map.empty()) return R_NilValue;
  int n = (int)map.size();
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 2));
  SEXP keywords = PROTECT(Rf_allocVector(STRSXP, n));
  SEXP values = PROTECT(Rf_allocVector(VECSXP, n));
  int i = 0;
  for (const Descriptor::ThresholdMap::value_type& entry : map) {
    SET_STRING_ELT(keywords, i, Rf_mkChar(entry.first.c_str()));
    SEXP numbers = Rf_allocVector(REALSXP, (R_xlen_t)entry.second.size());
    // Stored in the protected list before anything else allocates, so the new vector needs no
    // protection of its own.
    SET_VECTOR_ELT(values, i, numbers);
    for (size_t j = 0; j < entry.second.size(); ++j) REAL(numbers)[j] = entry.second[j];
    ++i;
  }
  SET_VECTOR_ELT(result, 0, keywords);
  SET_VECTOR_ELT(result, 1, values);
  UNPROTECT(3);
  return result;
}

// Rf_error does not return, so the checks that call this need no return after it. It jumps past
// destructors, so no C++ object that owns something may be alive at the call.
[[noreturn]] void mismatch(int number) {
  Rf_error("\nMismatch in Descriptor class structure on line %d.", number);
}

// Element i of a pair matrix as text; NA becomes nullptr.
const char* matrix_text(SEXP matrix, R_xlen_t i) {
  SEXP element = STRING_ELT(matrix, i);
  // CHAR(NA_STRING) is the text "NA", so NA has to be recognised by its address. The text returned
  // belongs to R.
  return element == NA_STRING ? nullptr : CHAR(element);
}

// The structural checks of a pair matrix; the numbers identify the check.
void check_pair_matrix(SEXP element, int not_null, int not_matrix, int not_even) {
  // A not_null of 0 turns this check off, for callers that have already dealt with NULL.
  if (not_null != 0 && Rf_isNull(element)) mismatch(not_null);
  if (!Rf_isMatrix(element) || !Rf_isString(element)) mismatch(not_matrix);
  if (Rf_xlength(element) % 2 != 0) mismatch(not_even);
}

enum PairTarget { COLUMNS, PROPERTIES, RENAMED, LD_FILES };

void add_pairs(Descriptor* descriptor, SEXP matrix, PairTarget target) {
  // The first half holds the keys and the second half the values: 6 elements give keys 0 to 2 and
  // values 3 to 5. The even length was established by check_pair_matrix.
  R_xlen_t n = Rf_xlength(matrix) / 2;
  for (R_xlen_t i = 0; i < n; ++i) {
    const char* key = matrix_text(matrix, i);
    const char* value = matrix_text(matrix, n + i);
    switch (target) {
      case COLUMNS: descriptor->add_column(key, value); break;
      case PROPERTIES: descriptor->add_property(key, value); break;
      case RENAMED: descriptor->add_new_column_name(key, value); break;
      case LD_FILES: descriptor->add_ld_file(key, value); break;
    }
  }
}

}  // namespace

extern "C" SEXP process_script(SEXP script_name, SEXP path_separator) {
  const char* script = string_argument(script_name, "The input script name");
  const char* separator = string_argument(path_separator, "The path separator");
  // An NA script name arrives as the empty text and is rejected here too.
  if (is_blank(script)) Rf_error("\nThe input script name is blank.");
  if (separator[0] == '\0') Rf_error("\nThe path separator is blank.");
  if (std::strlen(separator) > 1) Rf_error("\nThe path separator contains multiple characters.");

  FailureText failure;
  std::vector<Descriptor*>* descriptors = nullptr;
  // Only the pointer is assigned inside the guard, so no object with a destructor is alive in this
  // function when an R error is raised later.
  bool ok = run_guarded(failure, [&] { descriptors = process_instructions(script, separator[0]); });
  if (!ok) raise_failure(failure);
  if (descriptors->empty()) {
    // Freed first, because Rf_error does not come back. The script text in the message is R's
    // memory and is unaffected.
    delete descriptors;
    Rf_error("\nThe '%s' input script does not contain input file names.", script);
  }
  R_xlen_t n = (R_xlen_t)descriptors->size();
  SEXP result = PROTECT(Rf_allocVector(VECSXP, n));
  // Each new pointer goes straight into the protected list, where it survives the allocation of
  // the next one.
  for (R_xlen_t i = 0; i < n; ++i) SET_VECTOR_ELT(result, i, make_pointer((*descriptors)[i]));
  // Deleting the vector leaves the objects its pointers refer to alone. The external pointers have
  // no finalizer, so garbage collection does not free the descriptors; delete_descriptor does.
  delete descriptors;  // the descriptors themselves now belong to R
  UNPROTECT(1);
  return result;
}

extern "C" SEXP Descriptor2Robj(SEXP pointer) {
  Descriptor* d = (Descriptor*)pointer_argument(
      pointer, DESCRIPTOR_NULL, "\nThe external Descriptor pointer argument has incorrect type.");
  // The order must follow the element numbers set below. Robj2Descriptor finds the elements by
  // these names, not by their place.
  static const char* const names[] = {"path_separator", "name", "path", "full_path",
                                      "abbreviation", "columns", "properties", "thresholds",
                                      "renamed_columns", "reordered_columns", "ld_files"};
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 11));
  // Rf_mkString needs a zero-terminated text, so the single character gets a terminator.
  char separator[2] = {d->get_path_separator(), '\0'};
  SET_VECTOR_ELT(result, 0, Rf_mkString(separator));
  SET_VECTOR_ELT(result, 1, text_or_null(d->get_name()));
  SET_VECTOR_ELT(result, 2, text_or_null(d->get_path()));
  SET_VECTOR_ELT(result, 3, text_or_null(d->get_full_path()));
  SET_VECTOR_ELT(result, 4, text_or_null(d->get_abbreviation()));
  SET_VECTOR_ELT(result, 5, text_map_matrix(d->get_columns()));
  SET_VECTOR_ELT(result, 6, text_map_matrix(d->get_properties()));
  SET_VECTOR_ELT(result, 7, thresholds_list(d->get_thresholds()));
  SET_VECTOR_ELT(result, 8, text_map_matrix(d->get_renamed_columns()));
  const std::vector<std::string>& reordered = d->get_reordered_columns();
  // A new R list starts out filled with NULL, so element 9 stays NULL when there is no reordering.
  if (!reordered.empty()) {
    SEXP order = Rf_allocVector(STRSXP, (R_xlen_t)reordered.size());
    // Attached to the protected result before it is filled, since the Rf_mkChar calls below may
    // trigger a collection.
    SET_VECTOR_ELT(result, 9, order);
    for (size_t i = 0; i < reordered.size(); ++i)
      SET_STRING_ELT(order, (R_xlen_t)i, Rf_mkChar(reordered[i].c_str()));
  }
  SET_VECTOR_ELT(result, 10, text_map_matrix(d->get_ld_files_map()));
  SEXP list_names = PROTECT(Rf_allocVector(STRSXP, 11));
  for (int i = 0; i < 11; ++i) SET_STRING_ELT(list_names, i, Rf_mkChar(names[i]));
  Rf_setAttrib(result, R_NamesSymbol, list_names);
  // Robj2Descriptor refuses a list whose class is not exactly this one text.
  Rf_setAttrib(result, R_ClassSymbol, Rf_mkString("Descriptor"));
  UNPROTECT(2);
  return result;
}

// Structural checks run in plain R-API code; the descriptor operations run
// guarded, so a failure there releases the new descriptor before the error.
extern "C" SEXP Robj2Descriptor(SEXP list) {
  if (Rf_isNull(list)) mismatch(379);
  if (!Rf_isVector(list)) mismatch(382);
  SEXP class_attribute = Rf_getAttrib(list, R_ClassSymbol);
  if (Rf_isNull(class_attribute)) mismatch(387);
  if (!Rf_isString(class_attribute)) mismatch(390);
  if (Rf_length(class_attribute) != 1) mismatch(393);
  if (std::strcmp(CHAR(STRING_ELT(class_attribute, 0)), "Descriptor") != 0) mismatch(396);
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  if (Rf_isNull(names)) mismatch(401);
  if (!Rf_isString(names)) mismatch(404);
  // Both passes use one index for names and elements, so the lengths have to agree.
  if (Rf_xlength(names) != Rf_xlength(list)) mismatch(407);

  // First pass: every structural check, before anything is built.
  SEXP separator_element = R_NilValue, full_path_element = R_NilValue;
  R_xlen_t n = Rf_xlength(list);
  // Rf_isVector also accepts atomic vectors, on which VECTOR_ELT must not be used. For those the
  // loop is skipped and the error follows after it.
  bool is_list = TYPEOF(list) == VECSXP;
  for (R_xlen_t i = 0; i < n && is_list; ++i) {
    const char* name = CHAR(STRING_ELT(names, i));
    SEXP element = VECTOR_ELT(list, i);
    if (std::strcmp(name, "path_separator") == 0) {
      separator_element = element;
    } else if (std::strcmp(name, "full_path") == 0) {
      full_path_element = element;
    } else if (std::strcmp(name, "abbreviation") == 0) {
      // NULL is what Descriptor2Robj writes for an absent abbreviation; the second pass skips it
      // as well.
      if (Rf_isNull(element)) continue;
      if (!Rf_isString(element)) mismatch(423);
      if (Rf_length(element) != 1) mismatch(426);
    } else if (std::strcmp(name, "columns") == 0) {
      check_pair_matrix(element, 433, 436, 439);
    } else if (std::strcmp(name, "properties") == 0) {
      check_pair_matrix(element, 447, 450, 453);
    } else if (std::strcmp(name, "thresholds") == 0) {
      if (Rf_isNull(element)) continue;
      if (TYPEOF(element) != VECSXP) mismatch(462);
      if (Rf_length(element) != 2) mismatch(465);
      SEXP keywords = VECTOR_ELT(element, 0), values = VECTOR_ELT(element, 1);
      if (Rf_isNull(keywords)) mismatch(470);
      if (!Rf_isString(keywords)) mismatch(473);
      if (Rf_isNull(values)) mismatch(478);
      if (TYPEOF(values) != VECSXP) mismatch(481);
      // The second pass reads keywords and values with the same index.
      if (Rf_length(keywords) != Rf_length(values)) mismatch(486);
      for (R_xlen_t k = 0; k < Rf_xlength(values); ++k) {
        SEXP numbers = VECTOR_ELT(values, k);
        if (Rf_isNull(numbers)) mismatch(492);
        // Rf_isNumeric is true for integer and logical vectors as well as doubles, which is why
        // the second pass looks at the type before reading.
        if (Rf_xlength(numbers) < 1 || !Rf_isNumeric(numbers)) mismatch(495);
      }
    } else if (std::strcmp(name, "renamed_columns") == 0) {
      if (!Rf_isNull(element)) check_pair_matrix(element, 0, 506, 509);
    } else if (std::strcmp(name, "reordered_columns") == 0) {
      if (!Rf_isNull(element) && !Rf_isString(element)) mismatch(519);
    } else if (std::strcmp(name, "ld_files") == 0) {
      if (!Rf_isNull(element)) check_pair_matrix(element, 0, 529, 532);
    }
  }
  if (!is_list) mismatch(433);  // a plain vector has no columns element
  // This also catches a missing element, because the variable then still holds R_NilValue, which
  // is not a string.
  if (!Rf_isString(full_path_element) || Rf_length(full_path_element) != 1) mismatch(542);
  // NA is compared by address; its text would read as the ordinary name "NA".
  if (STRING_ELT(full_path_element, 0) == NA_STRING || CHAR(STRING_ELT(full_path_element, 0))[0] == '\0')
    mismatch(545);
  if (!Rf_isString(separator_element) || Rf_length(separator_element) != 1) mismatch(549);
  // strlen counts bytes, so a single character that takes several bytes in UTF-8 is refused too.
  if (STRING_ELT(separator_element, 0) == NA_STRING ||
      std::strlen(CHAR(STRING_ELT(separator_element, 0))) != 1)
    mismatch(552);
  const char* full_path = CHAR(STRING_ELT(full_path_element, 0));
  char separator = CHAR(STRING_ELT(separator_element, 0))[0];

  FailureText failure;
  Descriptor* descriptor = nullptr;
  bool ok = run_guarded(failure, [&] {
    std::unique_ptr<Descriptor> building(new Descriptor());
    // Second pass: the shapes are known to be right, so elements are read without further checks.
    // Names not listed here are ignored.
    for (R_xlen_t i = 0; i < n; ++i) {
      const char* name = CHAR(STRING_ELT(names, i));
      SEXP element = VECTOR_ELT(list, i);
      if (std::strcmp(name, "abbreviation") == 0 && !Rf_isNull(element)) {
        building->set_abbreviation(matrix_text(element, 0));
      } else if (std::strcmp(name, "columns") == 0) {
        add_pairs(building.get(), element, COLUMNS);
      } else if (std::strcmp(name, "properties") == 0) {
        add_pairs(building.get(), element, PROPERTIES);
      } else if (std::strcmp(name, "thresholds") == 0 && !Rf_isNull(element)) {
        SEXP keywords = VECTOR_ELT(element, 0), values = VECTOR_ELT(element, 1);
        for (R_xlen_t k = 0; k < Rf_xlength(keywords); ++k) {
          SEXP numbers = VECTOR_ELT(values, k);
          for (R_xlen_t j = 0; j < Rf_xlength(numbers); ++j) {
            // Integer and logical vectors both store int values, so INTEGER reads either of them.
            double value = TYPEOF(numbers) == REALSXP ? REAL(numbers)[j]
                                                      : (double)INTEGER(numbers)[j];
            building->add_threshold(matrix_text(keywords, k), value);
          }
        }
      } else if (std::strcmp(name, "renamed_columns") == 0 && !Rf_isNull(element)) {
        add_pairs(building.get(), element, RENAMED);
      } else if (std::strcmp(name, "reordered_columns") == 0 && !Rf_isNull(element)) {
        for (R_xlen_t k = 0; k < Rf_xlength(element); ++k)
          building->add_reordered_column(matrix_text(element, k));
      } else if (std::strcmp(name, "ld_files") == 0 && !Rf_isNull(element)) {
        add_pairs(building.get(), element, LD_FILES);
      }
    }
    // The name and path elements of the list are not read back; this call gets only the full path
    // and the separator.
    building->set_name_and_paths(full_path, separator);
    // Ownership is given up as the last step, after everything that can throw.
    descriptor = building.release();
  });
  if (!ok) raise_failure(failure);
  return make_pointer(descriptor);
}

// Does its own checks instead of using pointer_argument, which raises an error for a cleared
// pointer. Here a cleared pointer is accepted, so a second call on the same R object does nothing.
extern "C" SEXP delete_descriptor(SEXP pointer) {
  if (Rf_isNull(pointer)) Rf_error("%s", DESCRIPTOR_NULL);
  if (TYPEOF(pointer) != EXTPTRSXP)
    Rf_error("\nThe external Descriptor pointer argument has an incorrect type.");
  Descriptor* descriptor = (Descriptor*)R_ExternalPtrAddr(pointer);
  if (descriptor != nullptr) {
    delete descriptor;
    // Without this the R object would keep the address of freed memory. Once cleared, a later
    // pointer_argument call reports it as NULL.
    R_ClearExternalPtr(pointer);
  }
  return R_NilValue;
}
