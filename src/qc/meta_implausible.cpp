// Numeric columns with a plausible range.
#include "meta_implausible.h"

#include <iomanip>
#include <limits>

#include "numeric_output.h"

namespace {

// Collects numeric columns that have a plausible range and reports how many numbers fell below or
// above it. A field is classified first; put_parsed then lets take_field deal with missing and
// non-numeric fields and tests a number against the bounds. A plausible number goes to store_value
// and so into the statistics, while another one only raises n_low or n_high. Bounds that were not
// given are NaN, and as ordering comparisons with NaN are false, every number then counts as
// plausible.
const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// The bounds block of the text report; `low` and `high` are the comparison
// texts of the class.
void print_bounds_txt(std::ostream& stream, const char* low, const char* high, double lower,
                      double upper, unsigned int n_low, unsigned int n_high) {
  stream << " Implausible values:" << std::endl;
  stream << low << std::left << std::setw(12) << lower << std::right << " : " << n_low
         << std::endl;
  stream << high << std::left << std::setw(12) << upper << std::right << " : " << n_high
         << std::endl;
  stream << std::endl;
}

void print_bounds_html(std::ostream& stream, const char* low, const char* high, double lower,
                       double upper, unsigned int n_low, unsigned int n_high) {
  // Drops formatting left by an earlier block, such as std::fixed, so that the precision below
  // means significant digits.
  stream.flags(std::ios_base::fmtflags());
  stream.precision(7);
  // The container div stays open on return: print_html_statistics, called next, writes its closing
  // tag.
  stream << "<div class = \"container\">" << "<div class = \"spacer\">&nbsp;</div>"
         << "<div class = \"float\">" << "<table class = \"groups\">"
         << "<tr><th colspan = \"2\">Implausible values</th></tr>";
  // The low and high texts bring the opening row and cell tags, so only the closing ones follow
  // here.
  stream << low << lower << "</td><td>" << n_low << "</td></tr>";
  stream << high << upper << "</td><td>" << n_high << "</td></tr>";
  stream << "</table>" << "</div>";
}

}  // namespace

// MetaImplausible ----------------------------------------------------------

MetaImplausible::MetaImplausible(unsigned int heap_size)
    : MetaNumeric(heap_size), lower(NOT_A_NUMBER), upper(NOT_A_NUMBER) {}

MetaImplausible::MetaImplausible(double lower, double upper, unsigned int heap_size)
    : MetaNumeric(heap_size), lower(lower), upper(upper) {}

// Numbers already put are not tested again, so the bounds have to be set before the first put.
void MetaImplausible::set_bounds(double lower, double upper) {
  this->lower = lower;
  this->upper = upper;
}

// Needed although it reads like MetaNumeric::put: put_parsed is not virtual, so the inherited put
// would call the base version and skip the bounds.
void MetaImplausible::put(char* field) {
  if (!numeric) return;
  double value;
  FieldKind kind = classify_field(field, &value);
  put_parsed(kind, value);
}

void MetaImplausible::put_parsed(FieldKind kind, double value) {
  if (!numeric) return;
  if (take_field(kind, value) != FIELD_NUMBER) return;
  double v = parsed_value;
  // Set for implausible numbers too, so a reader of the current value has to look at current_valid
  // as well.
  current_value = v;
  // With bounds 0 and 1, a value of 0 counts as low, 1 counts as high and 0.5 is stored.
  if (v <= lower) {
    ++n_low;
    current_valid = false;
  } else if (v >= upper) {
    ++n_high;
    current_valid = false;
  } else {
    store_value(v, "MetaImplausible");
    current_valid = true;
  }
}

void MetaImplausible::print_txt(std::ostream& stream) {
  stream.flags(std::ios_base::fmtflags());
  stream.fill(' ');
  if (!numeric) {
    print_non_numeric_txt(stream);
    return;
  }
  print_bounds_txt(stream, " <= ", " >= ", lower, upper, n_low, n_high);
  print_txt_statistics(stream);
}

