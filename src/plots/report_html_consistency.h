// The report page's section of the checks across columns: the p-value
// check with its figure, and the variants listed more than once.
#ifndef TALVENOR_PLOTS_REPORT_HTML_CONSISTENCY_H
#define TALVENOR_PLOTS_REPORT_HTML_CONSISTENCY_H

#include "html_output.h"

class ConsistencyChecks;

// The figure is linked as seen from `report_file` (see link_name_from_report).
void write_consistency_section(HtmlOutput& out, int number, const ConsistencyChecks& checks,
                               const char* report_file, char separator);

#endif
