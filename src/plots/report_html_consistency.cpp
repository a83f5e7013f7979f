/*
 * Writes the numbered report section on checks across columns: p-values compared with effect and
 * standard error, then variants listed more than once. Both subsections ask the ConsistencyChecks
 * object whether their check applies, and print a placeholder if it does not. The results are only
 * read here, so the checks must have been finalized first. Output goes straight to the HtmlOutput
 * in page order, which is why the early returns close the div they opened.
 */
#include "report_html_consistency.h"

#include <cmath>
#include <cstdio>

#include "../qc/consistency_checks.h"

namespace {

const char* const NOT_AVAILABLE = "<div class = \"result\">Not available</div>";

// Label and value go out without escaping, so pass literals or formatted numbers here and send
// text from the data file through write_escaped.
void write_row(HtmlOutput& out, const char* label, const char* value) {
  out.write("<tr><td>");
  out.write(label);
  out.write("</td><td>");
  out.write(value);
  out.write("</td></tr>");
}

void write_count_row(HtmlOutput& out, const char* label, uint64_t value) {
  char number[32];
  std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(value));
  write_row(out, label, number);
}

void write_figure(HtmlOutput& out, const ConsistencyChecks& checks, const char* report_file,
                  char separator) {
  // Without a name there is no image to link, and without grid counts there were no points to
  // draw; the table then stands alone.
  if (checks.get_name().empty() || checks.get_grid_counts().empty()) return;
  write_figure_row(out, report_file, checks.get_name().c_str(), separator, 440, 400);
}

void write_pvalue_check(HtmlOutput& out, const ConsistencyChecks& checks, const char* report_file,
                        char separator) {
  out.write("<div class = \"subsection\"><p class = \"subsectionname\">P-value against effect "
            "and standard error</p>");
  if (!checks.checks_pvalues()) {
    out.write(NOT_AVAILABLE);
    out.write("</div>");
    return;
  }
  out.write("<div class = \"groups\"><table class = \"groups\" id = \"pvalue_check\">");
  write_count_row(out, "Lines compared", checks.get_pvalue_lines());
  char number[32];
  const double correlation = checks.get_pvalue_correlation();
  // printf spells NaN differently between platforms, so an undefined correlation is written as NA.
  // Otherwise six significant digits are kept: 0.98765432 gives 0.987654.
  if (std::isnan(correlation))
    std::snprintf(number, sizeof number, "NA");
  else
    std::snprintf(number, sizeof number, "%.6g", correlation);
  write_row(out, "Correlation of -log10 p", number);
  // Tenfold is one unit on the -log10 scale: 1e-4 against 1e-6 is two units apart.
  write_count_row(out, "Differing more than tenfold", checks.get_pvalue_mismatches());
  out.write("</table></div>");
  write_figure(out, checks, report_file, separator);
  out.write("</div>");
}

void write_variant_duplicates(HtmlOutput& out, const ConsistencyChecks& checks) {
  out.write("<div class = \"subsection\"><p class = \"subsectionname\">Variants listed more "
            "than once (chromosome, position, alleles)</p>");
  if (!checks.checks_variants()) {
    out.write(NOT_AVAILABLE);
    out.write("</div>");
    return;
  }
  out.write("<div class = \"groups\"><table class = \"groups\">");
  // This is the full count, whereas the table below holds just the variants kept for listing.
  write_count_row(out, "Variants", checks.get_variant_duplicates());
  out.write("</table></div>");
  const std::vector<DuplicateVariant>& listed = checks.get_listed_variants();
  if (!listed.empty()) {
    out.write("<div class = \"groups\"><table class = \"groups\" id = \"variant_duplicates\">");
    // The caption appears when the list was cut short: 250 duplicates with 100 listed give "The
    // first 100", while 100 of 100 give no caption.
    if (checks.get_variant_duplicates() > listed.size()) {
      out.write("<caption>The first ");
      out.write_unsigned(static_cast<unsigned long>(listed.size()));
      out.write("</caption>");
    }
    out.write("<tr><th>Chromosome</th><th>Position</th><th>Alleles</th><th>Marker</th>"
              "<th>Line</th></tr>");
    char number[32];
    for (const DuplicateVariant& v : listed) {
      out.write("<tr><td>");
      // Chromosome, alleles and marker are text from the data, hence escaped; position and line
      // are formatted numbers and need none.
      out.write_escaped(v.chromosome.c_str());
      out.write("</td><td>");
      std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(v.position));
      out.write(number);
      out.write("</td><td>");
      out.write_escaped(v.allele1.c_str());
      out.write("/");
      out.write_escaped(v.allele2.c_str());
      out.write("</td><td>");
      out.write_escaped(v.marker.empty() ? "NA" : v.marker.c_str());
      out.write("</td><td>");
      std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(v.line));
      out.write(number);
      out.write("</td></tr>");
    }
    out.write("</table></div>");
  }
  out.write("</div>");
}

}  // namespace

void write_consistency_section(HtmlOutput& out, int number, const ConsistencyChecks& checks,
                               const char* report_file, char separator) {
  out.write("<div class = \"section\">");
  write_section_name(out, number, " Consistency checks:");
  write_pvalue_check(out, checks, report_file, separator);
  write_variant_duplicates(out, checks);
  out.write("</div>");
}
