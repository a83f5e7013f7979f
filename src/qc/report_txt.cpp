// The plain-text report: banner box, header checks, categorical checks,
// distribution of every numeric statistic, missing-value warnings. The
// blocks about single columns are written by the collectors themselves.
#include <cstring>
#include <ctime>
#include <iomanip>
#include <string>

#include "../base/version.h"
#include "analyzer.h"
#include "consistency_checks.h"
#include "reference_check.h"
#include "report_output.h"

namespace {

// Writes the report on the scanned file as numbered sections between box lines, or does nothing
// when no file is set. Analyzer::print_txt_report fixes the order of the sections and hands
// ReportOutput a lambda that writes them all to one stream. The small helpers write the frame, the
// titles and the "Not available" lines, while the text about a column comes from its collector's
// print_txt. Sections 1 to 8 appear in each report, and the consistency and reference sections
// follow only when their objects exist.
const int BOX_WIDTH = 74;  // between "# " and " #"
const int BOX_LABEL_WIDTH = 14;

void dash_line(std::ostream& out) { out << "# " << std::string(BOX_WIDTH, '-') << " #\n"; }

void blank_box_line(std::ostream& out) { out << "# " << std::string(BOX_WIDTH, ' ') << " #\n"; }

// `text` padded to the box width; a longer text is closed right after it.
void text_box_line(std::ostream& out, const std::string& text) {
  out << "# " << text;
  // The test also guards the subtraction, which is unsigned and would wrap to a huge count for a
  // text longer than the box. "File scanned: a.txt" has 19 characters and so gets 55 spaces.
  if (static_cast<int>(text.size()) < BOX_WIDTH) {
    out << std::string(BOX_WIDTH - text.size(), ' ');
  }
  out << " #\n";
}

std::string current_date() {
  std::time_t now = std::time(nullptr);
  const char* text = std::asctime(std::localtime(&now));
  std::string date = text != nullptr ? text : "";
  // asctime ends its text with a newline, which would push the closing " #" of the box onto a line
  // of its own.
  if (!date.empty() && date.back() == '\n') date.pop_back();
  return date;
}

// Exact, case-sensitive match. A null column or one without a common name matches nothing, so
// callers may pass either.
bool has_common_name(const Meta* meta, const char* name) {
  return meta != nullptr && meta->get_common_name() != nullptr &&
         std::strcmp(meta->get_common_name(), name) == 0;
}

// Columns reported in the other sections or in the fixed subsections of
// section 7.
bool has_own_place(const Meta* meta) {
  // Has to contain each name of the leading list in print_txt_report, or that column would be
  // printed twice in section 7: once in its fixed place and again among the remaining columns. A
  // null column gives false, so the caller tests for null itself.
  static const char* const names[] = {"MARKER", "CHR",    "ALLELE1",     "ALLELE2", "STRAND",
                                      "N",      "FREQLABEL", "IMP_QUALITY", "EFFECT", "STDERR",
                                      "PVALUE", "IMPUTED", "USED_FOR_IMP"};
  for (const char* name : names) {
    if (has_common_name(meta, name)) return true;
  }
  return false;
}

// Takes the null that a lookup gives for an absent column, so the section keeps its number and
// title in the report.
void block_or_not_available(std::ostream& out, Meta* meta) {
  if (meta != nullptr) {
    meta->print_txt(out);
  } else {
    out << " Not available\n";
  }
  out << "\n";
}

// k is the number after "7." and meta must not be null. A column without a full name is titled by
// its actual name alone, without brackets.
void statistics_subsection(std::ostream& out, int k, Meta* meta) {
  out << "7." << k << ")";
  if (meta->get_full_name() != nullptr) {
    out << " " << meta->get_full_name() << " (" << meta->get_actual_name() << ")";
  } else {
    out << " " << meta->get_actual_name();
  }
  out << "\n\n";
  meta->print_txt(out);
  out << "\n";
}

}  // namespace

