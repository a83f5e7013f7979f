// Histogram data as R's hist() computes it: pretty equidistant breaks,
// right-closed classes (the first one also closed on the left).
#ifndef TALVENOR_PLOTS_HISTOGRAM_H
#define TALVENOR_PLOTS_HISTOGRAM_H

#include <string>
#include <vector>

class Histogram {
 public:
  Histogram() = default;
  virtual ~Histogram() = default;

  // From data sorted ascending with about nclass classes; nullptr when no
  // value is finite. Throws PlotException on bad arguments.
  static Histogram* create(const char* name, double* sorted_data, int data_size, int nclass);
  // The same histogram from values in any order (no NaN), given the
  // smallest and largest finite value and the number of finite values
  // (finite_count 0: no histogram).
  static Histogram* create_unsorted(const char* name, const double* data, int data_size,
                                    int nclass, double finite_lo, double finite_hi,
                                    int finite_count);

  void set_title(const char* title);

  // create_unsorted in steps, for callers that stream the values:
  // start_unsorted (same checks, nullptr when finite_count is 0), then
  // add_value for every value, then finish_unsorted.
  static Histogram* start_unsorted(const char* name, const void* data, int data_size,
                                   int nclass, double finite_lo, double finite_hi,
                                   int finite_count);
  void add_value(double v) {
    if (v - v == 0.0) ++counts[class_of(v)];  // finite values only
  }
  void finish_unsorted(int finite_count) { complete(finite_count); }

  const double* get_breaks() const { return breaks.data(); }
  const int* get_counts() const { return counts.data(); }
  const double* get_density() const { return density.data(); }
  // The same array as the density.
  const double* get_intensities() const { return density.data(); }
  const double* get_mids() const { return mids.data(); }
  const char* get_xname() const { return xname.c_str(); }
  int get_nclass() const { return nclass; }
  const char* get_title() const { return has_title ? title.c_str() : nullptr; }

 private:
  // Breaks, widths and the fuzzy class bounds for the range [lo, hi].
  static Histogram* with_breaks(const char* name, double lo, double hi, int nclass);
  // Class of a finite value in the range. A class takes the values above
  // the fuzzy upper bound of the class before it up to its own; the first
  // class also takes its lower bound. The scaled estimate is off by one
  // class at most near a break: one step each way without branches, then
  // the loops make sure.
  int class_of(double v) const {
    const int last = nclass - 1;
    const double* bounds = upper_bounds.data();
    double estimate = (v - breaks[0]) * class_scale;
    int c = estimate > 0 ? (estimate < last ? static_cast<int>(estimate) : last) : 0;
    c += (c < last) & (v > bounds[c]);
    c -= (c > 0) & (v <= bounds[c > 0 ? c - 1 : 0]);
    while (c < last && v > bounds[c]) ++c;
    while (c > 0 && v <= bounds[c - 1]) --c;
    return c;
  }
  void complete(int finite_count);

  std::vector<double> breaks;
  std::vector<double> upper_bounds;  // fuzzy upper bound of each class
  double class_scale = 0.0;          // classes per unit of the range
  std::vector<int> counts;
  std::vector<double> density;
  std::vector<double> mids;
  std::string xname;
  int nclass = 0;
  std::string title;
  bool has_title = false;
};

// R's pretty() boundaries (R_pretty with hist's defaults: min_n 1, shrink
// 0.75, high-unit bias 1.5 and 2.75, no epsilon correction, rounding fuzz
// 1e-7). Updates lo, hi (widened to multiples of the unit) and ndiv (the
// number of classes); returns the unit.
double pretty_boundaries(double* lo, double* hi, int* ndiv);

#endif
