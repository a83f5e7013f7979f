// The check that a column (the position) is numeric.
#include "meta_format.h"

#include "../plots/html_output.h"
#include "number_parser.h"

// Decides whether a column is numeric by sorting each field into missing, number or text. The
// marker is tested first, so a numeric marker such as -9 counts as missing. put() classifies and
// applies in one step, while put_parsed() takes a kind decided earlier; the first text settles the
// column for good.
MetaFormat::FieldKind MetaFormat::classify_field(const char* na, const char* field) {
  if (is_na_marker(na, field)) return FIELD_MISSING;
  char* end = nullptr;
  parse_number(field, &end);
  return *end != '\0' ? FIELD_TEXT : FIELD_NUMBER;
}

void MetaFormat::put(char* field) {
  if (!numeric) return;
  put_parsed(classify_field(field));
}

void MetaFormat::put_parsed(FieldKind kind) {
  // Once text was seen the column is settled, and its last state stays.
  if (!numeric) return;
  if (kind == FIELD_MISSING) {
    current_na = true;
    return;
  }
  current_na = false;
  ++n;
  if (kind == FIELD_TEXT) numeric = false;
}

void MetaFormat::finalize() {
  // Missing fields never reach n, so a column of nothing but markers ends as non-numeric and gets
  // the same report message as one with text.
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
