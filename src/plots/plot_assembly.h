// Pages made by the plot assembly (Analyzer::create_plots,
// create_combined_qqplot, create_combined_boxplots; defined in
// plot_assembly.cpp).
//
// Ownership: every page is new'ed and handed to the caller's list; release a
// page with `delete` and nothing else. A merged QQ plot page owns its merged
// Qqplot (it is an OwningQqplotPage), so deleting the page releases it; the
// other pages only borrow the collectors' figures.
#ifndef TALVENOR_PLOTS_PLOT_ASSEMBLY_H
#define TALVENOR_PLOTS_PLOT_ASSEMBLY_H

#include "plot.h"

class OwningQqplotPage : public Plot {
 public:
  OwningQqplotPage() = default;
  ~OwningQqplotPage() override;
  OwningQqplotPage(const OwningQqplotPage&) = delete;
  OwningQqplotPage& operator=(const OwningQqplotPage&) = delete;
  // Takes the plot: added to the page and released with it.
  void adopt_qqplot(Qqplot* qqplot);
};

#endif
