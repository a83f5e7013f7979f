// Numeric column: the values kept, parsed and counted.
#include "meta_numeric.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <new>

#include "../base/exception.h"
#include "../base/statistics.h"
#include "../plots/boxplot.h"
#include "../plots/histogram.h"
#include "../plots/html_output.h"
#include "../plots/plot.h"
#include "../plots/qqplot.h"
#include "meta_filtered.h"
#include "number_parser.h"
#include "numeric_output.h"
#include "order_statistics.h"
#include "value_sort.h"

namespace {

// Gathers the numbers of a column in one malloc'ed array and turns them into summary statistics,
// figures and text or HTML report blocks. A field passes from put through classify_field and
// take_field to store_value, which enlarges the array when it is full. A single non-numeric field
// switches the column off for good: the array is freed, later fields are ignored and the reports
// print one message. Otherwise finalize takes the sorted values of a subset, the shared order or
// the unsorted analysis, and then frees the array. The reports read the members filled there, so
// they come after finalize.
const char* const CLASS_NAME = "MetaNumeric";
// Positions matter: the reports label entries 0, 4 and 8 as minimum, median and maximum, and the
// boxplot summary takes entries 0, 3, 4, 5 and 8.
const double PROBABILITIES[MetaNumeric::QUANTILES_COUNT] = {0.0,  0.01, 0.05, 0.25, 0.5,
                                                             0.75, 0.95, 0.99, 1.0};
const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

}  // namespace

MetaNumeric::MetaNumeric(unsigned int heap_size)
    : min(std::numeric_limits<double>::infinity()),
      max(-std::numeric_limits<double>::infinity()),
      median(NOT_A_NUMBER),
      current_value(NOT_A_NUMBER),
      heap_size(static_cast<int>(heap_size)) {
  for (int i = 0; i < QUANTILES_COUNT; ++i) {
    quantiles[i][0] = PROBABILITIES[i];
    quantiles[i][1] = NOT_A_NUMBER;
  }
  for (double& value : adopted_moments) value = NOT_A_NUMBER;
  // With a size of 0 nothing is allocated and data stays null; the first store_value then finds
  // the array full and grow_data allocates it.
  if (heap_size > 0) {
    data = static_cast<double*>(std::malloc(static_cast<size_t>(heap_size) * sizeof(double)));
    if (data == nullptr)
      throw MetaException(CLASS_NAME, "MetaNumeric( unsigned int )", __LINE__, 2,
                          (int)(heap_size * sizeof(double)));
  }
}

// The buffers are released with free, so one handed over by a subset must come from malloc. The
// subsets and the plot are not deleted here.
MetaNumeric::~MetaNumeric() {
  std::free(data);
  std::free(adopted_sorted);
  std::free(shared_order);
  std::free(subset_buffer);
  std::free(color);
  delete histogram;
  delete boxplot;
  delete qqplot;
}

// Size of the value array in MiB: 131072 values of 8 bytes give 1.0. It follows heap_size, which
// release_data leaves alone, so the figure is the same after finalize.
double MetaNumeric::get_memory_usage() const {
  return static_cast<double>(heap_size) * sizeof(double) / 1048576.0;
}

// Resets the current value as well, so that a collector reading this one does not take the number
// of an earlier line for this one.
MetaNumeric::FieldKind MetaNumeric::missing_field() {
  ++n_nas;
  current_na = true;
  current_valid = false;
  current_value = NOT_A_NUMBER;
  return FIELD_MISSING;
}

void MetaNumeric::put(char* field) {
  if (!numeric) return;
  double value;
  FieldKind kind = classify_field(field, &value);
  put_parsed(kind, value);
}

void MetaNumeric::put_parsed(FieldKind kind, double value) {
  // After a non-numeric field data is null while heap_size keeps its value, so store_value would
  // see room and write through the null pointer. Missing fields are no longer counted from then on
  // either.
  if (!numeric) return;
  if (take_field(kind, value) != FIELD_NUMBER) return;
  store_value(parsed_value, CLASS_NAME);
  current_valid = true;
  current_value = parsed_value;
}

