// Driver of the quality check: header step, data pass, finalization.
#include "analyzer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "../base/platform.h"
#include "../base/text.h"
#include "../base/thread_pool.h"
#include "analyzer_estimate.h"
#include "filter_plan.h"
#include "consistency_checks.h"
#include "failure_list.h"
#include "reference_check.h"
#include "manhattan_collector.h"
#include "meta_format.h"
#include "meta_group.h"
#include "meta_implausible.h"
#include "meta_uniqueness.h"
#include "value_sort.h"

namespace {

const char* const CLASS_NAME = "Analyzer";

// Keywords whose declared column names must appear in the header.
const char* const REQUIRED_COLUMNS[] = {"MARKER", "ALLELE1", "ALLELE2",  "CHR",
                                        "POSITION", "STRAND", "PVALUE", "EFFECT",
                                        "STDERR", "FREQLABEL", "IMP_QUALITY"};

// The first column has a value where the second lacks one, so direction matters: EFFECT with
// STDERR missing and STDERR with EFFECT missing are separate counts. The order here is also the
// order of the warnings in the report.
const char* const MISSING_PAIR_RULES[][2] = {
    {"EFFECT", "MARKER"},  {"EFFECT", "CHR"},      {"EFFECT", "POSITION"},
    {"STDERR", "MARKER"},  {"STDERR", "CHR"},      {"STDERR", "POSITION"},
    {"PVALUE", "MARKER"},  {"PVALUE", "CHR"},      {"PVALUE", "POSITION"},
    {"EFFECT", "STDERR"},  {"EFFECT", "PVALUE"},   {"STDERR", "EFFECT"},
    {"STDERR", "PVALUE"},  {"PVALUE", "EFFECT"},   {"PVALUE", "STDERR"}};

// The copy comes from malloc because release_lists frees these texts with free; do not mix it with
// new or delete. The size includes the terminator, so "CHR" takes four bytes.
char* copy_text(const char* text, const char* method) {
  size_t length = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) {
    throw AnalyzerException(CLASS_NAME, method, __LINE__, 2, static_cast<int>(length + 1));
  }
  std::memcpy(copy, text, length + 1);
  return copy;
}

// The two thresholds of a column keyword (check_thresholds guarantees them).
void get_bounds(Descriptor* descriptor, const char* keyword, double& lower, double& upper) {
  // at() checks the index, so a list with fewer than two values throws instead of being read past
  // its end.
  std::vector<double>* thresholds = descriptor->get_threshold(keyword);
  lower = thresholds->at(0);
  upper = thresholds->at(1);
}

}  // namespace

// Does not go through close_gwafile, which can throw when the reader fails to close; a destructor
// must not.
Analyzer::~Analyzer() {
  // The reader closes its stream in its own destructor.
  delete reader;
  reader = nullptr;
  release_lists();
}

// Frees what the analyzer owns for one file. process_header puts the same pointers into
// numeric_metas and plottables as into column_metas, and missing_pairs borrows them too, so those
// lists are cleared without deleting. Clearing and nulling make a second call harmless, which
// matters because both close_gwafile and the destructor come here. Null column entries need no
// test, as delete ignores them.
void Analyzer::release_lists() {
  for (char* text : missing_columns) std::free(text);
  for (char* text : additional_columns) std::free(text);
  for (Meta* meta : column_metas) delete meta;
  for (MetaFiltered* meta : filtered_metas) delete meta;
  for (MetaRatio* meta : ratio_metas) delete meta;
  for (MetaCrossTable* meta : crosstable_metas) delete meta;
  delete manhattan;
  manhattan = nullptr;
  delete consistency;
  consistency = nullptr;
  delete failures;
  failures = nullptr;
  delete reference_check;
  reference_check = nullptr;
  missing_columns.clear();
  additional_columns.clear();
  column_metas.clear();
  numeric_metas.clear();
  plottables.clear();
  missing_pairs.clear();
  filtered_metas.clear();
  ratio_metas.clear();
  crosstable_metas.clear();
}

// Falls back to the text "NULL" so that error messages can take the result without a test.
const char* Analyzer::get_full_path() const {
  Descriptor* descriptor = get_descriptor();
  const char* full_path = descriptor != nullptr ? descriptor->get_full_path() : nullptr;
  return full_path != nullptr ? full_path : "NULL";
}

