// Interval tree: red-black and max invariants under many insertions, and
// every query checked against a brute-force scan of the inserted intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "annotation/annotator_internal.h"
#include "annotation/interval_tree.h"
#include "base/text.h"

namespace {

// Builds interval trees from seeded random or hand-picked intervals and compares every answer with
// one worked out independently. The generator make_intervals feeds the larger tests,
// brute_overlaps supplies the expected overlaps, and check_tree with its recursive check_node
// verifies structure after insertions and on query results. Seeds are fixed, so a failing round
// can be repeated. Queries write either to a plain vector or to a second, marked tree that is
// grouped by mark afterwards. The last test compares the annotator's line splitter with the
// tokenizer in the same way, on random lines.
typedef IntervalTree<int> IntTree;
typedef Interval<int> IntNode;

// Returns the black height, or -1 after recording a failure.
int check_node(const IntNode* node, const IntNode* parent, std::string& error) {
  // An empty subtree counts as one black level, so a lone black root returns 2.
  if (node == nullptr) return 1;
  if (node->parent != parent) error = "parent link";
  // A node's max is the largest stop in its whole subtree. Looking at the direct children is
  // enough because the recursion checks their own max: [10, 20] above [5, 8] and [30, 40] must
  // hold 40.
  int largest = node->stop;
  if (node->left != nullptr) {
    // This compares a child with its direct parent only. A deeper descendant on the wrong side of
    // an ancestor passes here and is caught by the in-order walk in check_tree.
    if (node->left->compare(*node) >= 0) error = "left order";
    largest = std::max(largest, node->left->max);
  }
  if (node->right != nullptr) {
    if (node->right->compare(*node) <= 0) error = "right order";
    largest = std::max(largest, node->right->max);
  }
  if (node->max != largest) error = "max";
  if (node->color == IntTree::RED) {
    if ((node->left != nullptr && node->left->color == IntTree::RED) ||
        (node->right != nullptr && node->right->color == IntTree::RED)) {
      error = "red node with a red child";
    }
  }
  int left = check_node(node->left, node, error);
  int right = check_node(node->right, node, error);
  // Each path down must cross the same number of black nodes. Together with the ban on red pairs,
  // this keeps the longest path within twice the shortest.
  if (left != right) error = "black height";
  return left + (node->color == IntTree::BLACK ? 1 : 0);
}

std::string check_tree(const IntTree& tree) {
  std::string error;
  if (tree.root != nullptr && tree.root->color != IntTree::BLACK) error = "red root";
  check_node(tree.root, nullptr, error);
  // In-order must be strictly increasing: no two nodes share bounds.
  std::vector<IntNode*> nodes;
  // Asks for one node more than the tree reports, so the walk is not cut short at the reported
  // size.
  tree.get_first(tree.get_size() + 1, nodes);
  for (size_t i = 1; i < nodes.size(); ++i) {
    if (nodes[i - 1]->compare(*nodes[i]) >= 0) error = "in-order";
  }
  return error;
}

// One inserted interval with both ends included. In generated data, value is the index i it was
// made with, which identifies the interval even when two share the same bounds.
struct Bounds {
  int start, stop, value;
};

// Random starts lie in 0..5000 with lengths 0..300, so overlaps are common and repeated bounds are
// possible. The ordered variants overwrite those draws with distinct starts, for example i = 8
// gives [8, 9]. Any other order name keeps the random intervals.
std::vector<Bounds> make_intervals(const char* order, int n, std::mt19937& rng) {
  std::vector<Bounds> intervals;
  std::uniform_int_distribution<int> position(0, 5000), length(0, 300);
  for (int i = 0; i < n; ++i) {
    int start = position(rng);
    intervals.push_back({start, start + length(rng), i});
  }
  if (std::strcmp(order, "ascending") == 0 || std::strcmp(order, "descending") == 0) {
    for (int i = 0; i < n; ++i) intervals[i] = {i, i + (i % 7), i};
    if (order[0] == 'd') std::reverse(intervals.begin(), intervals.end());
  }
  return intervals;
}

// Scans all intervals with the closed-interval test: each must end no earlier than the other
// begins. Values come back sorted, so callers have to sort the tree's answer before comparing.
std::vector<int> brute_overlaps(const std::vector<Bounds>& intervals, int lo, int hi) {
  std::vector<int> values;
  for (const Bounds& b : intervals) {
    if (b.stop >= lo && hi >= b.start) values.push_back(b.value);
  }
  std::sort(values.begin(), values.end());
  return values;
}

}  // namespace

