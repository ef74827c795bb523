#pragma once
// Split search over one feature. The samples are held in ascending order of
// feature value, so a tree node is a closed range [begin, end] of positions
// and a split is a threshold between two neighbouring positions. Derived
// classes say what a node's statistics are and how they are scored.

#include <algorithm>
#include <armadillo>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/scratch_memory.h"
#include "tree/split_candidate.h"
#include "tree/tree_limits.h"
#include "univariate/missing_values.h"
#include "univariate/range_stats.h"
#include "univariate/side_scores.h"
#include "univariate/threshold_range.h"
#include "univariate/threshold_separation.h"

/// Base of every one-feature splitter. T is the arithmetic type of statistics,
/// scores and thresholds; L the target type.
///
/// A stats vector holds numStats additive statistics of a set of samples;
/// moveSample moves one sample's share from one vector to another. The
/// splitter refers to featureValues and weights without owning them: the
/// caller keeps them alive, in sorted order, as long as the splitter.
template <typename T, typename L>
class Splitter {
 public:
  /// Stats of the two sides of a node's best split.
  struct SplitSides {
    std::vector<T> left;
    std::vector<T> right;
  };

  /// Feature value of every sample, ascending, finite values first.
  const arma::Row<float>& featureValues;
  /// Weight of every sample, in the same order.
  const arma::Row<float>& weights;
  std::size_t numStats;
  /// [begin][end] -> stats of the two sides of the best split of that node.
  RangeStats<SplitSides> bestSplitStats;
  /// [begin][end] -> stats of that node.
  RangeStats<std::vector<T>> partitionStats;
  /// weightPrefix[k] is the weight of positions 0 .. k-1.
  scratch::Vector<T> weightPrefix;
  /// Every weight is finite and not negative, as skipping thresholds inside
  /// a run of one label requires (see searchBestSplit).
  bool weightsFiniteNonNegative = true;
  /// Every weight is a whole number and their magnitudes sum below 2^53:
  /// every sum of weights, in whatever order, is then exact.
  bool weightsWhole = true;

  Splitter(const arma::Row<float>& featureValues, const arma::Row<float>& weights, std::size_t numStats)
      : featureValues(featureValues), weights(weights), numStats(numStats) {
    bestSplitStats.expectBeginsBelow(featureValues.n_elem);
    partitionStats.expectBeginsBelow(featureValues.n_elem);
    buildWeightPrefix();
  }
  virtual ~Splitter() = default;

  /// The node of all samples, with its stats stored.
  virtual UnivariateSplitCandidate makeRoot() = 0;
  /// What a leaf made of node's samples predicts.
  virtual L predict(const UnivariateSplitCandidate& node) = 0;
  /// Impurity of the samples [begin, end] whose statistics are stats.
  virtual T score(const std::vector<T>& stats, std::size_t begin, std::size_t end) = 0;
  /// Impurity of a node from its stored stats.
  virtual T score(const UnivariateSplitCandidate& node) {
    return score(getStats(node), node.begin, node.end);
  }

  /// Searches the thresholds inside node's range in one pass, each side
  /// within the leaf limits (see allowedThresholds), and stores the one of
  /// least weighted child impurity (the leftmost among equals) in node's
  /// split fields. Returns false, leaving node unchanged, when no threshold is
  /// admissible. No threshold separates values closer than 1e-7 (added in
  /// float), and the scan stops at the first non-finite value. Throws
  /// std::runtime_error when node has no stored stats or a non-finite value
  /// precedes a finite one, std::out_of_range when node reaches past the
  /// samples, std::invalid_argument as allowedThresholds does.
  virtual bool findBestSplit(UnivariateSplitCandidate& node, const LeafLimits& leaf) {
    return searchBestSplit<Splitter>(node, leaf);
  }

  /// The stored stats of node's range; std::runtime_error if there are none.
  virtual std::vector<T>& getStats(const UnivariateSplitCandidate& node) {
    if (std::vector<T>* stats = partitionStats.find(node.begin, node.end)) return *stats;
    throw std::runtime_error("stats for the given split partition does not exist");
  }

  /// Moves the share of the sample at position i from `from` to `to`.
  virtual void moveSample(std::vector<T>& from, std::vector<T>& to, std::size_t i) = 0;

  /// The two children of node's best split, right (higher values) first, left
  /// second, each handed the stats the search accumulated for its side.
  /// Throws std::runtime_error unless findBestSplit succeeded on this range.
  std::array<UnivariateSplitCandidate, 2> makeChildren(const UnivariateSplitCandidate& node);