void MetaNumeric::grow_data(const char* class_name) {
  // Added in 64 bits so that the limit can be tested before the size becomes an int again:
  // 2147400000 + 100000 is 2147500000, above the int maximum of 2147483647.
  long long new_size = static_cast<long long>(heap_size) + HEAP_INCREMENT;
  if (new_size > std::numeric_limits<int>::max()) {
    release_data();
    throw MetaException(class_name, "put( char* )", __LINE__, 3, (int)-1);
  }
  // Kept in a separate pointer because a failed realloc returns null and leaves the old block
  // allocated; release_data can then still free it.
  double* grown = static_cast<double*>(std::realloc(data, new_size * sizeof(double)));
  if (grown == nullptr) {
    release_data();
    throw MetaException(class_name, "put( char* )", __LINE__, 3,
                        (int)(new_size * sizeof(double)));
  }
  data = grown;
  heap_size = static_cast<int>(new_size);
}

// Clearing the pointer makes repeated calls and the destructor harmless. n stays, since the
// reports print it after the values are gone.
void MetaNumeric::release_data() {
  std::free(data);
  data = nullptr;
}

// Nothing sets numeric back to true, so the values gathered so far can be freed at once.
void MetaNumeric::turn_non_numeric() {
  numeric = false;
  current_valid = false;
  current_value = NOT_A_NUMBER;
  release_data();
}

// Needs ascending values and a count of at least 1, as the minimum and maximum are read from the
// two ends.
void MetaNumeric::compute_order_statistics(const double* sorted, int count) {
  median = stat_median(sorted, count);
  for (int i = 0; i < QUANTILES_COUNT; ++i)
    quantiles[i][1] = stat_quantile(sorted, count, quantiles[i][0]);
  min = sorted[0];
  max = sorted[count - 1];
}

// The steps build on each other: the deviation needs the mean, the higher moments need both.
// Callers run this before the values are reordered, since the rounding of a floating-point sum can
// depend on the order of its terms.
void MetaNumeric::compute_moments(const double* values, int count) {
  mean = stat_mean(values, count);
  sd = stat_sd(values, count, mean);
  stat_higher_moments(values, count, mean, sd, &skewness, &kurtosis);
}

