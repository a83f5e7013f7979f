// Thinned QQ plots of p-values on the -log10 scale, one or more groups.
#ifndef TALVENOR_PLOTS_QQPLOT_H
#define TALVENOR_PLOTS_QQPLOT_H

#include <string>
#include <vector>

class Qqplot {
 public:
  Qqplot() = default;
  virtual ~Qqplot() = default;

  // One group from p-values sorted ascending; data_size 0 gives a group
  // without points. Throws PlotException on bad arguments.
  static Qqplot* create(const char* name, const char* color, double* sorted_data, double lambda,
                        int data_size);
  // Appends the single group of `other` to `qqplot` (a new one when nullptr)
  // and returns it; `other` is left unchanged.
  static Qqplot* merge(Qqplot* qqplot, Qqplot* other);

  // group is 1-based.
  void set_lambda(int group, double lambda);

  const double* get_expected() const { return expected.data(); }
  const double* get_observed() const { return observed.data(); }
  const int* get_point_counts() const { return point_counts.data(); }
  const int* get_data_sizes() const { return data_sizes.data(); }
  // 1-based; nullptr outside 1..group_count.
  const char* get_name(int group) const;
  const char* get_color(int group) const;
  const double* get_lambdas() const { return lambdas.data(); }
  int get_total_points() const { return static_cast<int>(expected.size()); }
  int get_group_count() const { return static_cast<int>(point_counts.size()); }

 private:
  std::vector<double> expected;
  std::vector<double> observed;
  std::vector<int> point_counts;
  std::vector<int> data_sizes;
  std::vector<std::string> names;
  std::vector<std::string> colors;
  std::vector<double> lambdas;
};

#endif
