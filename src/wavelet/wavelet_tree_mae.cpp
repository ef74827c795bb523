#include "wavelet/wavelet_tree_mae.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "core/criterion.h"

namespace {

/// Closed range [l, r] of positions inside one node; empty when r < l.
struct PositionRange {
  int l;
  int r;
  bool empty() const { return r < l; }
};

// Where the node positions [l, r] land in each child: the elements going left
// keep their order there, and so do those going right.
PositionRange toLeft(const WNode& node, int l, int r) {
  return {node.leftCount()[l], node.leftCount()[r + 1] - 1};
}
PositionRange toRight(const WNode& node, int l, int r) {
  return {l - node.leftCount()[l], r - node.leftCount()[r + 1]};
}

int midRank(const WNode& node) { return node.lo + (node.hi - node.lo) / 2; }

// Sum of rangeTotal over the elements of [l, r] whose rank is <= a. Below a
// node that straddles a, one child lies wholly on one side of a, so a single
// path is walked and the left children passed on the way are taken whole.
template <typename T, typename RangeTotal>
T sumAtOrBelowRank(const WNode& start, int l, int r, int a, RangeTotal rangeTotal) {
  T sum{};
  if (l < 0 || r < l || r >= start.size()) return sum;
  const WNode* node = &start;
  while (l <= r && a >= node->lo) {
    if (a >= node->hi) return sum + rangeTotal(*node, l, r);
    const PositionRange inLeft = toLeft(*node, l, r);
    if (a < midRank(*node)) {
      node = node->left;
      l = inLeft.l;
      r = inLeft.r;
      continue;
    }
    if (!inLeft.empty()) sum += rangeTotal(*node->left, inLeft.l, inLeft.r);
    if (!node->right) break;  // a leaf of rank hi > a: nothing of it counts
    const PositionRange inRight = toRight(*node, l, r);
    node = node->right;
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
      node = node->left;
    } else {
      t -= goingLeft;
      next = toRight(*node, l, r);
      if (!node->right) return next.empty() ? -1 : node->hi;  // the leaf of rank hi
      node = node->right;
    }
    if (!node || next.empty()) return -1;
    l = next.l;
    r = next.r;
  }
  return node->hi;
}

// Count, weight and w*y of a set of elements, gathered in one descent where
// a query needs more than one of them.
struct RankSums {
  int count = 0;
  double w = 0;
  double wy = 0;
  RankSums& operator+=(const RankSums& other) {
    count += other.count;
    w += other.w;
    wy += other.wy;
    return *this;
  }
  RankSums operator+(const RankSums& other) const { return RankSums(*this) += other; }
};

RankSums rangeSums(const WNode& node, int from, int to) {
  return RankSums{to - from + 1, node.prefW(to + 1) - node.prefW(from),
                  node.prefWY()[to + 1] - node.prefWY()[from]};
}

RankSums sumsAtOrBelowRank(const WNode& root, int l, int r, int a) {
  return sumAtOrBelowRank<RankSums>(root, l, r, a, rangeSums);
}

// sum w * |y - m| / total from the sums of the elements below m and at or
// below m: those below count m - y, those above y - m, those equal nothing.
double meanAbsDeviation(double m, double total, double weightedSum, const RankSums& below,
                        const RankSums& atOrBelow) {
  return ((weightedSum - atOrBelow.wy) + (below.w * m - below.wy) - m * (total - atOrBelow.w)) / total;
}

// The left child's prefW at the mapped positions holds the weight going left
// up to each position, summed in the same order as in the node itself.
double weightToLeft(const WNode& node, int l, int r) {
  const WNode& left = *node.left;
  if (left.size() == 0) return 0;
  return left.prefW(node.leftCount()[r + 1]) - left.prefW(node.leftCount()[l]);
}
int countToLeft(const WNode& node, int l, int r) { return node.leftCount()[r + 1] - node.leftCount()[l]; }

// Rank of the k-th smallest element (0-based) of a valid range of the root.
int kthSmallestRank(const WNode& root, int l, int r, int k) { return selectRank(root, l, r, k, countToLeft); }

