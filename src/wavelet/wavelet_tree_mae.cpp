#include "wavelet/wavelet_tree_mae.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// Weight below the median value that counts as an exact half split.
constexpr double kHalfSplitTolerance = 1e-12;

/// Closed range [l, r] of positions inside one node; empty when r < l.
struct PositionRange {
  int l;
  int r;
  bool empty() const { return r < l; }
};

// Where the node positions [l, r] land in each child: the elements going left
// keep their order there, and so do those going right.
PositionRange toLeft(const WNode& node, int l, int r) {
  return {node.leftCount[l], node.leftCount[r + 1] - 1};
}
PositionRange toRight(const WNode& node, int l, int r) {
  return {l - node.leftCount[l], r - node.leftCount[r + 1]};
}

int midRank(const WNode& node) { return node.lo + (node.hi - node.lo) / 2; }

// Sum of rangeTotal over the elements of [l, r] whose rank is <= a. Below a
// node that straddles a, one child lies wholly on one side of a, so a single
// path is walked and the left children passed on the way are taken whole.
template <typename T, typename RangeTotal>
T sumAtOrBelowRank(const WNode& start, int l, int r, int a, RangeTotal rangeTotal) {
  T sum = 0;
  if (l < 0 || r < l || r >= start.size()) return sum;
  const WNode* node = &start;
  while (l <= r && a >= node->lo) {
    if (a >= node->hi) return sum + rangeTotal(*node, l, r);
    const PositionRange inLeft = toLeft(*node, l, r);
    if (a < midRank(*node)) {
      node = node->left.get();
      l = inLeft.l;
      r = inLeft.r;
      continue;
    }
    if (!inLeft.empty()) sum += rangeTotal(*node->left, inLeft.l, inLeft.r);
    const PositionRange inRight = toRight(*node, l, r);
    node = node->right.get();
    l = inRight.l;
    r = inRight.r;
  }
  return sum;
}

// Walks from the root to the smallest rank whose cumulative amount within
// [l, r] exceeds t, where leftAmount gives the amount (weight or count) of a
// node's range going left. -1 when the walk runs into an empty range.
template <typename T, typename LeftAmount>
int selectRank(const WNode& root, int l, int r, T t, LeftAmount leftAmount) {
  const WNode* node = &root;
  while (node->lo != node->hi) {
    const T goingLeft = leftAmount(*node, l, r);
    PositionRange next;
    if (goingLeft > t) {
      next = toLeft(*node, l, r);
      node = node->left.get();
    } else {
      t -= goingLeft;
      next = toRight(*node, l, r);
      node = node->right.get();
    }
    if (!node || next.empty()) return -1;
    l = next.l;
    r = next.r;
  }
  return node->hi;
}

double weightToLeft(const WNode& node, int l, int r) { return node.leftWeight[r + 1] - node.leftWeight[l]; }
int countToLeft(const WNode& node, int l, int r) { return node.leftCount[r + 1] - node.leftCount[l]; }

// Rank of the k-th smallest element (0-based) of a valid range of the root.
int kthSmallestRank(const WNode& root, int l, int r, int k) { return selectRank(root, l, r, k, countToLeft); }

}  // namespace

WNode::WNode(Item* items, Item* scratch, std::size_t m, int lo_, int hi_) : lo(lo_), hi(hi_) {
  if (m == 0 || hi < lo) return;
  prefW.resize(m + 1);
  prefWY.resize(m + 1);
  prefW[0] = prefWY[0] = 0;
  for (std::size_t i = 0; i < m; ++i) {
    prefW[i + 1] = prefW[i] + items[i].w;
    prefWY[i + 1] = prefWY[i] + items[i].wy;
  }
  if (lo == hi) return;

  const int mid = midRank(*this);
  leftCount.resize(m + 1);
  leftWeight.resize(m + 1);
  leftCount[0] = 0;
  leftWeight[0] = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const bool goesLeft = items[i].rank <= mid;
    leftCount[i + 1] = leftCount[i] + (goesLeft ? 1 : 0);
    leftWeight[i + 1] = leftWeight[i] + (goesLeft ? items[i].w : 0.0);
  }

  // Stable partition into scratch; the children then reuse items as theirs.
  const std::size_t numLeft = static_cast<std::size_t>(leftCount[m]);
  std::size_t nextLeft = 0, nextRight = numLeft;
  for (std::size_t i = 0; i < m; ++i) scratch[items[i].rank <= mid ? nextLeft++ : nextRight++] = items[i];
  left = std::make_unique<WNode>(scratch, items, numLeft, lo, mid);
  right = std::make_unique<WNode>(scratch + numLeft, items + numLeft, m - numLeft, mid + 1, hi);
}

