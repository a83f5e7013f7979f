// Member definitions of IntervalTree; included by interval_tree.h only.
#ifndef TALVENOR_ANNOTATION_INTERVAL_TREE_IMPL_H
#define TALVENOR_ANNOTATION_INTERVAL_TREE_IMPL_H

#include <cstdio>
#include <cstdlib>

#include "../base/platform.h"

// How a tree releases its values: only char* trees own theirs.
inline void interval_tree_release_value(char* value) { std::free(value); }
// Does nothing, but lets release_all compile for int trees with the same call.
inline void interval_tree_release_value(int) {}
inline void interval_tree_append_value(std::string& out, const char* value) {
  if (value != nullptr) out.append(value);
}
inline void interval_tree_append_value(std::string& out, int value) {
  char number[16];
  std::snprintf(number, sizeof(number), "%d", value);
  out.append(number);
}

// Spare nodes had their values cleared when recycled, so only values still linked under the root
// are released.
template <typename T>
IntervalTree<T>::~IntervalTree() {
  release_all(root, true);
  root = nullptr;
  for (Node* node : spare) delete node;
  spare.clear();
}

// The node comes back red, with no values and its own stop as max. A reused node keeps its
// vector's capacity, and the caller fills in the values after placing it.
template <typename T>
typename IntervalTree<T>::Node* IntervalTree<T>::make_node(int start, int stop, int mark) {
  if (spare.empty()) {
    return new Node(start, stop, stop, std::vector<T>(), mark, RED, nullptr, nullptr);
  }
  Node* node = spare.back();
  spare.pop_back();
  node->start = start;
  node->stop = stop;
  node->max = stop;
  node->mark = mark;
  node->color = RED;
  node->parent = node->left = node->right = nullptr;
  return node;
}

// Walks down from the root raising max on the way. Returns the node with the
// same bounds, or attaches `node` under the right leaf and returns nullptr.
template <typename T>
typename IntervalTree<T>::Node* IntervalTree<T>::find_equal_or_attach(Node* node,
                                                                     bool* attached) {
  *attached = false;
  if (root == nullptr) {
    root = node;
    node->color = BLACK;
    *attached = true;
    return nullptr;
  }
  Node* current = root;
  while (true) {
    int order = node->compare(*current);
    if (order == 0) return current;
    // Done before the outcome is known. If an equal node lies further down, its stop is already
    // counted here and max does not change.
    if (current->max < node->stop) current->max = node->stop;
    // Order is by start, then stop: [5, 9], [5, 12], [6, 7].
    Node** child = order < 0 ? &current->left : &current->right;
    if (*child == nullptr) {
      *child = node;
      node->parent = current;
      *attached = true;
      // Runs once the node is linked and the maxima above it are raised, because rotations
      // recompute max from the children.
      fix_up(node);
      return nullptr;
    }
    current = *child;
  }
}

// The node is made first because the search compares nodes; on a duplicate it goes back to the
// spares. Inserting a and then b at [10, 20] leaves one node holding a, b.
template <typename T>
void IntervalTree<T>::insert(int start, int stop, const T& value, int mark) {
  Node* node = make_node(start, stop, mark);
  bool attached = false;
  Node* equal = find_equal_or_attach(node, &attached);
  if (attached) {
    node->values.push_back(value);
  } else {
    // The existing node keeps its own mark; the `mark` argument has no effect here.
    equal->values.push_back(value);
    recycle(node);
  }
}

template <typename T>
void IntervalTree<T>::insert(int start, int stop, const std::vector<T>& values, int mark) {
  Node* node = make_node(start, stop, mark);
  bool attached = false;
  Node* equal = find_equal_or_attach(node, &attached);
  if (attached) {
    node->values.assign(values.begin(), values.end());
  } else {
    equal->values.insert(equal->values.end(), values.begin(), values.end());
    recycle(node);
  }
}

// Restores the red-black rules after a red node is attached: no red node has a red parent, and all
// paths down from a node pass equally many black ones. Red uncles are handled by recolouring,
// which may move the conflict up; a black or absent uncle ends it with one or two rotations.
template <typename T>
void IntervalTree<T>::fix_up(Node* z) {
  if (z->parent == nullptr) {
    z->color = BLACK;
    return;
  }
  if (z->parent->color == BLACK) return;
  while (true) {
    Node* u = z->uncle();
    // The grandparent exists here: the parent is red and the root is black.
    Node* g = z->grandparent();
    if (u == nullptr || u->color == BLACK) break;
    z->parent->color = BLACK;
    u->color = BLACK;
    g->color = RED;
    if (g->parent == nullptr) {
      // Blackening the root adds one black node to every path, so the counts stay equal.
      g->color = BLACK;
      return;
    }
    if (g->parent->color == BLACK) return;
    z = g;
  }
  Node* p = z->parent;
  Node* g = z->grandparent();
  if (z == p->right && p == g->left) {
    rotate_left(p);
    z = p;
  } else if (z == p->left && p == g->right) {
    rotate_right(p);
    z = p;
  }
  // The first rotation may have changed who the parent is, so both pointers are read again.
  p = z->parent;
  g = z->grandparent();
  p->color = BLACK;
  g->color = RED;
  if (z == p->left && p == g->left) {
    rotate_right(g);
  } else {
    rotate_left(g);
  }
}

