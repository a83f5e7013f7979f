// The semicolon-separated table of the high-quality statistics, meant to be
// compared across files.
#include <cmath>
#include <cstring>

#include "analyzer.h"
#include "report_output.h"

namespace {

// The order here is the order of the table's columns, and cells in print_csv_report uses the same
// index. Names are compared exactly, case included.
const char* const CSV_COLUMNS[] = {"N",          "EFFECT",      "STDERR",
                                   "PVALUE",     "MAF",         "IMPUTED",
                                   "IMP_QUALITY", "CALLRATE",   "HWE_PVAL"};

// Each value also indexes ROW_LABELS, so a new row needs its label at the same place and a case in
// write_cell. ROW_COUNT must stay last, as it sizes the labels and ends the row loop.
enum Row { ROW_N, ROW_N_HQ, ROW_N_NAS, ROW_MEAN, ROW_SD, ROW_MIN, ROW_MAX, ROW_MEDIAN,
           ROW_SKEWNESS, ROW_KURTOSIS, ROW_COUNT };

const char* const ROW_LABELS[ROW_COUNT] = {"N",      "N_HQ",   "N_NAs",  "Mean",     "StdDev",
                                           "Min",    "Max",    "Median", "Skewness", "Kurtosis"};

// glibc writes a NaN with its sign bit as "-nan"; the table wants one text.
void write_number(std::ostream& out, double value) {
  if (std::isnan(value)) {
    out << "nan";
  } else {
    out << value;
  }
}

void write_cell(std::ostream& out, MetaFiltered* meta, int row) {
  // The separator comes first because a row label always precedes the cell.
  out << ";";
  // A column the file lacks arrives as nullptr. It gives NA like a non-numeric one, so the fields
  // after it keep their places.
  if (meta == nullptr || !meta->is_numeric()) {
    out << "NA";
    return;
  }
  switch (row) {
    // N is taken from the source column, while N_HQ below is the count of the filtered one.
    case ROW_N: out << static_cast<unsigned int>(meta->get_source()->get_n()); break;
    case ROW_N_HQ: out << static_cast<unsigned int>(meta->get_n()); break;
    case ROW_N_NAS: out << static_cast<unsigned int>(meta->get_n_nas()); break;
    case ROW_MEAN: write_number(out, meta->get_mean()); break;
    case ROW_SD: write_number(out, meta->get_sd()); break;
    case ROW_MIN: write_number(out, meta->get_min()); break;
    case ROW_MAX: write_number(out, meta->get_max()); break;
    case ROW_MEDIAN: write_number(out, meta->get_median()); break;
    case ROW_SKEWNESS: write_number(out, meta->get_skewness()); break;
    case ROW_KURTOSIS: write_number(out, meta->get_kurtosis()); break;
  }
}

}  // namespace

void Analyzer::print_csv_report() {
  static const char* const method = "print_csv_report()";
  if (gwafile == nullptr) return;
  // ReportOutput takes over the allocated name and frees it; a null name raises code 14 here.
  ReportOutput output(make_report_file_name(".csv"), method);
  // The input's path is passed so that a report name leading to the same file is refused before
  // anything is written.
  output.open(get_descriptor()->get_full_path());
  output.write_and_close([&](std::ostream& out) {
    out.precision(7);
    // With neither fixed nor scientific set, 7 counts significant digits: 0.00001234 is written as
    // 1.234e-05 and 1234567.8 as 1234568.
    out.unsetf(std::ios::floatfield);

    MetaFiltered* cells[9];
    for (int c = 0; c < 9; ++c) {
      cells[c] = nullptr;
      // The first column of that name wins; without one the cell stays nullptr.
      for (MetaFiltered* meta : filtered_metas) {
        const char* name = meta->get_actual_name();
        if (name != nullptr && std::strcmp(name, CSV_COLUMNS[c]) == 0) {
          cells[c] = meta;
          break;
        }
      }
    }
    // front() on an empty vector is undefined, hence the test. Further ratios do not enter the
    // table.
    MetaRatio* ratio = ratio_metas.empty() ? nullptr : ratio_metas.front();
    bool ratio_usable = ratio != nullptr && ratio->get_effect_source()->is_numeric() &&
                        ratio->get_stderr_source()->is_numeric();

    for (const char* column : CSV_COLUMNS) out << ";" << column;
    for (double fraction : MetaRatio::RATIO_FRACTIONS) out << ";STD_EFFECT_" << fraction;
    out << "\n";

    for (int row = 0; row < ROW_COUNT; ++row) {
      out << ROW_LABELS[row];
      for (MetaFiltered* meta : cells) write_cell(out, meta, row);
      // Stays nullptr outside the skewness and kurtosis rows, or when the ratio is not usable. The
      // loop below then writes NA for each fraction, so every row has as many fields as the
      // header.
      const double* by_fraction = nullptr;
      if (ratio_usable && row == ROW_SKEWNESS) by_fraction = ratio->get_skewness_by_fraction();
      if (ratio_usable && row == ROW_KURTOSIS) by_fraction = ratio->get_kurtosis_by_fraction();
      for (int f = 0; f < MetaRatio::FRACTIONS_COUNT; ++f) {
        out << ";";
        if (by_fraction != nullptr) {
          write_number(out, by_fraction[f]);
        } else {
          out << "NA";
        }
      }
      out << "\n";
    }
  });
}
