// The quality-check driver: owns the reader and every collector of one file,
// reads the file once, finalizes the collectors in dependency order, and is
// what the plot assembly and the three reports read.
//
// Call order (the entry point drives it): open_gwafile, process_header,
// initialize_missing_pairs, initialize_filtered_columns,
// initialize_columns_ratios and the other initialize_ steps (prepare does
// them all), process_data, get_memory_usage,
// finalize_processing, create_plots, create_combined_qqplot,
// create_combined_boxplots, print_txt_report, print_csv_report,
// print_html_report, close_gwafile. Every step from process_header on does
// nothing when no file is open.
//
// The plot assembly and the HTML report live in src/plots/.
#ifndef TALVENOR_QC_ANALYZER_H
#define TALVENOR_QC_ANALYZER_H

#include <cstdint>
#include <vector>

#include "../instructions/gwafile.h"
#include "../io/reader.h"
#include "meta.h"
#include "meta_crosstable.h"
#include "meta_filtered.h"
#include "meta_numeric.h"
#include "meta_ratio.h"
#include "plottable.h"

class ManhattanCollector;
class ConsistencyChecks;
class FailureList;
class ReferenceCheck;
class Plot;

// Lines on which present_meta had a value while missing_meta had none.
struct MissingPair {
  Meta* present_meta;  // borrowed
  Meta* missing_meta;  // borrowed
  uint32_t count;
};

class Analyzer {
 public:
  static const unsigned int DEFAULT_HEAP_SIZE = 2800000;

  Analyzer() = default;
  virtual ~Analyzer();
  Analyzer(const Analyzer&) = delete;
  Analyzer& operator=(const Analyzer&) = delete;

  void open_gwafile(GwaFile* gwafile);
  void close_gwafile();
  void process_header();
  void initialize_missing_pairs();
  void initialize_filtered_columns();
  void initialize_columns_ratios();
  // The Manhattan plot's collector, when chromosome, position and p-value
  // columns are all there.
  void initialize_manhattan();
  // The checks across columns (p against effect and error, variants listed
  // twice), when their columns are there.
  void initialize_consistency_checks();
  // The list of the markers that failed a check, when the descriptor's
  // FAILURE_LIST property is ON (the host sets it; no script command does).
  void initialize_failure_list();
  // With a REFERENCE panel and the chromosome, position and allele columns:
  // reads the panel (the longest step before the data pass).
  void initialize_reference_check();
  // open_gwafile, process_header and every initialize_ step, in order: all
  // that comes before process_data.
  void prepare(GwaFile* gwafile);
  void process_data();
  // Megabytes held by the collectors' value stores (take it before
  // finalize_processing, which releases them).
  double get_memory_usage() const;
  void finalize_processing();

  // Plot assembly (src/plots/).
  void create_plots(std::vector<Plot*>& plots);
  void create_combined_qqplot(std::vector<Plot*>& plots);
  void create_combined_boxplots(std::vector<Plot*>& plots);
  // Names and titles the Manhattan plot like the other figures.
  void create_manhattan_plot();
  // Names the figure of the p-value check (drawn by the host).
  void create_consistency_plot();
  void create_reference_plot();

  // Reports.
  void print_txt_report();
  void print_csv_report();
  // *html_file_name receives a malloc'ed text owned by the caller (src/plots/).
  void print_html_report(char** html_file_name, std::vector<Plot*>& plots,
                         const char* resource_path);

  // The output name of a report: PREFIX + abbreviation + suffix, or PREFIX +
  // name + suffix where the name loses a ".txt", ".csv", ".html" or ".htm"
  // extension (any case). malloc'ed; nullptr when it cannot be built.
  char* make_report_file_name(const char* suffix) const;
  // The list's file takes its name (its write failures name it).
  void close_failure_list();

  // Whether section 8 of the reports lists the pair: not when either side
  // is a numeric collector that turned non-numeric.
  bool is_listed(const MissingPair& pair) const;

  // First collector of column_metas with that common name, or nullptr.
  Meta* find_column_meta(const char* common_name) const;

  GwaFile* get_gwafile() const { return gwafile; }
  Descriptor* get_descriptor() const {
    return gwafile != nullptr ? gwafile->get_descriptor() : nullptr;
  }
  // full_path of the descriptor, "NULL" when no file is open.
  const char* get_full_path() const;

  // Read by the plot assembly and the reports.
  Reader* reader = nullptr;      // owned
  GwaFile* gwafile = nullptr;    // borrowed; nullptr: no file is open
  // One entry per header field, nullptr for a column without a rule.
  std::vector<Meta*> column_metas;               // owned
  std::vector<MetaNumeric*> numeric_metas;       // borrowed, header order
  // Numeric column collectors, then the plotted derived ones.
  std::vector<Plottable*> plottables;            // borrowed
  std::vector<char*> missing_columns;            // owned (malloc'ed) texts
  std::vector<char*> additional_columns;         // owned (malloc'ed) texts
  std::vector<MissingPair> missing_pairs;
  std::vector<MetaFiltered*> filtered_metas;     // owned
  std::vector<MetaRatio*> ratio_metas;           // owned
  std::vector<MetaCrossTable*> crosstable_metas; // owned
  ManhattanCollector* manhattan = nullptr;       // owned; nullptr: no such plot
  ConsistencyChecks* consistency = nullptr;      // owned; nullptr: no such checks
  FailureList* failures = nullptr;               // owned; nullptr: no list written
  ReferenceCheck* reference_check = nullptr;     // owned; nullptr: no panel given or usable

 private:
  // Initial capacity of the value stores: the estimated line count, or
  // DEFAULT_HEAP_SIZE when there is none.
  unsigned int heap_size() const {
    return estimated_lines_count != 0 ? estimated_lines_count : DEFAULT_HEAP_SIZE;
  }
  // The settings' estimate; for gzip input one made from the text itself.
  unsigned int estimated_lines_count = 0;

  void release_lists();
  // Data pass body (data_pass.cpp); leaves the line number reached.
  void read_data_lines(uint32_t& line_number);
  MetaNumeric* find_last_numeric(const char* common_name) const;
  MetaFiltered* find_last_filtered(const char* common_name) const;
  MetaFiltered* add_filtered(MetaNumeric* source, const char* name, unsigned int capacity);
};

#endif