// The first column in file order wins, and the comparison is case-sensitive. Entries without a
// collector are null and are skipped.
Meta* Analyzer::find_column_meta(const char* common_name) const {
  for (Meta* meta : column_metas) {
    if (meta == nullptr || meta->get_common_name() == nullptr) continue;
    if (std::strcmp(meta->get_common_name(), common_name) == 0) return meta;
  }
  return nullptr;
}

// Builds an output name from the PREFIX property and the abbreviation, or from the file name when
// there is no abbreviation. Returns null without a descriptor or name; otherwise the caller owns
// the text and releases it with free.
char* Analyzer::make_report_file_name(const char* suffix) const {
  Descriptor* descriptor = get_descriptor();
  if (descriptor == nullptr) return nullptr;
  const char* prefix = descriptor->get_property("PREFIX");
  char* file_name = nullptr;
  if (descriptor->get_abbreviation() != nullptr) {
    return make_file_name(&file_name, prefix, descriptor->get_abbreviation(), suffix, true);
  }
  const char* name = descriptor->get_name();
  if (name == nullptr) return nullptr;
  // Looks at the last dot only: "gwas.v2.txt" ends in .txt and loses that extension, whereas
  // "study.v2" keeps its ending because .v2 is not one of the four known ones. The comparison
  // ignores case, so .TXT counts as well.
  const char* dot = std::strrchr(name, '.');
  bool keep_extension = true;
  if (dot != nullptr) {
    keep_extension = compare_ignore_case(dot, ".txt") != 0 &&
                     compare_ignore_case(dot, ".csv") != 0 &&
                     compare_ignore_case(dot, ".html") != 0 &&
                     compare_ignore_case(dot, ".htm") != 0;
  }
  return make_file_name(&file_name, prefix, name, suffix, keep_extension);
}

void Analyzer::open_gwafile(GwaFile* gwafile) {
  static const char* const method = "open_gwafile( GwaFile* )";
  if (gwafile == nullptr) throw AnalyzerException(CLASS_NAME, method, __LINE__, 0, "gwafile");
  // Comes after the null test, so a null argument leaves the current file open. From here on the
  // previous file's collectors are gone, even if opening the new one fails.
  close_gwafile();
  const char* full_path = gwafile->get_descriptor()->get_full_path();
  if (full_path == nullptr) throw AnalyzerException(CLASS_NAME, method, __LINE__, 0, "full_path");
  try {
    reader = ReaderFactory::create(full_path);
    reader->set_file_name(full_path);
    reader->use_separators(gwafile->get_header_separator(), gwafile->get_data_separator());
    reader->open();
  } catch (AnalyzerException& e) {
    // After a failed open the gwafile member is still null from the close above, so the later
    // steps return at once. A reader that was already created stays until the next close or the
    // destructor.
    e.add_message(CLASS_NAME, method, __LINE__, 3, full_path);
    throw;
  } catch (Exception& e) {
    AnalyzerException failure(e);
    failure.add_message(CLASS_NAME, method, __LINE__, 3, full_path);
    throw failure;
  }
  // The descriptor's estimate is the default. For compressed input it is replaced by one made from
  // the gzip file, unless that comes back as 0, which means no estimate.
  estimated_lines_count = gwafile->get_estimated_lines_count();
  if (reader->is_compressed()) {
    unsigned int text_estimate = estimate_gzip_lines(full_path);
    if (text_estimate != 0) estimated_lines_count = text_estimate;
  }
  // Set last, since a non-null gwafile is what the other steps take as proof of an open reader.
  this->gwafile = gwafile;
}

void Analyzer::close_gwafile() {
  static const char* const method = "close_gwafile()";
  // Read before the state is reset, because the failure message below still needs the path.
  const char* full_path = get_full_path();
  if (reader != nullptr) {
    try {
      reader->close();
    } catch (Exception& e) {
      AnalyzerException failure(e);
      failure.add_message(CLASS_NAME, method, __LINE__, 4, full_path);
      // A reader that fails to close is still deleted and the lists released before the exception
      // leaves, so the analyzer can open another file afterwards.
      delete reader;
      reader = nullptr;
      release_lists();
      gwafile = nullptr;
      throw failure;
    }
    delete reader;
    reader = nullptr;
  }
  release_lists();
  estimated_lines_count = 0;
  gwafile = nullptr;
}

