// Histogram data as R's hist() computes it.
#include "histogram.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "../base/exception.h"

namespace {

// Builds a histogram in stages: with_breaks turns the finite range into breaks and slightly raised
// upper bounds, the values are counted, and complete derives densities and midpoints from the
// counts. create counts sorted data in one forward sweep, while the unsorted path looks up the
// class of each value through add_value. Both count against the same upper_bounds. The arrays are
// sized by the class count that pretty_boundaries settles on, which can differ from the requested
// one.
const char* const CLASS_NAME = "Histogram";
const char* const CREATE = "Histogram* create( ... )";

const double ROUNDING_EPS = 1e-7;
const double SHRINK_SMALL = 0.75;
const double HIGH_U_BIAS = 1.5;
const double U5_BIAS = 0.5 + 1.5 * HIGH_U_BIAS;
const double F_MIN = 0.00000095367431640625;  // 2^-20
const int MIN_N = 1;
const double MAX_F = 1.25;

}  // namespace

// Example: the range 0.3 to 9.7 with 5 classes gives a raw cell of 1.88. The unit becomes 2, the
// multiples 0 and 5 enclose the data, and the result is 0 to 10 in 5 classes.
double pretty_boundaries(double* lo, double* up, int* ndiv) {
  const double h = HIGH_U_BIAS, h5 = U5_BIAS;
  double lo_ = *lo, up_ = *up;
  double dx = up_ - lo_;
  double cell;
  bool i_small;
  if (dx == 0 && up_ == 0) {
    cell = 1;
    i_small = true;
  } else {
    cell = std::max(std::fabs(lo_), std::fabs(up_));
    // With these constants the condition holds and u starts at 1 + 1 / 2.5 = 1.4. A range no wider
    // than rounding noise at this magnitude is then treated as a single value.
    double u = 1 + ((h5 >= 1.5 * h + .5) ? 1 / (1 + h) : 1.5 / (1 + h5));
    u *= std::max(1, *ndiv) * DBL_EPSILON;
    i_small = dx < cell * u * 3;
  }
  if (i_small) {
    // Damps the cell for large constant data: for 50 it is 9 + 5 = 14, then 10.5 after shrinking,
    // which leads to a unit of 10.
    if (cell > 10) cell = 9 + cell / 10;
    cell *= SHRINK_SMALL;
    if (MIN_N > 1) cell /= MIN_N;
  } else {
    cell = dx;
    if (*ndiv > 1) cell /= *ndiv;
  }
  // The product lies below the normal double range, so it is zero where such numbers are flushed,
  // and DBL_MIN takes its place. The clamp keeps the logarithm below finite.
  double subsmall = F_MIN * DBL_MIN;
  if (subsmall == 0.) subsmall = DBL_MIN;
  if (cell < subsmall)
    cell = subsmall;
  else if (cell > DBL_MAX / MAX_F)
    cell = DBL_MAX / MAX_F;

  double base = std::pow(10.0, std::floor(std::log10(cell)));
  double unit = base, ns;
  // The unit is 1, 2, 5 or 10 times a power of ten. Each test moves up only if the larger unit is
  // near enough, with a bias towards larger ones: for a cell of 1.88, 0.12 < 1.5 * 0.88 selects 2,
  // then 3.12 is not below a negative number, so 5 is refused.
  if ((ns = 2 * base) - cell < h * (cell - unit)) {
    unit = ns;
    if ((ns = 5 * base) - cell < h5 * (cell - unit)) {
      unit = ns;
      if ((ns = 10 * base) - cell < h * (cell - unit)) unit = ns;
    }
  }
  // The fuzz lets an end a hair off a multiple count as lying on it: 0.3 / 0.1 comes out just
  // under 3 in doubles, yet floor gives 3.
  ns = std::floor(lo_ / unit + ROUNDING_EPS);
  double nu = std::ceil(up_ / unit - ROUNDING_EPS);
  while (ns * unit > *lo + ROUNDING_EPS * unit) ns--;
  while (nu * unit < *up - ROUNDING_EPS * unit) nu++;

  int k = static_cast<int>(0.5 + nu - ns);
  // Happens when both ends fall on the same multiple. Constant data of 50 with unit 10 has ns = nu
  // = 5, so ns drops to 4 and the single class runs from 40 to 50.
  if (k < MIN_N) {
    k = MIN_N - k;
    if (ns >= 0.) {
      nu += k / 2;
      ns -= k / 2 + k % 2;
    } else {
      ns -= k / 2;
      nu += k / 2 + k % 2;
    }
    *ndiv = MIN_N;
  } else {
    *ndiv = k;
  }
  // The bounds always cover the original range.
  if (ns * unit < *lo) *lo = ns * unit;
  if (nu * unit > *up) *up = nu * unit;
  return unit;
}