TEST(IntervalTree, InvariantsHoldAfterEveryInsertion) {
  std::mt19937 rng(42);
  for (const char* order : {"ascending", "descending", "random"}) {
    const int n = 1500;
    std::vector<Bounds> intervals = make_intervals(order, n, rng);
    IntTree tree;
    std::map<std::pair<int, int>, int> distinct;
    for (int i = 0; i < n; ++i) {
      tree.insert(intervals[i].start, intervals[i].stop, intervals[i].value);
      // Counts distinct bounds, because equal bounds share one node: get_size must match the
      // number of keys here, while get_values_count must match all n insertions.
      distinct[{intervals[i].start, intervals[i].stop}]++;
      std::string error = check_tree(tree);
      ASSERT_EQ(error, "") << order << " after insertion " << i;
    }
    EXPECT_EQ(tree.get_size(), (int)distinct.size()) << order;
    EXPECT_EQ(tree.get_values_count(), n) << order;
    // The red-black height limit. For 1500 nodes it is 2 * log2(1501), about 21.1, whereas
    // ascending input without rebalancing would form a chain 1500 deep.
    EXPECT_LE(tree.get_height(), 2 * std::log2(tree.get_size() + 1.0)) << order;
  }
}

TEST(IntervalTree, OverlapQueriesMatchBruteForce) {
  std::mt19937 rng(7);
  std::vector<Bounds> intervals = make_intervals("random", 2000, rng);
  IntTree tree;
  for (const Bounds& b : intervals) tree.insert(b.start, b.stop, b.value);
  // Windows reach beyond the data on both sides (starts begin at 0, stops end at 5300 at most), so
  // queries with no hits are covered too.
  std::uniform_int_distribution<int> position(-400, 5600), width(0, 500);
  for (int q = 0; q < 500; ++q) {
    // Every fifth window is a single point, which goes through the one-argument find below.
    int lo = position(rng), hi = lo + (q % 5 == 0 ? 0 : width(rng));
    std::vector<int> expected = brute_overlaps(intervals, lo, hi);

    std::vector<int> found;
    if (lo == hi) {
      tree.find(lo, found);
    } else {
      tree.find(lo, hi, found);
    }
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found, expected) << "window " << lo << ".." << hi;

    // The same query again, this time collected into a tree with mark 9. That result must itself
    // be a valid tree and yield the same values.
    IntTree result;
    tree.find(lo, hi, result, 9);
    ASSERT_EQ(check_tree(result), "");
    std::map<int, std::vector<int>> groups;
    result.group_by_mark(groups);
    // The empty check matters: groups[9] on an empty map would insert the key, and the size check
    // on the next line would then see 1 instead of 0.
    std::vector<int> grouped = groups.empty() ? std::vector<int>() : groups[9];
    EXPECT_EQ(groups.size(), expected.empty() ? 0u : 1u);
    std::sort(grouped.begin(), grouped.end());
    ASSERT_EQ(grouped, expected);
  }
}

