#include "distance_bins.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

int clamp_to_int(long long value) {
  if (value < INT_MIN) return INT_MIN;
  if (value > INT_MAX) return INT_MAX;
  return (int)value;
}

int truncate_deviation(double value) {
  // Non-negative by the settings check; a huge one is every position anyway.
  if (!(value > 0)) return 0;
  if (value >= (double)INT_MAX) return INT_MAX;
  return (int)value;
}

}  // namespace

DistanceBins::DistanceBins(const std::vector<double>& deviation_values, char separator,
                           char joiner)
    : separator(separator), joiner(joiner) {
  for (double value : deviation_values) {
    int deviation = truncate_deviation(value);
    deviations.push_back(deviation);
    // Sorted input: equal integer deviations are neighbours and share a mark.
    if (marks.empty() || marks.back() != deviation) marks.push_back(deviation);
    slot_of.push_back((int)marks.size() - 1);
  }
  names.resize(marks.size());
  for (size_t i = 0; i < deviations.size(); ++i) {
    na_text.push_back(separator);
    na_text.append("NA");
  }
}

DistanceBins::~DistanceBins() {
  result.clear();  // the names belong to the regions index
}

void DistanceBins::append_header(std::string& out, char header_separator) const {
  char label[32];
  for (int deviation : deviations) {
    out.push_back(header_separator);
    if (deviation == 0) {
      out.append("IN");
    } else {
      std::snprintf(label, sizeof(label), "+/-%d", deviation);
      out.append(label);
    }
  }
}

void DistanceBins::append(const IntervalTree<char*>* tree, int position, std::string& out) {
  if (tree == nullptr || deviations.empty()) {
    out.append(na_text);
    return;
  }
  if (tree == valid_tree && position >= valid_from && position < valid_to) {
    out.append(*valid_text);
    return;
  }
  int widest = marks.back();
  int lo = clamp_to_int((long long)position - widest);
  int hi = clamp_to_int((long long)position + widest);
  hits.clear();
  tree->walk(lo, hi, [this, position](const Node* node) {
    // The narrowest window the region overlaps: windows are nested.
    int mark = marks.back();
    for (int slot = (int)marks.size() - 2; slot >= 0; --slot) {
      long long d = marks[slot];
      if (node->stop >= position - d && position + d >= node->start) {
        mark = marks[slot];
      } else {
        break;
      }
    }
    hits.emplace_back(node, mark);
  });
  if (hits.empty()) {
    valid_text = &na_text;
  } else {
    if (!has_previous || hits != previous_hits) {
      rebuild(*tree, position);
      previous_hits.swap(hits);
      has_previous = true;
    }
    valid_text = &text;
  }
  find_validity(tree, position);
  out.append(*valid_text);
}

const DistanceBins::Bounds& DistanceBins::bounds_of(const IntervalTree<char*>* tree) {
  std::map<const IntervalTree<char*>*, Bounds>::iterator found = bounds.find(tree);
  if (found != bounds.end()) return found->second;
  Bounds& made = bounds[tree];
  tree->visit_preorder([&made](const Node* node) {
    made.starts.push_back(node->start);
    made.stops.push_back(node->stop);
  });
  std::sort(made.starts.begin(), made.starts.end());
  std::sort(made.stops.begin(), made.stops.end());
  return made;
}

void DistanceBins::find_validity(const IntervalTree<char*>* tree, int position) {
  const Bounds& b = bounds_of(tree);
  long long from = LLONG_MIN, to = LLONG_MAX;
  long long p = position;
  for (int mark : marks) {
    long long d = mark;
    // A region enters window d at start - d ...
    std::vector<int>::const_iterator next =
        std::upper_bound(b.starts.begin(), b.starts.end(), p + d);
    if (next != b.starts.end()) to = std::min(to, *next - d);
    if (next != b.starts.begin()) from = std::max(from, *(next - 1) - d);
    // ... and leaves it at stop + d + 1.
    next = std::upper_bound(b.stops.begin(), b.stops.end(), p - d - 1);
    if (next != b.stops.end()) to = std::min(to, *next + d + 1);
    if (next != b.stops.begin()) from = std::max(from, *(next - 1) + d + 1);
  }
  valid_tree = tree;
  valid_from = from;
  valid_to = to;
}

void DistanceBins::rebuild(const IntervalTree<char*>& tree, int position) {
  int widest = marks.back();
  result.clear();
  tree.find(clamp_to_int((long long)position - widest), clamp_to_int((long long)position + widest),
            result, widest);
  for (int slot = (int)marks.size() - 2; slot >= 0; --slot) {
    result.set_mark(clamp_to_int((long long)position - marks[slot]),
                    clamp_to_int((long long)position + marks[slot]), marks[slot]);
  }
  for (std::string& list : names) list.clear();
  counts.assign(marks.size(), 0);
  // group_by_mark, without building a map for every line.
  result.visit_preorder([this](const Node* node) {
    int slot = 0;
    while (slot < (int)marks.size() && marks[slot] != node->mark) ++slot;
    if (slot == (int)marks.size()) return;
    std::string& list = names[slot];
    for (const char* name : node->values) {
      if (counts[slot]++ > 0) list.push_back(joiner);
      list.append(name);
    }
  });
  result.clear();
  text.clear();
  for (int slot : slot_of) {
    text.push_back(separator);
    if (counts[slot] == 0) {
      text.append("NA");
    } else {
      text.append(names[slot]);
    }
  }
}
