// Collectors that look at several columns at once: the high-quality copies
// of the numeric columns, the p-value series with their QQ plots and
// inflation factors, the effect-to-error ratio and the imputation table.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "../base/text.h"
#include "analyzer.h"
#include "consistency_checks.h"
#include "failure_list.h"
#include "../io/file_identity.h"
#include "reference_check.h"
#include "manhattan_collector.h"

namespace {

const char* const CLASS_NAME = "Analyzer";

// A threshold as a text stream writes a double by default (6 significant digits).
std::string number_text(double value) {
  // Default stream formatting drops trailing zeros and switches to exponents for small values:
  // 0.010 becomes "0.01" and 0.00000123 becomes "1.23e-06". The text ends up in the series
  // descriptions.
  std::ostringstream stream;
  stream << value;
  return stream.str();
}

// Gt, with the same answers, for the per-line filters. The tolerance
// 1e-8 * 2^e of the exact comparison lies in (1e-8 m, 2e-8 m] for the larger
// magnitude m, so only differences inside that band need the exponent
// (frexp and ldexp on every test were a fifth of the data pass). Up to a
// dozen subsets test the same column against the same threshold on every
// line: they share the last answer.
struct LastAnswer {
  double x = std::numeric_limits<double>::quiet_NaN();  // NaN is never equal: no hit
  bool answer = false;
};

// Settles most comparisons with two multiplications and leaves the rest to Gt::evaluate. Instances
// made for the same column and threshold write to one LastAnswer, even though evaluate is const,
// so filters that share it must run on one thread.
class FilterGt : public Gt {
 public:
  FilterGt(double threshold, std::shared_ptr<LastAnswer> last)
      : Gt(threshold), last(std::move(last)) {}
  bool evaluate(double x) const override {
    LastAnswer& cached = *last;
    // The cache compares x alone, so a shared LastAnswer is valid only among filters with an
    // identical threshold. A NaN x never hits and is computed afresh each time.
    if (x == cached.x) return cached.answer;
    bool answer = compare(x);
    cached.x = x;
    cached.answer = answer;
    return answer;
  }

 private:
  bool compare(double x) const {
    // With threshold 0.01, x = 0.010001 differs by 1e-6, far above 2e-8 * m (about 2e-10), so the
    // answer is true. x = 0.01 differs by 0 and x = 0.005 by a negative amount, so both are false.
    // Only a difference between about 1e-10 and 2e-10 reaches Gt::evaluate.
    double difference = x - threshold;
    double magnitude = std::fabs(x) > std::fabs(threshold) ? std::fabs(x) : std::fabs(threshold);
    // The bounds keep the two products clear of underflow and overflow. Zero against zero,
    // subnormal and infinite values skip the shortcut and get their answer from Gt. When x is NaN
    // the magnitude is that of the threshold, but both inner comparisons are then false, so NaN
    // ends at Gt as well.
    if (magnitude > 1e-290 && magnitude < 1e290) {  // NaN fails both
      if (difference > 2e-8 * magnitude) return true;
      if (difference <= 1e-8 * magnitude) return false;
    }
    return Gt::evaluate(x);
  }

  std::shared_ptr<LastAnswer> last;
};

// One shared answer per tested column and threshold.
class FilterFactory {
 public:
  Evaluable* greater(MetaNumeric* column, double threshold) {
    // The first request for a pair inserts an empty pointer, which the next line fills.
    // Correctness rests on the threshold in the key; the column is there to keep the hit rate
    // high, since filters on different columns would keep replacing each other's last x. The
    // filters hold the LastAnswer by shared_ptr, so it outlives this factory.
    std::shared_ptr<LastAnswer>& last = answers[std::make_pair(column, threshold)];
    if (!last) last = std::make_shared<LastAnswer>();
    return new FilterGt(threshold, last);
  }
  // 0 < x <= 1: the range filter of the p-value series.
  Evaluable* unit_range(MetaNumeric* column) {
    return new Conjunction(greater(column, 0.0), new Let(1.0), true);
  }

 private:
  std::map<std::pair<MetaNumeric*, double>, std::shared_ptr<LastAnswer>> answers;
};


void read_pair(Descriptor* descriptor, const char* keyword, double& first, double& second) {
  // The keyword's list must hold at least two values: at() throws std::out_of_range on a shorter
  // one. Values after the second are ignored.
  std::vector<double>* thresholds = descriptor->get_threshold(keyword);
  first = thresholds->at(0);
  second = thresholds->at(1);
}

}  // namespace