TEST(IntervalTree, MarksSelectTheNarrowestWindow) {
  // The Annotator's distance bins: mark with the widest window, re-mark
  // with narrower ones; each interval keeps the smallest window it touches.
  std::mt19937 rng(11);
  std::vector<Bounds> intervals = make_intervals("random", 1000, rng);
  IntTree tree;
  for (const Bounds& b : intervals) tree.insert(b.start, b.stop, b.value);
  const int deviations[] = {0, 20, 150, 400};
  IntTree result;
  for (int p = 0; p < 5000; p += 37) {
    tree.find(p - 400, p + 400, result, 400);
    // Goes from 150 down to 0 so that the narrowest window writes its mark last. In the opposite
    // order, wider windows would overwrite the narrower marks.
    for (int i = 2; i >= 0; --i) result.set_mark(p - deviations[i], p + deviations[i], deviations[i]);
    std::map<int, std::vector<int>> groups;
    result.group_by_mark(groups);
    for (int i = 0; i < 4; ++i) {
      std::vector<int> expected;
      for (const Bounds& b : intervals) {
        int d = deviations[i];
        bool inside = b.stop >= p - d && p + d >= b.start;
        // Comparing with the next smaller window is enough because the windows are nested. With p
        // = 100, interval [115, 130] misses deviation 0 but touches 80..120, so it belongs to 20
        // and is excluded from 150 and 400.
        bool narrower = i > 0 && b.stop >= p - deviations[i - 1] && p + deviations[i - 1] >= b.start;
        if (inside && !narrower) expected.push_back(b.value);
      }
      std::vector<int> got = groups.count(deviations[i]) ? groups[deviations[i]] : std::vector<int>();
      std::sort(got.begin(), got.end());
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(got, expected) << "position " << p << " deviation " << deviations[i];
    }
    // The result tree is reused for the next position, so nodes left over from this one would show
    // up in its groups.
    result.clear();
    EXPECT_EQ(result.root, nullptr);
  }
}

TEST(IntervalTree, IdenticalBoundsShareOneNodeInOrder) {
  IntervalTree<char*> tree;
  tree.insert(100, 200, strdup("A"));
  tree.insert(100, 200, strdup("B"));
  EXPECT_EQ(tree.get_size(), 1);
  EXPECT_EQ(tree.get_values_count(), 2);
  // Values with equal bounds are kept in insertion order, A before B.
  ASSERT_EQ(tree.root->values.size(), 2u);
  EXPECT_STREQ(tree.root->values[0], "A");
  EXPECT_STREQ(tree.root->values[1], "B");

  // Touching a window at either bound counts as overlap.
  IntervalTree<char*> touching;
  touching.insert(10, 20, strdup("G"));
  // The windows touch the stop at 20, touch the start at 10, and lie as a single point inside the
  // interval.
  for (auto window : {std::make_pair(20, 30), std::make_pair(0, 10), std::make_pair(15, 15)}) {
    std::vector<char*> found;
    touching.find(window.first, window.second, found);
    EXPECT_EQ(found.size(), 1u) << window.first << ".." << window.second;
  }
  std::vector<char*> none;
  // Both windows miss [10, 20] by exactly one position, the counterpart of the touching cases
  // above.
  touching.find(21, 30, none);
  touching.find(0, 9, none);
  EXPECT_TRUE(none.empty());
}

TEST(IntervalTree, ClearedResultLeavesBorrowedStringsAndIsReusable) {
  IntervalTree<char*> regions;
  regions.insert(1, 10, strdup("first"));
  regions.insert(5, 15, strdup("second"));
  regions.insert(50, 60, strdup("far"));
  IntervalTree<char*> result;
  for (int round = 0; round < 3; ++round) {
    // The window reaches [1, 10] and [5, 15] but not [50, 60]. Repeating the round shows that a
    // cleared result can be filled again and that its strings survived the clearing.
    regions.find(8, 12, result, 3);
    EXPECT_EQ(result.get_size(), 2);
    result.set_mark(1, 1, 7);  // only the first overlaps the narrower window
    std::map<int, std::vector<char*>> groups;
    result.group_by_mark(groups);
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(groups[7].size(), 1u);
    EXPECT_STREQ(groups[7][0], "first");
    ASSERT_EQ(groups[3].size(), 1u);
    EXPECT_STREQ(groups[3][0], "second");
    result.clear();
  }
  std::vector<char*> found;
  regions.find(0, 100, found);
  ASSERT_EQ(found.size(), 3u);  // still readable after the result was cleared
  // Grouping an empty tree must leave the caller's map as it was, including the key already in it.
  std::map<int, std::vector<char*>> untouched{{1, {}}};
  result.group_by_mark(untouched);
  EXPECT_EQ(untouched.size(), 1u);
}