// The weighted median rank of a valid range of the root, with the sums of its
// elements below that rank and at or below it.
struct MedianWalk {
  int rank = -1;  // -1 when the walk runs into an empty range
  RankSums below;
  RankSums atOrBelow;
  // The last part of the range passed on a right turn: it holds the largest
  // value below the median's. Null when nothing lies below it.
  const WNode* lastLowerNode = nullptr;
  PositionRange lastLowerRange{0, -1};
};

// The largest rank of a non-empty range of a node: right wherever the range
// sends an element there.
int largestRank(const WNode* node, PositionRange range) {
  while (node->lo != node->hi) {
    const PositionRange inRight = toRight(*node, range.l, range.r);
    if (inRight.empty()) {
      range = toLeft(*node, range.l, range.r);
      node = node->left;
    } else {
      if (!node->right) return node->hi;  // the leaf of rank hi
      range = inRight;
      node = node->right;
    }
  }
  return node->hi;
}

// Where a median walk stands: its node, its range there, the weight still to
// pass and what it gathered on the way. A walk ends with walk.rank set.
struct MedianWalkState {
  const WNode* node;
  int l;
  int r;
  double t;
  MedianWalk walk;
  // The node last entered by a left turn (or the root), the range there and
  // the sums below it: that part of the range, taken whole, completes the
  // sums at or below the median.
  const WNode* lastEnteredLeft;
  PositionRange lastEnteredRange;
  RankSums belowLastEntered;

  MedianWalkState(const WNode& root, int l, int r, double t)
      : node(&root), l(l), r(r), t(t), lastEnteredLeft(&root), lastEnteredRange{l, r} {}

  void endAt(int rank) {
    walk.rank = rank;
    walk.atOrBelow = belowLastEntered + rangeSums(*lastEnteredLeft, lastEnteredRange.l, lastEnteredRange.r);
  }
  void fail() { walk.rank = -1; }
};

// A walk that keeps nothing.
struct Unrecorded {
  void level(const WNode&, int, int, PositionRange, bool) {}
  void end(int) {}
  void fail() {}
};

// A walk that keeps its levels in path, from level `depth` on.
struct Recorded {
  MedianWalkPath& path;
  int depth;

  // Field by field, straight into the path: a whole record built on the
  // stack and copied would be read back in wider pieces than it was written.
  void level(const WNode& node, int l, int r, PositionRange inLeft, bool goesLeft) {
    MedianWalkPath::Level& level = path.levels[depth++];
    const WNode& left = *node.left;
    const bool filled = left.size() > 0;
    level.node = &node;
    level.left = &left;
    level.mid = midRank(node);
    level.l = l;
    level.e = r + 1;
    level.leftL = inLeft.l;
    level.leftE = inLeft.r + 1;
    level.wL = filled ? left.prefW(level.leftL) : 0;
    level.wE = filled ? left.prefW(level.leftE) : 0;
    // Only a right turn adds the left part's w*y; a left turn leaves it unread.
    const bool addsPart = filled && !goesLeft;
    level.wyL = addsPart ? left.prefWY()[level.leftL] : 0;
    level.wyE = addsPart ? left.prefWY()[level.leftE] : 0;
    level.goingLeft = level.wE - level.wL;
    level.goesLeft = goesLeft;
  }
  void end(int rank) {
    path.depth = depth;
    path.medianRank = rank;
  }
  void fail() { path.recorded = false; }
};

template <typename Recorder>
void endMedianWalk(MedianWalkState& s, Recorder& recorder, int rank) {
  s.endAt(rank);
  recorder.end(rank);
}
template <typename Recorder>
void failMedianWalk(MedianWalkState& s, Recorder& recorder) {
  s.fail();
  recorder.fail();
}

