#pragma once
// Estimated absolute errors of every side of a node's thresholds in linear
// time. Each node keeps its samples in target order (a stable partition of
// its parent's order at the split, so no node sorts). A side [begin, j - 1]
// or [j, end] is the node less the samples past j: the node's samples are
// linked in target order and removed one at a time from one end in position
// order, each removal unlinking one entry and moving the weighted median a
// few links. The four sums are updated as samples leave or the median
// passes them, so an error carries the rounding of about one addition per
// update (counted): an estimate, for telling which thresholds are worth
// scoring exactly.

#include <cstddef>

#include "core/scratch_memory.h"

class TargetOrderErrors {
 public:
  /// Over positions [0, n) whose targets have the ranks rankAt (each below
  /// numRanks), which must outlive this object. Allocates nothing yet.
  TargetOrderErrors(const int* rankAt, std::size_t n, std::size_t numRanks)
      : rankAt(rankAt), n(n), numRanks(numRanks) {}

  /// Makes the slots [begin, end] (end < n) hold the node's positions in
  /// target order: as the split of its parent left them, else (the root, or
  /// a node searched out of turn) sorted afresh.
  void prepare(std::size_t begin, std::size_t end);

  /// For each candidate threshold (first positions on the right, ascending,
  /// within (begin, end]) of the node [begin, end], prepared, adds to out[i]
  /// the estimated error of the left side [begin, candidates[i] - 1]
  /// (leftSides) or of the right side [candidates[i], end] (rightSides): the
  /// sum of w * |y - median| over it. Returns the number of additions the
  /// estimates went through, which bounds their rounding. Weights must be
  /// finite and not negative, targets finite.
  std::size_t leftSides(std::size_t begin, std::size_t end, const int* candidates, std::size_t numCandidates,
                        const float* targets, const float* weights, double* out);
  std::size_t rightSides(std::size_t begin, std::size_t end, const int* candidates, std::size_t numCandidates,
                         const float* targets, const float* weights, double* out);

  /// Splits the slots of the node [begin, end] (end < n) at firstRight: the
  /// left side's positions first, then the right side's, each in the order
  /// they had, so a node in target order leaves its sides in target order.
  /// buffer is overwritten: any memory the caller has done with will do.
  void split(std::size_t begin, std::size_t end, std::size_t firstRight, scratch::Vector<int>& buffer);

  /// Whether the slots [begin, end] (end < n) hold the positions [begin, end]
  /// in target order, as prepare and split leave a node's.
  bool inTargetOrder(std::size_t begin, std::size_t end);

 private:
  /// The node's samples still in the side, linked in target order, with the
  /// median's slot and the weight and w*y below it and in all.
  struct Side;
  /// The side that is the whole prepared node [begin, end].
  Side wholeNode(std::size_t begin, std::size_t end, const float* targets, const float* weights);
  /// Allocates the slots on first use, all positions in target order.
  void allocate();

  const int* rankAt;
  std::size_t n, numRanks;
  scratch::Vector<int> byTarget;  // slot -> position; a node's slots hold its positions
  // For the node prepared last, counted from its first slot and position:
  // position -> slot, and the links between the slots of a side.
  scratch::Vector<int> slotOf, previous, next;
};
