#pragma once
// Split search against real targets under absolute error: a node's impurity is
// the weighted mean absolute deviation of its targets from their weighted
// median, and a leaf predicts that median.

#include <armadillo>
#include <cstddef>
#include <limits>
#include <vector>

#include "core/scratch_memory.h"
#include "tree/split_candidate.h"
#include "univariate/bounded_split_search.h"
#include "univariate/splitter.h"
#include "univariate/target_order_errors.h"
#include "wavelet/wavelet_tree_mae.h"

/// A median cannot be carried in the statistics the generic scan moves
/// samples between, so this splitter keeps none: its stats vectors are empty
/// and moveSample does nothing. Instead one wavelet tree over all targets
/// answers the median and the error of any position range in O(log U) (U
/// distinct targets), so a candidate threshold's exact score costs the same
/// whatever the size of the node.
///
/// The median is the smallest target whose cumulative weight exceeds half of
/// the range's weight, or the midpoint of it and the next smaller target when
/// the weight below it is half the total within 1e-12.
class AbsoluteErrorSplitter : public Splitter<double, float> {
 public:
  /// Targets of the samples, 1 x N, in the order of featureValues and weights.
  const arma::Mat<float>& y;

  /// Builds the wavelet tree over the first row of y: O(N log U) time and
  /// memory. Throws std::invalid_argument when weights and y differ in length,
  /// when a target is NaN or when N exceeds maxSamples; Armadillo's
  /// std::logic_error when y has no rows.
  AbsoluteErrorSplitter(const arma::Row<float>& featureValues, const arma::Row<float>& weights,
                        const arma::Mat<float>& y);

  /// The wavelet tree addresses positions with int.
  static constexpr std::size_t maxSamples = static_cast<std::size_t>(std::numeric_limits<int>::max());

  /// Throws std::invalid_argument for targets this splitter cannot order or
  /// address: more than maxSamples of them, or a NaN among them.
  static void checkTargets(const arma::Row<float>& targets);

  /// Weighted median and mean absolute error of the positions [begin, end].
  /// The zero record for an empty range, one past the samples or one that
  /// weighs nothing.
  MedianQuantileStats getMedianQuantileStats(std::size_t begin, std::size_t end) const;

  /// Node of all N = y.n_cols samples; nothing is stored.
  UnivariateSplitCandidate makeRoot() override;
  /// The weighted median target of the node; 0 when it weighs nothing.
  float predict(const UnivariateSplitCandidate& node) override;
  using Splitter::score;
  /// Mean absolute error of the positions [begin, end]; stats is not read.
  double score(const std::vector<double>& stats, std::size_t begin, std::size_t end) final;
  /// An empty vector for every node; never throws.
  std::vector<double>& getStats(const UnivariateSplitCandidate& node) override;
  void moveSample(std::vector<double>&, std::vector<double>&, std::size_t) final {}
  /// The wavelet tree answers a range alike, to the bit, however it is reached.
  bool sideScoreFollowsRange() const { return true; }
  /// Splitter's split. Where the weights are finite and not negative and the
  /// targets finite, only the thresholds whose sides' errors leave them a
  /// chance are scored: in nodes of kBoundedFrom samples or more those that
  /// BoundedSplitSearch's bounds keep, in smaller ones those whose errors,
  /// estimated from the node's target order (TargetOrderErrors), come within
  /// the rounding of the least. Else Splitter's search scores every threshold.
  bool findBestSplit(UnivariateSplitCandidate& node, const LeafLimits& leaf) override;
  /// Below it the estimates' passes, which hop through the node's links,
  /// run in cache and cost less than the bounds; above it they miss.
  static constexpr std::size_t kBoundedFrom = 65536;

 private:
  /// getMedianQuantileStats, walking along path where one is given (see MedianWalkPath).
  MedianQuantileStats medianStats(std::size_t begin, std::size_t end, MedianWalkPath* path) const;

  /// findBestSplit's steps where weights are finite and not negative and
  /// targets finite. collectCandidates fills candidates with the node's
  /// admissible thresholds; false when it cannot split.
  bool collectCandidates(const UnivariateSplitCandidate& node, const LeafLimits& leaf);
  /// The thresholds worth scoring exactly, with their sides' scores, by the
  /// bounds of BoundedSplitSearch or by estimating every threshold's errors;
  /// ascending.
  const std::vector<BoundedSplitSearch::Scored>& boundedScores(const UnivariateSplitCandidate& node);
  const std::vector<BoundedSplitSearch::Scored>& estimatedScores(const UnivariateSplitCandidate& node);
  /// Offers scored in order and keeps the best split's sides; whether one was found.
  bool offerInOrder(UnivariateSplitCandidate& node, const std::vector<BoundedSplitSearch::Scored>& scored);
  /// The gain of jLeft's left side with jRight's right side in node, as offer computes it.
  double sidesGain(const UnivariateSplitCandidate& node, std::size_t jLeft, std::size_t jRight,
                   double leftScore, double rightScore) const;
  /// How far the gains and bounds of the searches may stray from the true
  /// ones, together.
  double margin() const;
  /// The weight the positions [jLo, jHi) of the node [begin, end] add to the
  /// errors of the sides of every threshold j in [jLo, jHi], at the least:
  /// each such position lies on one side of j, its error at least its
  /// distance from where that side's median may lie.
  double addedErrorAtLeast(std::size_t begin, std::size_t end, std::size_t jLo, std::size_t jHi) const;

  WaveletTreeMAE waveletTree;
  std::vector<double> emptyStats;
  /// A bound on the magnitude of every sum the wavelet tree adds up, and so
  /// on the error of a side's weight times its mean absolute error: twice the
  /// largest |target| times the total |weight|.
  double sumScale = 0;
  /// Total |weight|, bounding the rounding of the wavelet tree's weight sums likewise.
  double totalWeight = 0;
  /// Scratch of searchBounded: the admissible thresholds of the node (first
  /// positions on the right; positions are int here) and the search.
  scratch::Vector<int> candidates;
  BoundedSplitSearch boundedSearch;
  /// Every node's samples in target order, for estimatedScores; and that
  /// search's scratch: the estimated errors of each candidate's sides
  /// together, and the thresholds left to score.
  TargetOrderErrors targetOrder;
  std::vector<double> estimates;
  std::vector<BoundedSplitSearch::Scored> survivors;
  /// The split search scores the left sides [begin, j - 1] and the right sides
  /// [j, end] of consecutive thresholds j: each side's median walk follows the
  /// walk of the same side one threshold before. scanBegin is the begin of the
  /// node searched last, which tells a left side from a right one.
  MedianWalkPath leftSidePath, rightSidePath;
  std::size_t scanBegin = 0;
};
