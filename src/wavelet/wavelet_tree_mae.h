#pragma once
// A static index over (value, weight) pairs in position order that answers,
// for any closed position range [l, r], weighted sums, the weighted median and
// the weighted mean absolute deviation in O(log U) steps (U = number of
// distinct values). The absolute-error splitter scores every candidate child
// range with it instead of sorting the range's targets.
//
// It is a wavelet tree over value ranks: a node covers the ranks [lo, hi] and
// holds, in position order, the elements whose rank lies there, with prefix
// arrays saying how many of them go left, and their weight and w*y where a
// descent can need them.

#include <armadillo>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <vector>

#include "core/huge_page_memory.h"

/// The k-th smallest value (0-based, unweighted) of a range. A zero record
/// answers every invalid request.
struct QuantileResult {
  double value = 0;
  double sumWyUpTo = 0;  // sum of w*y over the range's values <= value
  int k = 0;
  int count = 0;  // length of the range
};

/// Weighted median of a range and the weighted mean absolute deviation about
/// it. A zero record answers an invalid range or one of weight <= 0.
struct MedianQuantileStats {
  double median = 0;
  double sumWyBelow = 0;  // sum of w*y over the range's values < median
  double sumWy = 0;       // sum of w*y over the range
  // Number of the range's elements below the median's rank, minus one, at least 0.
  int lowerIndex = 0;
  int count = 0;  // length of the range
  double meanAbsError = 0;
};

/// One node of the tree over the ranks [lo, hi], holding m elements in
/// position order. Ranks go left when they are <= mid = lo + (hi - lo) / 2.
///
/// A node keeps only what a descent reads, which is most of the tree's
/// memory: an internal node (lo != hi, m > 0) has leftCount (m + 1 entries)
/// and its children, but for a right child that would be a leaf: a descent
/// needs nothing of that one but its rank, its parent's hi, so it is not
/// built (right is null). The node a descent starts from and every left child
/// keep prefW and prefWY (m + 1 entries), and no right child does. A descent
/// takes the totals of a node only where it enters it by a left turn (or
/// starts there), since a right child shares its parent's highest rank; and
/// the weight going left from a range is read from the left child's prefW,
/// which holds the same sums a per-node array of left weights would.
/// A node with m = 0 has no arrays. Where every weight of the tree is 1, as
/// without sample weights, prefW[k] is k exactly: it is not stored, which
/// spares a third of the tree's memory and the loads a descent would make.
///
/// A node and its arrays are one block, the arrays right behind the node,
/// carved with its children from the memory the tree is built with and
/// released with it; nodes own nothing. leftCount comes first: a descent
/// finds it from the node's address alone, so that the load of the node's
/// fields and the load of its counts do not wait for each other.
struct WNode {
  /// One element while the tree is built: the value of its rank, carried
  /// along rather than looked up at random on every level, and its weight as
  /// given, so that w and w*y are taken in double exactly where they are summed.
  struct Item {
    float value;
    float w;
  };

  int lo = 0;
  int hi = 0;
  int m = 0;
  bool keepsTotals = false;
  bool unitWeights = false;      // every weight of the tree is 1
  bool countsLeft = false;       // internal: leftCount is kept
  const WNode* left = nullptr;   // ranks [lo, mid]
  const WNode* right = nullptr;  // ranks [mid + 1, hi]; null for a leaf

  /// The weight, and the w*y, of the first k elements, where kept.
  double prefW(int k) const { return unitWeights ? k : arrays()[k]; }
  const double* prefWY() const { return arrays() + (unitWeights ? 0 : m + 1); }
  /// [k]: how many of the first k elements go left, in an internal node.
  const int* leftCount() const { return reinterpret_cast<const int*>(blockTail(this)); }

  /// Builds the subtree over items[0, m), given in position order with the
  /// values of ranks in [lo, hi], from memory; valueOfRank gives every rank's
  /// value, ascending. Both items and scratch (m entries each) are
  /// overwritten: the levels take turns reading one buffer and partitioning
  /// into the other.
  static const WNode* build(Item* items, Item* scratch, std::size_t m, int lo, int hi,
                            const float* valueOfRank, std::pmr::memory_resource& memory);

  /// Number of elements the node holds.
  int size() const { return m; }

  /// The address right behind a node, where its arrays start. Taken through
  /// an integer: the arrays are no part of the node object, and the
  /// compiler's bounds checks must not take them for an overrun of it.
  static std::uintptr_t blockTail(const WNode* node) {
    return reinterpret_cast<std::uintptr_t>(node) + sizeof(WNode);
  }

  /// Number, weight and w*y of the elements in the node's positions [l, r]
  /// whose rank is <= a. 0 for a range outside the node or an empty one.
  /// A descent starts at a node that keeps its totals (the root).
  int countLE(int l, int r, int a) const;
  double sumWLE(int l, int r, int a) const;
  double sumWyLE(int l, int r, int a) const;

 private:
  /// The totals, behind leftCount where kept, whose m + 1 entries take up
  /// whole doubles.
  const double* arrays() const {
    return reinterpret_cast<const double*>(blockTail(this) + (countsLeft ? countBytes(m + 1) : 0));
  }
  static std::size_t countBytes(std::size_t entries) { return (entries + 1) / 2 * sizeof(double); }
  /// How many arrays of totals (prefW, prefWY) a node stores.
  static int totalArrays(bool keepsTotals, bool unitWeights) {
    return keepsTotals ? (unitWeights ? 1 : 2) : 0;
  }

