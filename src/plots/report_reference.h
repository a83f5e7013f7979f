// The reference-panel section of the per-file XHTML report.
#ifndef TALVENOR_PLOTS_REPORT_REFERENCE_H
#define TALVENOR_PLOTS_REPORT_REFERENCE_H

#include "html_output.h"

class ReferenceCheck;

// Section `number`: the match counts, the frequency comparison and the
// frequency figure (drawn by the host under the check's name), linked as
// seen from `report_file`.
void write_reference_section(HtmlOutput& out, const ReferenceCheck& check, int number,
                             const char* report_file, char separator);

#endif
