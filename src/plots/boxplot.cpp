// Boxplot data of one or more groups, as R's boxplot.stats gives it.
#include "boxplot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "../base/exception.h"
#include "../base/text.h"

namespace {

const char* const CLASS_NAME = "Boxplot";
// The signature in the error records of every way to build a boxplot, create_scanned() and
// create_unsorted() included.
const char* const CREATE = "Boxplot* create( const char*, double*, int, double )";
const char* const MERGE = "Boxplot* merge( Boxplot*, Boxplot* )";

// Hinge positions (1-based) of Tukey's five-number summary.
void hinge_positions(int n, double* lower, double* upper) {
  if (n % 2 == 1) {
    *lower = (n + 3) / 4.0;
    *upper = (3.0 * n + 1) / 4.0;
  } else {
    *lower = (n + 2) / 4.0;
    *upper = (3.0 * n + 2) / 4.0;
  }
}

// The hinge at a position with fraction 0 or 0.5 from the values at its
// two ranks, as R's fivenum() takes it: 0.5 * (x[floor(d)] + x[ceiling(d)]).
double hinge_value(int n, double position, double at_floor, double at_next) {
  // For n = 7 the lower position is 2.5, so the hinge is the mean of the values at ranks 2 and 3.
  // For n = 5 it is exactly 2 and the value there is taken as it is.
  int k = static_cast<int>(position);
  if (k >= n || position == k) return at_floor;
  double value = 0.5 * (at_floor + at_next);
  // The mean of -Inf and Inf is NaN; the value at the lower rank then stands for the hinge.
  return std::isnan(value) ? at_floor : value;
}

// Code 0 marks a null argument, code 1 an empty name or a size below 1.
void check_arguments(const char* name, const void* data, int data_size) {
  if (name == nullptr) throw PlotException(CLASS_NAME, CREATE, __LINE__, 0, "name");
  if (name[0] == '\0') throw PlotException(CLASS_NAME, CREATE, __LINE__, 1, "name");
  if (data == nullptr) throw PlotException(CLASS_NAME, CREATE, __LINE__, 0, "sorted_data");
  if (data_size < 1) throw PlotException(CLASS_NAME, CREATE, __LINE__, 1, "data_size");
}

}  // namespace

Boxplot::Boxplot() {
  // NaN marks a summary not set yet; get_summary() passes it on.
  for (double& value : summary) value = std::numeric_limits<double>::quiet_NaN();
}

// Gives 0-based ranks in the sorted data, two for each hinge: n = 7 gives 1, 2, 4 and 5. The upper
// neighbour is held at n - 1, so n = 1 gives 0 four times. The hinge_values of Scan and
// create_unsorted() are the values at these ranks, in this order.
void Boxplot::hinge_ranks(int n, int ranks[4]) {
  double lower, upper;
  hinge_positions(n, &lower, &upper);
  int kl = static_cast<int>(lower), ku = static_cast<int>(upper);
  ranks[0] = kl - 1;
  ranks[1] = kl < n ? kl : n - 1;
  ranks[2] = ku - 1;
  ranks[3] = ku < n ? ku : n - 1;
}

// The last step of all the create methods. The outliers must come in ascending order, since each
// is compared only with the last one kept. The caller owns the result.
Boxplot* Boxplot::build(const char* name, int n, double median, double lower_hinge,
                        double upper_hinge, double lower_whisker, double upper_whisker,
                        const double* sorted_outliers, int outlier_count, double spacing) {
  Boxplot* boxplot = nullptr;
  try {
    boxplot = new Boxplot();
    boxplot->stats = {lower_whisker, lower_hinge, median, upper_hinge, upper_whisker};
    boxplot->n.push_back(n);
    boxplot->widths.push_back(std::numeric_limits<double>::quiet_NaN());
    boxplot->names.emplace_back(name);
    // Outliers closer than a thousandth of the finite range are drawn once.
    double last_kept = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < outlier_count; ++i) {
      // With a spacing of 0.1 the outliers 10.0, 10.05 and 10.12 leave 10.0 and 10.12: the
      // distance is taken from the last one kept, not from the one before. A spacing of 0 keeps
      // equal values, and a NaN fails the comparison and is dropped.
      if (sorted_outliers[i] >= last_kept + spacing) {
        boxplot->out.push_back(sorted_outliers[i]);
        // A fresh boxplot has one group, numbered 1; merge() gives the outliers their number in
        // the combined plot.
        boxplot->group.push_back(1);
        last_kept = sorted_outliers[i];
      }
    }
  } catch (const std::bad_alloc&) {
    delete boxplot;
    throw PlotException(CLASS_NAME, CREATE, __LINE__, 2, (int)sizeof(Boxplot));
  }
  return boxplot;
}