  /// build below the root: keepsTotals says whether the node keeps prefW and
  /// prefWY (a right child does not), unitWeights whether every weight is 1.
  static const WNode* buildSubtree(Item* items, Item* scratch, std::size_t m, int lo, int hi,
                                   const float* valueOfRank, std::pmr::memory_resource& memory,
                                   bool unitWeights, bool keepsTotals);
};

/// The tree itself: its root spans the ranks [0, maxRank].
struct WaveletRangeAgg {
  HugePageMemory pages;
  /// Every node and array. With about two nodes per distinct value, one
  /// allocation apiece would cost more than building the tree; here they are
  /// carved from large blocks, released all at once.
  std::pmr::monotonic_buffer_resource memory{&pages};
  const WNode* root = nullptr;
  int maxRank = 0;
};

/// The weighted-median walk of the last range queried through it, level by
/// level. The next range often differs from it by one sample at one end (one
/// more at the right end, or one less at the left end, as the two sides of a
/// threshold scanned left to right do); that walk passes the same nodes with
/// the same positions but where the sample's own path, known from its rank,
/// runs along it, and there the positions move by one. Every address the walk
/// reads is then known before anything is read, so the loads of all levels
/// overlap instead of waiting for each other. The decisions are taken again
/// level by level from the same sums in the same order, and a plain walk takes
/// over from the first one that changes. Fixed size: a query allocates nothing.
/// A path holds nodes of one tree and serves queries of that tree only.
struct MedianWalkPath {
  /// What the walk read at one node to decide where to go.
  struct Level {
    const WNode* node;
    const WNode* left;
    int mid;
    int l, e;          // the range's positions [l, e) in node
    int leftL, leftE;  // its positions [leftL, leftE) in the left child (leftCount at l and e)
    double wL, wE;     // the left child's prefW at leftL and leftE; 0 when it is empty
    double wyL, wyE;   // and its prefWY there, where the walk turns right; else 0
    double goingLeft;  // wE - wL, the weight going left
    bool goesLeft;
  };
  /// Ranks are int: a walk halves the ranks of its node at most 31 times.
  static constexpr int kMaxLevels = 32;

  std::array<Level, kMaxLevels> levels;
  int depth = 0;
  int medianRank = 0;
  int l = 0;  // the range queried last
  int r = -1;
  bool recorded = false;    // whether levels hold its walk
  bool followsStep = true;  // whether it was a step from the range before (or the first)
};

/// Built once from values and weights, then queried; all queries are const,
/// allocate nothing and never throw. Positions, ranks and counts are int.
class WaveletTreeMAE {
 public:
  /// Throws std::invalid_argument when the lengths differ, when a value is
  /// NaN (NaN cannot be ranked) or when there are more values than int holds.
  WaveletTreeMAE(const arma::Row<float>& values, const arma::Row<float>& weights);

  /// Index of the first distinct value not less than x; U when x exceeds all.
  int get_compressed_rank(float x) const;
  /// Largest rank whose value is < x (<= x); -1 when there is none.
  int last_rank_strict_lt(double x) const;
  int last_rank_le(double x) const;

  /// The value that stands for position p's (of -0 and +0, the first seen);
  /// p must be a position.
  float valueAt(int p) const { return uniqueValues[rankAt[p]]; }

  /// The rank of every position's value, and the number of distinct values.
  const int* ranks() const { return rankAt.data(); }
  std::size_t numRanks() const { return static_cast<std::size_t>(numUnique); }

  /// True when 0 <= l <= r < number of values.
  bool range_ok(int l, int r) const;
  /// Weight and w*y of the range, from the root's prefix sums (w and w*y in
  /// position order); 0 for a range that is not ok.
  double sumW(int l, int r) const;
  double sum_all(int l, int r) const;
  /// Weight and w*y of the range's elements whose rank is <= a.
  double sumWLE(int l, int r, int a) const;
  double sumWyLE(int l, int r, int a) const;

  /// For 0 <= t below the range's weight, the smallest rank whose cumulative
  /// weight within the range exceeds t; -1 for a range that is not ok.
  int weightedMedianRank(int l, int r, double t) const;
  /// The value of weightedMedianRank(l, r, t); NaN where it names no rank.
  double weightedQuantile(int l, int r, double t) const;
  /// sum w * |y - m| / sum w over the range; 0 for an invalid range or weight <= 0.
  double mean_abs_error(int l, int r, double m) const;

  /// The k-th smallest value (0-based, unweighted) of the range.
  QuantileResult quantile(int l, int r, int k) const;
  /// Mean absolute error of the range about its k-th smallest value.
  double mae_from_quantile(int l, int r, int k) const;

  /// Weighted median of the range: the smallest value whose cumulative weight
  /// exceeds half of the range's weight or, when the weight below that value
  /// is half the total within 1e-12, the midpoint of it and the next smaller
  /// value in the range; with the mean absolute deviation about it.
  MedianQuantileStats quantileStatsForMedian(int l, int r) const;
  /// The same, walking along the path of the range queried last through path
  /// where the two differ by one sample at one end, and keeping this range's
  /// walk in path for the next query. Same result, to the bit.
  MedianQuantileStats quantileStatsForMedian(int l, int r, MedianWalkPath& path) const;

 private:
  /// The root, or null when there are no values.
  const WNode* root() const { return rangeAgg ? rangeAgg->root : nullptr; }

  int numUnique = 0;
  int n = 0;
  std::vector<float> uniqueValues;  // the distinct values, ascending; rank = index
  std::vector<int> rankAt;          // the rank of each position's value
  std::unique_ptr<WaveletRangeAgg> rangeAgg;
};
