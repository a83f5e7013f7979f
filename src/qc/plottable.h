// What the plot assembly asks of a collector that has figures.
#ifndef TALVENOR_QC_PLOTTABLE_H
#define TALVENOR_QC_PLOTTABLE_H

class Plot;
class Histogram;
class Boxplot;
class Qqplot;

class Plottable {
 public:
  virtual ~Plottable() = default;

  virtual const char* get_name() const = 0;
  virtual bool is_plottable() const = 0;
  virtual void set_color(const char* color) = 0;
  virtual const char* get_color() const = 0;
  virtual void set_plots_enabled(bool histogram, bool boxplot, bool qqplot) = 0;
  // The page that shows this collector's figures (borrowed).
  virtual void set_plot(Plot* plot) = 0;
  virtual bool histogram_enabled() const = 0;
  virtual bool boxplot_enabled() const = 0;
  virtual bool qqplot_enabled() const = 0;
  // Figures are owned by the collector; nullptr when not made.
  virtual Histogram* get_histogram() const = 0;
  virtual Boxplot* get_boxplot() const = 0;
  virtual Qqplot* get_qqplot() const = 0;
  virtual Plot* get_plot() const = 0;
};

#endif