Boxplot* Boxplot::create(const char* name, double* sorted_data, int data_size, double median) {
  check_arguments(name, sorted_data, data_size);
  // No exception but a null result, which the caller has to expect. merge() takes it as nothing to
  // add.
  if (!std::isfinite(median)) return nullptr;
  const double* x = sorted_data;
  int n = data_size;
  int ranks[4];
  hinge_ranks(n, ranks);
  double lower_position, upper_position;
  hinge_positions(n, &lower_position, &upper_position);
  double lower_hinge = hinge_value(n, lower_position, x[ranks[0]], x[ranks[1]]);
  double upper_hinge = hinge_value(n, upper_position, x[ranks[2]], x[ranks[3]]);
  // Hinges of 10 and 20 give s = 15 and fences at -5 and 35. A value exactly on a fence is inside,
  // as the comparisons below are strict.
  double s = 1.5 * (upper_hinge - lower_hinge);
  double lower_fence = lower_hinge - s;
  double upper_fence = upper_hinge + s;

  // The data is ascending, so walking in from each end stops at the first value that is no
  // outlier. These two values become the whisker ends, which are therefore data values and not the
  // fences.
  int first = 0;  // first value inside the fences
  while (first < n && x[first] < lower_fence) ++first;
  int last = n - 1;  // last value inside the fences
  while (last >= first && x[last] > upper_fence) --last;
  // Without any value in reach of a walk the index has left the array, and the extreme value is
  // used instead.
  double lower_whisker = first < n ? x[first] : x[0];
  double upper_whisker = last >= 0 ? x[last] : x[n - 1];

  std::vector<double> outliers;
  double spacing = 0.0;
  if (first > 0 || last < n - 1) {
    // Infinite values stand at the ends of the sorted data. They are stepped over, because an
    // infinite range would give no usable spacing.
    int lo = 0, hi = n - 1;
    while (lo < n && !std::isfinite(x[lo])) ++lo;
    while (hi >= 0 && !std::isfinite(x[hi])) --hi;
    spacing = lo <= hi ? (x[hi] - x[lo]) / 1000.0 : 0.0;
    try {
      // The low outliers go first and the high ones behind them, which keeps the ascending order
      // that build() needs. When no value lies between the fences, all the data are outliers.
      outliers.assign(x, x + first);
      if (last + 1 > first) outliers.insert(outliers.end(), x + last + 1, x + n);
      else outliers.assign(x, x + n);
    } catch (const std::bad_alloc&) {
      throw PlotException(CLASS_NAME, CREATE, __LINE__, 2, (int)(n * sizeof(double)));
    }
  }
  return build(name, n, median, lower_hinge, upper_hinge, lower_whisker, upper_whisker,
               outliers.data(), (int)outliers.size(), spacing);
}

// The hinges are known beforehand, so the fences are fixed before the first value is added, and
// the data can then be taken in any order.
Boxplot::Scan::Scan(int data_size, const double hinge_values[4]) : n(data_size) {
  double lower_position, upper_position;
  hinge_positions(n, &lower_position, &upper_position);
  lower_hinge = hinge_value(n, lower_position, hinge_values[0], hinge_values[1]);
  upper_hinge = hinge_value(n, upper_position, hinge_values[2], hinge_values[3]);
  double s = 1.5 * (upper_hinge - lower_hinge);
  lower_fence = lower_hinge - s;
  upper_fence = upper_hinge + s;
  const double inf = std::numeric_limits<double>::infinity();
  // The ranges start reversed, low at Inf and high at -Inf. A range still reversed after the pass
  // means that no value entered it, which create_scanned() tests for.
  lower_whisker = inf;
  upper_whisker = -inf;
  lo = finite_lo = inf;
  hi = finite_hi = -inf;
}