// Searches backwards, so when two columns share a common name the later one in the header wins.
// find_column_meta, used by the Manhattan, consistency and reference steps, takes the first one
// instead.
MetaNumeric* Analyzer::find_last_numeric(const char* common_name) const {
  for (auto it = numeric_metas.rbegin(); it != numeric_metas.rend(); ++it) {
    const char* name = (*it)->get_common_name();
    if (name != nullptr && std::strcmp(name, common_name) == 0) return *it;
  }
  return nullptr;
}

// Also searches backwards, here in order of creation. A subset is found by its common name, so one
// renamed after creation answers to the new name only.
MetaFiltered* Analyzer::find_last_filtered(const char* common_name) const {
  for (auto it = filtered_metas.rbegin(); it != filtered_metas.rend(); ++it) {
    const char* name = (*it)->get_common_name();
    if (name != nullptr && std::strcmp(name, common_name) == 0) return *it;
  }
  return nullptr;
}

// A new subset of `source`, already owned by filtered_metas so that nothing
// leaks when a later setter fails.
MetaFiltered* Analyzer::add_filtered(MetaNumeric* source, const char* name,
                                     unsigned int capacity) {
  std::unique_ptr<MetaFiltered> meta(new MetaFiltered(source, capacity));
  // If push_back throws, the unique_ptr still owns the subset and frees it. Ownership passes to
  // filtered_metas only once the pointer is stored there, hence the release afterwards.
  filtered_metas.push_back(meta.get());
  MetaFiltered* filtered = meta.release();
  filtered->set_common_name(name);
  filtered->set_actual_name(name);
  return filtered;
}