// Turns the header line into collectors, one decision for each field: the descriptor maps the
// field to a keyword, the keyword picks the collector class, and a field without one is recorded
// as additional. Requires open_gwafile to have run; with no file open it does nothing.
void Analyzer::process_header() {
  static const char* const method = "process_header()";
  if (gwafile == nullptr) return;
  Descriptor* descriptor = gwafile->get_descriptor();
  const char* full_path = get_full_path();
  try {
    // A result below 1 means there is no header text to take columns from, so the file is
    // rejected.
    if (reader->read_line() < 1) {
      throw AnalyzerException(CLASS_NAME, method, __LINE__, 5, full_path);
    }

    const unsigned int heap_size = this->heap_size();
    bool case_sensitive = gwafile->is_case_sensitive();
    bool verbose = gwafile->is_high_verbosity();
    char separator = gwafile->get_header_separator();
    const char* na_marker = descriptor->get_property("MISSING");

    // The list starts with the declared names of the required columns, and the loop below strikes
    // out those it meets. What remains at the end is what the report calls missing. A keyword with
    // no declared name is not demanded.
    for (const char* keyword : REQUIRED_COLUMNS) {
      const char* declared = descriptor->get_column(keyword);
      if (declared != nullptr) missing_columns.push_back(copy_text(declared, method));
    }

    char* cursor = reader->get_line();
    char* field = nullptr;
    int index = 0;
    while ((field = tokenize_next(&cursor, separator)) != nullptr) {
      // Null when the field matches no declared column; the field then falls through to the
      // additional columns.
      const char* keyword = descriptor->get_default_column(field, case_sensitive);
      // A -log10 p column is the p-value column, read on its scale.
      const bool minus_log10 = keyword != nullptr && std::strcmp(keyword, "LOG10_PVALUE") == 0;
      if (minus_log10) keyword = "PVALUE";
      // The smart pointer owns the collector until it enters column_metas, so an exception during
      // setup frees it. The plain numeric pointer refers to the same object with its numeric type
      // and stays null for text collectors.
      std::unique_ptr<Meta> meta;
      MetaNumeric* numeric = nullptr;
      if (keyword != nullptr) {
        // A keyword that matches no branch leaves meta empty, and its field is then treated like
        // an unknown column.
        if (std::strcmp(keyword, "MARKER") == 0) {
          meta.reset(new MetaUniqueness(heap_size));
        } else if (std::strcmp(keyword, "ALLELE1") == 0 || std::strcmp(keyword, "ALLELE2") == 0) {
          meta.reset(new MetaGroup(true));
        } else if (std::strcmp(keyword, "CHR") == 0 || std::strcmp(keyword, "STRAND") == 0) {
          meta.reset(new MetaGroup(false));
        } else if (std::strcmp(keyword, "POSITION") == 0) {
          meta.reset(new MetaFormat());
          meta->set_full_name("Position");
        } else if (std::strcmp(keyword, "PVALUE") == 0) {
          double lower, upper;
          get_bounds(descriptor, keyword, lower, upper);
          numeric = new MetaImplausibleStrict(lower, upper, heap_size);
          meta.reset(numeric);
          numeric->set_plots_enabled(true, false, false);
          numeric->set_description("All data");
          numeric->set_statistics_shown(false, false, false, true, true, true);
          numeric->set_full_name("P-value");
          numeric->set_minus_log10_scale(minus_log10);
        } else if (std::strcmp(keyword, "EFFECT") == 0) {
          numeric = new MetaNumeric(heap_size);
          meta.reset(numeric);
          numeric->set_description("All data");
          numeric->set_statistics_shown(false, false, false, true, true, true);
          numeric->set_full_name("Effect size");
        } else if (std::strcmp(keyword, "STDERR") == 0) {
          double lower, upper;
          get_bounds(descriptor, keyword, lower, upper);
          numeric = new MetaImplausible(lower, upper, heap_size);
          meta.reset(numeric);
          numeric->set_description("All data");
          numeric->set_statistics_shown(false, false, false, true, true, true);
          numeric->set_full_name("Standard error");
        } else if (std::strcmp(keyword, "FREQLABEL") == 0) {
          double lower, upper;
          get_bounds(descriptor, keyword, lower, upper);
          numeric = new MetaImplausibleStrictAdjusted(lower, upper, 0.5, heap_size);
          meta.reset(numeric);
          numeric->set_description(field);
          numeric->set_statistics_shown(false, false, false, true, true, true);
          numeric->set_full_name("Minor allele frequency");
        } else if (std::strcmp(keyword, "HWE_PVAL") == 0 ||
                   std::strcmp(keyword, "CALLRATE") == 0 ||
                   std::strcmp(keyword, "IMP_QUALITY") == 0) {
          double lower, upper;
          get_bounds(descriptor, keyword, lower, upper);
          numeric = new MetaImplausibleStrict(lower, upper, heap_size);
          meta.reset(numeric);
          bool quality = std::strcmp(keyword, "IMP_QUALITY") == 0;
          // The imputation quality keeps its plots in any case; the Hardy-Weinberg and call rate
          // columns have them switched off unless high verbosity is set.
          if (!quality && !verbose) numeric->set_plots_enabled(false, false, false);
          numeric->set_description("All data");
          numeric->set_statistics_shown(false, false, false, true, true, true);
          numeric->set_full_name(quality ? "Imputation quality"
                                 : std::strcmp(keyword, "HWE_PVAL") == 0
                                     ? "Hardy-Weinberg equilibrium p-value"
                                     : "Genotyping callrate");
        } else if (std::strcmp(keyword, "N") == 0) {
          numeric = new MetaNumeric(heap_size);
          meta.reset(numeric);
          if (!verbose) numeric->set_plots_enabled(true, false, false);
          numeric->set_description("All data");
          numeric->set_statistics_shown(true, true, true, false, false, false);
          numeric->set_full_name("Sample size");
        } else if (std::strcmp(keyword, "IMPUTED") == 0 ||
                   std::strcmp(keyword, "USED_FOR_IMP") == 0) {
          numeric = new MetaNumeric(heap_size);
          meta.reset(numeric);
          if (!verbose) numeric->set_plots_enabled(false, false, false);
          numeric->set_description("All data");
        }
      }

      if (meta) {
        // The p-values are there, whatever the PVALUE column is called.
        const char* present = minus_log10 ? descriptor->get_column("PVALUE") : field;
        // Strikes the column from the missing list. For a -log10 column the declared PVALUE name
        // is looked for, not the field: with PVALUE declared as "P" and a header field "LOG10P",
        // "P" is removed. If no PVALUE name is declared, present is null and the loop does not
        // run.
        for (size_t i = 0; present != nullptr && i < missing_columns.size(); ++i) {
          bool equal = case_sensitive ? std::strcmp(missing_columns[i], present) == 0
                                      : compare_ignore_case(missing_columns[i], present) == 0;
          if (equal) {
            std::free(missing_columns[i]);
            // Erasing shifts the later entries, so the loop has to stop right after it.
            missing_columns.erase(missing_columns.begin() + i);
            break;
          }
        }
        meta->set_common_name(keyword);
        meta->set_actual_name(field);
        meta->set_column_index(index);
        meta->set_na_marker(na_marker);
        column_metas.push_back(meta.release());
        // These two lists borrow the collector now owned by column_metas, so the data pass and the
        // plots can use the numeric type without a cast.
        if (numeric != nullptr) {
          numeric_metas.push_back(numeric);
          plottables.push_back(numeric);
        }
      } else {
        char* copy = copy_text(field, method);
        additional_columns.push_back(copy);
        // The null entry keeps column_metas aligned with the header: entry i belongs to field i.
        // Code that walks the list must therefore test for null.
        column_metas.push_back(nullptr);
      }
      ++index;
    }
  } catch (AnalyzerException& e) {
    e.add_message(CLASS_NAME, method, __LINE__, 7, full_path);
    throw;
  } catch (Exception& e) {
    AnalyzerException failure(e);
    failure.add_message(CLASS_NAME, method, __LINE__, 7, full_path);
    throw failure;
  }
}