Boxplot* Boxplot::create_scanned(const char* name, const double* data, double median,
                                 Scan& scan) {
  // Only the pointer is checked: the values themselves are not read again, as all that is needed
  // was gathered in `scan`. The scan is changed here, its outliers sorted in place.
  check_arguments(name, data, scan.n);
  if (!std::isfinite(median)) return nullptr;
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double>& outliers = scan.outliers;
  try {
    // Nothing inside the fences: whiskers at the extremes, as the sorted walk.
    if (scan.lower_whisker == inf && scan.upper_whisker == -inf) {
      scan.lower_whisker = scan.lo;
      scan.upper_whisker = scan.hi;
    }
    // The outliers come in the order of the data, while build() needs them ascending.
    if (!scan.outliers_sorted) std::sort(outliers.begin(), outliers.end());
  } catch (const std::bad_alloc&) {
    throw PlotException(CLASS_NAME, CREATE, __LINE__, 2, (int)(scan.n * sizeof(double)));
  }
  // The same thousandth of the finite range as in create(); without a finite value it is 0.
  double spacing = scan.finite_lo <= scan.finite_hi ? (scan.finite_hi - scan.finite_lo) / 1000.0 : 0.0;
  if (outliers.empty()) spacing = 0.0;
  return build(name, scan.n, median, scan.lower_hinge, scan.upper_hinge, scan.lower_whisker,
               scan.upper_whisker, outliers.data(), (int)outliers.size(), spacing);
}

Boxplot* Boxplot::create_unsorted(const char* name, const double* data, int data_size,
                                  double median, const double hinge_values[4]) {
  check_arguments(name, data, data_size);
  if (!std::isfinite(median)) return nullptr;
  Scan scan(data_size, hinge_values);
  try {
    // Adding a value may grow the list of outliers, hence the handler for a failed allocation.
    for (int i = 0; i < data_size; ++i) scan.add(data[i]);
  } catch (const std::bad_alloc&) {
    throw PlotException(CLASS_NAME, CREATE, __LINE__, 2, (int)(data_size * sizeof(double)));
  }
  return create_scanned(name, data, median, scan);
}

// Appends the single group of `other` to `boxplot`, which is created when null. `other` is only
// copied from and stays with the caller. When it is null or does not hold exactly one group,
// `boxplot` comes back as it was, possibly null.
Boxplot* Boxplot::merge(Boxplot* boxplot, Boxplot* other) {
  if (other == nullptr || other->get_group_count() != 1) return boxplot;
  bool created = false;
  try {
    if (boxplot == nullptr) {
      boxplot = new Boxplot();
      created = true;
        // Only the first boxplot merged gives its title; the titles of later ones are ignored.
        if (other->has_title) {
        boxplot->title = other->title;
        boxplot->has_title = true;
      }
    }
    // Taken before the new group is appended: with two groups present it is 3, and each outlier
    // copied below is entered under 3 instead of its own 1.
    int group_number = boxplot->get_group_count() + 1;
    // Five values for each group, one group after the other, so the values of group g start at
    // index 5 * (g - 1).
    boxplot->stats.insert(boxplot->stats.end(), other->stats.begin(), other->stats.end());
    boxplot->n.push_back(other->n[0]);
    boxplot->out.insert(boxplot->out.end(), other->out.begin(), other->out.end());
    boxplot->group.insert(boxplot->group.end(), other->out.size(), group_number);
    boxplot->widths.push_back(other->widths[0]);
    boxplot->names.push_back(other->names[0]);
  } catch (const std::bad_alloc&) {
    // A boxplot passed in still belongs to the caller; only one made here may be deleted.
    if (created) delete boxplot;
    throw PlotException(CLASS_NAME, MERGE, __LINE__, 3,
                        (int)((other->out.size() + 5) * sizeof(double)));
  }
  return boxplot;
}