TEST(IntervalTree, OrderedTraversalsMatchSortedIntervals) {
  std::mt19937 rng(3);
  std::vector<Bounds> intervals = make_intervals("random", 300, rng);
  IntTree tree;
  for (const Bounds& b : intervals) tree.insert(b.start, b.stop, b.value);
  std::vector<std::pair<int, int>> sorted;
  for (const Bounds& b : intervals) sorted.push_back({b.start, b.stop});
  std::sort(sorted.begin(), sorted.end());
  // Duplicates are dropped because the tree keeps one node per pair of bounds. Pairs sort by
  // start, then stop, which is also the node order.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  auto bounds_of = [](const std::vector<IntNode*>& nodes) {
    std::vector<std::pair<int, int>> out;
    for (IntNode* n : nodes) out.push_back({n->start, n->stop});
    return out;
  };

  std::vector<IntNode*> first, last;
  tree.get_first(10, first);
  tree.get_last(10, last);
  typedef std::vector<std::pair<int, int>> BoundsList;
  EXPECT_EQ(bounds_of(first), BoundsList(sorted.begin(), sorted.begin() + 10));
  // The last nodes are expected from the largest downwards, hence the reverse iterators.
  EXPECT_EQ(bounds_of(last), BoundsList(sorted.rbegin(), sorted.rbegin() + 10));

  for (int point : {-5, 0, 1234, 2500, 4999, 6000}) {
    // Predecessor: last node (in order) with start < point.
    auto below = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(point, INT32_MIN));
    // INT32_MIN as the stop puts the bound before every node starting at the point itself, so the
    // predecessor must start strictly below it. For -5 and 0 there is none, as starts are never
    // negative.
    IntNode* predecessor = tree.get_predecessor(point);
    if (below == sorted.begin()) {
      EXPECT_EQ(predecessor, nullptr);
    } else {
      ASSERT_NE(predecessor, nullptr);
      EXPECT_EQ(std::make_pair(predecessor->start, predecessor->stop), *(below - 1));
      std::vector<IntNode*> before;
      tree.get_before(point, 4, before);
      std::vector<std::pair<int, int>> expected;
      // Collects up to four nodes walking backwards, so the nearest one comes first.
      for (auto it = below; it != sorted.begin() && expected.size() < 4;) expected.push_back(*--it);
      EXPECT_EQ(bounds_of(before), expected) << point;
    }
    // INT32_MAX as the stop skips all nodes that start exactly at the point, so the successor
    // starts strictly after it. At 6000 there is none.
    auto above = std::upper_bound(sorted.begin(), sorted.end(), std::make_pair(point, INT32_MAX));
    IntNode* successor = tree.get_successor(point);
    if (above == sorted.end()) {
      EXPECT_EQ(successor, nullptr);
    } else {
      ASSERT_NE(successor, nullptr);
      EXPECT_EQ(std::make_pair(successor->start, successor->stop), *above);
      std::vector<IntNode*> after;
      tree.get_after(point, 4, after);
      std::vector<std::pair<int, int>> expected(above, std::min(above + 4, sorted.end()));
      EXPECT_EQ(bounds_of(after), expected) << point;
    }
  }
}

TEST(IntervalTree, PrintDumpsSideways) {
  IntervalTree<char*> tree;
  std::string text;
  tree.print(text);
  EXPECT_EQ(text, "<empty tree>\n");
  tree.insert(10, 20, strdup("A"));
  tree.insert(5, 8, strdup("B"));
  tree.insert(30, 40, strdup("C"));
  text.clear();
  tree.print(text);
  // The right subtree is printed first and the left one last, each indented by a tab, so the tree
  // reads as if turned on its side. The root's max is 40, taken from [30, 40].
  EXPECT_EQ(text, "\t<[30, 40]:C,40>\n[10, 20]:A, 40\n\t<[5, 8]:B,8>\n");

  IntTree numbers;
  numbers.insert(1, 2, 77);
  text.clear();
  numbers.print(text);
  EXPECT_EQ(text, "[1, 2]:77, 2\n");
  EXPECT_EQ(IntTree().get_height(), 0);
}

