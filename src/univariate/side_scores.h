#pragma once
// The scores of the two sides of thresholds scored before, kept by position
// for the split searches of a node's children.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "core/scratch_memory.h"

/// The scores of the two sides of thresholds scored before, by the
/// threshold's first position j on the right. A child shares one side of
/// each of its thresholds with its parent (the left child the left sides,
/// the right child the right ones), so where a side's score follows from
/// its range, it is scored once instead of twice.
///
/// Positions come in blocks of kBlock, each keeping the sides of one range
/// [begin, end] (none at first): left[j] is NaN or the score of [begin,
/// j - 1], right[j] NaN or that of [j, end]. A search takes over the blocks
/// that lie wholly inside its range, clearing the side whose range differs,
/// and scores afresh near its edges; no block is ever read for another range.
template <typename T>
class SideScores {
 public:
  static constexpr std::size_t kBlock = 64;

  /// Sizes the store for n positions, unless it is.
  void reserve(std::size_t n) {
    if (left.size() == n) return;
    left.assign(n, kNotKept);
    right.assign(n, kNotKept);
    blockBegin.assign(n / kBlock, kNone);
    blockEnd.assign(n / kBlock, kNone);
  }

  /// Readies the store (reserved) for the search of the node [begin, end].
  void prepare(std::size_t begin, std::size_t end) {
    enabled = true;
    // The thresholds of the node have their first right position j in [begin + 1, end].
    const std::size_t firstBlock = (begin + kBlock) / kBlock, endBlock = (end + 1) / kBlock;
    keptFrom = keptTo = 0;
    if (firstBlock >= endBlock) return;
    keptFrom = firstBlock * kBlock;
    keptTo = endBlock * kBlock;
    for (std::size_t b = firstBlock; b < endBlock; ++b) {
      if (blockBegin[b] != begin) std::fill_n(left.begin() + b * kBlock, kBlock, kNotKept);
      if (blockEnd[b] != end) std::fill_n(right.begin() + b * kBlock, kBlock, kNotKept);
      blockBegin[b] = begin;
      blockEnd[b] = end;
    }
  }

  /// The next search keeps nothing: every score is computed.
  void disable() { enabled = false; }

  /// The left (or right) side's score of the threshold before position j of
  /// the current search: the kept one, or compute() kept for the children.
  template <typename Compute>
  T leftScore(std::size_t j, Compute compute) {
    return kept(left, j, compute);
  }
  template <typename Compute>
  T rightScore(std::size_t j, Compute compute) {
    return kept(right, j, compute);
  }

  /// Whether they pay (see Splitter::sideScoresPay): 1 or 0, -1 until known.
  int pay = -1;

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  static constexpr T kNotKept = std::numeric_limits<T>::quiet_NaN();

  template <typename Compute>
  T kept(scratch::Vector<T>& side, std::size_t j, Compute compute) {
    if (!enabled || j < keptFrom || j >= keptTo) return compute();
    T& score = side[j];
    if (!std::isnan(score)) return score;
    return score = compute();
  }

  scratch::Vector<T> left, right;
  std::vector<std::size_t> blockBegin, blockEnd;
  bool enabled = false;
  std::size_t keptFrom = 0, keptTo = 0;  // the positions [keptFrom, keptTo) of the current search
};