  /// Frees what only the split search uses, once the tree is grown.
  virtual void releaseSearchMemory() { sideScores = SideScores<T>(); }

  /// What offer compares: the larger, the less impure the two sides together.
  static T gainOf(T leftWeight, T rightWeight, T leftScore, T rightScore) {
    return (-rightWeight) * rightScore - leftScore * leftWeight;
  }

  /// Recomputes weightPrefix, weightsFiniteNonNegative and weightsWhole from
  /// weights, and forgets the side scores of the weights before.
  void buildWeightPrefix() {
    sideScores = SideScores<T>();
    // Appended rather than cleared and then written: one pass over the memory.
    weightPrefix.clear();
    weightPrefix.reserve(weights.n_elem + 1);
    weightPrefix.push_back(T(0));
    weightsFiniteNonNegative = true;
    weightsWhole = true;
    if (std::all_of(weights.begin(), weights.end(), [](float w) { return w == 1.0f; })) {
      // Weights of 1 sum to the counts, exactly what adding them one by one
      // gives, without each sum waiting for the one before.
      for (std::size_t k = 1; k <= weights.n_elem; ++k) weightPrefix.push_back(static_cast<T>(k));
      weightsWhole = static_cast<T>(weights.n_elem) < T(9007199254740992.0);  // 2^53
      return;
    }
    T magnitudes = 0;
    for (std::size_t k = 0; k < weights.n_elem; ++k) {
      weightPrefix.push_back(weightPrefix[k] + static_cast<T>(weights(k)));
      weightsFiniteNonNegative &= std::isfinite(weights(k)) && weights(k) >= 0;
      weightsWhole &= std::trunc(weights(k)) == weights(k);
      magnitudes += std::abs(static_cast<T>(weights(k)));
    }
    weightsWhole &= magnitudes < T(9007199254740992.0);  // 2^53
  }

 protected:
  /// The search of findBestSplit, with moveSample and score called through
  /// this object's class S. The scan moves every sample of the node; a
  /// splitter whose moveSample and score are final names itself as S, so that
  /// these calls are direct and inlined instead of one virtual call per sample.
  template <typename S>
  bool searchBestSplit(UnivariateSplitCandidate& node, const LeafLimits& leaf);

  /// The thresholds findBestSplit may take in node: each side holds at least
  /// leaf.minSize samples and, under a weight limit, at least leaf.minWeight
  /// weight, summed as the search sums it (weightPrefix[j] -
  /// weightPrefix[begin] on the left). Empty when node cannot split at all:
  /// fewer than two samples, or a weight not above 0. Throws
  /// std::out_of_range when node reaches past the samples, and
  /// std::invalid_argument for a weight limit over weights that are not all
  /// finite and non-negative, whose sides' weights have no such range.
  ThresholdRange allowedThresholds(const UnivariateSplitCandidate& node, const LeafLimits& leaf) const;

  /// The scan of findBestSplit over node's positions, for a splitter of class
  /// S that keeps the two sides' statistics itself: move(i) for every position
  /// i that crosses to the left side, in ascending order, and consider(j) for
  /// every admissible threshold that may be the best, j being the first
  /// position on its right (after move(j - 1)). allowed, node's
  /// allowedThresholds, bounds the admissible ones.
  ///
  /// A class S whose kConcaveAlongLabelRuns is true also has label(i), and its
  /// weighted child impurity, as a function of the weight of one label moved
  /// from the right side to the left, is strictly concave unless the node holds
  /// that label only (Gini and entropy are). Along a stretch of samples of one
  /// label the impurity is then least at one of the stretch's ends, so with
  /// finite, non-negative weights the walk offers only the thresholds that
  /// have another label, or no admissible threshold, on some side before the
  /// next one: the chosen split is the same, at a fraction of the scoring.
  template <typename S, typename Move, typename Consider>
  void walkThresholds(const S& self, const UnivariateSplitCandidate& node, const ThresholdRange& allowed,
                      Move move, Consider consider) const {
    walkThresholdsFrom(self, node, allowed, node.begin + 1, move, consider);
  }

  /// The same walk resumed at position firstRight, the samples before
  /// firstRight - 1 already moved; a consider that returns a bool stops it by
  /// returning false. A class with kConcaveAlongLabelRuns resumes at
  /// node.begin + 1 only, since what it skips depends on the positions before.
  template <typename S, typename Move, typename Consider>
  void walkThresholdsFrom(const S& self, const UnivariateSplitCandidate& node, const ThresholdRange& allowed,
                          std::size_t firstRight, Move move, Consider consider) const;

