// Analyzer::print_html_report: the per-file XHTML report. The collectors
// write their own blocks; this file writes the frame around them, the QQ plot
// gallery and the missing-value warnings.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "../base/exception.h"
#include "../base/version.h"
#include "../qc/analyzer.h"
#include "../qc/manhattan_collector.h"
#include "html_output.h"
#include "report_html_consistency.h"
#include "report_reference.h"
#include "plot.h"

namespace {

// Carried by the argument errors, by the HtmlOutput until the page head is written, and by the
// location added to converted exceptions. It differs from BODY_METHOD by one space, which tells a
// failure before the body from one inside it.
const char* const METHOD = "print_html_report( char** , vector<Plot*>& , const char* )";
// The body's write failures carry this variant of the method text.
const char* const BODY_METHOD = "print_html_report( char** , vector<Plot*>&  , const char* )";
const char* const BUTTON = "<button onclick=\"minmax(this);\">-</button>";
const char* const NOT_AVAILABLE = "<div class = \"result\">Not available</div>";

// Takes a null meta because process_header stores a null entry in column_metas for a header field
// without a collector. The comparison is exact and case-sensitive.
bool has_common_name(const Meta* meta, const char* name) {
  return meta != nullptr && meta->get_common_name() != nullptr &&
         std::strcmp(meta->get_common_name(), name) == 0;
}

// Exact comparison, and name must not be null: strcmp has no defined result for it, so the caller
// tests get_common_name() first.
bool is_one_of(const char* name, const char* const* names, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (std::strcmp(name, names[i]) == 0) return true;
  return false;
}

const char* text_or_empty(const char* text) { return text != nullptr ? text : ""; }

// Collector blocks go through one string stream so that number formatting
// carries from one block to the next as it would on a single stream.
class BlockWriter {
 public:
  // Keeps a reference to the output, so the HtmlOutput has to outlive the writer.
  // print_html_report declares them in that order, and the writer is destroyed first.
  BlockWriter(HtmlOutput& out, char separator) : out(out), separator(separator) {}
  void write(Meta* meta) {
    // str() empties the text and clear() resets the error flags; without the second, a stream that
    // failed in one block would swallow the following ones. Neither touches precision or format
    // flags, which is how number formatting carries over.
    blocks.str(std::string());
    blocks.clear();
    meta->print_html(blocks, separator);
    const std::string& text = blocks.str();
    out.write(text.data(), text.size());
  }

 private:
  HtmlOutput& out;
  char separator;
  std::ostringstream blocks;
};

// The collectors link their page's image by the page name, which is relative
// to the working directory; while the report is written each page carries
// its name as seen from the report's directory, and gets its own back after.
class PageNamesFromReport {
 public:
  // Renames the pages at once, so the object must exist before the first collector block is
  // written. Null entries and pages without a name are passed over.
  PageNamesFromReport(std::vector<Plot*>& plots, const char* report_file, char separator) {
    for (Plot* page : plots) {
      const char* name = page != nullptr ? page->get_name() : nullptr;
      if (name == nullptr) continue;
      const char* relative = link_name_from_report(report_file, name, separator);
      // The first test compares pointers, not text: getting the same pointer back means the name
      // already fits the report's directory. An empty result leaves the page as it is too.
      if (relative == name || relative[0] == '\0') continue;
      // The original name is stored before the page changes, so a failed allocation here leaves
      // this page untouched. It is a copy because set_name replaces the text that name points to.
      renamed.push_back(Renamed{page, std::string(name)});
      // With its own copy, the text handed to set_name cannot overlap the name that the page is
      // about to replace.
      std::string copy(relative);
      page->set_name(copy.c_str());
    }
  }
  // After a successful report the list is already empty and this does nothing. It matters when an
  // exception unwinds the report, and it must not throw then, since a second exception during
  // unwinding ends the program.
  ~PageNamesFromReport() {
    try {
      restore();
    } catch (...) {
      // Only an allocation failure can land here; the report has failed anyway.
    }
  }
  // Works from last to first: if a page stood in the list twice, its second record would hold the
  // already changed name, and the first record, undone last, brings back the original. An entry is
  // dropped after its set_name has succeeded, so a failure part way leaves the rest for the
  // destructor.
  void restore() {
    while (!renamed.empty()) {
      renamed.back().page->set_name(renamed.back().name.c_str());
      renamed.pop_back();
    }
  }

