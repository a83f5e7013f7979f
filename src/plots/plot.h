// A figure page: the histograms, boxplots and QQ plots that the host draws
// into one image. The page borrows its figures.
#ifndef TALVENOR_PLOTS_PLOT_H
#define TALVENOR_PLOTS_PLOT_H

#include <string>
#include <vector>

#include "boxplot.h"
#include "histogram.h"
#include "qqplot.h"

class Plot {
 public:
  Plot() = default;
  virtual ~Plot() = default;

  void set_name(const char* name);
  void set_title(const char* title);
  // printf-style, at most 7999 characters.
  void set_formatted_name(const char* format, ...);
  void set_formatted_title(const char* format, ...);

  void add_histogram(Histogram* histogram);
  void add_boxplot(Boxplot* boxplot);
  void add_qqplot(Qqplot* qqplot);

  int get_histograms_count() const { return static_cast<int>(histograms.size()); }
  int get_boxplots_count() const { return static_cast<int>(boxplots.size()); }
  int get_qqplots_count() const { return static_cast<int>(qqplots.size()); }
  // 0-based, in the order added.
  Histogram* get_histogram(int i) const { return histograms[i]; }
  Boxplot* get_boxplot(int i) const { return boxplots[i]; }
  Qqplot* get_qqplot(int i) const { return qqplots[i]; }
  const std::vector<Histogram*>& get_histograms() const { return histograms; }
  const std::vector<Boxplot*>& get_boxplots() const { return boxplots; }
  const std::vector<Qqplot*>& get_qqplots() const { return qqplots; }
  // nullptr when absent.
  const char* get_name() const { return has_name ? name.c_str() : nullptr; }
  const char* get_title() const { return has_title ? title.c_str() : nullptr; }

 private:
  std::vector<Histogram*> histograms;
  std::vector<Boxplot*> boxplots;
  std::vector<Qqplot*> qqplots;
  std::string name;
  bool has_name = false;
  std::string title;
  bool has_title = false;
};

#endif