  /// Compares the threshold before position j, whose sides weigh and score
  /// as given, with the best so far: when it is strictly better, records it
  /// in node's split fields and in best and returns true. Offered in
  /// ascending order, the leftmost of equal thresholds wins.
  bool offer(UnivariateSplitCandidate& node, T& best, std::size_t j, T leftWeight, T rightWeight, T leftScore,
             T rightScore) const;

  /// Offers the n scored thresholds of a block in ascending order (see
  /// offer), skipping those whose gain cannot beat best; keep(k) records the
  /// sides of each that becomes the best. True when one did.
  template <typename Keep>
  bool offerBlock(UnivariateSplitCandidate& node, T& best, std::size_t n, const std::size_t* firstRight,
                  const T* leftWeight, const T* rightWeight, const T* leftScore, const T* rightScore,
                  const T* gain, Keep keep) const {
    bool better = false;
    for (std::size_t k = 0; k < n; ++k) {
      if (!(gain[k] > best) ||
          !offer(node, best, firstRight[k], leftWeight[k], rightWeight[k], leftScore[k], rightScore[k]))
        continue;
      keep(k);
      better = true;
    }
    return better;
  }

  /// Stores scanBestLeft and scanBestRight as the sides of node's best split.
  void keepBestSides(const UnivariateSplitCandidate& node);

  /// Scratch stats of the split search, sized once and reused by every node.
  std::vector<T> scanLeft, scanRight, scanBestLeft, scanBestRight;

  /// The score of a side as searchBestSplit needs it: from sideScores where
  /// the class S says a side's score follows from its range alone
  /// (S::sideScoreFollowsRange()), else computed.
  template <typename S>
  T leftSideScore(S& self, std::size_t begin, std::size_t j);
  template <typename S>
  T rightSideScore(S& self, std::size_t j, std::size_t end);

  /// A splitter without labels scores every admissible threshold.
  static constexpr bool kConcaveAlongLabelRuns = false;
  /// Whether a side's score depends on its range alone, not on the order its
  /// statistics were accumulated in (see SideScores).
  bool sideScoreFollowsRange() const { return false; }

  /// Whether a threshold may separate positions j-1 and j (see separatesNeighbours).
  bool separates(std::size_t j) const { return separatesNeighbours(featureValues.memptr(), j); }

  /// Whether the samples from position j up to the next admissible threshold,
  /// thresholds being admissible up to last, all carry label and weigh more
  /// than nothing together, and there is such a threshold. Without weight
  /// between them, two thresholds score alike and the first must be scored,
  /// since it wins.
  template <typename S>
  bool labelRunsOn(const S& self, std::size_t j, std::size_t label, std::size_t last) const {
    bool weighs = false;
    for (std::size_t p = j;; ++p) {
      if (self.label(p) != label || p + 1 > last) return false;
      weighs |= weights[p] > 0;
      if (!missing_values::is_finite(featureValues[p + 1])) return false;
      if (separates(p + 1)) return weighs;
    }
  }

  SideScores<T> sideScores;

  /// Sizes sideScores for the samples, unless they are. A splitter that
  /// frees much memory once built calls it then, for the scores to take that
  /// memory's place instead of adding to the peak.
  void reserveSideScores() {
    if (sideScoresPay()) sideScores.reserve(featureValues.n_elem);
  }

  /// Whether at least a quarter of the positions start a threshold. Where
  /// fewer do (values with many ties), scores kept by position would cost
  /// more memory traffic than scoring those few thresholds again.
  bool sideScoresPay() {
    if (sideScores.pay < 0) {
      std::size_t thresholds = 0;
      for (std::size_t j = 1; j < featureValues.n_elem && missing_values::is_finite(featureValues[j]); ++j)
        thresholds += separates(j);
      sideScores.pay = thresholds >= featureValues.n_elem / 4;
    }
    return sideScores.pay == 1;
  }

  /// Readies sideScores for a search of node, if S can use them.
  template <typename S>
  void prepareSideScores(const S& self, const UnivariateSplitCandidate& node);

  /// The root over all numSamples positions, with the given impurity.
  UnivariateSplitCandidate rootOf(std::size_t numSamples, T score) const {
    return UnivariateSplitCandidate::unsplit(0, 0, numSamples - 1, numSamples,
                                             weightPrefix.at(numSamples) - weightPrefix.at(0), score,
                                             std::numeric_limits<double>::infinity());
  }
};