// One step of the walk of selectRank by weight from s.node, which sends
// goingLeft of the weight and the positions inLeft of the range to its left
// child; tells recorder. False once the walk has ended at a leaf that is not
// built, or failed.
template <typename Recorder>
bool stepMedianWalk(MedianWalkState& s, Recorder& recorder, double goingLeft, PositionRange inLeft) {
  const WNode& node = *s.node;
  const bool goesLeft = goingLeft > s.t;
  recorder.level(node, s.l, s.r, inLeft, goesLeft);
  PositionRange next;
  if (goesLeft) {
    next = inLeft;
    s.node = node.left;
    s.lastEnteredLeft = s.node;
    s.lastEnteredRange = next;
    s.belowLastEntered = s.walk.below;
  } else {
    s.t -= goingLeft;
    if (!inLeft.empty()) {
      s.walk.below += rangeSums(*node.left, inLeft.l, inLeft.r);
      s.walk.lastLowerNode = node.left;
      s.walk.lastLowerRange = inLeft;
    }
    next = toRight(node, s.l, s.r);
    if (!node.right) {  // the leaf of rank hi
      next.empty() ? failMedianWalk(s, recorder) : endMedianWalk(s, recorder, node.hi);
      return false;
    }
    s.node = node.right;
  }
  if (!s.node || next.empty()) {
    failMedianWalk(s, recorder);
    return false;
  }
  s.l = next.l;
  s.r = next.r;
  return true;
}

// The walk of selectRank by weight, gathering on its way what the descents of
// sumsAtOrBelowRank for rank - 1 and for rank would: every right turn passes
// elements of lower rank, the left part of the range, which are added in the
// same order as those descents add them. The descent for rank ends at the
// first node whose highest rank is the median's, the node last entered by a
// left turn (or the root), adding that node's part of the range whole: so the
// sums are the same to the bit, from one walk instead of three. Goes on from
// where s stands.
template <typename Recorder>
void continueMedianWalk(MedianWalkState& s, Recorder& recorder) {
  while (s.node->lo != s.node->hi) {
    const WNode& node = *s.node;
    if (!stepMedianWalk(s, recorder, weightToLeft(node, s.l, s.r), toLeft(node, s.l, s.r))) return;
  }
  endMedianWalk(s, recorder, s.node->hi);
}

// The sums of a level's range going left, as rangeSums of the left child gives them.
RankSums leftPartSums(const MedianWalkPath::Level& level) {
  return {level.leftE - level.leftL, level.goingLeft, level.wyE - level.wyL};
}
PositionRange leftPart(const MedianWalkPath::Level& level) { return {level.leftL, level.leftE - 1}; }

