#pragma once
// Split search against class labels: a node's statistics are its per-class
// weight sums, and a leaf predicts its heaviest class.

#include <armadillo>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/criterion.h"
#include "tree/split_candidate.h"
#include "univariate/binary_entropy_bound.h"
#include "univariate/label_change_index.h"
#include "univariate/splitter.h"

/// Stats vector: entry k is the weight of the node's samples labelled k.
/// The concrete classes below choose the impurity.
class ClassificationSplitter : public Splitter<double, unsigned long> {
 public:
  /// Labels of the samples, 1 x N, in the order of featureValues and weights.
  const arma::Mat<unsigned long>& y;

  /// Throws std::invalid_argument when a label is not below numClasses, since
  /// labels index the class-weight vectors.
  ClassificationSplitter(const arma::Row<float>& featureValues, const arma::Row<float>& weights,
                         std::size_t numClasses, const arma::Mat<unsigned long>& y);

  /// Node of all N = y.n_cols samples, its class weights stored.
  UnivariateSplitCandidate makeRoot() override;
  /// The heaviest class of the node; the smallest label among equals.
  unsigned long predict(const UnivariateSplitCandidate& node) override;
  // Defined here so that the split search can inline it.
  void moveSample(std::vector<double>& from, std::vector<double>& to, std::size_t i) final {
    const unsigned long label = y(0, i);
    const double w = weights(i);
    to[label] += w;
    from[label] -= w;
  }
  /// Gini and entropy are strictly concave along a run of one label.
  static constexpr bool kConcaveAlongLabelRuns = true;
  std::size_t label(std::size_t i) const { return y(0, i); }
  /// Class weights summed exactly, in whatever order, are the same wherever
  /// a side's range is scanned from.
  bool sideScoreFollowsRange() const { return weightsWhole; }

 protected:
  /// Sum of the class weights in index order.
  static double totalOf(const std::vector<double>& classWeights) {
    double total = 0.0;
    for (const double w : classWeights) total += w;
    return total;
  }
};

/// The split search both impurities share: the two sides' class weights held
/// in registers for two or three classes and the thresholds scored in blocks
/// (by a loop the compiler vectorises where the impurity allows); with whole
/// weights only the thresholds a LabelChangeIndex lists are visited, the
/// sides' exact class weights taken from its prefix sums. Every weight and
/// score is computed as moveSample and score compute them, so the split is the
/// one searchBestSplit finds. Impurity supplies score, sideScore<K>(w, k),
/// the impurity of the K class weights w[0..K-1][k] as score computes it,
/// kKeepsSideScores<K>, whether scores are kept for the searches of children,
/// and kBoundsTwoClassSides, whether twoClassSideBound() returns a bound below
/// sideScore<2>, cheaper than it, as a BinaryEntropyBound does: then the
/// candidate search of two classes scores only the thresholds the bound
/// cannot rule out.
template <typename Impurity>
class BlockSearchSplitter : public ClassificationSplitter {
 public:
  using ClassificationSplitter::ClassificationSplitter;
  bool findBestSplit(UnivariateSplitCandidate& node, const LeafLimits& leaf) override;
  void releaseSearchMemory() override;

 protected:
  /// Thresholds of one node waiting to be scored: the first position on the
  /// right of each, and its sides' class weights (kMaxClasses per side, the
  /// first numStats used) and weights.
  static constexpr std::size_t kMaxClasses = LabelChangeIndex::kMaxClasses;
  struct ThresholdBlock {
    static constexpr std::size_t kSize = 64;
    std::size_t size = 0;
    std::size_t firstRight[kSize];
    double left[kMaxClasses][kSize], right[kMaxClasses][kSize];
    double leftWeight[kSize], rightWeight[kSize];
    double leftScore[kSize], rightScore[kSize], gain[kSize];
  };
  using ClassWeights = double[kMaxClasses][ThresholdBlock::kSize];

 private:
  ThresholdBlock block;

  /// Where the search looks, once the samples allow it (built on first use).
  LabelChangeIndex changeIndex;
  bool changeIndexBuilt = false;
  /// The pruned search bounds the gains of runs of kGroup consecutive
  /// candidates (a block's worth) at once: groupBounds holds one per group of
  /// the current node; sized with changeIndex where bounds are used.
  static constexpr std::size_t kGroup = ThresholdBlock::kSize;
  std::vector<double> groupBounds;

