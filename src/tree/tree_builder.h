#pragma once
// The one tree-growing loop: a frontier of splittable candidates and the
// stopping rules. What a split is, is left to the callbacks.

#include <cstddef>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "tree/frontiers.h"
#include "tree/tree_limits.h"

/// 2^-52: a node whose impurity is not above this is pure enough to stay a
/// leaf, and the slack of the gain test.
inline constexpr double kScoreFloor = std::numeric_limits<double>::epsilon();

/// T needs copyable fields depth, score and gain and a less-than by gain.
template <typename T>
class TreeBuilder {
 public:
  /// limits.leaf() is handed to every findSplit call; a popped node splits
  /// only if gain + epsilon >= minGainSplit; nodes at maxDepth are never
  /// split; maxLeafNodes 0 grows depth-first without a budget, else
  /// best-first with this budget.
  TreeLimits limits;
  double epsilon = kScoreFloor;  // score floor and slack of the gain test

  /// Grows the tree below root. findSplit(T&, const LeafLimits&) -> bool stores
  /// the best split in its candidate and says whether one exists;
  /// makeChildren(T&) builds the children of a popped candidate, as any
  /// sequence of T (a fixed array spares an allocation per split);
  /// onSplit(T&, children&) records the split in the caller's tree. The callbacks are template arguments, not
  /// std::function: deep trees call them once per node, and the compiler can inline them. Exceptions of the
  /// callbacks propagate unchanged.
  template <typename FindSplit, typename MakeChildren, typename OnSplit>
  void buildTree(T& root, FindSplit findSplit, MakeChildren makeChildren, OnSplit onSplit) const {
    std::unique_ptr<frontiers::IFrontier<T>> frontier;
    if (limits.maxLeafNodes != 0)
      frontier = std::make_unique<frontiers::Heap<T>>();
    else
      frontier = std::make_unique<frontiers::Stack<T>>();

    std::size_t numLeaves = 0;
    if (root.score > epsilon && findSplit(root, limits.leaf())) {
      frontier->push(root);
      numLeaves = 1;
    }

    while (!frontier->empty()) {
      // With no budget the bound wraps to the largest size_t and never stops the loop.
      if (numLeaves > limits.maxLeafNodes - 1) break;
      T candidate = frontier->take();

      if (!(candidate.score > epsilon) || limits.minGainSplit > epsilon + candidate.gain ||
          limits.tooDeep(candidate.depth))
        continue;

      auto children = makeChildren(candidate);
      onSplit(candidate, children);
      numLeaves += children.size() - 1;

      // The children are not read again: each moves into the frontier.
      for (T& child : children) {
        if (!(child.score > epsilon) || limits.tooDeep(child.depth)) continue;
        if (findSplit(child, limits.leaf())) frontier->push(std::move(child));
      }
    }
  }
};
