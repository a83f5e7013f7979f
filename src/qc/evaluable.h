// Threshold predicates of the high-quality filters, combinable with AND / OR.
#ifndef TALVENOR_QC_EVALUABLE_H
#define TALVENOR_QC_EVALUABLE_H

class Evaluable {
 public:
  virtual ~Evaluable() = default;
  virtual bool evaluate(double x) const = 0;
  // Whether `other` gives the same answer for every x (same class and
  // thresholds); lets collectors with equal filters share one test per line.
  virtual bool same_test(const Evaluable& other) const { return this == &other; }
};

// x > threshold beyond the relative tolerance (see definitely_greater).
class Gt : public Evaluable {
 public:
  explicit Gt(double threshold) : threshold(threshold) {}
  bool evaluate(double x) const override;
  bool same_test(const Evaluable& other) const override;
  double get_threshold() const { return threshold; }

 protected:
  double threshold;
};

// x < threshold beyond the relative tolerance.
class Lt : public Evaluable {
 public:
  explicit Lt(double threshold) : threshold(threshold) {}
  bool evaluate(double x) const override;
  bool same_test(const Evaluable& other) const override;
  double get_threshold() const { return threshold; }

 protected:
  double threshold;
};

// x >= threshold, plain comparison.
class Get : public Evaluable {
 public:
  explicit Get(double threshold) : threshold(threshold) {}
  bool evaluate(double x) const override;
  bool same_test(const Evaluable& other) const override;
  double get_threshold() const { return threshold; }

 protected:
  double threshold;
};

// x <= threshold, plain comparison.
class Let : public Evaluable {
 public:
  explicit Let(double threshold) : threshold(threshold) {}
  bool evaluate(double x) const override;
  bool same_test(const Evaluable& other) const override;
  double get_threshold() const { return threshold; }

 protected:
  double threshold;
};

// Operands are borrowed unless owns_operands is set; a composite handed to a
// MetaFiltered (which deletes only the top predicate) should own them, or the
// operands leak.
class Conjunction : public Evaluable {
 public:
  Conjunction(Evaluable* left, Evaluable* right, bool owns_operands = false)
      : left(left), right(right), owns_operands(owns_operands) {}
  ~Conjunction() override;
  bool evaluate(double x) const override;
  bool same_test(const Evaluable& other) const override;

 protected:
  Evaluable* left;
  Evaluable* right;
  bool owns_operands;
};

class Disjunction : public Evaluable {
 public:
  Disjunction(Evaluable* left, Evaluable* right, bool owns_operands = false)
      : left(left), right(right), owns_operands(owns_operands) {}
  ~Disjunction() override;
  bool evaluate(double x) const override;
  bool same_test(const Evaluable& other) const override;

 protected:
  Evaluable* left;
  Evaluable* right;
  bool owns_operands;
};

#endif
