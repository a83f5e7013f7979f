// Driver of the quality check: header step, data pass, finalization.
#include "analyzer.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "../base/platform.h"
#include "../base/text.h"
#include "../io/field_split.h"
#include "../io/read_progress.h"
#include "analyzer_estimate.h"
#include "column_dispatch.h"
#include "filter_plan.h"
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

const char* const MISSING_PAIR_RULES[][2] = {
    {"EFFECT", "MARKER"},  {"EFFECT", "CHR"},      {"EFFECT", "POSITION"},
    {"STDERR", "MARKER"},  {"STDERR", "CHR"},      {"STDERR", "POSITION"},
    {"PVALUE", "MARKER"},  {"PVALUE", "CHR"},      {"PVALUE", "POSITION"},
    {"EFFECT", "STDERR"},  {"EFFECT", "PVALUE"},   {"STDERR", "EFFECT"},
    {"STDERR", "PVALUE"},  {"PVALUE", "EFFECT"},   {"PVALUE", "STDERR"}};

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
  std::vector<double>* thresholds = descriptor->get_threshold(keyword);
  lower = thresholds->at(0);
  upper = thresholds->at(1);
}

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

Analyzer::~Analyzer() {
  // The reader closes its stream in its own destructor.
  delete reader;
  reader = nullptr;
  release_lists();
}

void Analyzer::release_lists() {
  for (char* text : missing_columns) std::free(text);
  for (char* text : additional_columns) std::free(text);
  for (Meta* meta : column_metas) delete meta;
  for (MetaFiltered* meta : filtered_metas) delete meta;
  for (MetaRatio* meta : ratio_metas) delete meta;
  for (MetaCrossTable* meta : crosstable_metas) delete meta;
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

const char* Analyzer::get_full_path() const {
  Descriptor* descriptor = get_descriptor();
  const char* full_path = descriptor != nullptr ? descriptor->get_full_path() : nullptr;
  return full_path != nullptr ? full_path : "NULL";
}

Meta* Analyzer::find_column_meta(const char* common_name) const {
  for (Meta* meta : column_metas) {
    if (meta == nullptr || meta->get_common_name() == nullptr) continue;
    if (std::strcmp(meta->get_common_name(), common_name) == 0) return meta;
  }
  return nullptr;
}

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
  close_gwafile();
  const char* full_path = gwafile->get_descriptor()->get_full_path();
  if (full_path == nullptr) throw AnalyzerException(CLASS_NAME, method, __LINE__, 0, "full_path");
  try {
    reader = ReaderFactory::create(full_path);
    reader->set_file_name(full_path);
    reader->use_separators(gwafile->get_header_separator(), gwafile->get_data_separator());
    reader->open();
  } catch (AnalyzerException& e) {
    e.add_message(CLASS_NAME, method, __LINE__, 3, full_path);
    throw;
  } catch (Exception& e) {
    AnalyzerException failure(e);
    failure.add_message(CLASS_NAME, method, __LINE__, 3, full_path);
    throw failure;
  }
  estimated_lines_count = gwafile->get_estimated_lines_count();
  if (reader->is_compressed()) {
    unsigned int text_estimate = estimate_gzip_lines(full_path);
    if (text_estimate != 0) estimated_lines_count = text_estimate;
  }
  this->gwafile = gwafile;
}