// Looks only at the direct children, so their max values must already be right.
template <typename T>
void IntervalTree<T>::recompute_max(Node* node) {
  int largest = node->stop;
  if (node->left != nullptr && node->left->max > largest) largest = node->left->max;
  if (node->right != nullptr && node->right->max > largest) largest = node->right->max;
  node->max = largest;
}

// Needs a right child, which takes the place of x. In-order sequence is unchanged.
template <typename T>
void IntervalTree<T>::rotate_left(Node* x) {
  Node* y = x->right;
  y->parent = x->parent;
  if (x->parent == nullptr) {
    root = y;
  } else if (x == x->parent->left) {
    x->parent->left = y;
  } else {
    x->parent->right = y;
  }
  // The left subtree of y sorts between x and y, so it becomes the right subtree of x.
  x->right = y->left;
  if (y->left != nullptr) y->left->parent = x;
  y->left = x;
  x->parent = y;
  // x is now below y, so its max must be settled first. The subtree holds the same nodes as
  // before, so ancestors keep their max.
  recompute_max(x);
  recompute_max(y);
}

// Mirror of rotate_left; needs a left child.
template <typename T>
void IntervalTree<T>::rotate_right(Node* x) {
  Node* y = x->left;
  y->parent = x->parent;
  if (x->parent == nullptr) {
    root = y;
  } else if (x == x->parent->left) {
    x->parent->left = y;
  } else {
    x->parent->right = y;
  }
  x->left = y->right;
  if (y->right != nullptr) y->right->parent = x;
  y->right = x;
  x->parent = y;
  recompute_max(x);
  recompute_max(y);
}

// Appends to `values` without clearing it. For char* only the pointers are copied, and the tree
// still owns the strings.
template <typename T>
void IntervalTree<T>::find(int lo, int hi, std::vector<T>& values) const {
  walk(lo, hi, [&values](Node* node) {
    values.insert(values.end(), node->values.begin(), node->values.end());
  });
}

template <typename T>
void IntervalTree<T>::find(int lo, int hi, IntervalTree<T>& result, int mark) const {
  walk(lo, hi, [&result, mark](Node* node) {
    // Bounds already present in `result` keep their earlier mark and have these values appended.
    result.insert(node->start, node->stop, node->values, mark);
  });
}

template <typename T>
void IntervalTree<T>::set_mark(int lo, int hi, int mark) {
  // Marks play no part in ordering or balance, so changing them in place leaves the tree valid.
  walk(lo, hi, [mark](Node* node) { node->mark = mark; });
}

template <typename T>
void IntervalTree<T>::group_by_mark(std::map<int, std::vector<T>>& groups) const {
  visit_preorder([&groups](Node* node) {
    // Creates the group on first use; groups already filled by the caller are extended.
    std::vector<T>& group = groups[node->mark];
    group.insert(group.end(), node->values.begin(), node->values.end());
  });
}

// Drops the values without freeing them. The caller must have unlinked the node, or be discarding
// the whole tree.
template <typename T>
void IntervalTree<T>::recycle(Node* node) {
  node->values.clear();
  node->parent = node->left = node->right = nullptr;
  spare.push_back(node);
}

template <typename T>
void IntervalTree<T>::clear() {
  // Iterative: a degenerate caller-built tree must not exhaust the stack.
  if (root == nullptr) return;
  std::vector<Node*> pending(1, root);
  root = nullptr;
  while (!pending.empty()) {
    Node* node = pending.back();
    pending.pop_back();
    // Children are saved before recycle, which nulls the links.
    if (node->left != nullptr) pending.push_back(node->left);
    if (node->right != nullptr) pending.push_back(node->right);
    recycle(node);
  }
}

// Recurses on the left and loops on the right, so stack depth grows with left links only. `right`
// is read before the node is deleted.
template <typename T>
void IntervalTree<T>::release_all(Node* node, bool release_values) {
  while (node != nullptr) {
    release_all(node->left, release_values);
    Node* right = node->right;
    if (release_values) {
      for (T& value : node->values) interval_tree_release_value(value);
    }
    delete node;
    node = right;
  }
}

template <typename T>
int IntervalTree<T>::height(const Node* node) {
  if (node == nullptr) return 0;
  int left = height(node->left), right = height(node->right);
  return 1 + (left > right ? left : right);
}

// Counts nodes, not values: two values inserted at the same bounds count once here and twice in
// values_count.
template <typename T>
int IntervalTree<T>::size(const Node* node) {
  int count = 0;
  while (node != nullptr) {
    count += 1 + size(node->left);
    node = node->right;
  }
  return count;
}

