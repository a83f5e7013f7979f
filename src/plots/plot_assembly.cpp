// Analyzer: grouping of the collectors' figures into the pages the host
// draws (one image per page).
#include "plot_assembly.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "../base/exception.h"
#include "../base/text.h"
#include "../qc/analyzer.h"
#include "../qc/consistency_checks.h"
#include "../qc/manhattan_collector.h"
#include "../qc/reference_check.h"

namespace {

// Groups the figures of an analyzer's collectors into pages and names them after the analysed
// file. Fixed tables list collector names, find_plottable resolves them, and names without a
// usable figure are skipped. Three methods append new pages to the caller's list; the other three
// only format a name, and mostly a title, for an object that is its own figure. Each method does
// nothing without a gwafile, and rethrows an Exception as an AnalyzerException with its own
// location added.
struct PageRow {
  const char* key;
  const char* collector;
};

// Rows with the same key must stay adjacent, because create_plots compares a key only with the one
// before it. The first row of such a run decides whether the page exists and what it is called;
// later rows add figures to it, as PVALUE_HQ_1 does to the PVALUE page.
const PageRow COLUMN_PAGES[] = {
    {"STDERR", "STDERR"},       {"IMP_QUALITY", "IMP_QUALITY"}, {"PVALUE", "PVALUE"},
    {"PVALUE", "PVALUE_HQ_1"},  {"FREQLABEL", "FREQLABEL"},     {"HWE_PVAL", "HWE_PVAL"},
    {"CALLRATE", "CALLRATE"},   {"EFFECT", "EFFECT"},           {"EFFECT", "EFFECT_HQ"},
    {"N", "N"},                 {"IMPUTED", "IMPUTED"},         {"USED_FOR_IMP", "USED_FOR_IMP"},
};

struct QqplotGroup {
  const char* name;
  // The order here is the merge order, and so the group order in the merged plot: with all three
  // present, PVALUE_FROM0TO1 becomes group 3.
  const char* collectors[3];
};

const QqplotGroup QQPLOT_PAGES[] = {
    {"qqplot_MAF", {"PVALUE_MAF_2", "PVALUE_MAF_1", "PVALUE_FROM0TO1"}},
    {"qqplot_IMP", {"PVALUE_IMP_2", "PVALUE_IMP_1", "PVALUE_FROM0TO1"}},
    {"qqplot_MAF_IMP", {"PVALUE_HQ_2", "PVALUE_HQ_1", "PVALUE_FROM0TO1"}},
};

struct BoxplotPage {
  const char* collector;
  const char* title;
};

const BoxplotPage BOXPLOT_PAGES[] = {
    {"EFFECT", "All Data"},
    {"EFFECT_HQ", "High Quality Data"},
};

const char* const CREATE_PLOTS = "create_plots( vector<Plot*>& )";
const char* const CREATE_QQPLOT = "create_combined_qqplot( vector<Plot*>& )";
const char* const CREATE_BOXPLOTS = "create_combined_boxplots( vector<Plot*>& )";

// The first collector with a matching name wins and unnamed ones are passed over. Callers must
// expect nullptr, since a table name need not have a collector in this run.
Plottable* find_plottable(const Analyzer& analyzer, const char* name) {
  for (Plottable* plottable : analyzer.plottables) {
    const char* plottable_name = plottable->get_name();
    if (plottable_name != nullptr && std::strcmp(plottable_name, name) == 0) return plottable;
  }
  return nullptr;
}

// The extension is compared with its dot and without regard to case, so ".TXT" is cut as well. No
// extension means nothing to cut.
bool is_report_extension(const char* extension) {
  static const char* const CUT[] = {".txt", ".csv", ".html", ".htm"};
  if (extension == nullptr) return false;
  for (const char* cut : CUT)
    if (compare_ignore_case(extension, cut) == 0) return true;
  return false;
}

// PREFIX + file label + "_" + suffix; the label is the abbreviation, or the
// name without a report-like extension.
void name_page(Plot& page, Descriptor& descriptor, const char* suffix) {
  // With PREFIX "qc_", no abbreviation and the suffix "manhattan", "study.txt" gives
  // "qc_study_manhattan", while "study.gz" keeps its extension and gives "qc_study.gz_manhattan".
  // A missing prefix or name counts as empty text, because a null pointer must not reach %s.
  const char* prefix = descriptor.get_property("PREFIX");
  if (prefix == nullptr) prefix = "";
  const char* abbreviation = descriptor.get_abbreviation();
  const char* name = descriptor.get_name();
  if (name == nullptr) name = "";
  if (abbreviation != nullptr) {
    page.set_formatted_name("%s%s_%s", prefix, abbreviation, suffix);
    return;
  }
  const char* extension = descriptor.get_name_extension();
  if (is_report_extension(extension)) {
    const char* dot = std::strrchr(name, '.');
    // Cuts at the last dot, so "a.b.csv" has a stem of 3 characters, "a.b". The "%.*s" precision
    // must be an int, hence the casts.
    int stem_length = dot != nullptr ? (int)(dot - name) : (int)std::strlen(name);
    page.set_formatted_name("%s%.*s_%s", prefix, stem_length, name, suffix);
  } else {
    page.set_formatted_name("%s%s_%s", prefix, name, suffix);
  }
}

// Falls back to the keyword itself when the file maps no column to it, so names and titles always
// have a text to show.
const char* column_name(Descriptor& descriptor, const char* keyword) {
  const char* column = descriptor.get_column(keyword);
  return column != nullptr ? column : keyword;
}

// The null tests are needed because the add methods throw on nullptr, and a collector may have
// just one of the two figures.
void add_figures(Plot& page, Plottable& plottable) {
  if (plottable.get_histogram() != nullptr) page.add_histogram(plottable.get_histogram());
  if (plottable.get_boxplot() != nullptr) page.add_boxplot(plottable.get_boxplot());
}

// Meant for use inside a catch block; `line` is the caller's, as __LINE__ expands where the call
// stands. Being noreturn, it ends the handler.
[[noreturn]] void rethrow_as_analyzer(const Exception& e, const char* method, int line) {
  AnalyzerException converted(e);
  converted.add_location("Analyzer", method, line);
  throw converted;
}

}  // namespace