// Looks up five columns and three pairs of thresholds, then builds each group of subsets whose
// columns are all present; a missing column drops its groups without an error. It needs
// numeric_metas filled by process_header, and it must run before initialize_columns_ratios, which
// searches the copies made here.
void Analyzer::initialize_filtered_columns() {
  static const char* const method = "initialize_filtered_columns()";
  if (gwafile == nullptr) return;
  Descriptor* descriptor = gwafile->get_descriptor();
  const char* full_path = get_full_path();
  try {
    MetaNumeric* effect = find_last_numeric("EFFECT");
    MetaNumeric* frequency = find_last_numeric("FREQLABEL");
    MetaNumeric* quality = find_last_numeric("IMP_QUALITY");
    MetaNumeric* pvalue = find_last_numeric("PVALUE");
    MetaNumeric* stderror = find_last_numeric("STDERR");

    // The MAF and IMP pairs are two alternative levels of one quantity each. The HQ_SNP pair is
    // different: h1 is the frequency threshold and h2 the quality threshold of a single filter
    // set.
    double m1, m2, i1, i2, h1, h2;
    read_pair(descriptor, "MAF", m1, m2);
    read_pair(descriptor, "IMP", i1, i2);
    read_pair(descriptor, "HQ_SNP", h1, h2);

    FilterFactory filters;
    // Subsets start at a third of the estimated lines: 2,400,000 lines give 800,000. An estimate
    // of 0 to 2 divides to 0 and is raised to 1; DEFAULT_HEAP_SIZE is not used here.
    unsigned int capacity = estimated_lines_count / 3;
    if (capacity == 0) capacity = 1;

    if (frequency != nullptr && quality != nullptr && stderror != nullptr) {
      // Copy the list: add_filtered does not touch numeric_metas, but the
      // copies must not include each other.
      std::vector<MetaNumeric*> sources(numeric_metas);
      for (MetaNumeric* source : sources) {
        const char* common_name = source->get_common_name();
        // The FREQLABEL copy is shown as "MAF". add_filtered sets both names to that text, so the
        // next statement restores the common name and the copy can still be looked up as
        // FREQLABEL.
        MetaFiltered* copy = add_filtered(
            source, std::strcmp(common_name, "FREQLABEL") == 0 ? "MAF" : common_name, capacity);
        copy->set_common_name(common_name);
        // These copies have their plots off and are not added to plottables. The EFFECT and STDERR
        // copies are the ones the ratio is later built from.
        copy->set_plots_enabled(false, false, false);
        copy->add_filter(frequency, filters.greater(frequency, h1));
        copy->add_filter(quality, filters.greater(quality, h2));
        copy->add_filter(stderror, filters.greater(stderror, 0.0));
      }
    }

    // With m1 = 0.01 and i1 = 0.3 this reads "MAF > 0.01 and IMP > 0.3". EFFECT_HQ and PVALUE_HQ_1
    // share the first text, PVALUE_HQ_2 has the second.
    const std::string hq_1 = "MAF > " + number_text(m1) + " and IMP > " + number_text(i1);
    const std::string hq_2 = "MAF > " + number_text(m2) + " and IMP > " + number_text(i2);

    if (effect != nullptr && frequency != nullptr && quality != nullptr && stderror != nullptr) {
      // Filtered with the first MAF and IMP levels, not with the HQ_SNP pair of the plain copies.
      // Its common name stays "EFFECT_HQ", so find_last_filtered("EFFECT") passes over it and
      // returns the plain copy, although this one was added later.
      MetaFiltered* meta = add_filtered(effect, "EFFECT_HQ", capacity);
      meta->set_plots_enabled(false, true, false);
      meta->set_description(hq_1.c_str());
      meta->add_filter(frequency, filters.greater(frequency, m1));
      meta->add_filter(quality, filters.greater(quality, i1));
      meta->add_filter(stderror, filters.greater(stderror, 0.0));
      plottables.push_back(meta);
    }

    if (pvalue != nullptr) {
      MetaFiltered* meta = add_filtered(pvalue, "PVALUE_FROM0TO1", capacity);
      plottables.push_back(meta);
      meta->set_plots_enabled(false, false, true);
      meta->set_color("black");
      // "Unfiltered" refers to frequency and quality: the series still keeps only p-values above 0
      // and up to 1.
      meta->set_description("Unfiltered");
      meta->add_filter(pvalue, filters.unit_range(pvalue));

      if (frequency != nullptr && stderror != nullptr && quality != nullptr) {
        const char* names[2] = {"PVALUE_HQ_1", "PVALUE_HQ_2"};
        const char* colors[2] = {"red", "blue"};
        const std::string* descriptions[2] = {&hq_1, &hq_2};
        double maf[2] = {m1, m2};
        double imp[2] = {i1, i2};
        // The levels are paired by index, not crossed: k = 0 combines m1 with i1 in red, k = 1
        // combines m2 with i2 in blue. Only the first has its first plot flag on.
        for (int k = 0; k < 2; ++k) {
          meta = add_filtered(pvalue, names[k], capacity);
          plottables.push_back(meta);
          meta->set_plots_enabled(k == 0, false, true);
          meta->set_color(colors[k]);
          meta->set_description(descriptions[k]->c_str());
          meta->add_filter(frequency, filters.greater(frequency, maf[k]));
          meta->add_filter(quality, filters.greater(quality, imp[k]));
          meta->add_filter(stderror, filters.greater(stderror, 0.0));
        }
      }
      // Quality is not required, so a file without an IMP_QUALITY column still gets the two
      // frequency series.
      if (frequency != nullptr && effect != nullptr && stderror != nullptr) {
        const char* names[2] = {"PVALUE_MAF_1", "PVALUE_MAF_2"};
        const char* colors[2] = {"red", "blue"};
        double maf[2] = {m1, m2};
        for (int k = 0; k < 2; ++k) {
          meta = add_filtered(pvalue, names[k], capacity);
          plottables.push_back(meta);
          meta->set_plots_enabled(false, false, true);
          meta->set_color(colors[k]);
          meta->set_description(("MAF > " + number_text(maf[k])).c_str());
          meta->add_filter(pvalue, filters.unit_range(pvalue));
          meta->add_filter(frequency, filters.greater(frequency, maf[k]));
          meta->add_filter(stderror, filters.greater(stderror, 0.0));
          // No threshold is applied to the effect; it is attached only as a dependency, which is
          // why this group needs an effect column.
          meta->add_dependency(effect);
        }
      }
      // The counterpart for quality: it works without a frequency column and uses i1 and i2 in the
      // same colors.
      if (quality != nullptr && effect != nullptr && stderror != nullptr) {
        const char* names[2] = {"PVALUE_IMP_1", "PVALUE_IMP_2"};
        const char* colors[2] = {"red", "blue"};
        double imp[2] = {i1, i2};
        for (int k = 0; k < 2; ++k) {
          meta = add_filtered(pvalue, names[k], capacity);
          plottables.push_back(meta);
          meta->set_plots_enabled(false, false, true);
          meta->set_color(colors[k]);
          meta->set_description(("IMP > " + number_text(imp[k])).c_str());
          meta->add_filter(pvalue, filters.unit_range(pvalue));
          meta->add_filter(quality, filters.greater(quality, imp[k]));
          meta->add_filter(stderror, filters.greater(stderror, 0.0));
          meta->add_dependency(effect);
        }
      }
    }
  } catch (AnalyzerException& e) {
    // An AnalyzerException gains this context and travels on as the same object, while another
    // Exception is first turned into one. Subsets added before the failure stay in filtered_metas
    // and are released with it.
    e.add_message(CLASS_NAME, method, __LINE__, 8, full_path);
    throw;
  } catch (Exception& e) {
    AnalyzerException failure(e);
    failure.add_message(CLASS_NAME, method, __LINE__, 8, full_path);
    throw failure;
  }
}