template <typename T, typename L>
ThresholdRange Splitter<T, L>::allowedThresholds(const UnivariateSplitCandidate& node,
                                                 const LeafLimits& leaf) const {
  // Halved rather than doubled, so that no limit wraps around.
  if (leaf.minSize > node.numSamples / 2 || node.weight <= 0 || node.end < node.begin + 1) return {};
  // Checked once here, so the unchecked lookups of the scan stay inside.
  if (node.end >= featureValues.n_elem || node.end >= weights.n_elem)
    throw std::out_of_range("split candidate reaches past the samples");
  const std::size_t begin = node.begin, end = node.end;
  if (leaf.minSize > (end + 1 - begin) / 2)
    return {};  // the sides' counts in positions, as the scan counts them
  ThresholdRange allowed{begin + std::max<std::size_t>(leaf.minSize, 1),
                         std::min(end, end + 1 - leaf.minSize)};
  if (!leaf.limitsWeight()) return allowed;
  if (!weightsFiniteNonNegative)
    throw std::invalid_argument("a minimum leaf weight needs finite, non-negative sample weights");
  // Each side's weight, as the search subtracts it from the prefix, only
  // grows as the threshold moves away from it: a binary search on each side
  // finds where the limit starts to hold.
  const T* const prefix = weightPrefix.data();
  const T before = prefix[begin], total = prefix[end + 1];
  const T least = static_cast<T>(leaf.minWeight);
  const T* const firstHeavy =
      std::partition_point(prefix + begin + 1, prefix + end + 1, [&](T p) { return p - before < least; });
  const T* const pastHeavy =
      std::partition_point(prefix + begin + 1, prefix + end + 1, [&](T p) { return total - p >= least; });
  allowed.first = std::max(allowed.first, static_cast<std::size_t>(firstHeavy - prefix));
  allowed.last = std::min(allowed.last, static_cast<std::size_t>(pastHeavy - prefix) - 1);
  return allowed;
}

template <typename T, typename L>
template <typename S, typename Move, typename Consider>
void Splitter<T, L>::walkThresholdsFrom(const S& self, const UnivariateSplitCandidate& node,
                                        const ThresholdRange& allowed, std::size_t firstRight, Move move,
                                        Consider consider) const {
  const std::size_t begin = node.begin;
  const std::size_t end = node.end;
  // Read through a local pointer: the callbacks store into memory that the
  // compiler cannot tell apart from featureValues, which would make it reload
  // the row's data pointer at every position.
  const float* const values = featureValues.memptr();
  const bool skipInsideRuns = S::kConcaveAlongLabelRuns && weightsFiniteNonNegative;
  bool thresholdSeen = false;    // an admissible threshold lies before j
  std::size_t runBegin = begin;  // the first position after the last admissible threshold
  bool runHasOneLabel = false;   // positions runBegin .. j-1 all carry runLabel
  std::size_t runLabel = 0;

  for (std::size_t j = firstRight; j <= end; ++j) {  // j: first position on the right
    if (!missing_values::is_finite(values[j])) break;
    move(j - 1);
    if constexpr (S::kConcaveAlongLabelRuns) {
      const std::size_t label = self.label(j - 1);
      runHasOneLabel = j - 1 == runBegin || (runHasOneLabel && label == runLabel);
      runLabel = label;
    }
    if (j < allowed.first) continue;
    if (j > allowed.last) break;  // the right side only shrinks from here

    if (!missing_values::is_finite(values[j - 1]))
      throw std::runtime_error("NaN value passed to findBestSplit");
    if (!separatesNeighbours(values, j)) continue;
    if constexpr (S::kConcaveAlongLabelRuns) {
      const bool insideRun =
          skipInsideRuns && thresholdSeen && runHasOneLabel && labelRunsOn(self, j, runLabel, allowed.last);
      thresholdSeen = true;
      runBegin = j;
      if (insideRun) continue;
    }
    // Tested only where consider can stop the walk: the test costs the
    // other walks a tenth of their time.
    if constexpr (std::is_same_v<decltype(consider(j)), bool>) {
      if (!consider(j)) return;
    } else {
      consider(j);
    }
  }
}

