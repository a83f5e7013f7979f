// Numeric columns with a plausible range: values outside it are counted and
// left out of the statistics. The three classes differ in whether the
// bounds are plausible and, for allele frequencies, in folding to the minor
// allele frequency.
#ifndef TALVENOR_QC_META_IMPLAUSIBLE_H
#define TALVENOR_QC_META_IMPLAUSIBLE_H

#include "meta_numeric.h"

// Values at or beyond a bound are implausible.
class MetaImplausible : public MetaNumeric {
 public:
  explicit MetaImplausible(unsigned int heap_size);
  MetaImplausible(double lower, double upper, unsigned int heap_size);

  void set_bounds(double lower, double upper);
  double get_lower() const { return lower; }
  double get_upper() const { return upper; }
  unsigned int get_n_low() const { return n_low; }
  unsigned int get_n_high() const { return n_high; }

  void put(char* field) override;
  void put_parsed(FieldKind kind, double value);
  void print_txt(std::ostream& stream) override;
  void print_html(std::ostream& stream, char path_separator) override;

 protected:
  double lower;
  double upper;
  unsigned int n_low = 0;
  unsigned int n_high = 0;
};

// Values strictly beyond a bound are implausible.
class MetaImplausibleStrict : public MetaNumeric {
 public:
  explicit MetaImplausibleStrict(unsigned int heap_size);
  MetaImplausibleStrict(double lower, double upper, unsigned int heap_size);

  void set_bounds(double lower, double upper);
  double get_lower() const { return lower; }
  double get_upper() const { return upper; }
  unsigned int get_n_low() const { return n_low; }
  unsigned int get_n_high() const { return n_high; }

  void put(char* field) override;
  void put_parsed(FieldKind kind, double value);
  void print_txt(std::ostream& stream) override;
  void print_html(std::ostream& stream, char path_separator) override;

 protected:
  // Bounds are tested on the value as read; fold stores 1 - v above the
  // fold threshold.
  void put_checked(FieldKind kind, double value, bool fold, double fold_threshold,
                   const char* class_name);

  double lower;
  double upper;
  unsigned int n_low = 0;
  unsigned int n_high = 0;
};

// Allele frequency: a value above fold_threshold is stored as 1 - v (the
// bounds are still tested on v).
class MetaImplausibleStrictAdjusted : public MetaImplausibleStrict {
 public:
  MetaImplausibleStrictAdjusted(double lower, double upper, double fold_threshold,
                                unsigned int heap_size);

  void put(char* field) override;
  void put_parsed(FieldKind kind, double value);

 protected:
  double fold_threshold;
};

#endif
