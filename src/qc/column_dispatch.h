// The column collectors' part of the data pass. One virtual call site
// serving sixteen kinds of collector in turn is mispredicted on most
// fields; here each kind has a loop of its own with direct calls.
//
// The threaded data pass splits a collector's work in two: parse() reads
// the numbers of a line on a parsing thread, without touching any
// collector; put_parsed() then hands the line to the collectors, in input
// order, as put() would have.
#ifndef TALVENOR_QC_COLUMN_DISPATCH_H
#define TALVENOR_QC_COLUMN_DISPATCH_H

#include <cstddef>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "meta_format.h"
#include "meta_group.h"
#include "meta_implausible.h"
#include "meta_uniqueness.h"

class ColumnDispatch {
 public:
  // columns: one entry per field, nullptr for fields nobody reads.
  explicit ColumnDispatch(const std::vector<Meta*>& columns) {
    for (size_t i = 0; i < columns.size(); ++i) {
      Meta* meta = columns[i];
      if (meta == nullptr) continue;
      const std::type_info& type = typeid(*meta);
      if (type == typeid(MetaNumeric))
        numeric.emplace_back(i, static_cast<MetaNumeric*>(meta));
      else if (type == typeid(MetaImplausible))
        implausible.emplace_back(i, static_cast<MetaImplausible*>(meta));
      else if (type == typeid(MetaImplausibleStrict))
        strict.emplace_back(i, static_cast<MetaImplausibleStrict*>(meta));
      else if (type == typeid(MetaImplausibleStrictAdjusted))
        adjusted.emplace_back(i, static_cast<MetaImplausibleStrictAdjusted*>(meta));
      else if (type == typeid(MetaGroup))
        groups.emplace_back(i, static_cast<MetaGroup*>(meta));
      else if (type == typeid(MetaUniqueness))
        markers.emplace_back(i, static_cast<MetaUniqueness*>(meta));
      else if (type == typeid(MetaFormat))
        formats.emplace_back(i, static_cast<MetaFormat*>(meta));
      else
        others.emplace_back(i, meta);
    }
    for (const auto& c : numeric) add_number_rule(c.first, *c.second);
    for (const auto& c : implausible) add_number_rule(c.first, *c.second);
    for (const auto& c : strict) add_number_rule(c.first, *c.second);
    for (const auto& c : adjusted) add_number_rule(c.first, *c.second);
    for (const auto& c : formats) format_rules.push_back(rule_of(c.first, *c.second, false));
  }

  struct ParsedNumber {
    double value;
    MetaNumeric::FieldKind kind;
  };
  // Slots per line that parse() fills.
  size_t number_count() const { return number_rules.size(); }
  size_t format_count() const { return formats.size(); }

  // Any thread: the numeric and position fields of a line, classified.
  void parse(char* const* fields, ParsedNumber* numbers, MetaFormat::FieldKind* kinds) const {
    for (const FieldRule& rule : number_rules) {
      numbers->kind = MetaNumeric::classify_field(rule.na_marker(), rule.minus_log10,
                                                  fields[rule.field], &numbers->value);
      ++numbers;
    }
    for (const FieldRule& rule : format_rules)
      *kinds++ = MetaFormat::classify_field(rule.na_marker(), fields[rule.field]);
  }

  // put() of a line that parse() read, in two halves that share no
  // collector: the text columns, and the numeric ones.
  void put_text_parsed(char* const* fields, const MetaFormat::FieldKind* kinds) const {
    for (const auto& c : markers) c.second->MetaUniqueness::put(fields[c.first]);
    for (const auto& c : groups) c.second->MetaGroup::put(fields[c.first]);
    for (const auto& c : formats) c.second->MetaFormat::put_parsed(*kinds++);
    for (const auto& c : others) c.second->put(fields[c.first]);
  }
  void put_numbers_parsed(const ParsedNumber* numbers) const {
    for (const auto& c : numeric) {
      c.second->MetaNumeric::put_parsed(numbers->kind, numbers->value);
      ++numbers;
    }
    for (const auto& c : implausible) {
      c.second->MetaImplausible::put_parsed(numbers->kind, numbers->value);
      ++numbers;
    }
    for (const auto& c : strict) {
      c.second->MetaImplausibleStrict::put_parsed(numbers->kind, numbers->value);
      ++numbers;
    }
    for (const auto& c : adjusted) {
      c.second->MetaImplausibleStrictAdjusted::put_parsed(numbers->kind, numbers->value);
      ++numbers;
    }
  }

  // fields: the line's fields in column order.
  void put(char* const* fields) const {
    for (const auto& c : markers) c.second->MetaUniqueness::put(fields[c.first]);
    for (const auto& c : groups) c.second->MetaGroup::put(fields[c.first]);
    for (const auto& c : formats) c.second->MetaFormat::put(fields[c.first]);
    for (const auto& c : numeric) c.second->MetaNumeric::put(fields[c.first]);
    for (const auto& c : implausible) c.second->MetaImplausible::put(fields[c.first]);
    for (const auto& c : strict) c.second->MetaImplausibleStrict::put(fields[c.first]);
    for (const auto& c : adjusted) c.second->MetaImplausibleStrictAdjusted::put(fields[c.first]);
    for (const auto& c : others) c.second->put(fields[c.first]);
  }

 private:
  template <typename T>
  using List = std::vector<std::pair<size_t, T*>>;
  List<MetaNumeric> numeric;
  List<MetaImplausible> implausible;
  List<MetaImplausibleStrict> strict;
  List<MetaImplausibleStrictAdjusted> adjusted;
  List<MetaGroup> groups;
  List<MetaUniqueness> markers;
  List<MetaFormat> formats;
  List<Meta> others;
  // What parse() needs of a column, copied: the parsing threads never read
  // a collector, which the main thread updates meanwhile.
  struct FieldRule {
    size_t field;
    bool has_na_marker;
    bool minus_log10;
    std::string na;
    const char* na_marker() const { return has_na_marker ? na.c_str() : nullptr; }
  };
  static FieldRule rule_of(size_t field, const Meta& meta, bool minus_log10) {
    const char* na = meta.get_na_marker();
    return FieldRule{field, na != nullptr, minus_log10, na != nullptr ? na : ""};
  }
  void add_number_rule(size_t field, const MetaNumeric& meta) {
    number_rules.push_back(rule_of(field, meta, meta.is_minus_log10_scale()));
  }
  // In the order of the parsed numbers, then of the position kinds.
  std::vector<FieldRule> number_rules;
  std::vector<FieldRule> format_rules;
};

#endif