template <typename T, typename L>
bool Splitter<T, L>::offer(UnivariateSplitCandidate& node, T& best, std::size_t j, T leftWeight,
                           T rightWeight, T leftScore, T rightScore) const {
  const T g = gainOf(leftWeight, rightWeight, leftScore, rightScore);
  if (!(g > best)) return false;
  best = g;

  const float previous = featureValues[j - 1];
  const float next = featureValues[j];
  T threshold = T(0.5) * static_cast<T>(previous) + T(0.5) * static_cast<T>(next);
  if (threshold == static_cast<T>(next)) threshold = previous;  // keep `next` on the right
  node.threshold = threshold;
  node.leftBegin = node.begin;
  node.leftEnd = j - 1;
  node.leftNumSamples = j - node.begin;
  node.leftWeight = leftWeight;
  node.leftScore = leftScore;
  node.rightBegin = j;
  node.rightEnd = node.end;
  node.rightNumSamples = node.end + 1 - j;
  node.rightWeight = rightWeight;
  node.rightScore = rightScore;

  const T w = node.weight;
  const T decrease = node.score - ((leftWeight / w) * leftScore + (rightWeight / w) * rightScore);
  // Normalised by the total training weight, so gains of different nodes
  // compare on one scale in the best-first frontier.
  const T totalWeight = weightPrefix.back();
  node.gain = totalWeight > 0
                  ? (w / totalWeight) * decrease
                  : (static_cast<T>(node.numSamples) / static_cast<T>(featureValues.n_cols)) * decrease;
  return true;
}

template <typename T, typename L>
void Splitter<T, L>::keepBestSides(const UnivariateSplitCandidate& node) {
  SplitSides& sides = bestSplitStats[node.begin][node.end];
  sides.left = scanBestLeft;  // into the slot's kept capacity
  sides.right = scanBestRight;
}

template <typename T, typename L>
template <typename S>
bool Splitter<T, L>::searchBestSplit(UnivariateSplitCandidate& node, const LeafLimits& leaf) {
  S& self = static_cast<S&>(*this);
  const std::vector<T>& nodeStats = getStats(node);
  const ThresholdRange allowed = allowedThresholds(node, leaf);
  if (allowed.empty()) return false;

  scanLeft.assign(numStats, T(0));
  scanRight = nodeStats;
  // Sized once: recording a better threshold copies into them without allocating.
  scanBestLeft.assign(numStats, T(0));
  scanBestRight.assign(numStats, T(0));
  const std::size_t begin = node.begin;
  const std::size_t end = node.end;
  T best = -std::numeric_limits<T>::infinity();
  bool found = false;
  prepareSideScores(self, node);
  walkThresholds(
      self, node, allowed, [&](std::size_t i) { self.moveSample(scanRight, scanLeft, i); },
      [&](std::size_t j) {
        const T leftWeight = weightPrefix[j] - weightPrefix[begin];
        const T rightWeight = weightPrefix[end + 1] - weightPrefix[j];
        const T leftScore = leftSideScore(self, begin, j);
        const T rightScore = rightSideScore(self, j, end);
        if (!offer(node, best, j, leftWeight, rightWeight, leftScore, rightScore)) return;
        scanBestLeft = scanLeft;
        scanBestRight = scanRight;
        found = true;
      });
  if (found) keepBestSides(node);
  return found;
}

template <typename T, typename L>
template <typename S>
void Splitter<T, L>::prepareSideScores(const S& self, const UnivariateSplitCandidate& node) {
  if (!self.sideScoreFollowsRange() || !sideScoresPay()) return sideScores.disable();
  reserveSideScores();
  sideScores.prepare(node.begin, node.end);
}

template <typename T, typename L>
template <typename S>
T Splitter<T, L>::leftSideScore(S& self, std::size_t begin, std::size_t j) {
  return sideScores.leftScore(j, [&] { return self.score(scanLeft, begin, j - 1); });
}

template <typename T, typename L>
template <typename S>
T Splitter<T, L>::rightSideScore(S& self, std::size_t j, std::size_t end) {
  return sideScores.rightScore(j, [&] { return self.score(scanRight, j, end); });
}

template <typename T, typename L>
std::array<UnivariateSplitCandidate, 2> Splitter<T, L>::makeChildren(const UnivariateSplitCandidate& node) {
  SplitSides* sides = bestSplitStats.find(node.begin, node.end);
  if (sides == nullptr)
    throw std::runtime_error("Cannot make children for a class that has not found a best split");

  const UnivariateSplitCandidate left =
      UnivariateSplitCandidate::unsplit(node.depth + 1, node.leftBegin, node.leftEnd, node.leftNumSamples,
                                        node.leftWeight, node.leftScore, node.threshold);
  const UnivariateSplitCandidate right =
      UnivariateSplitCandidate::unsplit(node.depth + 1, node.rightBegin, node.rightEnd, node.rightNumSamples,
                                        node.rightWeight, node.rightScore, node.upperBound);

  // Handed down, never recomputed: the children own their side's stats now.
  // Swapped, so the vectors circulate between the slots instead of being allocated.
  std::swap(partitionStats[left.begin][left.end], sides->left);
  std::swap(partitionStats[right.begin][right.end], sides->right);
  return {right, left};
}