 private:
  // The page is borrowed from the caller's list; the name is an owned copy of what it was called
  // before.
  struct Renamed {
    Plot* page;
    std::string name;
  };
  std::vector<Renamed> renamed;
};

// The names come from the declared columns or from the header of the data file, so they are
// escaped before they enter the markup.
void write_name_table(HtmlOutput& out, const std::vector<char*>& names) {
  out.write("<div class = \"groups\"><table class = \"groups\"><tr><th>Column Name</th></tr>");
  for (const char* name : names) {
    out.write("<tr><td>");
    out.write_escaped(name);
    out.write("</td></tr>");
  }
  out.write("</table></div>");
}

void write_block_or_not_available(HtmlOutput& out, BlockWriter& blocks, Meta* meta) {
  if (meta != nullptr)
    blocks.write(meta);
  else
    out.write(NOT_AVAILABLE);
}

void write_qqplot_gallery(HtmlOutput& out, std::vector<Plot*>& plots, const char* report_file,
                          char separator) {
  // A first pass decides whether there is something to show, so that a report without QQ plots
  // gets no empty container. The loop that writes the links skips by the exact opposite of this
  // test; change the two together.
  bool any = false;
  for (Plot* page : plots)
    if (page != nullptr && page->get_qqplots_count() > 0 && page->get_name() != nullptr) any = true;
  if (!any) return;
  out.write("<div class = \"container\"><div class = \"spacer\">&nbsp;</div>");
  for (Plot* page : plots) {
    if (page == nullptr || page->get_qqplots_count() == 0 || page->get_name() == nullptr) continue;
    write_figure_link(out, report_file, page->get_name(), separator, 400, 300);
  }
  out.write("</div><div class = \"spacer\">&nbsp;</div>");
}

// The Manhattan plot (drawn by the host, twice as wide as the column
// figures) and the table of the ten smallest p-values under it.
void write_manhattan(HtmlOutput& out, const ManhattanCollector& manhattan, const char* report_file,
                     char separator) {
  write_figure_row(out, report_file, manhattan.get_name().c_str(), separator, 800, 300);
  const std::vector<ManhattanTopHit>& hits = manhattan.get_top_hits();
  if (hits.empty()) return;
  out.write("<div class = \"groups\"><table class = \"groups\" id = \"smallest_p\">");
  out.write("<caption>The ");
  // The caption counts the rows really present, which may be fewer than ten: three hits give "The
  // 3 smallest p-values", a single one "The 1 smallest p-value".
  out.write_int((int)hits.size());
  out.write(hits.size() == 1 ? " smallest p-value" : " smallest p-values");
  out.write("</caption><tr><th>Marker</th><th>Chromosome</th><th>Position</th><th>P-value</th></tr>");
  for (const ManhattanTopHit& hit : hits) {
    char number[32];
    out.write("<tr><td>");
    out.write_escaped(hit.marker.empty() ? "NA" : hit.marker.c_str());
    out.write("</td><td>");
    out.write_escaped(hit.chromosome.c_str());
    out.write("</td><td>");
    // The largest 64-bit value has 20 digits, so 32 characters hold it with the terminator.
    std::snprintf(number, sizeof number, "%llu", (unsigned long long)hit.position);
    out.write(number);
    out.write("</td><td>");
    // Four significant digits, with an exponent where the value is small: 0.05 stays 0.05 and
    // 1.23456e-12 becomes 1.235e-12.
    std::snprintf(number, sizeof number, "%.4g", hit.p);
    out.write(number);
    out.write("</td></tr>");
  }
  out.write("</table></div>");
}

// Drops a warning when either column of the pair has a numeric collector that reports its content
// as not numeric. Columns outside numeric_metas, such as MARKER, CHR and POSITION, do not hold a
// pair back.
bool is_listed_pair(const Analyzer& analyzer, const MissingPair& pair) {
  for (MetaNumeric* numeric : analyzer.numeric_metas) {
    const Meta* meta = numeric;
    if ((meta == pair.present_meta || meta == pair.missing_meta) && !numeric->is_numeric())
      return false;
  }
  return true;
}

}  // namespace