// The result belongs to the column and is cached until finalize frees it. The first call has to
// come before finalize, while data still holds the values.
const KeyedValue* MetaNumeric::get_shared_order() {
  if (shared_order != nullptr) return shared_order;
  if (data == nullptr || n < 1)
    throw MetaException(CLASS_NAME, "finalize()", __LINE__, 0, "data");
  shared_order = static_cast<KeyedValue*>(std::malloc(static_cast<size_t>(n) * sizeof(KeyedValue)));
  if (shared_order == nullptr)
    throw MetaException(CLASS_NAME, "finalize()", __LINE__, 2, (int)(n * sizeof(KeyedValue)));
  // The values 3, 1, 2 are sorted into the pairs (1, 1), (2, 2), (3, 0), key first and input
  // position second.
  for (int i = 0; i < n; ++i) {
    shared_order[i].key = data[i];
    shared_order[i].value = i;
  }
  try {
    sort_keyed_values(shared_order, static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    // Without the reset, the next call would return a freed array, and finalize would take it for
    // a finished order.
    std::free(shared_order);
    shared_order = nullptr;
    throw MetaException(CLASS_NAME, "finalize()", __LINE__, 2, (int)(n * sizeof(KeyedValue)));
  }
  return shared_order;
}

int MetaNumeric::pending_qq_subsets() const {
  int count = 0;
  for (const MetaFiltered* subset : subsets)
    if (subset->qqplot_on && subset->numeric && !subset->finalized) ++count;
  return count;
}

// Moments come first because the sort overwrites the caller's array and its input order is lost.
void MetaNumeric::compute_statistics(double* values, int count) {
  compute_moments(values, count);
  try {
    sort_values(values, count);
  } catch (const std::bad_alloc&) {
    throw MetaException(CLASS_NAME, "finalize()", __LINE__, 2, (int)(count * sizeof(double)));
  }
  compute_order_statistics(values, count);
}

// Runs after compute_order_statistics, as the boxplot takes its median and quantiles from the
// members. A create that returns null leaves the column without that figure.
void MetaNumeric::create_figures(double* sorted, int count) {
  if (histogram_on) {
    histogram = Histogram::create(actual_name, sorted, count, 1000);
    if (histogram != nullptr && description != nullptr) histogram->set_title(description);
  }
  if (boxplot_on) {
    boxplot = Boxplot::create(actual_name, sorted, count, median);
    if (boxplot != nullptr) {
      boxplot->set_summary(quantiles[0][1], quantiles[3][1], quantiles[4][1], quantiles[5][1],
                           quantiles[8][1]);
      if (description != nullptr) boxplot->set_title(description);
    }
  }
}

void MetaNumeric::finalize() {
  // A column without stored values is treated like a non-numeric one, so the code below can count
  // on n being at least 1.
  if (n < 1) numeric = false;
  if (!numeric) {
    release_data();
    return;
  }
  // The qualified name bypasses overrides in derived classes. When it returns false here, either
  // adopted_sorted or shared_order is set, so one of the branches below applies.
  if (MetaNumeric::begin_unsorted_finalize()) {
    finalize_unsorted();
    return;
  }
  try {
    if (adopted_sorted != nullptr) {
      // A filtered subset that covered every value did the work already.
      release_data();
      std::free(shared_order);
      shared_order = nullptr;
      // Ownership moves to data, which is freed at the end; clearing adopted_sorted keeps the
      // destructor from freeing the block twice.
      data = adopted_sorted;
      adopted_sorted = nullptr;
      mean = adopted_moments[0];
      sd = adopted_moments[1];
      skewness = adopted_moments[2];
      kurtosis = adopted_moments[3];
      compute_order_statistics(data, n);
      create_figures(data, n);
    } else if (shared_order != nullptr) {
      // The order that the QQ-plotted subsets used serves the column too.
      compute_moments(data, n);
      // Puts the values in ascending order without another sort. The moments above had to be taken
      // before this overwrites the input order.
      for (int i = 0; i < n; ++i) data[i] = shared_order[i].key;
      std::free(shared_order);
      shared_order = nullptr;
      compute_order_statistics(data, n);
      create_figures(data, n);
    }
    std::free(subset_buffer);
    subset_buffer = nullptr;
  } catch (const PlotException& e) {
    rethrow_plot_failure(e);
  }
  release_data();
}

// Unsorted analysis is refused when sorted values are already at hand. unsorted_values only points
// into data, so data must stay allocated until end_unsorted_finalize.
bool MetaNumeric::begin_unsorted_finalize() {
  if (n < 1 || !numeric || adopted_sorted != nullptr || shared_order != nullptr) return false;
  unsorted_values = data;
  unsorted_count = n;
  return true;
}

// Drops the borrowed pointer together with the array it points into, so it is not left dangling.
void MetaNumeric::end_unsorted_finalize() {
  unsorted_values = nullptr;
  std::free(subset_buffer);
  subset_buffer = nullptr;
  release_data();
}

// Call it only after begin_unsorted_finalize returned true. The last step is virtual, so a derived
// class can finish differently.
void MetaNumeric::finalize_unsorted() {
  analyze_unsorted(this);
  end_unsorted_finalize();
}

// Frees the values before throwing, then adds the column name to the wrapped exception so that the
// message tells which column failed.
void MetaNumeric::rethrow_plot_failure(const PlotException& e) {
  release_data();
  MetaException wrapped(e);
  wrapped.add_message(CLASS_NAME, "finalize()", __LINE__, 4,
                      actual_name != nullptr ? actual_name : "NULL");
  throw wrapped;
}

// Keeps its own copy of the text. The arguments are checked before the old colour is freed, so a
// null or empty one leaves it in place.
void MetaNumeric::set_color(const char* color) {
  static const char* const METHOD = "set_color( const char* )";
  if (color == nullptr) throw PlotException(CLASS_NAME, METHOD, __LINE__, 0, "color");
  if (color[0] == '\0') throw PlotException(CLASS_NAME, METHOD, __LINE__, 1, "color");
  size_t length = std::strlen(color);
  std::free(this->color);
  this->color = static_cast<char*>(std::malloc(length + 1));
  if (this->color == nullptr)
    throw PlotException(CLASS_NAME, METHOD, __LINE__, 2, (int)(length + 1));
  std::memcpy(this->color, color, length + 1);
}

// The switches are read when the figures are created, so a change after finalize has no effect on
// them.
void MetaNumeric::set_plots_enabled(bool histogram, bool boxplot, bool qqplot) {
  histogram_on = histogram;
  boxplot_on = boxplot;
  qqplot_on = qqplot;
}

// Affects the reports only: every statistic is still computed, and N, mean, deviation and the NA
// count are printed regardless.
void MetaNumeric::set_statistics_shown(bool min, bool max, bool median, bool skewness,
                                       bool kurtosis, bool quantiles) {
  show_min = min;
  show_max = max;
  show_median = median;
  show_skewness = skewness;
  show_kurtosis = kurtosis;
  show_quantiles = quantiles;
}

// The comparison is exact: 0.05 finds its entry, but 0.3 - 0.25 is slightly below 0.05 in binary
// and gives NaN. Before finalize the stored quantiles are NaN too.
double MetaNumeric::get_quantile(double p) const {
  for (int i = 0; i < QUANTILES_COUNT; ++i)
    if (quantiles[i][0] == p) return quantiles[i][1];
  return NOT_A_NUMBER;
}

// Report blocks ------------------------------------------------------------

void MetaNumeric::print_non_numeric_txt(std::ostream& stream) {
  stream << " '" << (actual_name != nullptr ? actual_name : "")
         << "' : non-numeric values are present or all values are missing" << std::endl;
}

void MetaNumeric::print_non_numeric_html(std::ostream& stream) {
  stream << "<div class = \"result\">" << "'" << HtmlText{actual_name != nullptr ? actual_name : ""}
         << "' : non-numeric values are present or all values are missing" << "</div>";
}

void MetaNumeric::print_txt_statistics(std::ostream& stream) {
  stream.precision(7);
  // Leaves neither fixed nor scientific on, so the precision of 7 counts significant digits and
  // not decimals.
  stream.unsetf(std::ios_base::floatfield);
  // Pads the label to 12 columns so that the equals signs line up, then restores right alignment.
  auto row = [&stream](const char* label) {
    stream << std::left << std::setw(12) << label << std::right << " = ";
  };
  row(" N");
  stream << n << std::endl;
  row(" Mean");
  write_number(stream, mean) << std::endl;
  row(" StdDev");
  write_number(stream, sd) << std::endl;
  if (show_min) {
    row(" Min");
    write_number(stream, min) << std::endl;
  }
  if (show_max) {
    row(" Max");
    write_number(stream, max) << std::endl;
  }
  if (show_median) {
    row(" Median");
    write_number(stream, median) << std::endl;
  }
  if (show_skewness) {
    row(" Skewness");
    write_number(stream, skewness) << std::endl;
  }
  if (show_kurtosis) {
    row(" Kurtosis");
    write_number(stream, kurtosis) << std::endl;
  }
  row(" No. of NAs");
  stream << n_nas << std::endl;

  if (show_quantiles) {
    stream << std::endl << " Quantiles:" << std::endl;
    stream << std::fixed;
    for (int i = 0; i < QUANTILES_COUNT; ++i) {
      double percent = quantiles[i][0] * 100.0;
      // Precision stays on the stream, so each round sets it twice: 0 here, which prints 0.25 as
      // 25%, and 3 for the value.
      stream << std::setprecision(0);
      if (i == 0)
        stream << " Min (" << percent << "%)" << "\t = ";
      else if (i == 4)
        stream << " Median (" << percent << "%)" << "\t = ";
      else if (i == 8)
        stream << " Max (" << percent << "%)" << "\t = ";
      else
        stream << " " << percent << "%" << "\t\t = ";
      stream << std::setprecision(3);
      write_number(stream, quantiles[i][1]) << std::endl;
    }
  }
  stream.flags(std::ios_base::fmtflags());
  stream.fill(' ');
}

void MetaNumeric::print_txt(std::ostream& stream) {
  stream.flags(std::ios_base::fmtflags());
  stream.fill(' ');
  if (!numeric) {
    print_non_numeric_txt(stream);
    return;
  }
  print_txt_statistics(stream);
}

// Expects an open container div from the caller, either print_html or a bounds block, and closes
// it at the end.
void MetaNumeric::print_html_statistics(std::ostream& stream, char path_separator) {
  stream << "<div class = \"float\">" << "<table class = \"groups\">"
         << "<tr><th colspan = \"2\">Statistics</th></tr>";
  stream << "<tr><td>N</td><td>" << n << "</td></tr>";
  stream << "<tr><td>Mean</td><td>";
  write_number(stream, mean) << "</td></tr>";
  stream << "<tr><td>StdDev</td><td>";
  write_number(stream, sd) << "</td></tr>";
  if (show_min) {
    stream << "<tr><td>Min</td><td>";
    write_number(stream, min) << "</td></tr>";
  }
  if (show_max) {
    stream << "<tr><td>Max</td><td>";
    write_number(stream, max) << "</td></tr>";
  }
  if (show_median) {
    stream << "<tr><td>Median</td><td>";
    write_number(stream, median) << "</td></tr>";
  }
  if (show_skewness) {
    stream << "<tr><td>Skewness</td><td>";
    write_number(stream, skewness) << "</td></tr>";
  }
  if (show_kurtosis) {
    stream << "<tr><td>Kurtosis</td><td>";
    write_number(stream, kurtosis) << "</td></tr>";
  }
  stream << "<tr><td>No. of NAs</td><td>" << n_nas << "</td></tr>";
  stream << "</table>" << "</div>";

  if (show_quantiles) {
    stream << std::fixed;
    stream << "<div class = \"float\">" << "<table class = \"groups\">"
           << "<tr><th colspan = \"2\">Quantiles</th></tr>";
    for (int i = 0; i < QUANTILES_COUNT; ++i) {
      double percent = quantiles[i][0] * 100.0;
      stream << std::setprecision(0);
      if (i == 0)
        stream << "<tr><td>Min (" << percent << "%)</td>";
      else if (i == 4)
        stream << "<tr><td>Median (" << percent << "%)</td>";
      else if (i == 8)
        stream << "<tr><td>Max (" << percent << "%)</td>";
      else
        stream << "<tr><td>" << percent << "%</td>";
      stream << std::setprecision(3) << "<td>";
      write_number(stream, quantiles[i][1]) << "</td></tr>";
    }
    stream << "</table>" << "</div>";
  }

  // The picture is linked only when a plot was set and has a name, since the name forms the file
  // name in the link.
  if (plot != nullptr && plot->get_name() != nullptr) {
    const char* name = plot->get_name();
    const char* prefix = link_prefix(name, path_separator);
    stream << "<div class = \"float\">" << "<a href = \"" << prefix << HtmlText{name} << ".png\">"
           << "<img src = \"" << prefix << HtmlText{name} << ".png\" alt = \"" << HtmlText{name}
           << ".png\" title = \"Click to enlarge the figure\" width = \"400\" height = \"300\" />"
           << "</a>" << "</div>";
  }
  stream << "<div class = \"spacer\">&nbsp;</div>" << "</div>";
  // The quantile table switches std::fixed on; without this reset, later output on the stream
  // would inherit it.
  stream.flags(std::ios_base::fmtflags());
}

void MetaNumeric::print_html(std::ostream& stream, char path_separator) {
  if (!numeric) {
    print_non_numeric_html(stream);
    return;
  }
  stream << "<div class = \"container\">" << "<div class = \"spacer\">&nbsp;</div>";
  print_html_statistics(stream, path_separator);
}