namespace {

// data is only compared with nullptr, so start_unsorted can pass a pointer to any element type.
void check_arguments(const char* name, const void* data, int data_size, int nclass) {
  if (name == nullptr) throw PlotException(CLASS_NAME, CREATE, __LINE__, 0, "name");
  if (name[0] == '\0') throw PlotException(CLASS_NAME, CREATE, __LINE__, 1, "name");
  if (data == nullptr) throw PlotException(CLASS_NAME, CREATE, __LINE__, 0, "sorted_data");
  if (data_size < 1) throw PlotException(CLASS_NAME, CREATE, __LINE__, 1, "data_size");
  if (nclass < 1) throw PlotException(CLASS_NAME, CREATE, __LINE__, 1, "nclass");
}

}  // namespace

Histogram* Histogram::with_breaks(const char* name, double lo, double hi, int nclass) {
  // pretty_boundaries overwrites lo and hi, but the fuzz for very few classes needs the range of
  // the data itself.
  const double data_lo = lo, data_hi = hi;
  int k = nclass;
  pretty_boundaries(&lo, &hi, &k);
  Histogram* histogram = nullptr;
  try {
    histogram = new Histogram();
    histogram->xname = name;
    // k now holds the actual number of classes: 6 requested for 0.3 to 9.7 yields 5.
    histogram->nclass = k;
    std::vector<double>& breaks = histogram->breaks;
    // As R's seq.int(lo, hi, length.out = k + 1) inside pretty(): steps of
    // (hi - lo) / k, the last break exactly hi, tiny rounding residues zapped.
    breaks.resize(k + 1);
    double by = (hi - lo) / k;
    breaks[0] = lo;
    for (int i = 1; i < k; ++i) breaks[i] = lo + i * by;
    breaks[k] = hi;
    double delta = hi / k - lo / k;
    for (double& b : breaks)
      if (std::fabs(b) < 1e-14 * delta) b = 0.0;

    // The counting fuzz as hist() takes it: 1e-7 times the median class
    // width (relative, so that narrow classes of small values keep their
    // counts), with R's rules for very few classes.
    std::vector<double> widths(k);
    for (int i = 0; i < k; ++i) widths[i] = breaks[i + 1] - breaks[i];
    int nb = k + 1;
    double diddle;
    if (nb > 5) {
      std::vector<double> sorted_widths(widths);
      std::sort(sorted_widths.begin(), sorted_widths.end());
      diddle = k % 2 == 1 ? sorted_widths[k / 2]
                          : (sorted_widths[k / 2 - 1] + sorted_widths[k / 2]) / 2;
    } else if (nb <= 3) {
      // With one or two classes the data range replaces the class width, so constant data gets no
      // fuzz at all.
      diddle = data_hi - data_lo;
    } else {
      // Three or four classes take the smallest positive width.
      diddle = 0.0;
      bool found = false;
      for (double w : widths)
        if (w > 0 && (!found || w < diddle)) {
          diddle = w;
          found = true;
        }
    }
    diddle *= 1e-7;
    histogram->upper_bounds.resize(k);
    // With classes of width 2 the fuzz is 2e-7, so the value 2.0000001 still counts in the class
    // that ends at 2.
    for (int i = 0; i < k; ++i) histogram->upper_bounds[i] = breaks[i + 1] + diddle;
    histogram->counts.assign(k, 0);
    // class_of multiplies by this for its first guess: 5 classes over 0 to 10 give 0.5, so 7 maps
    // to 3.5 and thus to class 3.
    histogram->class_scale = k / (breaks[k] - breaks[0]);
  } catch (const std::bad_alloc&) {
    delete histogram;
    throw PlotException(CLASS_NAME, CREATE, __LINE__, 2, (int)((k + 1) * 4 * sizeof(double)));
  }
  return histogram;
}

