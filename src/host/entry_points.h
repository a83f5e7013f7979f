// The routines R calls with .Call; registered in init.cpp with these counts.
#ifndef TALVENOR_HOST_ENTRY_POINTS_H
#define TALVENOR_HOST_ENTRY_POINTS_H

#include <Rinternals.h>

extern "C" {
// script and descriptors (descriptor_entry.cpp)
SEXP process_script(SEXP script_name, SEXP path_separator);
SEXP Descriptor2Robj(SEXP descriptor);
SEXP Robj2Descriptor(SEXP descriptor_list);
SEXP delete_descriptor(SEXP descriptor);
// plot objects (plot_entry.cpp)
SEXP Boxplot2Robj(SEXP boxplot);
SEXP Histogram2Robj(SEXP histogram);
SEXP Qqplot2Robj(SEXP qqplot);
SEXP Plot2Robj(SEXP plot);
// operations, one file each
SEXP perform_quality_check(SEXP descriptor, SEXP resource_path);           // qc_entry.cpp
SEXP print_combined_reports(SEXP reports, SEXP boxplots, SEXP resource_path,
                            SEXP path_separator);                           // reports_entry.cpp
SEXP perform_formatting(SEXP descriptor);                                   // formatting_entry.cpp
SEXP perform_annotation(SEXP descriptor);                                   // annotation_entry.cpp
SEXP perform_harmonization(SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6, SEXP a7,
                           SEXP a8, SEXP a9, SEXP a10);                      // harmonization_entry.cpp
SEXP perform_harmonization_by_pos(SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6,
                                  SEXP a7, SEXP a8, SEXP a9, SEXP a10, SEXP a11);
// the same three, returning the lines they wrote (annotation_entry.cpp,
// harmonization_entry.cpp)
SEXP perform_annotation_counted(SEXP descriptor);
SEXP perform_harmonization_counted(SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6,
                                   SEXP a7, SEXP a8, SEXP a9, SEXP a10);
SEXP perform_harmonization_by_pos_counted(SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6,
                                          SEXP a7, SEXP a8, SEXP a9, SEXP a10, SEXP a11);
SEXP perform_allele_alignment(SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6, SEXP a7,
                              SEXP a8, SEXP a9);                             // alignment_entry.cpp
SEXP perform_snps_independization(SEXP descriptor);                         // selection_entry.cpp
SEXP perform_random_effects_analysis(SEXP descriptors);                     // sampling_entry.cpp
// the thread count of the following operations; returns the previous one
SEXP set_library_threads(SEXP count);                                       // threads_entry.cpp
SEXP library_threads_peak();                                               // threads_entry.cpp
// a file drawn elsewhere copied to its final name (output_entry.cpp)
SEXP place_output(SEXP source, SEXP target);
// a text made in R written as an output, and the outputs of several calls
// taken as one
SEXP place_text(SEXP text, SEXP target);
SEXP output_hold(SEXP action);
SEXP output_in_progress(SEXP file);
// "" or the system's reason why `directory` cannot take `byte_count` bytes
SEXP write_probe(SEXP directory, SEXP byte_count);
// the lines of a harmonization log by kind (log_counts_entry.cpp)
SEXP count_log_kinds(SEXP log_file, SEXP warning_texts, SEXP change_texts);
SEXP count_file_lines(SEXP file);
}

#endif
