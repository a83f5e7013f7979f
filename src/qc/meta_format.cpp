/*
 * Decides whether a column can be read as numbers. A flag starts true, put clears it at the first
 * field that does not parse whole, finalize clears it for a column without values, and the reports
 * print the result.
 */
#include "meta_format.h"

#include "../plots/html_output.h"
#include "number_parser.h"

void MetaFormat::put(char* field) {
  if (!numeric) return;
  if (is_na_marker(field)) {
    current_na = true;
    return;
  }
  current_na = false;
  ++n;
  char* end = nullptr;
  parse_number(field, &end);
  // Text left over after the number fails the whole column; nothing sets the flag back.
  if (*end != '\0') numeric = false;
}

void MetaFormat::finalize() {
  // Without this, a column holding nothing but missing markers would be reported as O.K.
  if (n == 0) numeric = false;
}

void MetaFormat::print_txt(std::ostream& stream) {
  stream.flags(std::ios_base::fmtflags());
  stream.fill(' ');
  if (numeric)
    stream << " O.K.";
  else
    stream << " '" << (actual_name != nullptr ? actual_name : "")
           << "' : non-numeric values are present or all values are missing";
  stream << std::endl;
}

void MetaFormat::print_html(std::ostream& stream, char) {
  stream.flags(std::ios_base::fmtflags());
  stream << "<div class = \"result\">";
  if (numeric)
    stream << "O.K.";
  else
    stream << "'" << HtmlText{actual_name != nullptr ? actual_name : ""}
           << "' : non-numeric values are present or all values are missing";
  stream << "</div>";
}
