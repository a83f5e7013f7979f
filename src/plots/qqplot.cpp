// Thinned QQ plots of p-values on the -log10 scale.
#include "qqplot.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "../base/exception.h"

namespace {

// Thins sorted p-values to the points that matter on a -log10 plot, and joins such plots group by
// group. The points of all groups lie end to end in expected and observed, so a group starts at
// the sum of the point counts before it. The other vectors hold one entry per group and must grow
// together, since the group count is read from point_counts alone. create makes a single group,
// which is the only kind merge accepts as its source.
const char* const CLASS_NAME = "Qqplot";
const char* const CREATE = "Qqplot* create( const char*, const char*, double*, double, int )";
const char* const MERGE = "Qqplot* merge( Qqplot*, Qqplot* )";

}  // namespace

Qqplot* Qqplot::create(const char* name, const char* color, double* sorted_data, double lambda,
                       int data_size) {
  if (name == nullptr) throw PlotException(CLASS_NAME, CREATE, __LINE__, 0, "name");
  if (name[0] == '\0') throw PlotException(CLASS_NAME, CREATE, __LINE__, 1, "name");
  if (color == nullptr) throw PlotException(CLASS_NAME, CREATE, __LINE__, 0, "color");
  if (color[0] == '\0') throw PlotException(CLASS_NAME, CREATE, __LINE__, 1, "color");
  if (data_size < 0) throw PlotException(CLASS_NAME, CREATE, __LINE__, 1, "data_size");
  if (data_size > 0 && sorted_data == nullptr)
    throw PlotException(CLASS_NAME, CREATE, __LINE__, 0, "sorted_data");

  Qqplot* qqplot = nullptr;
  try {
    qqplot = new Qqplot();
    int kept = 0;
    if (data_size > 0) {
      const double n = data_size;
      // Each step is 1/500 of the axis range: for 100000 values x runs from 5 to 0 and dx is 0.01.
      // A kept point must move past one of the two steps, which holds a group to roughly 1000
      // points.
      const double dx = std::log10(n) / 500.0;
      const double dy = (std::log10(sorted_data[data_size - 1]) - std::log10(sorted_data[0])) / 500.0;
      // The expected p-value of rank i is i / n: of 1000 values, rank 1 lies at 3 and rank 1000 at
      // 0. n is a double, so the division keeps its fraction.
      auto x_of = [n](int i) { return -std::log10(i / n); };
      auto y_of = [sorted_data](int i) { return -std::log10(sorted_data[i - 1]); };
      // Both coordinates fall as the rank rises, so "far enough from the
      // last retained point" holds from some rank on: found by galloping,
      // the same points as testing every rank, with a few logarithms each.
      auto first_from = [data_size](int from, auto holds) {
        if (from > data_size || holds(from)) return from;
        // Doubles the stride until a probe holds, then bisects. From rank 1 with the first match
        // at 10, it probes 2, 4, 8 and 16, then 12, 10 and 9, and returns 10.
        int known_false = from, step = 1;
        int probe = from + 1;
        while (probe <= data_size && !holds(probe)) {
          known_false = probe;
          step *= 2;
          probe = known_false + step;
        }
        // A result of data_size + 1 means that no rank holds; the search treats it as a holding
        // rank without ever testing it.
        int high = probe <= data_size ? probe : data_size + 1;
        while (high - known_false > 1) {
          int middle = known_false + (high - known_false) / 2;
          if (holds(middle))
            high = middle;
          else
            known_false = middle;
        }
        return high;
      };
      // Infinite starting values put any finite coordinate below the limit, so rank 1 is always
      // kept.
      double last_x = std::numeric_limits<double>::infinity();
      double last_y = std::numeric_limits<double>::infinity();
      int i = 1;
      while (i <= data_size) {
        double x_limit = last_x - dx, y_limit = last_y - dy;
        int next_x = first_from(i, [&](int k) { return x_of(k) < x_limit; });
        int next_y = first_from(i, [&](int k) { return y_of(k) < y_limit; });
        // Enough movement in either coordinate keeps a point, so the earlier of the two ranks is
        // taken.
        int next = next_x < next_y ? next_x : next_y;
        if (next > data_size) break;
        last_x = x_of(next);
        last_y = y_of(next);
        qqplot->expected.push_back(last_x);
        qqplot->observed.push_back(last_y);
        ++kept;
        i = next + 1;
      }
    }
    // Recorded even for a group without points, so that the per-group vectors keep equal lengths.
    qqplot->point_counts.push_back(kept);
    qqplot->data_sizes.push_back(data_size);
    qqplot->names.emplace_back(name);
    qqplot->colors.emplace_back(color);
    qqplot->lambdas.push_back(lambda);
  } catch (const std::bad_alloc&) {
    delete qqplot;
    throw PlotException(CLASS_NAME, CREATE, __LINE__, 2, (int)(sizeof(double) * 2 * 1000));
  }
  return qqplot;
}

Qqplot* Qqplot::merge(Qqplot* qqplot, Qqplot* other) {
  // Anything but a one-group source is ignored, so the result is still nullptr when no plot was
  // passed in.
  if (other == nullptr || other->get_group_count() != 1) return qqplot;
  bool created = false;
  try {
    if (qqplot == nullptr) {
      qqplot = new Qqplot();
      created = true;
    }
    qqplot->expected.insert(qqplot->expected.end(), other->expected.begin(), other->expected.end());
    qqplot->observed.insert(qqplot->observed.end(), other->observed.begin(), other->observed.end());
    qqplot->point_counts.push_back(other->point_counts[0]);
    qqplot->data_sizes.push_back(other->data_sizes[0]);
    qqplot->names.push_back(other->names[0]);
    qqplot->colors.push_back(other->colors[0]);
    qqplot->lambdas.push_back(other->lambdas[0]);
  } catch (const std::bad_alloc&) {
    // Only a plot made in this call is deleted; one passed in still belongs to the caller.
    if (created) delete qqplot;
    throw PlotException(CLASS_NAME, MERGE, __LINE__, 3,
                        (int)(other->expected.size() * 2 * sizeof(double)));
  }
  return qqplot;
}

void Qqplot::set_lambda(int group, double lambda) {
  // A bad group throws here, while the getters below answer nullptr. Group 1 is index 0.
  if (group < 1 || group > get_group_count())
    throw PlotException(CLASS_NAME, "set_lambda( int, double )", __LINE__, 1, "group");
  lambdas[group - 1] = lambda;
}

const char* Qqplot::get_name(int group) const {
  if (group < 1 || group > get_group_count()) return nullptr;
  return names[group - 1].c_str();
}

const char* Qqplot::get_color(int group) const {
  if (group < 1 || group > get_group_count()) return nullptr;
  return colors[group - 1].c_str();
}
