// Boxplot data of one or more groups, in the layout of R's boxplot.stats /
// bxp: five statistics per group, sizes, thinned outliers with their groups.
#ifndef TALVENOR_PLOTS_BOXPLOT_H
#define TALVENOR_PLOTS_BOXPLOT_H

#include <string>
#include <vector>

class Boxplot {
 public:
  Boxplot();
  virtual ~Boxplot() = default;

  // One group from data sorted ascending; nullptr when the median is NaN or
  // infinite. Throws PlotException on bad arguments.
  static Boxplot* create(const char* name, double* sorted_data, int data_size, double median);
  // The same boxplot from values in any order: hinge_values holds the
  // values at the four 0-based ranks of hinge_ranks(data_size).
  static Boxplot* create_unsorted(const char* name, const double* data, int data_size,
                                  double median, const double hinge_values[4]);
  static void hinge_ranks(int data_size, int ranks[4]);

  // create_unsorted in steps, for callers that stream the values: a scan
  // made from the hinge values sees every value, then create_scanned.
  struct Scan {
    Scan(int data_size, const double hinge_values[4]);
    void add(double v) {
      if (note(v)) outliers.push_back(v);
    }
    // add without keeping an outlier: true when v is one, for the caller
    // to append to outliers in the same order.
    bool note(double v) {
      if (v < lo) lo = v;
      if (v > hi) hi = v;
      if (v - v == 0.0) {
        if (v < finite_lo) finite_lo = v;
        if (v > finite_hi) finite_hi = v;
      }
      if (v < lower_fence || v > upper_fence) return true;
      if (v < lower_whisker) lower_whisker = v;
      if (v > upper_whisker) upper_whisker = v;
      return false;
    }
    int n;
    double lower_hinge, upper_hinge, lower_fence, upper_fence;
    double lower_whisker, upper_whisker, lo, hi, finite_lo, finite_hi;
    std::vector<double> outliers;
    // Set by a caller that sorted the outliers itself (faster than here).
    bool outliers_sorted = false;
  };
  // data is only read when no value lies inside the fences.
  static Boxplot* create_scanned(const char* name, const double* data, double median,
                                 Scan& scan);
  // Appends the single group of `other` to `boxplot` (a new one, titled like
  // `other`, when nullptr) and returns it; `other` is left unchanged.
  static Boxplot* merge(Boxplot* boxplot, Boxplot* other);

  // group is 1-based; max_length 0 keeps the whole name.
  void set_name(int group, const char* name);
  void set_name(int group, const char* name, unsigned int max_length);
  void set_width(int group, double width);
  void set_common_name(const char* common_name);
  void set_title(const char* title);
  // Quantiles 0, 25, 50, 75 and 100 %.
  void set_summary(double q0, double q25, double q50, double q75, double q100);
  // percent is one of 0, 25, 50, 75, 100; NaN otherwise.
  double get_summary(int percent) const;

  // 5 per group: lower whisker, lower hinge, median, upper hinge, upper whisker.
  const double* get_stats() const { return stats.data(); }
  const int* get_n() const { return n.data(); }
  const double* get_conf() const { return nullptr; }
  int get_conf_count() const { return 0; }
  const double* get_out() const { return out.data(); }
  const int* get_group() const { return group.data(); }
  // 1-based; nullptr outside 1..group_count.
  const char* get_name(int group) const;
  const double* get_widths() const { return widths.data(); }
  const double* get_summary() const { return summary; }
  int get_out_count() const { return static_cast<int>(out.size()); }
  int get_group_count() const { return static_cast<int>(n.size()); }
  const char* get_common_name() const { return has_common_name ? common_name.c_str() : nullptr; }
  const char* get_title() const { return has_title ? title.c_str() : nullptr; }

 private:
  static Boxplot* build(const char* name, int n, double median, double lower_hinge,
                        double upper_hinge, double lower_whisker, double upper_whisker,
                        const double* sorted_outliers, int outlier_count, double spacing);

  std::vector<double> stats;
  std::vector<int> n;
  std::vector<double> out;
  std::vector<int> group;
  std::vector<std::string> names;
  std::vector<double> widths;
  double summary[5];
  std::string common_name;
  bool has_common_name = false;
  std::string title;
  bool has_title = false;
};

#endif
