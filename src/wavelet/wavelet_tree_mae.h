#pragma once
// A static index over (value, weight) pairs in position order that answers,
// for any closed position range [l, r], weighted sums, the weighted median and
// the weighted mean absolute deviation in O(log U) steps (U = number of
// distinct values). The absolute-error splitter scores every candidate child
// range with it instead of sorting the range's targets.
//
// It is a wavelet tree over value ranks: a node covers the ranks [lo, hi] and
// holds, in position order, the elements whose rank lies there, with prefix
// arrays saying how many of them, and how much of their weight, go left.

#include <armadillo>
#include <cstddef>
#include <memory>
#include <memory_resource>
#include <vector>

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
/// position order. An internal node (lo != hi, m > 0) has all four arrays
/// (m + 1 entries each) and both children, a leaf only prefW and prefWY, a
/// node with m = 0 nothing. Ranks go left when they are <= mid = lo + (hi - lo) / 2.
struct WNode {
  /// One element while the tree is built.
  struct Item {
    int rank;
    double w;
    double wy;
  };

  int lo = 0;
  int hi = 0;
  std::pmr::vector<int> leftCount;      // [k]: how many of the first k elements go left
  std::pmr::vector<double> leftWeight;  // [k]: their weight
  std::pmr::vector<double> prefW;       // [k]: weight of the first k elements
  std::pmr::vector<double> prefWY;      // [k]: w*y of the first k elements
  std::unique_ptr<WNode> left;          // ranks [lo, mid]
  std::unique_ptr<WNode> right;         // ranks [mid + 1, hi]

  /// Builds the subtree over items[0, m), given in position order with ranks
  /// in [lo, hi]. Both items and scratch (m entries each) are overwritten: the
  /// levels take turns reading one buffer and partitioning into the other.
  /// The arrays of the whole subtree are taken from memory.
  WNode(Item* items, Item* scratch, std::size_t m, int lo, int hi,
        std::pmr::memory_resource* memory = std::pmr::get_default_resource());

  /// Number of elements the node holds.
  int size() const;

  /// Number, weight and w*y of the elements in the node's positions [l, r]
  /// whose rank is <= a. 0 for a range outside the node or an empty one.
  int countLE(int l, int r, int a) const;
  double sumWLE(int l, int r, int a) const;
  double sumWyLE(int l, int r, int a) const;
};

/// The tree itself: its root spans the ranks [0, maxRank].
struct WaveletRangeAgg {
  /// The arrays of every node. With about two nodes per distinct value and up
  /// to four arrays each, one allocation apiece would cost more than building
  /// the tree; here they are carved from large blocks, released all at once
  /// after the nodes (declared first, destroyed last).
  std::pmr::monotonic_buffer_resource memory;
  std::unique_ptr<WNode> root;
  int maxRank = 0;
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

  /// True when 0 <= l <= r < number of values.
  bool range_ok(int l, int r) const;
  /// Weight and w*y of the range; 0 for a range that is not ok.
  double sumW(int l, int r) const;
  double sum_all(int l, int r) const;
  /// Weight and w*y of the range's elements whose rank is <= a.
  double sumWLE(int l, int r, int a) const;
  double sumWyLE(int l, int r, int a) const;

  /// For 0 <= t below the range's weight, the smallest rank whose cumulative
  /// weight within the range exceeds t; -1 for a range that is not ok.
  int weightedMedianRank(int l, int r, double t) const;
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

 private:
  /// The root, or null when there are no values.
  const WNode* root() const { return rangeAgg ? rangeAgg->root.get() : nullptr; }

  int numUnique = 0;
  int n = 0;
  std::vector<float> uniqueValues;  // the distinct values, ascending; rank = index
  std::vector<double> prefixWY;     // n + 1 prefix sums of w*y in position order
  std::vector<double> prefixW;      // n + 1 prefix sums of w in position order
  std::unique_ptr<WaveletRangeAgg> rangeAgg;
};
