// Registration of the native routines; symbols are not looked up dynamically.
// Kept at the top of src/ so that R sees the package has compiled code.
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include "host/entry_points.h"

// The R name is the function's own name turned into text. The cast to DL_FUNC drops the signature,
// so the compiler cannot compare count with the real parameter list; change both together.
#define ENTRY(name, count) {#name, (DL_FUNC)&name, count}

// R refuses a .Call whose number of arguments differs from the count given here. The row of nulls
// ends the table, so new entries go above it.
static const R_CallMethodDef call_methods[] = {
    ENTRY(process_script, 2),
    ENTRY(Descriptor2Robj, 1),
    ENTRY(Robj2Descriptor, 1),
    ENTRY(delete_descriptor, 1),
    ENTRY(Boxplot2Robj, 1),
    ENTRY(Histogram2Robj, 1),
    ENTRY(Qqplot2Robj, 1),
    ENTRY(Plot2Robj, 1),
    ENTRY(perform_quality_check, 2),
    ENTRY(print_combined_reports, 4),
    ENTRY(perform_formatting, 1),
    ENTRY(perform_annotation, 1),
    ENTRY(perform_harmonization, 10),
    ENTRY(perform_harmonization_by_pos, 11),
    ENTRY(perform_annotation_counted, 1),
    ENTRY(perform_harmonization_counted, 10),
    ENTRY(perform_harmonization_by_pos_counted, 11),
    ENTRY(perform_allele_alignment, 9),
    ENTRY(perform_snps_independization, 1),
    ENTRY(perform_random_effects_analysis, 1),
    ENTRY(set_library_threads, 1),
    ENTRY(library_threads_peak, 0),
    ENTRY(place_output, 2),
    ENTRY(write_probe, 2),
    ENTRY(place_text, 2),
    ENTRY(output_hold, 1),
    ENTRY(output_in_progress, 1),
    ENTRY(count_log_kinds, 3),
    ENTRY(count_file_lines, 1),
    {nullptr, nullptr, 0}};

// R finds this function by its name, R_init_ plus the library's name, when it loads the library.
extern "C" attribute_visible void R_init_talvenor(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, call_methods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  // FALSE still lets .Call name a registered routine by a character string.
  R_forceSymbols(dll, FALSE);
}
