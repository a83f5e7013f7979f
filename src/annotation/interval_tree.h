// Red-black interval tree ordered by (start, stop), each node augmented with
// the largest stop of its subtree so that overlap walks prune whole subtrees.
// Intervals with identical bounds share one node holding all their values.
//
// Bounds are closed: [s, e] overlaps [lo, hi] when e >= lo and hi >= s.
//
// IntervalTree<char*> owns its strings (malloc'ed by the inserter) and frees
// them when destroyed; clear() never touches values, so a tree used as a
// query result (borrowed pointers) must be cleared before it is destroyed.
//
// Nodes removed by clear() are kept for reuse: a result tree refilled for
// every input line allocates nothing once it has grown to its working size.
#ifndef TALVENOR_ANNOTATION_INTERVAL_TREE_H
#define TALVENOR_ANNOTATION_INTERVAL_TREE_H

#include <map>
#include <string>
#include <vector>

template <typename T>
class Interval {
 public:
  Interval(int start, int stop, int max, const T& value, int mark, int color,
           Interval* left, Interval* right)
      : start(start), stop(stop), max(max), values(1, value), mark(mark), color(color),
        left(left), right(right) {
    adopt_children();
  }
  Interval(int start, int stop, int max, const std::vector<T>& values, int mark, int color,
           Interval* left, Interval* right)
      : start(start), stop(stop), max(max), values(values), mark(mark), color(color),
        left(left), right(right) {
    adopt_children();
  }
  Interval(const Interval&) = delete;
  Interval& operator=(const Interval&) = delete;
  // Never releases the values themselves: their owner is the tree.
  virtual ~Interval() { parent = left = right = nullptr; }

  int compare(const Interval& other) const {
    if (start != other.start) return start < other.start ? -1 : 1;
    if (stop != other.stop) return stop < other.stop ? -1 : 1;
    return 0;
  }
  Interval* grandparent() const { return parent != nullptr ? parent->parent : nullptr; }
  Interval* uncle() const {
    Interval* g = grandparent();
    if (g == nullptr) return nullptr;
    return parent == g->left ? g->right : g->left;
  }
  Interval* sibling() const {
    if (parent == nullptr) return nullptr;
    return this == parent->left ? parent->right : parent->left;
  }
  bool overlaps(int lo, int hi) const { return stop >= lo && hi >= start; }

  int start;
  int stop;
  int max;
  std::vector<T> values;
  int mark;
  int color;
  Interval* parent = nullptr;
  Interval* left;
  Interval* right;

 private:
  void adopt_children() {
    if (left != nullptr) left->parent = this;
    if (right != nullptr) right->parent = this;
  }
};

template <typename T>
class IntervalTree {
 public:
  typedef Interval<T> Node;
  static const int RED = 1;
  static const int BLACK = 0;

  IntervalTree() = default;
  IntervalTree(const IntervalTree&) = delete;
  IntervalTree& operator=(const IntervalTree&) = delete;
  virtual ~IntervalTree();

  void insert(int start, int stop, const T& value, int mark = 0);
  void insert(int start, int stop, const std::vector<T>& values, int mark = 0);

  // Overlap queries. The tree forms insert every overlapping interval, with
  // its whole value array, into `result` under `mark`.
  void find(int point, std::vector<T>& values) const { find(point, point, values); }
  void find(int lo, int hi, std::vector<T>& values) const;
  void find(int lo, int hi, IntervalTree<T>& result) const { find(lo, hi, result, 0); }
  void find(int lo, int hi, IntervalTree<T>& result, int mark) const;
  void set_mark(int point, int mark) { set_mark(point, point, mark); }
  void set_mark(int lo, int hi, int mark);
  // Appends each node's values, in pre-order, to the array of its mark.
  void group_by_mark(std::map<int, std::vector<T>>& groups) const;

  // Removes every node; values untouched.
  void clear();

  int get_height() const { return height(root); }
  int get_size() const { return size(root); }
  int get_values_count() const { return values_count(root); }
  void get_first(int n, std::vector<Node*>& nodes) const;
  void get_last(int n, std::vector<Node*>& nodes) const;
  Node* get_predecessor(int point) const;
  Node* get_successor(int point) const;
  void get_before(int point, int n, std::vector<Node*>& nodes) const;
  void get_after(int point, int n, std::vector<Node*>& nodes) const;

  // Debugging dump, sideways (right subtree on top), one node per line.
  void print(std::string& out) const;
  void print() const;  // to the console

  // The range walk behind find and set_mark: `act(node)` for every node
  // overlapping [lo, hi], in pre-order with max pruning.
  template <typename Act>
  void walk(int lo, int hi, Act&& act) const {
    if (root != nullptr) walk(root, lo, hi, act);
  }
  template <typename Act>
  void visit_preorder(Act&& act) const {
    if (root != nullptr) preorder(root, act);
  }

  Node* root = nullptr;

 private:
  Node* make_node(int start, int stop, int mark);
  Node* find_equal_or_attach(Node* node, bool* attached);
  void attach(Node* node);
  void fix_up(Node* z);
  void rotate_left(Node* x);
  void rotate_right(Node* x);
  static void recompute_max(Node* node);
  static void release_all(Node* node, bool release_values);
  void recycle(Node* node);
  static int height(const Node* node);
  static int size(const Node* node);
  static int values_count(const Node* node);
  static Node* next_node(Node* node);
  static Node* previous_node(Node* node);
  static void print_node(const Node* node, int depth, std::string& out);

  template <typename Act>
  static void walk(Node* node, int lo, int hi, Act& act) {
    while (node != nullptr) {
      if (node->overlaps(lo, hi)) act(node);
      if (node->left != nullptr && node->left->max >= lo) walk(node->left, lo, hi, act);
      if (hi < node->start) return;
      node = node->right;
      if (node == nullptr || node->max < lo) return;
    }
  }
  template <typename Act>
  static void preorder(Node* node, Act& act) {
    while (node != nullptr) {
      act(node);
      if (node->left != nullptr) preorder(node->left, act);
      node = node->right;
    }
  }

  std::vector<Node*> spare;  // nodes removed by clear(), reused by insert
};

#include "interval_tree_impl.h"

#endif