void MetaImplausible::print_html(std::ostream& stream, char path_separator) {
  if (!numeric) {
    print_non_numeric_html(stream);
    return;
  }
  print_bounds_html(stream, "<tr><td>&le; ", "<tr><td>&ge; ", lower, upper, n_low, n_high);
  print_html_statistics(stream, path_separator);
}

// MetaImplausibleStrict ----------------------------------------------------

MetaImplausibleStrict::MetaImplausibleStrict(unsigned int heap_size)
    : MetaNumeric(heap_size), lower(NOT_A_NUMBER), upper(NOT_A_NUMBER) {}

MetaImplausibleStrict::MetaImplausibleStrict(double lower, double upper, unsigned int heap_size)
    : MetaNumeric(heap_size), lower(lower), upper(upper) {}

void MetaImplausibleStrict::set_bounds(double lower, double upper) {
  this->lower = lower;
  this->upper = upper;
}

// Common path of the strict and the adjusted class; class_name only labels the exception thrown
// when the store cannot grow.
void MetaImplausibleStrict::put_checked(FieldKind kind, double value, bool fold,
                                        double fold_threshold, const char* class_name) {
  if (!numeric) return;
  if (take_field(kind, value) != FIELD_NUMBER) return;
  double v = parsed_value;
  // With a threshold of 0.5, 0.75 becomes 0.25, while 0.25 and 0.5 itself stay as they are.
  double stored = (fold && v > fold_threshold) ? 1.0 - v : v;
  current_value = stored;
  // Tests v, not the folded number: with an upper bound of 1, 1.25 counts as high although it
  // folds to -0.25. A value equal to a bound is stored.
  if (v < lower) {
    ++n_low;
    current_valid = false;
  } else if (v > upper) {
    ++n_high;
    current_valid = false;
  } else {
    store_value(stored, class_name);
    current_valid = true;
  }
}

void MetaImplausibleStrict::put(char* field) {
  if (!numeric) return;
  double value;
  FieldKind kind = classify_field(field, &value);
  put_parsed(kind, value);
}

void MetaImplausibleStrict::put_parsed(FieldKind kind, double value) {
  // Folding is off, so the threshold of 0.0 has no effect.
  put_checked(kind, value, false, 0.0, "MetaImplausibleStrict");
}

void MetaImplausibleStrict::print_txt(std::ostream& stream) {
  stream.flags(std::ios_base::fmtflags());
  stream.fill(' ');
  if (!numeric) {
    print_non_numeric_txt(stream);
    return;
  }
  print_bounds_txt(stream, " < ", " > ", lower, upper, n_low, n_high);
  print_txt_statistics(stream);
}

void MetaImplausibleStrict::print_html(std::ostream& stream, char path_separator) {
  if (!numeric) {
    print_non_numeric_html(stream);
    return;
  }
  print_bounds_html(stream, "<tr><td>&lt; ", "<tr><td>&gt; ", lower, upper, n_low, n_high);
  print_html_statistics(stream, path_separator);
}

// MetaImplausibleStrictAdjusted --------------------------------------------

MetaImplausibleStrictAdjusted::MetaImplausibleStrictAdjusted(double lower, double upper,
                                                             double fold_threshold,
                                                             unsigned int heap_size)
    : MetaImplausibleStrict(lower, upper, heap_size), fold_threshold(fold_threshold) {}

// Overridden again for the same reason as in the parent: only a put of this class reaches the
// put_parsed that folds.
void MetaImplausibleStrictAdjusted::put(char* field) {
  if (!numeric) return;
  double value;
  FieldKind kind = classify_field(field, &value);
  put_parsed(kind, value);
}

void MetaImplausibleStrictAdjusted::put_parsed(FieldKind kind, double value) {
  put_checked(kind, value, true, fold_threshold, "MetaImplausibleStrictAdjusted");
}