// A rule becomes a counter when both of its columns were found, so it has to run after
// process_header. Counts start at 0.
void Analyzer::initialize_missing_pairs() {
  if (gwafile == nullptr) return;
  for (const auto& rule : MISSING_PAIR_RULES) {
    Meta* present = find_column_meta(rule[0]);
    Meta* missing = find_column_meta(rule[1]);
    if (present != nullptr && missing != nullptr) missing_pairs.push_back({present, missing, 0});
  }
}

// The order is binding: the reader must be open before the header is read, and the missing pairs
// look up collectors which the header step creates. An exception from one step skips the ones
// after it.
void Analyzer::prepare(GwaFile* file) {
  open_gwafile(file);
  process_header();
  initialize_missing_pairs();
  initialize_filtered_columns();
  initialize_columns_ratios();
  initialize_manhattan();
  initialize_consistency_checks();
  initialize_failure_list();
  initialize_reference_check();
}

void Analyzer::process_data() {
  static const char* const method = "process_data()";
  if (gwafile == nullptr) return;
  const char* full_path = get_full_path();
  // Starts at 1 because process_header has already consumed the header line.
  uint32_t line_number = 1;
  try {
    read_data_lines(line_number);
  } catch (AnalyzerException& e) {
    e.add_message(CLASS_NAME, method, __LINE__, 11, full_path);
    throw;
  } catch (Exception& e) {
    AnalyzerException failure(e);
    failure.add_message(CLASS_NAME, method, __LINE__, 11, full_path);
    throw failure;
  }
}

