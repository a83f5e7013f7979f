// Cross-tabulation of two numeric collectors' values.
#include "meta_crosstable.h"

#include <cmath>
#include <cstring>
#include <iomanip>
#include <new>
#include <string>

#include "../base/exception.h"
#include "../plots/html_output.h"

namespace {

// Counts how often two numeric collectors show each pair of values on the same line and prints the
// counts as a table with totals. put() ignores its own field and reads the current values of both
// sources, so both must have taken the line before it runs. The reports walk the maps in ascending
// key order. Once either source is non-numeric, counting stops and the reports print a message
// instead of the table.
const char* const NON_NUMERIC = "' : non-numeric values are present or all values are missing";

// Falls back to "" because print_txt() passes the result to strlen, which must not get a null
// pointer.
const char* name_of(const MetaNumeric* source) {
  const char* name = source->get_actual_name();
  return name != nullptr ? name : "";
}

}  // namespace

// Both sources are borrowed: the destructor frees neither, and they must outlive the last report,
// which still asks them for is_numeric() and their names.
MetaCrossTable::MetaCrossTable(MetaNumeric* row_source, MetaNumeric* column_source)
    : row_source(row_source), column_source(column_source) {
  if (row_source == nullptr)
    throw MetaException("MetaCrossTable", "MetaCrossTable( MetaNumeric*, MetaNumeric* )",
                        __LINE__, 0, "row_source");
  if (column_source == nullptr)
    throw MetaException("MetaCrossTable", "MetaCrossTable( MetaNumeric*, MetaNumeric* )",
                        __LINE__, 0, "column_source");
}

MetaCrossTable::~MetaCrossTable() = default;

double MetaCrossTable::get_memory_usage() const {
  // An estimate without the overhead of map nodes: 12 bytes are a double key and its int count.
  // Two rows by two columns give 12 * 4 + 2 * (24 + 16) = 128 bytes.
  double bytes = 12.0 * (row_totals.size() + column_totals.size());
  for (const auto& row : cells) bytes += 12.0 * row.second.size() + 16.0;
  return bytes / 1048576.0;
}

void MetaCrossTable::put(char*) {
  if (!row_source->is_numeric() || !column_source->is_numeric()) return;
  double x = row_source->get_current_value();
  double y = column_source->get_current_value();
  // A NaN key would break the ordering std::map relies on, so such a pair is skipped before any
  // total changes.
  if (std::isnan(x) || std::isnan(y)) return;
  try {
    ++total;
    auto row_total = row_totals.find(x);
    if (row_total == row_totals.end()) {
      row_totals.emplace(x, 1);
      std::map<double, int>& row = cells[x];
      // A new row starts with a zero for each known column, and a new column is added to each row
      // below, so the table stays rectangular and cells line up with the headings. After (1, 0)
      // and then (0, 1), row 0 holds 0 and 1, row 1 holds 1 and 0.
      for (const auto& column : column_totals) row.emplace(column.first, 0);
    } else {
      ++row_total->second;
    }
    auto column_total = column_totals.find(y);
    if (column_total == column_totals.end()) {
      column_totals.emplace(y, 1);
      for (auto& row : cells) row.second.emplace(y, 0);
    } else {
      ++column_total->second;
    }
    ++cells[x][y];
  } catch (const std::bad_alloc&) {
    throw MetaException("MetaCrossTable", "put( char* )", __LINE__, 2, 12);
  }
}

void MetaCrossTable::print_txt(std::ostream& stream) {
  stream.flags(std::ios_base::fmtflags());
  stream.fill(' ');
  bool rows_numeric = row_source->is_numeric();
  bool columns_numeric = column_source->is_numeric();
  if (!rows_numeric || !columns_numeric) {
    if (!rows_numeric) stream << " '" << name_of(row_source) << NON_NUMERIC << std::endl;
    if (!columns_numeric) stream << " '" << name_of(column_source) << NON_NUMERIC << std::endl;
    return;
  }
  const char* r = name_of(row_source);
  const char* c = name_of(column_source);
  int l = static_cast<int>(std::strlen(r));
  // 12 is the length of "Column Total", the label printed in this column.
  if (l < 12) l = 12;
  size_t k = column_totals.size();
  auto rule = [&stream, l, k]() {
    stream << " ";
    stream.fill('-');
    // Padding with dashes gives l + 1 of them before the bar, as wide as a label, its blank and
    // its bar. The loop makes k + 1 such cells to include Row Total.
    stream << std::setw(l + 2) << "|";
    for (size_t i = 0; i <= k; ++i) stream << std::setw(14) << "|";
    stream.fill(' ');
    stream << std::endl;
  };
  stream << " " << std::string(l, ' ') << " | " << c << std::endl;
  stream << " " << std::setw(l) << r << " |";
  for (const auto& column : column_totals) stream << std::setw(12) << column.first << " |";
  stream << std::setw(12) << "Row Total" << " |" << std::endl;
  rule();
  for (const auto& row : cells) {
    stream << " " << std::setw(l) << row.first << " |";
    for (const auto& cell : row.second) stream << std::setw(12) << cell.second << " |";
    // put() enters a row in both maps, so operator[] inserts nothing here.
    stream << std::setw(12) << row_totals[row.first] << " |" << std::endl;
    rule();
  }
  stream << " " << std::setw(l) << "Column Total" << " |";
  for (const auto& column : column_totals) stream << std::setw(12) << column.second << " |";
  stream << std::setw(12) << total << " |" << std::endl;
  rule();
  stream << std::endl;
}

void MetaCrossTable::print_html(std::ostream& stream, char) {
  stream.flags(std::ios_base::fmtflags());
  bool rows_numeric = row_source->is_numeric();
  bool columns_numeric = column_source->is_numeric();
  if (!rows_numeric || !columns_numeric) {
    stream << "<div class = \"result\">";
    if (!rows_numeric) stream << " '" << HtmlText{name_of(row_source)} << NON_NUMERIC;
    if (!columns_numeric) stream << " '" << HtmlText{name_of(column_source)} << NON_NUMERIC;
    stream << "</div>";
    return;
  }
  size_t k = column_totals.size();
  // The label and Row Total columns share the width with the k values: k = 2 gives 25 percent
  // each.
  int percent = static_cast<int>(100 / (k + 2));
  stream << "<div class = \"groups\">" << "<table class = \"cross\">" << "<tr>"
         << "<th class = \"header\">" << "</th>" << "<th class = \"header\">"
         << HtmlText{name_of(column_source)} << "</th>" << "<th class = \"header\" colspan = \""
         << k << "\"></th>" << "</tr>";
  stream << "<tr>" << "<th class = \"header\"  style = \"width: " << percent << "%;\">"
         << HtmlText{name_of(row_source)} << "</th>";
  for (const auto& column : column_totals)
    stream << "<th class = \"header\"  style = \"width: " << percent << "%;\">" << column.first
           << "</th>";
  stream << "<th class = \"header\" style = \"width: " << percent << "%;\">Row Total</th>"
         << "</tr>";
  for (const auto& row : cells) {
    stream << "<tr>" << "<td>" << row.first << "</td>";
    for (const auto& cell : row.second) stream << "<td>" << cell.second << "</td>";
    stream << "<td>" << row_totals[row.first] << "</td>" << "</tr>";
  }
  stream << "<tr>" << "<td class = \"footer\">Column Total</td>";
  for (const auto& column : column_totals)
    stream << "<td class = \"footer\">" << column.second << "</td>";
  stream << "<td class = \"footer\">" << total << "</td>" << "</tr>" << "</table>" << "</div>";
}