OwningQqplotPage::~OwningQqplotPage() {
  // Deletes every QQ plot on the page, including one added through plain add_qqplot, so a borrowed
  // plot must not be put on this kind of page. The base class's list still exists while this body
  // runs.
  for (Qqplot* qqplot : get_qqplots()) delete qqplot;
}

void OwningQqplotPage::adopt_qqplot(Qqplot* qqplot) {
  // Holds the plot while add_qqplot may throw, so it is freed if the page does not take it. The
  // release must come after the add, or both would delete it.
  std::unique_ptr<Qqplot> owned(qqplot);
  add_qqplot(qqplot);
  owned.release();
}

void Analyzer::create_plots(std::vector<Plot*>& plots) {
  if (gwafile == nullptr) return;
  try {
    Descriptor& descriptor = *get_descriptor();
    const char* previous_key = nullptr;
    Plot* page = nullptr;
    for (const PageRow& row : COLUMN_PAGES) {
      Plottable* plottable = find_plottable(*this, row.collector);
      if (previous_key == nullptr || std::strcmp(previous_key, row.key) != 0) {
        previous_key = row.key;
        // Clearing the page for each new key means that a run whose first row has no figure is
        // skipped whole: without a plottable PVALUE, PVALUE_HQ_1 gets no page either.
        page = nullptr;
        if (plottable == nullptr || !plottable->is_plottable() ||
            (plottable->get_histogram() == nullptr && plottable->get_boxplot() == nullptr))
          continue;
        std::unique_ptr<Plot> made(new Plot());
        // The page is released from `made` only once the list holds it. From then on it belongs to
        // the caller, even if naming it fails below.
        plots.push_back(made.get());
        page = made.release();
        const char* column = column_name(descriptor, row.collector);
        name_page(*page, descriptor, column);
        page->set_formatted_title("Distribution of %s", column);
        add_figures(*page, *plottable);
        // Only the collector that opens the page is told about it; those that join it later are
        // not.
        plottable->set_plot(page);
      } else if (page != nullptr && plottable != nullptr && plottable->is_plottable()) {
        add_figures(*page, *plottable);
      }
    }
  } catch (const Exception& e) {
    rethrow_as_analyzer(e, CREATE_PLOTS, __LINE__);
  }
}

void Analyzer::create_combined_qqplot(std::vector<Plot*>& plots) {
  if (gwafile == nullptr) return;
  try {
    Descriptor& descriptor = *get_descriptor();
    for (const QqplotGroup& group : QQPLOT_PAGES) {
      std::unique_ptr<Qqplot> merged;
      for (const char* name : group.collectors) {
        Plottable* plottable = find_plottable(*this, name);
        if (plottable == nullptr || plottable->get_qqplot() == nullptr) continue;
        Qqplot* grown = Qqplot::merge(merged.get(), plottable->get_qqplot());
        // merge returns the same object when it extends an existing plot, and resetting to that
        // pointer would delete the plot in use. Only the first successful merge yields a new one.
        if (grown != merged.get()) merged.reset(grown);
      }
      if (!merged) continue;
      std::unique_ptr<OwningQqplotPage> page(new OwningQqplotPage());
      page->adopt_qqplot(merged.release());
      name_page(*page, descriptor, group.name);
      page->set_title(group.name);
      // The page joins the list last, so a failure while naming it frees the page with its plot
      // and leaves the list without it.
      plots.push_back(page.get());
      page.release();
    }
  } catch (const Exception& e) {
    rethrow_as_analyzer(e, CREATE_QQPLOT, __LINE__);
  }
}