void Analyzer::initialize_columns_ratios() {
  static const char* const method = "initialize_columns_ratios()";
  if (gwafile == nullptr) return;
  const char* full_path = get_full_path();
  try {
    const unsigned int heap_size = this->heap_size();

    // These are the high-quality copies, not the raw columns. They exist only when frequency,
    // quality and standard error columns are all present, so without those there is no ratio even
    // if EFFECT and STDERR were read.
    MetaFiltered* effect = find_last_filtered("EFFECT");
    MetaFiltered* stderror = find_last_filtered("STDERR");
    if (effect != nullptr && stderror != nullptr) {
      std::unique_ptr<MetaRatio> ratio(new MetaRatio(effect, stderror, heap_size));
      ratio_metas.push_back(ratio.get());
      ratio.release();
    }

    // Unlike the ratio, the table takes the raw numeric columns and does not depend on the
    // filtered copies.
    MetaNumeric* imputed = find_last_numeric("IMPUTED");
    MetaNumeric* used = find_last_numeric("USED_FOR_IMP");
    if (imputed != nullptr && used != nullptr) {
      std::unique_ptr<MetaCrossTable> table(new MetaCrossTable(imputed, used));
      crosstable_metas.push_back(table.get());
      MetaCrossTable* cross = table.release();
      cross->set_full_name("SNPs used for imputation vs. imputed SNPs");
    }
  } catch (AnalyzerException& e) {
    e.add_message(CLASS_NAME, method, __LINE__, 9, full_path);
    throw;
  } catch (Exception& e) {
    AnalyzerException failure(e);
    failure.add_message(CLASS_NAME, method, __LINE__, 9, full_path);
    throw failure;
  }
}

void Analyzer::initialize_manhattan() {
  if (gwafile == nullptr) return;
  // Dropping the former collector first allows a repeated call, and leaves nullptr, meaning no
  // plot, on the early return below.
  delete manhattan;
  manhattan = nullptr;
  // The first collector of each, as the reports and the other figures use.
  Meta* chromosome = find_column_meta("CHR");
  Meta* position = find_column_meta("POSITION");
  // The cast yields nullptr both for a missing column and for a collector that is not numeric;
  // either way there is no plot.
  MetaNumeric* pvalue = dynamic_cast<MetaNumeric*>(find_column_meta("PVALUE"));
  if (chromosome == nullptr || position == nullptr || pvalue == nullptr) return;
  Meta* marker = find_column_meta("MARKER");
  // The marker column is optional, and -1 stands for its absence.
  manhattan = new ManhattanCollector(chromosome->get_column_index(), position->get_column_index(),
                                     marker != nullptr ? marker->get_column_index() : -1, pvalue,
                                     chromosome->get_na_marker());
}

void Analyzer::initialize_consistency_checks() {
  if (gwafile == nullptr) return;
  delete consistency;
  consistency = nullptr;
  auto column = [this](const char* name) {
    Meta* meta = find_column_meta(name);
    return meta != nullptr ? meta->get_column_index() : -1;
  };
  Meta* chromosome = find_column_meta("CHR");
  // Built whatever columns exist, with nullptr or -1 for the absent ones. The object itself then
  // tells whether either check is possible; if neither is, it is deleted, so a non-null
  // consistency means at least one check runs.
  consistency = new ConsistencyChecks(
      dynamic_cast<MetaNumeric*>(find_column_meta("PVALUE")),
      dynamic_cast<MetaNumeric*>(find_column_meta("EFFECT")),
      dynamic_cast<MetaNumeric*>(find_column_meta("STDERR")), column("CHR"), column("POSITION"),
      column("ALLELE1"), column("ALLELE2"), column("MARKER"),
      chromosome != nullptr ? chromosome->get_na_marker() : nullptr);
  if (!consistency->checks_pvalues() && !consistency->checks_variants()) {
    delete consistency;
    consistency = nullptr;
    return;
  }
  consistency->expect_lines(heap_size());
}