template <typename T>
int IntervalTree<T>::values_count(const Node* node) {
  int count = 0;
  while (node != nullptr) {
    count += (int)node->values.size() + values_count(node->left);
    node = node->right;
  }
  return count;
}

// In-order successor: the leftmost node of the right subtree, or else the first ancestor reached
// from its left side. The last node climbs to the root and yields nullptr.
template <typename T>
typename IntervalTree<T>::Node* IntervalTree<T>::next_node(Node* node) {
  if (node->right != nullptr) {
    node = node->right;
    while (node->left != nullptr) node = node->left;
    return node;
  }
  while (node->parent != nullptr && node == node->parent->right) node = node->parent;
  return node->parent;
}

// Mirror of next_node; the first node yields nullptr.
template <typename T>
typename IntervalTree<T>::Node* IntervalTree<T>::previous_node(Node* node) {
  if (node->left != nullptr) {
    node = node->left;
    while (node->right != nullptr) node = node->right;
    return node;
  }
  while (node->parent != nullptr && node == node->parent->left) node = node->parent;
  return node->parent;
}

template <typename T>
void IntervalTree<T>::get_first(int n, std::vector<Node*>& nodes) const {
  if (root == nullptr || n <= 0) return;
  Node* node = root;
  while (node->left != nullptr) node = node->left;
  // Stops early when the tree has fewer than n nodes.
  for (int i = 0; i < n && node != nullptr; ++i, node = next_node(node)) nodes.push_back(node);
}

// Appends from the end backwards, so the nodes come out in descending order.
template <typename T>
void IntervalTree<T>::get_last(int n, std::vector<Node*>& nodes) const {
  if (root == nullptr || n <= 0) return;
  Node* node = root;
  while (node->right != nullptr) node = node->right;
  for (int i = 0; i < n && node != nullptr; ++i, node = previous_node(node)) {
    nodes.push_back(node);
  }
}

// Of the nodes sharing the largest start below `point`, the last in order.
template <typename T>
typename IntervalTree<T>::Node* IntervalTree<T>::get_predecessor(int point) const {
  Node* best = nullptr;
  Node* node = root;
  while (node != nullptr) {
    if (node->start < point) {
      // A candidate; anything better sorts later, so the search goes right. With starts 5, 8, 8,
      // 12 and point 10 it ends on the second 8.
      best = node;
      node = node->right;
    } else {
      node = node->left;
    }
  }
  return best;
}

// Of the nodes sharing the smallest start above `point`, the first in order.
template <typename T>
typename IntervalTree<T>::Node* IntervalTree<T>::get_successor(int point) const {
  Node* best = nullptr;
  Node* node = root;
  while (node != nullptr) {
    if (node->start > point) {
      // A candidate; only an earlier node can be better, so the search goes left. A start equal to
      // `point` does not qualify.
      best = node;
      node = node->left;
    } else {
      node = node->right;
    }
  }
  return best;
}

// Nearest node first, in descending order. Only starts are compared, so a listed interval may
// still extend over `point`.
template <typename T>
void IntervalTree<T>::get_before(int point, int n, std::vector<Node*>& nodes) const {
  Node* node = get_predecessor(point);
  for (int i = 0; i < n && node != nullptr; ++i, node = previous_node(node)) {
    nodes.push_back(node);
  }
}

// Ascending from the first start above `point`; intervals that merely cover `point` are left out.
template <typename T>
void IntervalTree<T>::get_after(int point, int n, std::vector<Node*>& nodes) const {
  Node* node = get_successor(point);
  for (int i = 0; i < n && node != nullptr; ++i, node = next_node(node)) nodes.push_back(node);
}

template <typename T>
void IntervalTree<T>::print_node(const Node* node, int depth, std::string& out) {
  if (node == nullptr) return;
  print_node(node->right, depth + 1, out);
  out.append((size_t)depth, '\t');
  char bounds[64];
  std::snprintf(bounds, sizeof(bounds), "%s[%d, %d]:", node->color == RED ? "<" : "",
                node->start, node->stop);
  out.append(bounds);
  // Only the first value is shown, even when the node holds several. A black node [5, 9] with
  // value x and max 9 prints as "[5, 9]:x, 9".
  if (!node->values.empty()) interval_tree_append_value(out, node->values.front());
  char tail[32];
  if (node->color == RED) {
    std::snprintf(tail, sizeof(tail), ",%d>\n", node->max);
  } else {
    std::snprintf(tail, sizeof(tail), ", %d\n", node->max);
  }
  out.append(tail);
  print_node(node->left, depth + 1, out);
}

template <typename T>
void IntervalTree<T>::print(std::string& out) const {
  if (root == nullptr) {
    out.append("<empty tree>\n");
    return;
  }
  print_node(root, 0, out);
}

template <typename T>
void IntervalTree<T>::print() const {
  std::string out;
  print(out);
  // Passed as an argument, not as the format, so a percent sign in a name prints as it is.
  platform_printf("%s", out.c_str());
}

#endif