  /// The search for K = numStats classes, K at most kMaxClasses: by walking
  /// every sample of the node, or, where changeIndex is usable, over its
  /// candidates only, with the same thresholds scored to the same bits.
  template <std::size_t K>
  bool searchInBlocks(UnivariateSplitCandidate& node, const LeafLimits& leaf);
  /// The checks and scratch of both searches: the node's class weights, or
  /// nullptr when it cannot split; allowed gets its allowedThresholds.
  template <std::size_t K>
  const std::vector<double>* startSearch(UnivariateSplitCandidate& node, const LeafLimits& leaf,
                                         ThresholdRange& allowed);
  /// Scores what block still holds and keeps the best sides; whether a split was found.
  template <std::size_t K>
  bool finishSearch(UnivariateSplitCandidate& node, double& best, bool found);
  template <std::size_t K>
  bool searchCandidates(UnivariateSplitCandidate& node, const LeafLimits& leaf);
  /// The search of searchCandidates for two classes where Impurity bounds
  /// them: every group of candidates is bounded, the best-bounded candidate
  /// scored, and only the candidates, in order, whose bound and whose group's
  /// bound do not fall short of that gain are scored and offered. The split is
  /// the one scoring every candidate finds. sidesAt(j, left, right) gives the
  /// sides' class weights of the threshold before position j.
  template <typename SidesAt>
  bool searchPruned(UnivariateSplitCandidate& node, const ThresholdRange& allowed,
                    const std::vector<double>& nodeStats, SidesAt sidesAt);
  /// At least the gain of every threshold of a two-class node whose left
  /// side's class weights lie between those of the thresholds before
  /// positions first and last (first <= last), up to roundings.
  template <typename SideBound, typename SidesAt>
  double cornerBound(const SideBound& sideBound, const std::vector<double>& nodeStats, SidesAt sidesAt,
                     std::size_t first, std::size_t last) const;
  /// Fills block with the candidates of the given group and their gains'
  /// bounds (in gain).
  template <typename SideBound, typename SidesAt>
  void boundGroup(const UnivariateSplitCandidate& node, const SideBound& sideBound, SidesAt sidesAt,
                  const LabelChangeIndex::Candidates& candidates, std::size_t group);
  /// The gain of the K-class threshold in slot k of block, to the bit as
  /// scoreBlock computes it without kept scores.
  template <std::size_t K>
  double gainOfSlot(std::size_t k) const {
    return Splitter::gainOf(block.leftWeight[k], block.rightWeight[k],
                            Impurity::template sideScore<K>(block.left, k),
                            Impurity::template sideScore<K>(block.right, k));
  }
  /// Copies slot from of block to slot to.
  template <std::size_t K>
  void moveSlot(std::size_t from, std::size_t to);
  /// Writes the threshold before position j of node into slot k of block.
  template <std::size_t K>
  void fillSlot(const UnivariateSplitCandidate& node, std::size_t k, std::size_t j, const double* left,
                const double* right);
  /// Adds the threshold before position j of node with the given sides'
  /// class weights to block, scoring the block when it is full.
  template <std::size_t K>
  void addThreshold(UnivariateSplitCandidate& node, double& best, bool& found, std::size_t j,
                    const double* left, const double* right);
  /// Scores the K-class thresholds of block, offers them in order and empties
  /// it; true when one of them became node's best split.
  template <std::size_t K>
  bool scoreBlock(UnivariateSplitCandidate& node, double& best);
};

/// Gini impurity of the class weights.
class GiniSplitter : public BlockSearchSplitter<GiniSplitter> {
 public:
  using BlockSearchSplitter::BlockSearchSplitter;
  using ClassificationSplitter::score;
  // Defined here so that the split search can inline it.
  double score(const std::vector<double>& classWeights, std::size_t, std::size_t) final {
    return Criterion::gini(classWeights, totalOf(classWeights));
  }
  /// Cheaper to score again than to keep, and scored in vectorised blocks.
  template <std::size_t K>
  static constexpr bool kKeepsSideScores = false;
  /// A bound would cost as much as the score.
  static constexpr bool kBoundsTwoClassSides = false;
  /// Criterion::gini of K class weights, without a branch.
  template <std::size_t K>
  static double sideScore(const ClassWeights& classWeights, std::size_t k) {
    double total = 0.0;
    for (std::size_t c = 0; c < K; ++c) total += classWeights[c][k];
    const bool empty = total <= 0;
    const double divisor = empty ? 1.0 : total;
    double sumSquares = 0.0;
    for (std::size_t c = 0; c < K; ++c) {
      const double p = classWeights[c][k] / divisor;
      sumSquares += p * p;
    }
    return empty ? 0.0 : 1.0 - sumSquares;
  }
};

/// Entropy, in bits, of the class weights.
class EntropySplitter : public BlockSearchSplitter<EntropySplitter> {
 public:
  using BlockSearchSplitter::BlockSearchSplitter;
  using ClassificationSplitter::score;
  // Defined here so that the split search can inline it.
  double score(const std::vector<double>& classWeights, std::size_t, std::size_t) final {
    return Criterion::entropy(classWeights, totalOf(classWeights));
  }
  /// A logarithm per class and side: a child's search takes one side of each
  /// threshold from its parent's (see Splitter::SideScores). Not for two
  /// classes, whose search rules out nearly every threshold by a bound: the
  /// few scores it computes do not pay for keeping them by position.
  template <std::size_t K>
  static constexpr bool kKeepsSideScores = K != 2;
  /// Chords below the two-class entropy, without a logarithm.
  static constexpr bool kBoundsTwoClassSides = true;
  static const BinaryEntropyBound& twoClassSideBound() { return BinaryEntropyBound::instance(); }
  /// Criterion::entropy of K class weights.
  template <std::size_t K>
  static double sideScore(const ClassWeights& classWeights, std::size_t k) {
    double total = 0.0;
    for (std::size_t c = 0; c < K; ++c) total += classWeights[c][k];
    if (total <= 0) return 0;
    double result = 0.0;
    for (std::size_t c = 0; c < K; ++c) {
      if (classWeights[c][k] <= 0) continue;
      const double p = classWeights[c][k] / total;
      result -= p * std::log2(p);
    }
    return result;
  }
};
