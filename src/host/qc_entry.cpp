// perform_quality_check: one result file read once, its three reports
// written, its plot pages handed to R for drawing.
#include <cstdlib>
#include <chrono>
#include <memory>
#include <vector>

#include "../plots/plot.h"
#include "../qc/analyzer.h"
#include "arguments.h"
#include "entry_points.h"
#include "consistency_list.h"
#include "reference_list.h"
#include "guard.h"
#include "manhattan_list.h"

namespace {

// Everything one call builds. It lives on the heap and is reached through a
// plain pointer, so the R allocations that build the result never run over
// a live C++ destructor.
struct QualityCheckRun {
  // Declared first so that it outlives the analyzer that borrows it.
  std::unique_ptr<GwaFile> gwafile;
  Analyzer analyzer;
  std::vector<Plot*> pages;          // column pages and merged QQ plot pages
  std::vector<Plot*> boxplot_pages;  // combined boxplot pages
  char* html_file_name = nullptr;
  // Wall time: processor time would add up the threads.
  std::chrono::steady_clock::time_point start;
  double memory_usage = 0.0;

  QualityCheckRun() = default;
  QualityCheckRun(const QualityCheckRun&) = delete;
  QualityCheckRun& operator=(const QualityCheckRun&) = delete;
  // The pages borrow the collectors' figures, so they go before the analyzer.
  ~QualityCheckRun() {
    for (Plot* page : pages) delete page;
    for (Plot* page : boxplot_pages) delete page;
    std::free(html_file_name);
  }
};

SEXP pages_to_list(const std::vector<Plot*>& pages) {
  if (pages.empty()) return R_NilValue;
  SEXP list = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(pages.size())));
  for (size_t i = 0; i < pages.size(); ++i) {
    SEXP pointer = PROTECT(make_pointer(pages[i]));
    SET_VECTOR_ELT(list, static_cast<R_xlen_t>(i), Plot2Robj(pointer));
    UNPROTECT(1);
  }
  UNPROTECT(1);
  return list;
}

}  // namespace

extern "C" SEXP perform_quality_check(SEXP descriptor_argument, SEXP resource_argument) {
  Descriptor* descriptor = static_cast<Descriptor*>(
      pointer_argument(descriptor_argument, "\nThe external Descriptor pointer argument is NULL.",
                       "\nThe external Descriptor pointer argument has an incorrect type."));
  const char* resource_path = string_argument(resource_argument, "The resource path");

  FailureText failure;
  QualityCheckRun* run = nullptr;
  bool ok = run_guarded(failure, [&] {
    run = new QualityCheckRun();
    run->start = std::chrono::steady_clock::now();
    Analyzer& analyzer = run->analyzer;
    run->gwafile.reset(new GwaFile(descriptor, GwaFile::QUALITY_CHECK_CHECKS,
                                   GwaFile::QUALITY_CHECK_CHECKS_COUNT));
    analyzer.prepare(run->gwafile.get());
    analyzer.process_data();
    // Before finalization releases the value stores.
    run->memory_usage = analyzer.get_memory_usage();
    analyzer.finalize_processing();
    analyzer.create_plots(run->pages);
    analyzer.create_combined_qqplot(run->pages);
    analyzer.create_combined_boxplots(run->boxplot_pages);
    analyzer.create_manhattan_plot();
    analyzer.create_consistency_plot();
    analyzer.create_reference_plot();
    analyzer.print_txt_report();
    analyzer.print_csv_report();
    analyzer.print_html_report(&run->html_file_name, run->pages, resource_path);
  });
  if (!ok) {
    delete run;
    raise_failure(failure);
  }

  const char* name = descriptor->get_name();
  // Positions 6 to 9, after the five the library has always returned: the
  // Manhattan plot's data (or NULL), the figures of the checks across
  // columns, the comparison with a reference panel (or NULL) and the
  // binned figure of the p-value check (or NULL).
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 9));
  SET_VECTOR_ELT(result, 0, Rf_mkString(name != nullptr ? name : ""));
  SET_VECTOR_ELT(result, 1,
                 Rf_mkString(run->html_file_name != nullptr ? run->html_file_name : ""));
  SET_VECTOR_ELT(result, 2, pages_to_list(run->pages));
  SET_VECTOR_ELT(result, 3, pages_to_list(run->boxplot_pages));
  SEXP facts = PROTECT(Rf_allocVector(REALSXP, 2));
  REAL(facts)[0] =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - run->start).count();
  REAL(facts)[1] = run->memory_usage;
  SET_VECTOR_ELT(result, 4, facts);
  SET_VECTOR_ELT(result, 5, manhattan_to_list(run->analyzer.manhattan));
  SET_VECTOR_ELT(result, 6, consistency_figures(run->analyzer.consistency));
  SET_VECTOR_ELT(result, 7, reference_to_list(run->analyzer.reference_check));
  SET_VECTOR_ELT(result, 8, consistency_figure_to_list(run->analyzer.consistency));

  ok = run_guarded(failure, [&] { run->analyzer.close_gwafile(); });
  delete run;
  UNPROTECT(2);
  if (!ok) raise_failure(failure);
  return result;
}