// The walk of s's range from the recorded walk of a range that differs from it
// by the one sample of rank `rank` at a moving end: grows says that s's range
// has it as its last position, else the recorded range had it as its first.
// The sample lies in a level's node as long as its own path, by its rank, went
// the walk's way, and there the moving end is one further on: in the node and,
// where the sample goes left, in the left child, whose sums there are read
// again. Below, nothing changes. The decisions are then taken again in the
// walk's order from the same sums; at the first that changes, or where the
// range would be left empty, a plain walk takes over. The path then holds
// this walk.
void rewalkToWeightedMedian(MedianWalkState& s, MedianWalkPath& path, int rank, bool grows) {
  using Level = MedianWalkPath::Level;
  // Moves the ends first, so that the loads of every level are under way
  // before the decisions wait for them.
  int checked = path.depth;  // the levels the recorded decisions may stand for
  for (int k = 0; k < path.depth; ++k) {
    Level& level = path.levels[k];
    const bool sampleGoesLeft = rank <= level.mid;
    ++(grows ? level.e : level.l);
    if (sampleGoesLeft) {
      int& leftEnd = grows ? level.leftE : level.leftL;
      ++leftEnd;
      (grows ? level.wE : level.wL) = level.left->prefW(leftEnd);
      if (!level.goesLeft) (grows ? level.wyE : level.wyL) = level.left->prefWY()[leftEnd];
      level.goingLeft = level.wE - level.wL;
    }
    // A range that loses its sample may leave the walk's next node empty.
    const int countLeft = level.leftE - level.leftL;
    if (!grows && (level.goesLeft ? countLeft == 0 : level.e - level.l == countLeft)) {
      checked = k;
      break;
    }
    if (sampleGoesLeft != level.goesLeft) break;
  }

  // The same steps as continueMedianWalk, along the recorded turns: which
  // way the walk went is known before the sums are, so only the check waits
  // for them.
  double t = s.t;
  RankSums below, belowLastEntered;
  int lastLeftTurn = -1, lastLower = -1;
  int k = 0;
  for (; k < checked; ++k) {
    const Level& level = path.levels[k];
    const double goingLeft = level.goingLeft;
    if (level.goesLeft) {
      if (!(goingLeft > t)) break;
      lastLeftTurn = k;
      belowLastEntered = below;
    } else {
      if (goingLeft > t) break;
      t -= goingLeft;
      if (level.leftE > level.leftL) {
        below += leftPartSums(level);
        lastLower = k;
      }
    }
  }
  s.t = t;
  s.walk.below = below;
  s.belowLastEntered = belowLastEntered;
  if (lastLeftTurn >= 0) {
    s.lastEnteredLeft = path.levels[lastLeftTurn].left;
    s.lastEnteredRange = leftPart(path.levels[lastLeftTurn]);
  }
  if (lastLower >= 0) {
    s.walk.lastLowerNode = path.levels[lastLower].left;
    s.walk.lastLowerRange = leftPart(path.levels[lastLower]);
  }
  if (k < path.depth) {
    // The level already read is stepped from as it stands.
    const Level& level = path.levels[k];
    s.node = level.node;
    s.l = level.l;
    s.r = level.e - 1;
    Recorded recorder{path, k};
    if (stepMedianWalk(s, recorder, level.goingLeft, leftPart(level))) continueMedianWalk(s, recorder);
    return;
  }
  s.endAt(path.medianRank);
}

// The stats of the valid range [l, r] of weight total > 0, whose elements sum
// to weightedSum in w*y, from its median walk.
MedianQuantileStats statsOfMedianWalk(const MedianWalk& walk, double total, double weightedSum, int count,
                                      const std::vector<float>& uniqueValues) {
  MedianQuantileStats stats;
  const int rank = walk.rank;
  if (rank < 0 || rank >= static_cast<int>(uniqueValues.size())) return stats;

  const RankSums& below = walk.below;
  const double half = 0.5 * total;
  stats.lowerIndex = std::max(below.count, 1) - 1;
  double median = uniqueValues[rank];
  bool midway = false;
  if (below.count > 0 && std::abs(below.w - half) <= Criterion::kHalfSplitTolerance) {
    // An exact half split: the median lies midway to the largest smaller value of the range.
    // The largest value below the median's, as the (count below)-th smallest
    // element of the range is.
    const int lowerRank = largestRank(walk.lastLowerNode, walk.lastLowerRange);
    if (lowerRank >= 0 && lowerRank < static_cast<int>(uniqueValues.size())) {
      median = (median + uniqueValues[lowerRank]) * 0.5;
      midway = true;
    }
  }
  // No element of the range lies strictly between the two values of a
  // midpoint, so then the elements at or below the median are those below its rank.
  const RankSums& atOrBelow = midway ? below : walk.atOrBelow;

  stats.median = median;
  stats.sumWyBelow = below.wy;
  stats.sumWy = weightedSum;
  stats.count = count;
  stats.meanAbsError = meanAbsDeviation(median, total, weightedSum, below, atOrBelow);
  return stats;
}

}  // namespace

const WNode* WNode::build(Item* items, Item* scratch, std::size_t count, int lo, int hi,
                          const float* valueOfRank, std::pmr::memory_resource& memory) {
  const bool unitWeights = std::all_of(items, items + count, [](const Item& item) { return item.w == 1; });
  return buildSubtree(items, scratch, count, lo, hi, valueOfRank, memory, unitWeights, true);
}