TEST(IntervalTree, NodeRelatives) {
  IntNode leaf_left(1, 1, 1, 0, 0, IntTree::RED, nullptr, nullptr);
  IntNode leaf_right(3, 3, 3, 0, 0, IntTree::RED, nullptr, nullptr);
  // Passing a child to the constructor also sets that child's parent link, which the checks below
  // rely on. Children therefore have to be built before their parent.
  IntNode middle(2, 2, 3, 0, 0, IntTree::BLACK, &leaf_left, nullptr);
  IntNode other(5, 5, 5, 0, 0, IntTree::BLACK, nullptr, nullptr);
  IntNode top(4, 4, 5, 0, 0, IntTree::BLACK, &middle, &other);
  EXPECT_EQ(leaf_left.parent, &middle);
  EXPECT_EQ(leaf_left.grandparent(), &top);
  EXPECT_EQ(leaf_left.uncle(), &other);
  EXPECT_EQ(middle.sibling(), &other);
  EXPECT_EQ(top.uncle(), nullptr);
  EXPECT_EQ(top.sibling(), nullptr);
  EXPECT_EQ(leaf_left.compare(leaf_right), -1);
  EXPECT_EQ(leaf_right.compare(leaf_left), 1);
  // Shares its start with leaf_left, so the comparison falls through to the stops: 1 is less than
  // 9, giving -1.
  IntNode same_start(1, 9, 9, 0, 0, IntTree::RED, nullptr, nullptr);
  EXPECT_EQ(leaf_left.compare(same_start), -1);
  EXPECT_EQ(leaf_left.compare(leaf_left), 0);
  (void)leaf_right;
}

// The annotator's line splitter must count and pick fields exactly as the
// shared tokenizer does, on every shape of line.
TEST(AnnotatorSplitLine, AgreesWithTheTokenizer) {
  std::mt19937 rng(5);
  // Tab is listed twice to make it more frequent. The zero byte comes last so that a modulus of 7
  // leaves it out.
  const char alphabet[] = {'a', 'b', '7', '\t', '\t', ',', ' ', '\0'};
  // Includes unsorted requests and a column that short lines lack. No set may exceed four entries,
  // the size of the fields and lengths arrays.
  const std::vector<std::vector<int>> wanted_sets = {{0}, {0, 1, 2}, {2, 0, 1}, {5}, {1, 3, 0, 2}};
  for (int round = 0; round < 20000; ++round) {
    int length = (int)(rng() % 40);
    std::string text;
    for (int i = 0; i < length; ++i) {
      // Zero bytes only now and then, as binary junk would bring them.
      char c = alphabet[rng() % (round % 10 == 0 ? 8 : 7)];
      text.push_back(c);
    }
    // The fourth choice is the zero byte itself, so it is tested as a separator as well.
    char separator = "\t, \0"[rng() % 4];
    const std::vector<int>& columns = wanted_sets[rng() % wanted_sets.size()];

    std::vector<char> reference_line(text.begin(), text.end());
    reference_line.push_back('\0');
    std::vector<std::string> reference;
    char* cursor = reference_line.data();
    char* field = nullptr;
    while ((field = tokenize_next(&cursor, separator)) != nullptr) reference.push_back(field);

    // A fresh copy of the text, so nothing the tokenizer did to its own buffer can influence the
    // splitter.
    std::vector<char> line(text.begin(), text.end());
    line.push_back('\0');
    char* fields[4];
    size_t lengths[4];
    // The length excludes the added terminator. The returned count covers all fields of the line,
    // not just the requested ones, and results are stored in request order: for {2, 0, 1},
    // fields[0] is column 2.
    int count = annotation::split_line(line.data(), length, separator, columns.data(), fields,
                                       lengths, (int)columns.size());
    ASSERT_EQ(count, (int)reference.size()) << "round " << round;
    for (size_t w = 0; w < columns.size(); ++w) {
      if (columns[w] < count) {
        ASSERT_NE(fields[w], nullptr) << "round " << round;
        EXPECT_EQ(std::string(fields[w]), reference[columns[w]]) << "round " << round;
        EXPECT_EQ(lengths[w], reference[columns[w]].size()) << "round " << round;
      } else {
        // A requested column beyond the end of the line must give a null field; its length is not
        // checked.
        EXPECT_EQ(fields[w], nullptr) << "round " << round;
      }
    }
  }
}