void Analyzer::create_combined_boxplots(std::vector<Plot*>& plots) {
  if (gwafile == nullptr) return;
  try {
    Descriptor& descriptor = *get_descriptor();
    // NAN stands for "no width known" and is passed on when BOXPLOTWIDTH is unset, names no column
    // or names one that is not numeric.
    double width = NAN;
    const char* width_column = descriptor.get_property("BOXPLOTWIDTH");
    if (width_column != nullptr && width_column[0] != '\0') {
      for (Meta* meta : column_metas) {
        if (meta == nullptr || meta->get_common_name() == nullptr ||
            std::strcmp(meta->get_common_name(), width_column) != 0)
          continue;
        // Only a numeric collector has a median; a column that turned
        // non-numeric has none worth showing.
        MetaNumeric* numeric = dynamic_cast<MetaNumeric*>(meta);
        if (numeric != nullptr && numeric->is_numeric()) width = numeric->get_median();
        // The first column with that name settles the search, even when it yields no median.
        break;
      }
    }
    const char* abbreviation = descriptor.get_abbreviation();
    const char* name = descriptor.get_name();
    for (const BoxplotPage& row : BOXPLOT_PAGES) {
      Plottable* plottable = find_plottable(*this, row.collector);
      if (plottable == nullptr || !plottable->is_plottable() || plottable->get_boxplot() == nullptr)
        continue;
      Boxplot* boxplot = plottable->get_boxplot();
      std::unique_ptr<Plot> made(new Plot());
      plots.push_back(made.get());
      Plot* page = made.release();
      page->set_formatted_name("boxplots_%s", row.collector);
      page->set_title(row.title);
      // This changes the collector's own boxplot, not a copy, so another page that borrows the
      // same figure shows the new width and name too.
      boxplot->set_width(1, width);
      if (abbreviation != nullptr)
        boxplot->set_name(1, abbreviation);
      else
        boxplot->set_name(1, name, 12);
      page->add_boxplot(boxplot);
    }
  } catch (const Exception& e) {
    rethrow_as_analyzer(e, CREATE_BOXPLOTS, __LINE__);
  }
}

void Analyzer::create_manhattan_plot() {
  if (gwafile == nullptr || manhattan == nullptr) return;
  try {
    Descriptor& descriptor = *get_descriptor();
    // A local Plot serves only as a formatter for name_page and never enters a page list.
    Plot named;
    name_page(named, descriptor, "manhattan");
    manhattan->set_name(named.get_name());
    manhattan->set_title(std::string("Manhattan plot of ") + column_name(descriptor, "PVALUE"));
  } catch (const Exception& e) {
    rethrow_as_analyzer(e, "create_manhattan_plot()", __LINE__);
  }
}

void Analyzer::create_consistency_plot() {
  // The null test must precede checks_pvalues(), which is called through the pointer.
  if (gwafile == nullptr || consistency == nullptr || !consistency->checks_pvalues()) return;
  try {
    Plot named;
    name_page(named, *get_descriptor(), "pvalue_check");
    if (named.get_name() != nullptr) consistency->set_name(named.get_name());
  } catch (const Exception& e) {
    rethrow_as_analyzer(e, "create_consistency_plot()", __LINE__);
  }
}

void Analyzer::create_reference_plot() {
  // No figure without a single pair (a panel without frequencies, say).
  if (gwafile == nullptr || reference_check == nullptr ||
      reference_check->get_frequency_pairs() == 0)
    return;
  try {
    Descriptor& descriptor = *get_descriptor();
    Plot named;
    name_page(named, descriptor, "reference_af");
    reference_check->set_name(named.get_name());
    // Without a mapped column the title reads "Frequency of FREQLABEL against the panel".
    reference_check->set_title(std::string("Frequency of ") + column_name(descriptor, "FREQLABEL") +
                               " against the panel");
  } catch (const Exception& e) {
    rethrow_as_analyzer(e, "create_reference_plot()", __LINE__);
  }
}