const WNode* WNode::buildSubtree(Item* items, Item* scratch, std::size_t count, int lo, int hi,
                                 const float* valueOfRank, std::pmr::memory_resource& memory,
                                 bool unitWeights, bool keepsTotals) {
  const bool empty = count == 0 || hi < lo;
  const bool internal = !empty && lo != hi;
  keepsTotals = keepsTotals && !empty;
  const std::size_t entries = count + 1;
  const std::size_t bytes = sizeof(WNode) + (internal ? countBytes(entries) : 0) +
                            totalArrays(keepsTotals, unitWeights) * entries * sizeof(double);
  WNode* node = new (memory.allocate(bytes, alignof(WNode))) WNode();
  node->lo = lo;
  node->hi = hi;
  node->unitWeights = unitWeights;
  if (empty) return node;
  node->m = static_cast<int>(count);
  node->keepsTotals = keepsTotals;
  node->countsLeft = internal;
  if (keepsTotals) {
    double* w = const_cast<double*>(node->arrays());  // the node's own block, written once here
    double* wy = unitWeights ? w : w + entries;
    w[0] = wy[0] = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const double weight = items[i].w;
      if (!unitWeights) w[i + 1] = w[i] + weight;
      wy[i + 1] = wy[i] + weight * items[i].value;
    }
  }
  if (!internal) return node;

  const int mid = midRank(*node);
  // Values ascend with ranks, so a rank is <= mid exactly when its value is <= mid's.
  const float midValue = valueOfRank[mid];
  int* counts = const_cast<int*>(node->leftCount());  // the node's own block, written once here
  counts[0] = 0;
  // One pass counts and partitions stably: the left part into scratch, the
  // right part to the front of items, whose reading it never overtakes. Each
  // element is written to both places and kept in one, without a branch that
  // would be mispredicted half of the time.
  std::size_t numLeft = 0, numRight = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Item item = items[i];
    const bool goesLeft = item.value <= midValue;
    scratch[numLeft] = item;
    items[numRight] = item;
    numLeft += goesLeft;
    numRight += !goesLeft;
    counts[i + 1] = static_cast<int>(numLeft);
  }
  // The left child builds in the rest of items; the right one then has scratch.
  node->left =
      buildSubtree(scratch, items + numRight, numLeft, lo, mid, valueOfRank, memory, unitWeights, true);
  if (mid + 1 < hi)
    node->right =
        buildSubtree(items, scratch, numRight, mid + 1, hi, valueOfRank, memory, unitWeights, false);
  return node;
}

int WNode::countLE(int l, int r, int a) const {
  return sumAtOrBelowRank<int>(*this, l, r, a, [](const WNode&, int from, int to) { return to - from + 1; });
}

double WNode::sumWLE(int l, int r, int a) const {
  return sumAtOrBelowRank<double>(*this, l, r, a, [](const WNode& node, int from, int to) {
    return node.prefW(to + 1) - node.prefW(from);
  });
}