void Boxplot::set_name(int group, const char* name) {
  static const char* const METHOD = "set_name( int, const char* )";
  if (group < 1 || group > get_group_count())
    throw PlotException(CLASS_NAME, METHOD, __LINE__, 1, "group");
  if (name == nullptr) throw PlotException(CLASS_NAME, METHOD, __LINE__, 0, "name");
  if (name[0] == '\0') throw PlotException(CLASS_NAME, METHOD, __LINE__, 1, "name");
  try {
    // Groups are numbered from 1, the vector from 0.
    names[group - 1] = name;
  } catch (const std::bad_alloc&) {
    throw PlotException(CLASS_NAME, METHOD, __LINE__, 2, (int)(std::strlen(name) + 1));
  }
}

void Boxplot::set_name(int group, const char* name, unsigned int max_length) {
  static const char* const METHOD = "set_name( int, const char* , unsigned int )";
  if (group < 1 || group > get_group_count())
    throw PlotException(CLASS_NAME, METHOD, __LINE__, 1, "group");
  if (name == nullptr) throw PlotException(CLASS_NAME, METHOD, __LINE__, 0, "name");
  if (name[0] == '\0') throw PlotException(CLASS_NAME, METHOD, __LINE__, 1, "name");
  size_t length = std::strlen(name);
  // A max_length of 0 means no limit.
  if (max_length > 0) length = utf8_cut_length(name, length, max_length);
  try {
    names[group - 1].assign(name, length);
  } catch (const std::bad_alloc&) {
    throw PlotException(CLASS_NAME, METHOD, __LINE__, 2, (int)(length + 1));
  }
}

void Boxplot::set_width(int group, double width) {
  if (group < 1 || group > get_group_count())
    throw PlotException(CLASS_NAME, "set_width( int, double )", __LINE__, 1, "group");
  // Until this is called the width is the NaN that build() put there.
  widths[group - 1] = width;
}

void Boxplot::set_common_name(const char* common_name) {
  static const char* const METHOD = "set_common_name( const char* )";
  if (common_name == nullptr) throw PlotException(CLASS_NAME, METHOD, __LINE__, 0, "name");
  if (common_name[0] == '\0') throw PlotException(CLASS_NAME, METHOD, __LINE__, 1, "name");
  try {
    this->common_name = common_name;
    // Set after the assignment, so that a failed allocation does not announce a name that was
    // never stored.
    has_common_name = true;
  } catch (const std::bad_alloc&) {
    throw PlotException(CLASS_NAME, METHOD, __LINE__, 2, (int)(std::strlen(common_name) + 1));
  }
}

void Boxplot::set_title(const char* title) {
  static const char* const METHOD = "set_title( const char* )";
  if (title == nullptr) throw PlotException(CLASS_NAME, METHOD, __LINE__, 0, "title");
  if (title[0] == '\0') throw PlotException(CLASS_NAME, METHOD, __LINE__, 1, "title");
  try {
    this->title = title;
    // merge() looks at this flag, not at the text, to decide whether there is a title to copy.
    has_title = true;
  } catch (const std::bad_alloc&) {
    throw PlotException(CLASS_NAME, METHOD, __LINE__, 2, (int)(std::strlen(title) + 1));
  }
}

// Kept apart from `stats`: these values are stored as given, without a check of their order, and
// do not move the box or the whiskers.
void Boxplot::set_summary(double q0, double q25, double q50, double q75, double q100) {
  summary[0] = q0;
  summary[1] = q25;
  summary[2] = q50;
  summary[3] = q75;
  summary[4] = q100;
}

// Only the five percentages stored are answered. NaN stands both for any other one and for a
// summary never set.
double Boxplot::get_summary(int percent) const {
  switch (percent) {
    case 0: return summary[0];
    case 25: return summary[1];
    case 50: return summary[2];
    case 75: return summary[3];
    case 100: return summary[4];
    default: return std::numeric_limits<double>::quiet_NaN();
  }
}

const char* Boxplot::get_name(int group) const {
  // Unlike set_name(), a group out of range is no error here but gives null.
  if (group < 1 || group > get_group_count()) return nullptr;
  // Points into the stored name, so it must not be used after the name is changed, a group is
  // merged in or the boxplot is deleted.
  return names[group - 1].c_str();
}
