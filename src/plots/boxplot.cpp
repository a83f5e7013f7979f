#include "boxplot.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "../base/exception.h"

namespace {

const char* const CLASS_NAME = "Boxplot";
const char* const CREATE = "Boxplot* create( const char*, double*, int, double )";
const char* const MERGE = "Boxplot* merge( Boxplot*, Boxplot* )";

// Tukey's hinge at a 1-based position whose fraction is 0 or 0.5, as R's
// fivenum() takes it: 0.5 * (x[floor(d)] + x[ceiling(d)]).
double hinge(const double* x, int n, double position) {
  int k = static_cast<int>(position);
  if (k >= n || position == k) return x[k - 1];
  double value = 0.5 * (x[k - 1] + x[k]);
  return std::isnan(value) ? x[k - 1] : value;
}

}  // namespace

Boxplot::Boxplot() {
  for (double& value : summary) value = std::numeric_limits<double>::quiet_NaN();
}

Boxplot* Boxplot::create(const char* name, double* sorted_data, int data_size, double median) {
  if (name == nullptr) throw PlotException(CLASS_NAME, CREATE, __LINE__, 0, "name");
  if (name[0] == '\0') throw PlotException(CLASS_NAME, CREATE, __LINE__, 1, "name");
  if (sorted_data == nullptr) throw PlotException(CLASS_NAME, CREATE, __LINE__, 0, "sorted_data");
  if (data_size < 1) throw PlotException(CLASS_NAME, CREATE, __LINE__, 1, "data_size");
  if (!std::isfinite(median)) return nullptr;

  const double* x = sorted_data;
  int n = data_size;
  double lower_position, upper_position;
  if (n % 2 == 1) {
    lower_position = (n + 3) / 4.0;
    upper_position = (3.0 * n + 1) / 4.0;
  } else {
    lower_position = (n + 2) / 4.0;
    upper_position = (3.0 * n + 2) / 4.0;
  }
  double lower_hinge = hinge(x, n, lower_position);
  double upper_hinge = hinge(x, n, upper_position);
  double s = 1.5 * (upper_hinge - lower_hinge);
  double lower_fence = lower_hinge - s;
  double upper_fence = upper_hinge + s;

  int first = 0;  // first value inside the fences
  while (first < n && x[first] < lower_fence) ++first;
  int last = n - 1;  // last value inside the fences
  while (last >= first && x[last] > upper_fence) --last;

  Boxplot* boxplot = nullptr;
  try {
    boxplot = new Boxplot();
    double lower_whisker = first < n ? x[first] : x[0];
    double upper_whisker = last >= 0 ? x[last] : x[n - 1];
    boxplot->stats = {lower_whisker, lower_hinge, median, upper_hinge, upper_whisker};
    boxplot->n.push_back(n);
    boxplot->widths.push_back(std::numeric_limits<double>::quiet_NaN());
    boxplot->names.emplace_back(name);

    if (first > 0 || last < n - 1) {
      // Outliers closer than a thousandth of the finite range are drawn once.
      int lo = 0, hi = n - 1;
      while (lo < n && !std::isfinite(x[lo])) ++lo;
      while (hi >= 0 && !std::isfinite(x[hi])) --hi;
      double spacing = lo <= hi ? (x[hi] - x[lo]) / 1000.0 : 0.0;
      double last_kept = -std::numeric_limits<double>::infinity();
      for (int i = 0; i < n; ++i) {
        if (i == first) i = last + 1;  // skip the values inside the fences
        if (i >= n) break;
        if (x[i] >= last_kept + spacing) {
          boxplot->out.push_back(x[i]);
          boxplot->group.push_back(1);
          last_kept = x[i];
        }
      }
    }
  } catch (const std::bad_alloc&) {
    delete boxplot;
    throw PlotException(CLASS_NAME, CREATE, __LINE__, 2, (int)sizeof(Boxplot));
  }
  return boxplot;
}

Boxplot* Boxplot::merge(Boxplot* boxplot, Boxplot* other) {
  if (other == nullptr || other->get_group_count() != 1) return boxplot;
  bool created = false;
  try {
    if (boxplot == nullptr) {
      boxplot = new Boxplot();
      created = true;
        if (other->has_title) {
        boxplot->title = other->title;
        boxplot->has_title = true;
      }
    }
    int group_number = boxplot->get_group_count() + 1;
    boxplot->stats.insert(boxplot->stats.end(), other->stats.begin(), other->stats.end());
    boxplot->n.push_back(other->n[0]);
    boxplot->out.insert(boxplot->out.end(), other->out.begin(), other->out.end());
    boxplot->group.insert(boxplot->group.end(), other->out.size(), group_number);
    boxplot->widths.push_back(other->widths[0]);
    boxplot->names.push_back(other->names[0]);
  } catch (const std::bad_alloc&) {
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
  if (max_length > 0 && length > max_length) length = max_length;
  try {
    names[group - 1].assign(name, length);
  } catch (const std::bad_alloc&) {
    throw PlotException(CLASS_NAME, METHOD, __LINE__, 2, (int)(length + 1));
  }
}

void Boxplot::set_width(int group, double width) {
  if (group < 1 || group > get_group_count())
    throw PlotException(CLASS_NAME, "set_width( int, double )", __LINE__, 1, "group");
  widths[group - 1] = width;
}

void Boxplot::set_common_name(const char* common_name) {
  static const char* const METHOD = "set_common_name( const char* )";
  if (common_name == nullptr) throw PlotException(CLASS_NAME, METHOD, __LINE__, 0, "name");
  if (common_name[0] == '\0') throw PlotException(CLASS_NAME, METHOD, __LINE__, 1, "name");
  try {
    this->common_name = common_name;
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
    has_title = true;
  } catch (const std::bad_alloc&) {
    throw PlotException(CLASS_NAME, METHOD, __LINE__, 2, (int)(std::strlen(title) + 1));
  }
}

void Boxplot::set_summary(double q0, double q25, double q50, double q75, double q100) {
  summary[0] = q0;
  summary[1] = q25;
  summary[2] = q50;
  summary[3] = q75;
  summary[4] = q100;
}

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
  if (group < 1 || group > get_group_count()) return nullptr;
  return names[group - 1].c_str();
}