int WNode::size() const { return prefW.empty() ? 0 : static_cast<int>(prefW.size() - 1); }

int WNode::countLE(int l, int r, int a) const {
  return sumAtOrBelowRank<int>(*this, l, r, a, [](const WNode&, int from, int to) { return to - from + 1; });
}

double WNode::sumWLE(int l, int r, int a) const {
  return sumAtOrBelowRank<double>(*this, l, r, a, [](const WNode& node, int from, int to) {
    return node.prefW[to + 1] - node.prefW[from];
  });
}

double WNode::sumWyLE(int l, int r, int a) const {
  return sumAtOrBelowRank<double>(*this, l, r, a, [](const WNode& node, int from, int to) {
    return node.prefWY[to + 1] - node.prefWY[from];
  });
}

WaveletTreeMAE::WaveletTreeMAE(const arma::Row<float>& values, const arma::Row<float>& weights) {
  // Positions are int; refuse what they cannot address before allocating.
  if (values.n_elem > static_cast<arma::uword>(std::numeric_limits<int>::max()))
    throw std::invalid_argument("WaveletTreeMAE: at most 2147483647 values are supported");
  if (weights.n_elem != values.n_elem)
    throw std::invalid_argument("WaveletTreeMAE: weights length must match arr length");
  for (const float v : values) {
    if (std::isnan(v)) throw std::invalid_argument("WaveletTreeMAE: values must not be NaN");
  }
  n = static_cast<int>(values.n_elem);

  // Stable sorting keeps equal values in position order, so of -0.0 and +0.0
  // the first seen represents both, as an ordered set filled in order would.
  uniqueValues.assign(values.begin(), values.end());
  std::stable_sort(uniqueValues.begin(), uniqueValues.end());
  uniqueValues.erase(std::unique(uniqueValues.begin(), uniqueValues.end()), uniqueValues.end());
  uniqueValues.shrink_to_fit();
  numUnique = static_cast<int>(uniqueValues.size());

  prefixW.resize(static_cast<std::size_t>(n) + 1);
  prefixWY.resize(static_cast<std::size_t>(n) + 1);
  prefixW[0] = prefixWY[0] = 0;
  for (int i = 0; i < n; ++i) {
    const double w = weights[i];
    prefixWY[i + 1] = w * values[i] + prefixWY[i];
    prefixW[i + 1] = prefixW[i] + w;
  }
  if (n == 0) return;

  std::vector<WNode::Item> items(static_cast<std::size_t>(n));
  std::vector<WNode::Item> scratch(static_cast<std::size_t>(n));
  int maxRank = 0;
  for (int i = 0; i < n; ++i) {
    const double w = weights[i];
    const int rank = get_compressed_rank(values[i]);
    items[i] = {rank, w, w * values[i]};
    maxRank = std::max(maxRank, rank);
  }
  auto agg = std::make_unique<WaveletRangeAgg>();
  agg->maxRank = maxRank;
  agg->root = std::make_unique<WNode>(items.data(), scratch.data(), items.size(), 0, maxRank);
  rangeAgg = std::move(agg);
}

int WaveletTreeMAE::get_compressed_rank(float x) const {
  return static_cast<int>(std::lower_bound(uniqueValues.begin(), uniqueValues.end(), x) - uniqueValues.begin());
}

int WaveletTreeMAE::last_rank_strict_lt(double x) const {
  const auto firstNotBelow = std::lower_bound(uniqueValues.begin(), uniqueValues.end(), x,
                                              [](float v, double bound) { return v < bound; });
  return static_cast<int>(firstNotBelow - uniqueValues.begin()) - 1;
}