double WNode::sumWyLE(int l, int r, int a) const {
  return sumAtOrBelowRank<double>(*this, l, r, a, [](const WNode& node, int from, int to) {
    return node.prefWY()[to + 1] - node.prefWY()[from];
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
  if (n == 0) return;

  // One sort of the positions by value gives the distinct values and every
  // element's rank in a single pass. Equal values stay in position order, so
  // of -0.0 and +0.0 the first seen stands for both, as an ordered set filled
  // in position order would have it.
  std::vector<WNode::Item> items(static_cast<std::size_t>(n));
  // Kept apart from items, which the build overwrites: a walk along a
  // recorded path follows a sample by its rank.
  rankAt.resize(items.size());
  {
    std::vector<std::pair<float, int>> byValue(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) byValue[i] = {values[i], i};
    Criterion::sortByValue(byValue, [](const std::pair<float, int>& item) { return item.first; });
    for (const auto& [value, position] : byValue) {
      if (uniqueValues.empty() || uniqueValues.back() != value) uniqueValues.push_back(value);
      rankAt[position] = static_cast<int>(uniqueValues.size()) - 1;
      items[position] = {uniqueValues.back(), weights[position]};
    }
  }
  uniqueValues.shrink_to_fit();
  numUnique = static_cast<int>(uniqueValues.size());

  std::vector<WNode::Item> scratch(static_cast<std::size_t>(n));
  auto agg = std::make_unique<WaveletRangeAgg>();
  agg->maxRank = numUnique - 1;
  // The root keeps the prefix sums of w and w*y in position order that sumW
  // and sum_all read.
  agg->root = WNode::build(items.data(), scratch.data(), items.size(), 0, agg->maxRank, uniqueValues.data(),
                           agg->memory);
  rangeAgg = std::move(agg);
}

int WaveletTreeMAE::get_compressed_rank(float x) const {
  const auto firstNotBelow = std::lower_bound(uniqueValues.begin(), uniqueValues.end(), x);
  return static_cast<int>(firstNotBelow - uniqueValues.begin());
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

double WaveletTreeMAE::sumW(int l, int r) const {
  return range_ok(l, r) ? root()->prefW(r + 1) - root()->prefW(l) : 0;
}

double WaveletTreeMAE::sum_all(int l, int r) const {
  return range_ok(l, r) ? root()->prefWY()[r + 1] - root()->prefWY()[l] : 0;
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

double WaveletTreeMAE::weightedQuantile(int l, int r, double t) const {
  const int rank = weightedMedianRank(l, r, t);
  return rank >= 0 && rank < numUnique ? uniqueValues[rank] : std::numeric_limits<double>::quiet_NaN();
}

double WaveletTreeMAE::mean_abs_error(int l, int r, double m) const {
  const WNode* node = root();
  if (!node || !range_ok(l, r)) return 0;
  const double total = sumW(l, r);
  if (total <= 0) return 0;
  // m need not be a value: find the last ranks below it and at or below it.
  const int lastBelow = last_rank_strict_lt(m);
  const int lastAtOrBelow = last_rank_le(m);
  const RankSums below = sumsAtOrBelowRank(*node, l, r, lastBelow);
  const RankSums atOrBelow =
      lastAtOrBelow == lastBelow ? below : sumsAtOrBelowRank(*node, l, r, lastAtOrBelow);
  return meanAbsDeviation(m, total, sum_all(l, r), below, atOrBelow);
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
  const WNode* node = root();
  if (!node || !range_ok(l, r) || numUnique <= 0) return {};
  const double total = sumW(l, r);
  if (total <= 0) return {};
  MedianWalkState s(*node, l, r, 0.5 * total);
  Unrecorded recorder;
  continueMedianWalk(s, recorder);
  return statsOfMedianWalk(s.walk, total, sum_all(l, r), r - l + 1, uniqueValues);
}

MedianQuantileStats WaveletTreeMAE::quantileStatsForMedian(int l, int r, MedianWalkPath& path) const {
  const WNode* node = root();
  if (!node || !range_ok(l, r) || numUnique <= 0) return {};
  const double total = sumW(l, r);
  if (total <= 0) return {};
  const bool grows = l == path.l && r == path.r + 1;
  const bool shrinks = r == path.r && l == path.l + 1;
  MedianWalkState s(*node, l, r, 0.5 * total);
  if ((grows || shrinks) && path.recorded) {
    rewalkToWeightedMedian(s, path, rankAt[grows ? r : l - 1], grows);
  } else if (grows || shrinks || path.followsStep) {
    // Kept: the next range may be a step from this one. Where ranges keep
    // jumping (thresholds between runs of tied values), keeping every walk
    // would only cost.
    path.recorded = true;
    Recorded recorder{path, 0};
    continueMedianWalk(s, recorder);
  } else {
    path.recorded = false;
    Unrecorded recorder;
    continueMedianWalk(s, recorder);
  }
  path.l = l;
  path.r = r;
  path.followsStep = grows || shrinks;
  return statsOfMedianWalk(s.walk, total, sum_all(l, r), r - l + 1, uniqueValues);
}