void Analyzer::print_html_report(char** html_file_name, std::vector<Plot*>& plots,
                                 const char* resource_path) {
  // Without an open file there is nothing to report, and *html_file_name keeps the value the
  // caller gave it.
  if (gwafile == nullptr) return;
  if (html_file_name == nullptr)
    throw AnalyzerException("Analyzer", METHOD, __LINE__, 0, "html_file_name");
  if (resource_path == nullptr)
    throw AnalyzerException("Analyzer", METHOD, __LINE__, 0, "resource_path");
  // The name is released with free, so it must come from malloc. This method owns it until the
  // last statement hands it to the caller; the catch blocks below free it on failure.
  char* file_name = make_report_file_name(".html");
  if (file_name == nullptr) throw AnalyzerException("Analyzer", METHOD, __LINE__, 14);

  try {
    // The descriptor can be dereferenced here because make_report_file_name returns null without
    // one, and that case has already thrown.
    Descriptor& descriptor = *get_descriptor();
    char separator = descriptor.get_path_separator();
    PageNamesFromReport page_names(plots, file_name, separator);
    HtmlOutput out(file_name, METHOD);
    BlockWriter blocks(out, separator);
    out.open(descriptor.get_full_path());
    write_content_head(out, resource_path);
    out.set_write_method(BODY_METHOD);

    // Ends the style and head elements, so write_content_head has to leave both open and nothing
    // else may be written in between.
    out.write("</style></head><body><div class = \"header\"><div class = \"headertext\">");
    out.write("<h1>" TALVENOR_BANNER "</h1><hr /><p>");
    out.write_escaped(text_or_empty(descriptor.get_name()));
    out.write("<br />");
    out.write(current_asctime().c_str());
    out.write("</p></div></div>");

    out.write("<div class = \"section\">");
    if (missing_columns.empty()) {
      write_section_name(out, 1, " All the required columns are present");
    } else {
      write_section_name(out, 1,
                         " The following required columns are missing or have different cases:");
      write_name_table(out, missing_columns);
    }
    if (additional_columns.empty()) {
      write_section_name(out, 2, " No additional columns were present");
    } else {
      write_section_name(out, 2, " The following columns do not match required column names "
                                 "or were not required:");
      write_name_table(out, additional_columns);
    }
    write_section_name(out, 3, " Duplicates among SNPIDs:");
    // find_column_meta gives the first column with the keyword, or null when the header had none,
    // which prints as not available.
    write_block_or_not_available(out, blocks, find_column_meta("MARKER"));
    out.write("</div><div class = \"section\">");

    write_section_name(out, 4, " SNPs per chromosome:");
    write_block_or_not_available(out, blocks, find_column_meta("CHR"));
    write_section_name(out, 5, " Allele coding");
    int k = 0;
    // Walks the whole column list instead of asking for one keyword, so both allele columns
    // appear, numbered 5.1 and 5.2 in file order.
    for (Meta* meta : column_metas) {
      if (!has_common_name(meta, "ALLELE1") && !has_common_name(meta, "ALLELE2")) continue;
      ++k;
      out.write("<div class = \"subsection\"><p class = \"subsectionname\">5.");
      out.write_int(k);
      out.write(") ");
      out.write_escaped(text_or_empty(meta->get_actual_name()));
      out.write("</p>");
      out.write(BUTTON);
      blocks.write(meta);
      out.write("</div>");
    }
    if (k == 0) out.write(NOT_AVAILABLE);
    write_section_name(out, 6, " Strand:");
    write_block_or_not_available(out, blocks, find_column_meta("STRAND"));
    out.write("</div><div class = \"section\">");

    write_section_name(out, 7, " Distribution of statistics");
    if (!column_metas.empty()) {
      // Fixes the reading order of the main statistics. With all six columns present the p-value
      // is subsection 7.6; an absent column is left out and the later ones move up.
      static const char* const FIRST[] = {"N", "FREQLABEL", "IMP_QUALITY", "EFFECT", "STDERR",
                                          "PVALUE"};
      // Repeats the names in FIRST so that those columns are not listed twice, and adds the ones
      // shown in earlier sections. IMPUTED and USED_FOR_IMP get no subsection. Of the keywords
      // known to process_header, this leaves POSITION, HWE_PVAL and CALLRATE to follow in file
      // order. A new name in FIRST must be added here too.
      static const char* const EXCLUDED[] = {"MARKER", "CHR", "ALLELE1", "ALLELE2", "STRAND",
                                             "N", "FREQLABEL", "IMP_QUALITY", "EFFECT", "STDERR",
                                             "PVALUE", "IMPUTED", "USED_FOR_IMP"};
      std::vector<Meta*> ordered;
      for (const char* name : FIRST) {
        Meta* meta = find_column_meta(name);
        if (meta != nullptr) ordered.push_back(meta);
      }
      for (Meta* meta : column_metas) {
        if (meta == nullptr || meta->get_common_name() == nullptr) continue;
        if (!is_one_of(meta->get_common_name(), EXCLUDED, sizeof(EXCLUDED) / sizeof(EXCLUDED[0])))
          ordered.push_back(meta);
      }
      k = 0;
      for (Meta* meta : ordered) {
        ++k;
        out.write("<div class = \"subsection\"><p class = \"subsectionname\">7.");
        out.write_int(k);
        out.write(") ");
        if (meta->get_full_name() != nullptr) {
          out.write_escaped(meta->get_full_name());
          out.write(" (");
          out.write_escaped(text_or_empty(meta->get_actual_name()));
          out.write(")");
        } else {
          out.write_escaped(text_or_empty(meta->get_actual_name()));
        }
        out.write("</p>");
        out.write(BUTTON);
        blocks.write(meta);
        // The plots are written before the subsection's div is closed, so they belong to the
        // p-value block. A report without a PVALUE column shows neither the gallery nor the
        // Manhattan plot.
        if (has_common_name(meta, "PVALUE")) {
          write_qqplot_gallery(out, plots, file_name, separator);
          if (manhattan != nullptr && !manhattan->get_name().empty())
            write_manhattan(out, *manhattan, file_name, separator);
        }
        out.write("</div>");
      }
      // The numbering runs on from the columns: after eight of them the first cross table is 7.9.
      for (MetaCrossTable* crosstable : crosstable_metas) {
        ++k;
        out.write("<div class = \"subsection\"><p class = \"subsectionname\">7.");
        out.write_int(k);
        out.write(") ");
        out.write_escaped(text_or_empty(crosstable->get_full_name()));
        out.write("</p>");
        out.write(BUTTON);
        blocks.write(crosstable);
        out.write("</div>");
      }
    }
    out.write("</div>");

    out.write("<div class = \"section\">");
    write_section_name(out, 8, " ADDITIONAL WARNINGS:");
    // The table is opened at the first pair that passes the filter, and the same flag decides
    // afterwards between closing it and writing "None".
    bool listed = false;
    for (const MissingPair& pair : missing_pairs) {
      if (!is_listed_pair(*this, pair)) continue;
      if (!listed) out.write("<div class = \"groups\"><table class = \"groups\">");
      listed = true;
      out.write("<tr><td>No. of non missing ");
      out.write_escaped(text_or_empty(pair.present_meta->get_actual_name()));
      out.write(" corresponding to missing ");
      out.write_escaped(text_or_empty(pair.missing_meta->get_actual_name()));
      out.write("</td><td>");
      out.write_unsigned(pair.count);
      out.write("</td></tr>");
    }
    if (listed)
      out.write("</table></div>");
    else
      out.write("<div class = \"result\">None</div>");
    out.write("</div>");
    if (consistency != nullptr) write_consistency_section(out, 9, *consistency, file_name, separator);
    // The reference section takes number 10 after a consistency section and 9 without one, so the
    // numbering has no gap.
    if (reference_check != nullptr)
      write_reference_section(out, *reference_check, consistency != nullptr ? 10 : 9, file_name,
                              separator);
    out.write("</body></html>");
    // Closing inside the try block sends a late write failure through the same cleanup as the
    // others.
    out.close();
    // Called here and not left to the destructor, which would swallow a failure; from here it
    // reaches the caller.
    page_names.restore();
  } catch (const AnalyzerException&) {
    // The locals of the try block, page_names among them, are destroyed before a handler runs, so
    // the pages have their names back by now. This handler must stand before the one for
    // Exception, which would otherwise wrap an AnalyzerException a second time.
    std::free(file_name);
    throw;
  } catch (const Exception& e) {
    std::free(file_name);
    AnalyzerException converted(e);
    converted.add_location("Analyzer", METHOD, __LINE__);
    throw converted;
  } catch (...) {
    // Anything outside the Exception family, such as std::bad_alloc, passes on unchanged once the
    // name is freed.
    std::free(file_name);
    throw;
  }
  *html_file_name = file_name;
}