void Analyzer::initialize_failure_list() {
  static const char* const method = "initialize_failure_list()";
  if (gwafile == nullptr) return;
  delete failures;
  failures = nullptr;
  const char* wanted = get_descriptor()->get_property("FAILURE_LIST");
  // The value is matched without regard to case, so "on" works too; an absent property or other
  // text leaves failures at nullptr.
  if (wanted == nullptr || compare_ignore_case(wanted, "ON") != 0) return;
  static const struct {
    const char* keyword;
    const char* reason;
  } RANGES[] = {{"PVALUE", "implausible p-value"},
                {"STDERR", "implausible standard error"},
                {"FREQLABEL", "implausible allele frequency"},
                {"HWE_PVAL", "implausible Hardy-Weinberg p-value"},
                {"CALLRATE", "implausible call rate"},
                {"IMP_QUALITY", "implausible imputation quality"}};
  std::vector<FailureList::RangeCheck> checks;
  for (const auto& range : RANGES) {
    // Only columns that are present with a numeric collector get a range check; the others are
    // skipped silently.
    const MetaNumeric* meta = dynamic_cast<const MetaNumeric*>(find_column_meta(range.keyword));
    if (meta != nullptr) checks.push_back({meta, range.reason});
  }
  auto column = [this](const char* name) {
    Meta* meta = find_column_meta(name);
    return meta != nullptr ? meta->get_column_index() : -1;
  };
  // The list is handed the consistency checks as they stand now, so initialize_consistency_checks
  // has to come first. A nullptr is accepted here and means the list works without them.
  if (consistency != nullptr) consistency->track_lines();
  std::unique_ptr<FailureList> list(new FailureList(std::move(checks), consistency,
                                                    column("MARKER"), column("CHR"),
                                                    column("POSITION"), column("ALLELE1"),
                                                    column("ALLELE2")));
  std::unique_ptr<char, void (*)(void*)> name(make_report_file_name("_failed_markers.txt.gz"),
                                              std::free);
  if (name == nullptr) throw AnalyzerException(CLASS_NAME, method, __LINE__, 14);
  const char* full_path = get_full_path();
  // Must precede open: if the output name led to the input file, opening it for writing would
  // destroy the data about to be read.
  if (names_same_file(name.get(), full_path))
    throw AnalyzerException(CLASS_NAME, method, __LINE__, 15, name.get());
  try {
    list->open(name.get());
  } catch (const Exception& e) {
    AnalyzerException failure(e);
    failure.add_message(CLASS_NAME, method, __LINE__, 15, name.get());
    throw failure;
  }
  // Assigned only after open succeeded, so a non-null failures has had its file opened. On an
  // earlier throw the unique_ptr frees the list and the member stays nullptr.
  failures = list.release();
}

// Call it only when failures is not nullptr; there is no test here. An error is reported under
// finalize_processing(), the step it belongs to, not under this method's name.
void Analyzer::close_failure_list() {
  try {
    failures->close();
  } catch (const AnalyzerException&) {
    throw;
  } catch (const Exception& e) {
    AnalyzerException failure(e);
    failure.add_message(CLASS_NAME, "finalize_processing()", __LINE__, 16,
                        failures->get_file_name());
    throw failure;
  }
}

void Analyzer::initialize_reference_check() {
  static const char* const method = "initialize_reference_check()";
  if (gwafile == nullptr) return;
  delete reference_check;
  reference_check = nullptr;
  const char* panel = get_descriptor()->get_property("REFERENCE");
  // An empty REFERENCE counts the same as none: no check is made.
  if (panel == nullptr || panel[0] == '\0') return;
  Meta* chromosome = find_column_meta("CHR");
  Meta* position = find_column_meta("POSITION");
  Meta* effect_allele = find_column_meta("ALLELE1");
  Meta* other_allele = find_column_meta("ALLELE2");
  if (chromosome == nullptr || position == nullptr || effect_allele == nullptr ||
      other_allele == nullptr)
    return;
  Meta* frequency = find_column_meta("FREQLABEL");
  // The member owns the object before load runs, so a failing load does not leak it. Frequency is
  // optional and passed as -1 when absent, while the four columns tested above are required.
  reference_check = new ReferenceCheck(
      panel, chromosome->get_column_index(), position->get_column_index(),
      effect_allele->get_column_index(), other_allele->get_column_index(),
      frequency != nullptr ? frequency->get_column_index() : -1, chromosome->get_na_marker());
  try {
    reference_check->load();
  } catch (Exception& e) {
    AnalyzerException failure(e);
    failure.add_message(CLASS_NAME, method, __LINE__, 20, panel);
    throw failure;
  }
}
