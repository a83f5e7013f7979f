// Collectors that look at several columns at once: the high-quality copies
// of the numeric columns, the p-value series with their QQ plots and
// inflation factors, the effect-to-error ratio and the imputation table.
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "analyzer.h"

namespace {

const char* const CLASS_NAME = "Analyzer";

// A threshold as a text stream writes a double by default (6 significant digits).
std::string number_text(double value) {
  std::ostringstream stream;
  stream << value;
  return stream.str();
}

// 0 < x <= 1: the range filter of the p-value series.
Evaluable* unit_range() { return new Conjunction(new Gt(0.0), new Let(1.0), true); }

void read_pair(Descriptor* descriptor, const char* keyword, double& first, double& second) {
  std::vector<double>* thresholds = descriptor->get_threshold(keyword);
  first = thresholds->at(0);
  second = thresholds->at(1);
}

}  // namespace

MetaNumeric* Analyzer::find_last_numeric(const char* common_name) const {
  for (auto it = numeric_metas.rbegin(); it != numeric_metas.rend(); ++it) {
    const char* name = (*it)->get_common_name();
    if (name != nullptr && std::strcmp(name, common_name) == 0) return *it;
  }
  return nullptr;
}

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
  filtered_metas.push_back(meta.get());
  MetaFiltered* filtered = meta.release();
  filtered->set_common_name(name);
  filtered->set_actual_name(name);
  return filtered;
}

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

    double m1, m2, i1, i2, h1, h2;
    read_pair(descriptor, "MAF", m1, m2);
    read_pair(descriptor, "IMP", i1, i2);
    read_pair(descriptor, "HQ_SNP", h1, h2);

    unsigned int capacity = gwafile->get_estimated_lines_count() / 3;
    if (capacity == 0) capacity = 1;

    if (frequency != nullptr && quality != nullptr && stderror != nullptr) {
      // Copy the list: add_filtered does not touch numeric_metas, but the
      // copies must not include each other.
      std::vector<MetaNumeric*> sources(numeric_metas);
      for (MetaNumeric* source : sources) {
        const char* common_name = source->get_common_name();
        MetaFiltered* copy = add_filtered(
            source, std::strcmp(common_name, "FREQLABEL") == 0 ? "MAF" : common_name, capacity);
        copy->set_common_name(common_name);
        copy->set_plots_enabled(false, false, false);
        copy->add_filter(frequency, new Gt(h1));
        copy->add_filter(quality, new Gt(h2));
        copy->add_filter(stderror, new Gt(0.0));
      }
    }

    const std::string hq_1 = "MAF > " + number_text(m1) + " and IMP > " + number_text(i1);
    const std::string hq_2 = "MAF > " + number_text(m2) + " and IMP > " + number_text(i2);

    if (effect != nullptr && frequency != nullptr && quality != nullptr && stderror != nullptr) {
      MetaFiltered* meta = add_filtered(effect, "EFFECT_HQ", capacity);
      meta->set_plots_enabled(false, true, false);
      meta->set_description(hq_1.c_str());
      meta->add_filter(frequency, new Gt(m1));
      meta->add_filter(quality, new Gt(i1));
      meta->add_filter(stderror, new Gt(0.0));
      plottables.push_back(meta);
    }

    if (pvalue != nullptr) {
      MetaFiltered* meta = add_filtered(pvalue, "PVALUE_FROM0TO1", capacity);
      plottables.push_back(meta);
      meta->set_plots_enabled(false, false, true);
      meta->set_color("black");
      meta->set_description("Unfiltered");
      meta->add_filter(pvalue, unit_range());

      if (frequency != nullptr && stderror != nullptr && quality != nullptr) {
        const char* names[2] = {"PVALUE_HQ_1", "PVALUE_HQ_2"};
        const char* colors[2] = {"red", "blue"};
        const std::string* descriptions[2] = {&hq_1, &hq_2};
        double maf[2] = {m1, m2};
        double imp[2] = {i1, i2};
        for (int k = 0; k < 2; ++k) {
          meta = add_filtered(pvalue, names[k], capacity);
          plottables.push_back(meta);
          meta->set_plots_enabled(k == 0, false, true);
          meta->set_color(colors[k]);
          meta->set_description(descriptions[k]->c_str());
          meta->add_filter(frequency, new Gt(maf[k]));
          meta->add_filter(quality, new Gt(imp[k]));
          meta->add_filter(stderror, new Gt(0.0));
        }
      }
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
          meta->add_filter(pvalue, unit_range());
          meta->add_filter(frequency, new Gt(maf[k]));
          meta->add_filter(stderror, new Gt(0.0));
          meta->add_dependency(effect);
        }
      }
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
          meta->add_filter(pvalue, unit_range());
          meta->add_filter(quality, new Gt(imp[k]));
          meta->add_filter(stderror, new Gt(0.0));
          meta->add_dependency(effect);
        }
      }
    }
  } catch (AnalyzerException& e) {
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
    unsigned int heap_size = gwafile->get_estimated_lines_count();
    if (heap_size == 0) heap_size = DEFAULT_HEAP_SIZE;

    MetaFiltered* effect = find_last_filtered("EFFECT");
    MetaFiltered* stderror = find_last_filtered("STDERR");
    if (effect != nullptr && stderror != nullptr) {
      std::unique_ptr<MetaRatio> ratio(new MetaRatio(effect, stderror, heap_size));
      ratio_metas.push_back(ratio.get());
      ratio.release();
    }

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
