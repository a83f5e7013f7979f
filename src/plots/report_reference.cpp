/*
 * Writes the reference-panel section of the report: a table of how the markers matched the panel,
 * then a comparison of allele frequencies with its figure. The data flows one way, from the
 * finished ReferenceCheck through its getters to the HtmlOutput. Without a frequency column the
 * section ends early after a short note.
 */
#include "report_reference.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "../qc/reference_check.h"

namespace {

// The label is written as markup, which lets callers indent with &nbsp; entities; it must not
// carry text from a data file.
void row(HtmlOutput& out, const char* label, uint64_t count) {
  out.write("<tr><td>");
  out.write(label);
  out.write("</td><td>");
  char number[32];
  std::snprintf(number, sizeof number, "%llu", (unsigned long long)count);
  out.write(number);
  out.write("</td></tr>");
}

}  // namespace

void write_reference_section(HtmlOutput& out, const ReferenceCheck& check, int number,
                             const char* report_file, char separator) {
  out.write("<div class = \"section\" id = \"reference_panel\"><p class = \"sectionname\">");
  out.write_int(number);
  out.write(") Reference panel: ");
  out.write_escaped(check.get_file_name().c_str());
  out.write("</p><div class = \"groups\"><table class = \"groups\" id = \"reference_counts\">");
  out.write("<tr><th>Markers</th><th>Count</th></tr>");
  row(out, "Checked (chromosome, position and alleles given)", check.get_checked());
  row(out, "Found in the panel", check.get_matched());
  // The indented rows break down the row above them, so they have to stay directly under it.
  row(out, "&nbsp;&nbsp;as in the panel", check.get_status_count(AlleleStatus::kept));
  row(out, "&nbsp;&nbsp;effect allele the panel's REF",
      check.get_status_count(AlleleStatus::swapped));
  row(out, "Strand flips", check.get_strand_flips());
  row(out, "Palindromic (A/T, C/G)", check.get_palindromic());
  row(out, "&nbsp;&nbsp;not resolved by frequency",
      check.get_status_count(AlleleStatus::ambiguous));
  row(out, "Allele mismatches", check.get_allele_mismatches());
  row(out, "Not in the panel", check.get_not_found());
  out.write("</table></div>");
  if (!check.has_frequency()) {
    out.write("<div class = \"result\">No allele frequency column: frequencies not compared</div>");
    // This path leaves before the closing tag at the end, so it closes the section itself.
    out.write("</div>");
    return;
  }
  out.write("<div class = \"groups\"><table class = \"groups\" id = \"reference_frequencies\">");
  out.write("<tr><th>Effect-allele frequency against the panel</th><th>Value</th></tr>");
  row(out, "Markers compared", check.get_frequency_pairs());
  out.write("<tr><td>Correlation</td><td>");
  const double correlation = check.get_frequency_correlation();
  char text[32];
  if (std::isnan(correlation))
    std::snprintf(text, sizeof text, "NA");
  else
    std::snprintf(text, sizeof text, "%.4f", correlation);
  out.write(text);
  out.write("</td></tr>");
  // The wording takes 23 of the 31 usable characters, leaving eight for the number. snprintf cuts
  // off what does not fit, so a longer label needs a larger buffer.
  std::snprintf(text, sizeof text, "Differing by more than %g", ReferenceCheck::FREQUENCY_GAP);
  row(out, text, check.get_frequency_outliers());
  out.write("</table></div>");
  // An empty name means that there is no figure to link.
  if (!check.get_name().empty()) {
    write_figure_row(out, report_file, check.get_name().c_str(), separator, 400, 400);
  }
  out.write("</div>");
}