// Needs the final counts. With 4 of 10 values in a class of width 2 the density is 0.2.
void Histogram::complete(int finite_count) {
  density.resize(nclass);
  mids.resize(nclass);
  for (int i = 0; i < nclass; ++i) {
    // Unfuzzed widths, as hist() divides.
    density[i] = counts[i] / (static_cast<double>(finite_count) * (breaks[i + 1] - breaks[i]));
    mids[i] = 0.5 * (breaks[i + 1] + breaks[i]);
  }
}

Histogram* Histogram::create(const char* name, double* sorted_data, int data_size, int nclass) {
  check_arguments(name, sorted_data, data_size, nclass);
  // Sorting puts infinities at the ends, so trimming there is enough.
  int first = 0, last = data_size - 1;
  while (first < data_size && !std::isfinite(sorted_data[first])) ++first;
  while (last >= first && !std::isfinite(sorted_data[last])) --last;
  if (first > last) return nullptr;
  const double* x = sorted_data + first;
  int f = last - first + 1;
  Histogram* histogram = with_breaks(name, x[0], x[f - 1], nclass);
  try {
    int k = histogram->nclass;
    // The class index never moves back because the values ascend, and it stops at the last class,
    // which takes whatever remains.
    int c = 0;
    for (int i = 0; i < f; ++i) {
      double v = x[i];
      while (c < k - 1 && v > histogram->upper_bounds[c]) ++c;
      ++histogram->counts[c];
    }
    histogram->complete(f);
  } catch (const std::bad_alloc&) {
    delete histogram;
    throw PlotException(CLASS_NAME, CREATE, __LINE__, 2, (int)(nclass * 2 * sizeof(double)));
  }
  return histogram;
}

Histogram* Histogram::start_unsorted(const char* name, const void* data, int data_size,
                                     int nclass, double finite_lo, double finite_hi,
                                     int finite_count) {
  check_arguments(name, data, data_size, nclass);
  // The argument checks come first, so bad arguments throw even when there is nothing to count.
  if (finite_count < 1) return nullptr;
  return with_breaks(name, finite_lo, finite_hi, nclass);
}

Histogram* Histogram::create_unsorted(const char* name, const double* data, int data_size,
                                      int nclass, double finite_lo, double finite_hi,
                                      int finite_count) {
  Histogram* histogram =
      start_unsorted(name, data, data_size, nclass, finite_lo, finite_hi, finite_count);
  if (histogram == nullptr) return nullptr;
  try {
    // add_value skips non-finite values, so finite_count must be the number of finite ones, or the
    // densities are scaled wrongly.
    for (int i = 0; i < data_size; ++i) histogram->add_value(data[i]);
    histogram->complete(finite_count);
  } catch (const std::bad_alloc&) {
    delete histogram;
    throw PlotException(CLASS_NAME, CREATE, __LINE__, 2, (int)(nclass * 2 * sizeof(double)));
  }
  return histogram;
}

void Histogram::set_title(const char* title) {
  static const char* const METHOD = "set_title( const char* )";
  if (title == nullptr) throw PlotException(CLASS_NAME, METHOD, __LINE__, 0, "title");
  if (title[0] == '\0') throw PlotException(CLASS_NAME, METHOD, __LINE__, 1, "title");
  try {
    this->title = title;
    // Set only after the assignment has succeeded, so a failed first call leaves get_title
    // returning nullptr.
    has_title = true;
  } catch (const std::bad_alloc&) {
    throw PlotException(CLASS_NAME, METHOD, __LINE__, 2, (int)(std::strlen(title) + 1));
  }
}