int WaveletTreeMAE::last_rank_le(double x) const {
  const auto firstAbove = std::upper_bound(uniqueValues.begin(), uniqueValues.end(), x,
                                           [](double bound, float v) { return bound < v; });
  return static_cast<int>(firstAbove - uniqueValues.begin()) - 1;
}

bool WaveletTreeMAE::range_ok(int l, int r) const { return 0 <= l && l <= r && r < n; }

double WaveletTreeMAE::sumW(int l, int r) const { return range_ok(l, r) ? prefixW[r + 1] - prefixW[l] : 0; }

double WaveletTreeMAE::sum_all(int l, int r) const {
  return range_ok(l, r) ? prefixWY[r + 1] - prefixWY[l] : 0;
}

double WaveletTreeMAE::sumWLE(int l, int r, int a) const {
  const WNode* node = root();
  return node && range_ok(l, r) ? node->sumWLE(l, r, a) : 0;
}

double WaveletTreeMAE::sumWyLE(int l, int r, int a) const {
  const WNode* node = root();
  return node && range_ok(l, r) ? node->sumWyLE(l, r, a) : 0;
}

int WaveletTreeMAE::weightedMedianRank(int l, int r, double t) const {
  const WNode* node = root();
  if (!node || !range_ok(l, r)) return -1;
  return selectRank(*node, l, r, t, weightToLeft);
}

double WaveletTreeMAE::mean_abs_error(int l, int r, double m) const {
  if (!root() || !range_ok(l, r)) return 0;
  const double total = sumW(l, r);
  if (total <= 0) return 0;
  // Values below m count as m - y, values above as y - m, values equal to m
  // as nothing; a rank of -1 sums to 0.
  const int lastBelow = last_rank_strict_lt(m);
  const double weightBelow = sumWLE(l, r, lastBelow);
  const double wyBelow = sumWyLE(l, r, lastBelow);
  const int lastAtOrBelow = last_rank_le(m);
  const double wyAtOrBelow = sumWyLE(l, r, lastAtOrBelow);
  const double weightAbove = total - sumWLE(l, r, lastAtOrBelow);
  return ((sum_all(l, r) - wyAtOrBelow) + (weightBelow * m - wyBelow) - m * weightAbove) / total;
}

QuantileResult WaveletTreeMAE::quantile(int l, int r, int k) const {
  const WNode* node = root();
  if (!node || !range_ok(l, r) || k < 0 || k >= r - l + 1) return {};
  const int rank = kthSmallestRank(*node, l, r, k);
  if (rank < 0 || rank >= numUnique) return {};
  return {uniqueValues[rank], node->sumWyLE(l, r, rank), k, r - l + 1};
}

double WaveletTreeMAE::mae_from_quantile(int l, int r, int k) const {
  const QuantileResult q = quantile(l, r, k);
  return q.count < 1 ? 0 : mean_abs_error(l, r, q.value);
}

MedianQuantileStats WaveletTreeMAE::quantileStatsForMedian(int l, int r) const {
  MedianQuantileStats stats;
  const WNode* node = root();
  if (!node || !range_ok(l, r) || numUnique <= 0) return stats;
  const double total = sumW(l, r);
  if (total <= 0) return stats;
  const double half = 0.5 * total;
  const int rank = weightedMedianRank(l, r, half);
  if (rank < 0 || rank >= numUnique) return stats;

  double median = uniqueValues[rank];
  if (rank > 0) {
    const double weightBelow = sumWLE(l, r, rank - 1);
    const int countBelow = node->countLE(l, r, rank - 1);
    stats.lowerIndex = std::max(countBelow, 1) - 1;
    // An exact half split: the median lies midway to the largest smaller value.
    if (std::abs(weightBelow - half) <= kHalfSplitTolerance && countBelow > 0) {
      const int lowerRank = kthSmallestRank(*node, l, r, countBelow - 1);
      if (lowerRank >= 0 && lowerRank < numUnique) median = (median + uniqueValues[lowerRank]) * 0.5;
    }
  }
  stats.median = median;
  stats.sumWyBelow = sumWyLE(l, r, last_rank_strict_lt(median));
  stats.sumWy = sum_all(l, r);
  stats.count = r - l + 1;
  stats.meanAbsError = mean_abs_error(l, r, median);
  return stats;
}