void Analyzer::close_gwafile() {
  static const char* const method = "close_gwafile()";
  const char* full_path = get_full_path();
  if (reader != nullptr) {
    try {
      reader->close();
    } catch (Exception& e) {
      AnalyzerException failure(e);
      failure.add_message(CLASS_NAME, method, __LINE__, 4, full_path);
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

void Analyzer::process_header() {
  static const char* const method = "process_header()";
  if (gwafile == nullptr) return;
  Descriptor* descriptor = gwafile->get_descriptor();
  const char* full_path = get_full_path();
  try {
    if (reader->read_line() < 1) {
      throw AnalyzerException(CLASS_NAME, method, __LINE__, 5, full_path);
    }

    const unsigned int heap_size = this->heap_size();
    bool case_sensitive = gwafile->is_case_sensitive();
    bool verbose = gwafile->is_high_verbosity();
    char separator = gwafile->get_header_separator();
    const char* na_marker = descriptor->get_property("MISSING");

    for (const char* keyword : REQUIRED_COLUMNS) {
      const char* declared = descriptor->get_column(keyword);
      if (declared != nullptr) missing_columns.push_back(copy_text(declared, method));
    }

    char* cursor = reader->get_line();
    char* field = nullptr;
    int index = 0;
    while ((field = tokenize_next(&cursor, separator)) != nullptr) {
      const char* keyword = descriptor->get_default_column(field, case_sensitive);
      std::unique_ptr<Meta> meta;
      MetaNumeric* numeric = nullptr;
      if (keyword != nullptr) {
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
        for (size_t i = 0; i < missing_columns.size(); ++i) {
          bool equal = case_sensitive ? std::strcmp(missing_columns[i], field) == 0
                                      : compare_ignore_case(missing_columns[i], field) == 0;
          if (equal) {
            std::free(missing_columns[i]);
            missing_columns.erase(missing_columns.begin() + i);
            break;
          }
        }
        meta->set_common_name(keyword);
        meta->set_actual_name(field);
        meta->set_column_index(index);
        meta->set_na_marker(na_marker);
        column_metas.push_back(meta.release());
        if (numeric != nullptr) {
          numeric_metas.push_back(numeric);
          plottables.push_back(numeric);
        }
      } else {
        char* copy = copy_text(field, method);
        additional_columns.push_back(copy);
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

void Analyzer::initialize_missing_pairs() {
  if (gwafile == nullptr) return;
  for (const auto& rule : MISSING_PAIR_RULES) {
    Meta* present = find_column_meta(rule[0]);
    Meta* missing = find_column_meta(rule[1]);
    if (present != nullptr && missing != nullptr) missing_pairs.push_back({present, missing, 0});
  }
}

void Analyzer::process_data() {
  static const char* const method = "process_data()";
  if (gwafile == nullptr) return;
  const char* full_path = get_full_path();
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

void Analyzer::read_data_lines(uint32_t& line_number) {
  static const char* const method = "process_data()";
  const char* full_path = get_full_path();
  const char separator = gwafile->get_data_separator();
  const size_t column_count = column_metas.size();
  Meta* const* columns = column_metas.data();

  // The fields of a line, then the collectors of the columns.
  std::vector<char*> fields(column_count);
  const ColumnDispatch column_puts(column_metas);
  // The derived collectors of a line, in the order they must see it: the
  // subsets, then those that read the subsets.
  std::vector<const MetaNumeric*> read_by_line;
  for (MetaRatio* ratio : ratio_metas) {
    read_by_line.push_back(ratio->get_effect_source());
    read_by_line.push_back(ratio->get_stderr_source());
  }
  for (MetaCrossTable* table : crosstable_metas) {
    read_by_line.push_back(table->get_row_source());
    read_by_line.push_back(table->get_column_source());
  }
  FilterPlan subsets(filtered_metas, read_by_line);
  std::vector<Meta*> derived;
  derived.insert(derived.end(), ratio_metas.begin(), ratio_metas.end());
  derived.insert(derived.end(), crosstable_metas.begin(), crosstable_metas.end());
  Meta* const* derived_begin = derived.data();
  Meta* const* derived_end = derived_begin + derived.size();

  // The pairs share a handful of collectors: ask each once per line.
  std::vector<Meta*> pair_metas;
  std::vector<std::pair<size_t, size_t>> pair_indexes;
  for (const MissingPair& pair : missing_pairs) {
    size_t indexes[2];
    Meta* metas[2] = {pair.present_meta, pair.missing_meta};
    for (int k = 0; k < 2; ++k) {
      size_t i = 0;
      while (i < pair_metas.size() && pair_metas[i] != metas[k]) ++i;
      if (i == pair_metas.size()) pair_metas.push_back(metas[k]);
      indexes[k] = i;
    }
    pair_indexes.emplace_back(indexes[0], indexes[1]);
  }
  std::vector<char> missing(pair_metas.size());
  std::vector<uint32_t> counts(missing_pairs.size(), 0);

  char empty_field[1] = {'\0'};
  const int buffer_size = reader->get_buffer_size();
  // The splitter reads whole blocks within the line buffer (buffer_size + 1).
  const size_t readable = buffer_size > 0 ? static_cast<size_t>(buffer_size) + 1 : 0;
  const int wanted = static_cast<int>(column_count) + 1;
  std::vector<const char*> starts(column_count + 1);
  std::vector<size_t> lengths(column_count + 1);
  int length = 0;
  uint32_t interrupt_countdown = 65536;
  ReadProgress progress(reader);
  while ((length = reader->read_line()) > 0) {
    if (--interrupt_countdown == 0) {
      check_user_interrupt();
      progress.update(line_number);
      interrupt_countdown = 65536;
    }
    // A line that fills the whole buffer was cut by the reader: its rest
    // would come as a line of its own and could pass as data.
    if (length >= buffer_size) {
      throw AnalyzerException(CLASS_NAME, method, __LINE__, 12, static_cast<int>(line_number),
                              full_path);
    }
    // The line ends at its first zero byte, whatever the reader counted;
    // one field more than the columns is asked for, to see a ragged line.
    char* const line = reader->get_line();
    const char* line_end;
    bool blanks;
    const int found = split_fields(line, static_cast<size_t>(length), readable, separator,
                                   wanted, ~UINT64_C(0), starts.data(), lengths.data(),
                                   &line_end, &blanks);
    if (found != static_cast<int>(column_count)) {
      throw AnalyzerException(CLASS_NAME, method, __LINE__, 12, static_cast<int>(line_number),
                              full_path);
    }
    for (size_t index = 0; index < column_count; ++index) {
      char* field = const_cast<char*>(starts[index]);  // the line is writable
      char* stop = field + lengths[index];
      if (blanks && columns[index] != nullptr) {
        while (stop > field && is_blank(stop[-1])) --stop;
        while (field < stop && is_blank(*field)) ++field;
      }
      *stop = '\0';
      fields[index] = field;
    }
    column_puts.put(fields.data());
    subsets.put_line();
    for (Meta* const* meta = derived_begin; meta != derived_end; ++meta) (*meta)->put(empty_field);
    // A pair counts only when its missing side is missing: most lines have
    // no missing field at all.
    bool any_missing = false;
    for (size_t i = 0; i < pair_metas.size(); ++i) {
      missing[i] = pair_metas[i]->is_current_na();
      any_missing |= missing[i] != 0;
    }
    if (any_missing) {
      for (size_t i = 0; i < pair_indexes.size(); ++i) {
        const std::pair<size_t, size_t>& pair = pair_indexes[i];
        counts[i] += (missing[pair.first] == 0) & (missing[pair.second] != 0);
      }
    }
    ++line_number;
  }
  subsets.finish();
  for (size_t i = 0; i < missing_pairs.size(); ++i) missing_pairs[i].count += counts[i];
  if (length == 0) {
    throw AnalyzerException(CLASS_NAME, method, __LINE__, 13, static_cast<int>(line_number),
                            full_path);
  }
}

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
  // The collectors' sorts and copies borrow their scratch memory from one
  // arena, whose first block fits the largest keyed sort.
  size_t largest = 0;
  for (Meta* meta : column_metas) {
    const MetaNumeric* numeric = dynamic_cast<const MetaNumeric*>(meta);
    if (numeric != nullptr && static_cast<size_t>(numeric->get_n()) > largest)
      largest = static_cast<size_t>(numeric->get_n());
  }
  ScratchArena arena(largest * sizeof(KeyedValue));
  try {
    // Derived collectors read their sources' stored values, which the
    // sources release in their own finalize: sources go last.
    for (Meta* meta : column_metas) {
      if (meta != nullptr && meta->get_common_name() != nullptr &&
          std::strcmp(meta->get_common_name(), "MARKER") == 0) {
        meta->finalize();
      }
    }
    for (MetaRatio* meta : ratio_metas) meta->finalize();
    for (MetaCrossTable* meta : crosstable_metas) meta->finalize();
    // Collectors analysed without sorting go in pairs that share their
    // passes; the others at their turn.
    MetaNumeric* waiting = nullptr;
    auto finalize_paired = [&waiting](Meta* meta) {
      MetaNumeric* numeric = dynamic_cast<MetaNumeric*>(meta);
      if (numeric == nullptr || !numeric->begin_unsorted_finalize()) {
        meta->finalize();
      } else if (waiting == nullptr) {
        waiting = numeric;
      } else {
        MetaNumeric* first = waiting;
        waiting = nullptr;
        MetaNumeric::finalize_unsorted(first, numeric);
      }
    };
    for (MetaFiltered* meta : filtered_metas) finalize_paired(meta);
    for (Meta* meta : column_metas) {
      if (meta != nullptr && (meta->get_common_name() == nullptr ||
                              std::strcmp(meta->get_common_name(), "MARKER") != 0)) {
        finalize_paired(meta);
      }
    }
    if (waiting != nullptr) MetaNumeric::finalize_unsorted(waiting, nullptr);
  } catch (AnalyzerException& e) {
    e.add_message(CLASS_NAME, method, __LINE__, 10, full_path);
    throw;
  } catch (Exception& e) {
    AnalyzerException failure(e);
    failure.add_message(CLASS_NAME, method, __LINE__, 10, full_path);
    throw failure;
  }
}
