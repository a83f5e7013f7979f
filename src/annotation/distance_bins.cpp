// Distance bins of one marker: the nearby regions sorted into the bins of the deviations.
#include "distance_bins.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

// A window edge can leave the int range: position 100 with deviation 2147483647 reaches
// 2147483747, which becomes INT_MAX.
int clamp_to_int(long long value) {
  if (value < INT_MIN) return INT_MIN;
  if (value > INT_MAX) return INT_MAX;
  return (int)value;
}

// Converting a NaN or an out-of-range double to int is undefined, so both are caught before the
// cast. The negated test also turns NaN into 0.
int truncate_deviation(double value) {
  // Non-negative by the settings check; a huge one covers every position.
  if (!(value > 0)) return 0;
  if (value >= (double)INT_MAX) return INT_MAX;
  return (int)value;
}

}  // namespace

DistanceBins::DistanceBins(const std::vector<double>& deviation_values, char separator,
                           char joiner)
    : separator(separator), joiner(joiner) {
  for (double value : deviation_values) deviations.push_back(truncate_deviation(value));
  // Equal integer deviations (100 and 100.7) share a mark. The marks are
  // sorted here too: the nested-window search relies on it, whatever order
  // a descriptor built elsewhere brings (or a NaN leaves after sorting).
  marks = deviations;
  std::sort(marks.begin(), marks.end());
  marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
  // Deviations 0, 100, 100.7 and 500 give marks 0, 100, 500 and slots 0, 1, 1, 2, so the two
  // middle columns show the same names.
  for (int deviation : deviations) {
    std::vector<int>::iterator mark = std::lower_bound(marks.begin(), marks.end(), deviation);
    slot_of.push_back((int)(mark - marks.begin()));
  }
  names.resize(marks.size());
  counts.resize(marks.size());
  for (size_t i = 0; i < deviations.size(); ++i) {
    na_text.push_back(separator);
    na_text.append("NA");
  }
}

void DistanceBins::append_header(std::string& out, char header_separator) const {
  char label[32];
  for (int deviation : deviations) {
    out.push_back(header_separator);
    // The label uses the truncated value: 100.7 is headed "+/-100", and 0.4 becomes "IN".
    if (deviation == 0) {
      out.append("IN");
    } else {
      std::snprintf(label, sizeof(label), "+/-%d", deviation);
      out.append(label);
    }
  }
}

const std::string& DistanceBins::find(const IntervalTree<char*>* tree, int position) {
  if (tree == nullptr || deviations.empty()) return na_text;
  // The tree is recognised by its address alone, here and in breakpoints, so it must stay alive
  // and unchanged while this object is in use.
  if (tree == valid_tree && position >= valid_from && position < valid_to) return *valid_text;
  collect_hits(*tree, position);
  if (hit_nodes.empty()) {
    valid_text = &na_text;
  } else {
    // order holds indices into hit_nodes and stays right while the same nodes come in the same
    // sequence. The text is rebuilt regardless, as the slots may have changed.
    if (hit_nodes != ordered_nodes) order_hits();
    build_text();
    valid_text = &text;
  }
  find_validity(tree, position);
  return *valid_text;
}

void DistanceBins::collect_hits(const IntervalTree<char*>& tree, int position) {
  hit_nodes.clear();
  hit_slots.clear();
  int widest = marks.back();
  tree.walk(clamp_to_int((long long)position - widest), clamp_to_int((long long)position + widest),
            [this, position](const Node* node) {
              // Windows are nested: look for the narrowest one it overlaps.
              int slot = (int)marks.size() - 1;
              // With marks 0, 100, 500 and position 1000, a region 1050-1200 overlaps 900-1100 but
              // not 1000 itself, so it ends in slot 1. The first miss ends the search, because
              // narrower windows lie inside the missed one. The 64-bit d keeps the sums from
              // overflowing.
              while (slot > 0) {
                long long d = marks[slot - 1];
                if (node->stop >= position - d && position + d >= node->start) {
                  --slot;
                } else {
                  break;
                }
              }
              hit_nodes.push_back(node);
              hit_slots.push_back(slot);
            });
}

void DistanceBins::order_hits() {
  result.clear();
  for (size_t i = 0; i < hit_nodes.size(); ++i) {
    result.insert(hit_nodes[i]->start, hit_nodes[i]->stop, (int)i);
  }
  order.clear();
  result.visit_preorder([this](const Interval<int>* node) {
    order.insert(order.end(), node->values.begin(), node->values.end());
  });
  result.clear();
  // Recorded together with order, so that find can tell whether order still applies.
  ordered_nodes = hit_nodes;
}

void DistanceBins::build_text() {
  for (size_t slot = 0; slot < names.size(); ++slot) {
    names[slot].clear();
    counts[slot] = 0;
  }
  for (int hit : order) {
    int slot = hit_slots[hit];
    std::string& list = names[slot];
    for (const char* name : hit_nodes[hit]->values) {
      if (counts[slot]++ > 0) list.push_back(joiner);
      list.append(name);
    }
  }
  text.clear();
  // Runs over the deviations, not the slots, to give one field per header column.
  for (int slot : slot_of) {
    text.push_back(separator);
    if (counts[slot] == 0) {
      text.append("NA");
    } else {
      text.append(names[slot]);
    }
  }
}

DistanceBins::Breakpoints& DistanceBins::breakpoints_of(const IntervalTree<char*>* tree) {
  std::map<const IntervalTree<char*>*, Breakpoints>::iterator found = breakpoints.find(tree);
  if (found != breakpoints.end()) return found->second;
  // References into a std::map survive later insertions, so the caller may hold this one while
  // other trees are added.
  Breakpoints& made = breakpoints[tree];
  // A region enters window d at start - d and leaves it at stop + d + 1.
  tree->visit_preorder([this, &made](const Node* node) {
    // For a region 100-200 and mark 50 the breakpoints are 50 and 251: position 250 still reaches
    // 200, 251 does not.
    for (int mark : marks) {
      made.positions.push_back((long long)node->start - mark);
      made.positions.push_back((long long)node->stop + mark + 1);
    }
  });
  std::sort(made.positions.begin(), made.positions.end());
  made.positions.erase(std::unique(made.positions.begin(), made.positions.end()),
                       made.positions.end());
  return made;
}

// Finds the first breakpoint above the position, trying the remembered index, then the one after
// it, then a binary search for jumps and steps back. With breakpoints 50 and 251, position 60
// gives next = 1 and the range 50 up to but excluding 251.
void DistanceBins::find_validity(const IntervalTree<char*>* tree, int position) {
  Breakpoints& b = breakpoints_of(tree);
  const std::vector<long long>& at = b.positions;
  size_t n = at.size();
  size_t next = b.next;
  // Sorted input moves to the following interval: try that before searching.
  bool fits = next <= n && (next == 0 || at[next - 1] <= position) &&
              (next == n || at[next] > position);
  if (!fits && next < n && at[next] <= position && (next + 1 == n || at[next + 1] > position)) {
    next = next + 1;
    fits = true;
  }
  if (!fits) {
    next = (size_t)(std::upper_bound(at.begin(), at.end(), (long long)position) - at.begin());
  }
  b.next = next;
  valid_tree = tree;
  // Before the first and after the last breakpoint the range is open-ended, so one answer covers
  // that whole stretch.
  valid_from = next > 0 ? at[next - 1] : LLONG_MIN;
  valid_to = next < n ? at[next] : LLONG_MAX;
}