// Adds up the column, filtered, ratio and cross-table collectors. The Manhattan points, the
// cross-column checks and the reference check are not part of the figure.
double Analyzer::get_memory_usage() const {
  double megabytes = 0.0;
  for (Meta* meta : column_metas) {
    if (meta != nullptr) megabytes += meta->get_memory_usage();
  }
  for (MetaFiltered* meta : filtered_metas) megabytes += meta->get_memory_usage();
  for (MetaRatio* meta : ratio_metas) megabytes += meta->get_memory_usage();
  for (MetaCrossTable* meta : crosstable_metas) megabytes += meta->get_memory_usage();
  return megabytes;
}

void Analyzer::finalize_processing() {
  static const char* const method = "finalize_processing()";
  if (gwafile == nullptr) return;
  const char* full_path = get_full_path();
  // Independent chains of collectors, finalized on separate threads. A
  // filtered subset copies its source's stored values in its own finalize
  // and the source releases them in its own, so a source and its subsets
  // form one chain (subsets first, in creation order); every other
  // collector, derived ones included, stands alone. The chains are listed
  // in the order the collectors were finalized one by one, which decides
  // whose failure is reported when several fail.
  struct Chain {
    // Finalized one after the other on a single thread, in this order.
    std::vector<Meta*> metas;
    size_t largest = 0;  // values of the chain's largest collector
  };
  std::vector<Chain> chains;
  // Maps a source to the index of its chain. An index stays valid while the vector of chains
  // grows, whereas a pointer to a chain would not.
  std::vector<std::pair<const MetaNumeric*, size_t>> chain_of_source;
  // Opens a new chain holding this collector and returns its index.
  auto add = [&chains](Meta* meta) {
    chains.emplace_back();
    chains.back().metas.push_back(meta);
    return chains.size() - 1;
  };
  auto is_marker = [](const Meta* meta) {
    return meta->get_common_name() != nullptr && std::strcmp(meta->get_common_name(), "MARKER") == 0;
  };
  // The marker collectors go first, and the last loop over the columns skips them so that they are
  // not finalized twice.
  for (Meta* meta : column_metas)
    if (meta != nullptr && is_marker(meta)) add(meta);
  for (MetaRatio* meta : ratio_metas) add(meta);
  for (MetaCrossTable* meta : crosstable_metas) add(meta);
  auto chain_for = [&chain_of_source](const MetaNumeric* source) -> long {
    for (const auto& entry : chain_of_source)
      if (entry.first == source) return static_cast<long>(entry.second);
    return -1;
  };
  // The first subset of a source opens a chain and later ones join it. Two subsets of PVALUE and
  // one of EFFECT give two chains; the loop below then appends PVALUE to the first and EFFECT to
  // the second, behind their subsets.
  for (MetaFiltered* meta : filtered_metas) {
    long chain = chain_for(meta->get_source());
    if (chain < 0) {
      chain_of_source.emplace_back(meta->get_source(), add(meta));
    } else {
      chains[static_cast<size_t>(chain)].metas.push_back(meta);
    }
  }
  for (Meta* meta : column_metas) {
    if (meta == nullptr || is_marker(meta)) continue;
    // The cast gives null for a collector that is not numeric. The second test below keeps such a
    // column in a chain of its own, whatever the lookup returned for null.
    long chain = chain_for(dynamic_cast<const MetaNumeric*>(meta));
    if (chain < 0 || dynamic_cast<const MetaNumeric*>(meta) == nullptr) {
      add(meta);
    } else {
      chains[static_cast<size_t>(chain)].metas.push_back(meta);
    }
  }
  for (Chain& chain : chains) {
    for (const Meta* meta : chain.metas) {
      const MetaNumeric* numeric = dynamic_cast<const MetaNumeric*>(meta);
      // The chain's largest value count sizes the scratch arena and, further down, the estimate of
      // lines.
      if (numeric != nullptr && static_cast<size_t>(numeric->get_n()) > chain.largest)
        chain.largest = static_cast<size_t>(numeric->get_n());
    }
  }
  try {
    // The Manhattan plot's points and the checks across columns stand
    // apart too: the last two tasks. The longest tasks start first, so that
    // the last to end is a short one; a failure is reported as if the tasks
    // ran one by one in this order.
    ManhattanCollector* const points = manhattan;
    ConsistencyChecks* const checks = consistency;
    // Task numbers below chains.size() are chain indexes; the next two are set aside even if their
    // collector is absent. With 12 chains, the Manhattan points are task 12 and the checks task
    // 13.
    const size_t points_task = chains.size(), checks_task = chains.size() + 1;
    size_t lines = 0;
    // The largest count of stored values stands in for the number of lines, as collectors that are
    // not numeric give no count of their own here.
    for (const Chain& chain : chains) lines = std::max(lines, chain.largest);
    // Measured: the marker names, a ratio or cross table and the checks
    // across columns each take about four numeric columns' time.
    const size_t OTHER_COST = 4;
    std::vector<std::pair<size_t, size_t>> by_cost;  // (estimated values handled, task)
    for (size_t i = 0; i < chains.size(); ++i) {
      size_t cost = 0;
      for (const Meta* meta : chains[i].metas) {
        const MetaNumeric* numeric = dynamic_cast<const MetaNumeric*>(meta);
        // With 1,000,000 lines, a p-value column and a subset of 400,000 values cost 1,400,000,
        // while the marker names cost 4,000,000 and so start earlier when the list is sorted.
        cost += numeric != nullptr ? static_cast<size_t>(numeric->get_n()) : OTHER_COST * lines;
      }
      by_cost.emplace_back(cost, i);
    }
    // The cost of 0 places the points behind the costlier tasks after sorting.
    if (points != nullptr) by_cost.emplace_back(0, points_task);
    if (checks != nullptr) by_cost.emplace_back(OTHER_COST * lines, checks_task);
    // With fewer threads the total work sets the time more than the order
    // does, and the listed order keeps the peak memory low (measured on
    // 10 M lines at 2 threads: 4.7 s and 1.87 GB listed, 4.4 s and 2.09 GB
    // longest first).
    if (thread_count() >= 4)
      std::stable_sort(by_cost.begin(), by_cost.end(),
                       [](const std::pair<size_t, size_t>& a, const std::pair<size_t, size_t>& b) {
                         // Sorts by falling cost; the stable sort leaves tasks of equal cost in
                         // their listed order.
                         return a.first > b.first;
                       });
    // One slot for each task number, including the two reserved ones. Threads write to different
    // elements, so no lock is needed.
    std::vector<std::exception_ptr> failed(chains.size() + 2);
    parallel_for(by_cost.size(), [&](size_t k) {
      // k is the place in the starting order, and the task number behind it selects the work and
      // the failure slot.
      const size_t task = by_cost[k].second;
      try {
        check_user_interrupt();
        if (task == points_task) {
          points->finalize();
        } else if (task == checks_task) {
          checks->finalize();
        } else {
          // A chain's sorts and copies borrow their scratch memory from one
          // arena of its thread, whose first block fits its largest keyed
          // sort.
          ScratchArena arena(chains[task].largest * sizeof(KeyedValue));
          for (Meta* meta : chains[task].metas) {
            // Checked again between collectors, since a chain can hold several long sorts and the
            // user should not have to wait for the whole of it.
            check_user_interrupt();
            // The subsets copy from their source, which comes last in the chain and releases its
            // values; changing the order would leave them nothing to copy.
            meta->finalize();
          }
        }
      } catch (const UserInterrupt&) {
        // Not kept for its turn: on one thread the tasks after it would
        // still run, each for seconds on a large file.
        throw;
      } catch (...) {
        // Keeps the failure and lets the remaining tasks go on; it is raised after the parallel
        // part.
        failed[task] = std::current_exception();
      }
    });
    // Goes through the slots by task number, not by starting order or time of failure, so the
    // reported failure does not depend on how the threads ran.
    for (const std::exception_ptr& failure : failed)
      if (failure) std::rethrow_exception(failure);
    // Reached when no task has failed; after a rethrow above the list is left to release_lists.
    if (failures != nullptr) close_failure_list();
  } catch (AnalyzerException& e) {
    e.add_message(CLASS_NAME, method, __LINE__, 10, full_path);
    throw;
  } catch (Exception& e) {
    AnalyzerException failure(e);
    failure.add_message(CLASS_NAME, method, __LINE__, 10, full_path);
    throw failure;
  }
}