void Analyzer::print_txt_report() {
  static const char* const method = "print_txt_report()";
  if (gwafile == nullptr) return;
  Descriptor* descriptor = gwafile->get_descriptor();
  ReportOutput output(make_report_file_name(".txt"), method);
  output.open(descriptor->get_full_path());
  output.write_and_close([&](std::ostream& out) {
    const char* name = descriptor->get_name();
    dash_line(out);
    blank_box_line(out);
    text_box_line(out, TALVENOR_BANNER);
    blank_box_line(out);
    // A null name becomes an empty text, since appending a null pointer to a std::string is
    // undefined.
    text_box_line(out, std::string("File scanned: ") + (name != nullptr ? name : ""));
    text_box_line(out, "Date        : " + current_date());
    blank_box_line(out);
    dash_line(out);
    out << "\n";
    dash_line(out);
    out << "\n";

    out << 1 << ")";
    if (missing_columns.empty()) {
      out << " All the required columns are present\n";
    } else {
      out << " The following required columns are missing or have different cases:\n\n";
      for (const char* column : missing_columns) out << " " << column << "\n";
    }
    out << "\n";

    out << 2 << ")";
    if (additional_columns.empty()) {
      out << " No additional columns were present\n";
    } else {
      out << " The following columns do not match required column names or were not required:\n\n";
      for (const char* column : additional_columns) out << " " << column << "\n";
    }
    out << "\n";

    out << 3 << ")" << " Duplicates among SNPIDs:\n\n";
    block_or_not_available(out, find_column_meta("MARKER"));
    dash_line(out);
    out << "\n";

    out << 4 << ")" << " SNPs per chromosome:\n\n";
    block_or_not_available(out, find_column_meta("CHR"));

    out << 5 << ")" << " Allele coding\n\n";
    bool alleles = false;
    // Walks the columns in their own order, so that one allele column is still reported when the
    // other is absent.
    for (Meta* meta : column_metas) {
      if (has_common_name(meta, "ALLELE1") || has_common_name(meta, "ALLELE2")) {
        alleles = true;
        out << meta->get_actual_name() << ":\n\n";
        meta->print_txt(out);
        out << "\n";
      }
    }
    if (!alleles) out << " Not available\n\n";

    out << 6 << ")" << " Strand:\n\n";
    block_or_not_available(out, find_column_meta("STRAND"));
    dash_line(out);
    out << "\n";

    out << 7 << ")" << " Distribution of statistics\n\n";
    if (!column_metas.empty()) {
      // Runs on through the three loops, so the numbers have no gaps: with only N and PVALUE
      // present they become 7.1 and 7.2, and the next column is 7.3.
      int k = 1;
      static const char* const leading[] = {"N",      "FREQLABEL", "IMP_QUALITY",
                                            "EFFECT", "STDERR",    "PVALUE"};
      for (const char* common_name : leading) {
        Meta* meta = find_column_meta(common_name);
        if (meta != nullptr) statistics_subsection(out, k++, meta);
      }
      for (Meta* meta : column_metas) {
        if (meta != nullptr && !has_own_place(meta)) statistics_subsection(out, k++, meta);
      }
      for (MetaCrossTable* meta : crosstable_metas) {
        out << "7." << k++ << ")" << " " << meta->get_full_name() << "\n\n";
        meta->print_txt(out);
        out << "\n";
      }
    }
    dash_line(out);
    out << "\n";

    out << 8 << ")" << " ADDITIONAL WARNINGS:\n\n";
    for (const MissingPair& pair : missing_pairs) {
      if (!is_listed(pair)) continue;
      // setw holds for the next item only, but std::left stays in force, hence the std::right
      // after the name. A name longer than 12 characters is written whole and moves the colon.
      out << " -- No. of non missing " << pair.present_meta->get_actual_name()
          << " corresponding to missing " << std::left << std::setw(12) << std::setfill(' ')
          << pair.missing_meta->get_actual_name() << std::right << " : " << pair.count << "\n";
    }
    out << "\n";
    dash_line(out);
    out << "\n";
    if (consistency != nullptr) {
      out << 9 << ")" << " Consistency checks:\n\n";
      consistency->print_txt(out);
      dash_line(out);
      out << "\n";
    }
    if (reference_check != nullptr) {
      // Takes number 9 when there is no consistency section before it.
      out << (consistency != nullptr ? 10 : 9) << ")" << " Reference panel:\n\n";
      reference_check->print_txt(out);
      dash_line(out);
      out << "\n";
    }
    out << "THE QUALITY CONTROL IS FINISHED\n";
  });
}

// False when either column of the pair is among numeric_metas and does not report itself numeric.
// A column that is not in numeric_metas never hides a pair.
bool Analyzer::is_listed(const MissingPair& pair) const {
  for (MetaNumeric* meta : numeric_metas) {
    if ((meta == pair.present_meta || meta == pair.missing_meta) && !meta->is_numeric()) {
      return false;
    }
  }
  return true;
}
