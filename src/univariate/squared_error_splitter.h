#pragma once
// Split search against real targets under squared error: a node's impurity is
// the weighted variance of its targets, and a leaf predicts their weighted mean.

#include <armadillo>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "core/criterion.h"
#include "core/scratch_memory.h"
#include "core/target_moments.h"
#include "tree/split_candidate.h"
#include "univariate/splitter.h"
#include "univariate/squared_error_scores.h"

/// What predict throws for a node that weighs nothing: a std::runtime_error
/// with the message callers of the public module see, of a type of its own so
/// that a caller can tell bad weights from other failures. A node's weight is
/// a difference of prefix sums, so it can also round to 0 when its rows weigh
/// far less than the rows before them.
class WeightlessNodeError : public std::runtime_error {
 public:
  WeightlessNodeError()
      : std::runtime_error("Not possible to have a partition of weight 0 for a decision tree") {}
};

/// Stats vector: the moments {sum w*y, sum w*y^2} of the node's samples, both
/// additive, so moving a sample between the sides of a split costs O(1).
class SquaredErrorSplitter : public Splitter<double, float> {
 public:
  /// Targets of the samples, 1 x N, in the order of featureValues and weights.
  const arma::Mat<float>& y;

  SquaredErrorSplitter(const arma::Row<float>& featureValues, const arma::Row<float>& weights,
                       const arma::Mat<float>& y);

  /// Any real target is accepted: a NaN target makes NaN statistics, which
  /// never win a split.
  static void checkTargets(const arma::Row<float>&) {}

  /// Node of all N = y.n_cols samples, its moments stored.
  UnivariateSplitCandidate makeRoot() override;
  /// The weighted mean target of the node. Throws WeightlessNodeError when
  /// the node weighs nothing, since its mean is then undefined.
  float predict(const UnivariateSplitCandidate& node) override;
  using Splitter::score;
  /// Weighted variance of the positions [begin, end] with the given moments,
  /// their weight taken from the prefix sums; 0 for an empty range. Throws
  /// std::invalid_argument unless stats holds two moments, std::out_of_range
  /// for a range past the samples.
  // Defined here, as moveSample, so that the split search can inline it.
  double score(const std::vector<double>& stats, std::size_t begin, std::size_t end) final {
    requireMoments(stats);
    const double weight = end >= begin ? weightPrefix.at(end + 1) - weightPrefix.at(begin) : 0.0;
    return Criterion::squaredError(stats, weight);
  }
  void moveSample(std::vector<double>& from, std::vector<double>& to, std::size_t i) final {
    requireMoments(from);
    requireMoments(to);
    moveMoments(from.data(), to.data(), y(0, i), weights(i));
  }
  /// Splitter's search, each side's moments held in registers and the
  /// thresholds scored in blocks by a loop the compiler vectorises; every
  /// moment and score is computed as moveSample and score compute it. Where
  /// a gain ceiling applies (squared_error_bound) to a node of many samples,
  /// a first walk finds each block's ceiling and one gain per block, and a
  /// second one scores only the blocks whose ceiling reaches the largest of
  /// those gains.
  bool findBestSplit(UnivariateSplitCandidate& node, const LeafLimits& leaf) override;

 private:
  static constexpr std::size_t kNumMoments = 2;
  /// Below this many samples (16 blocks) a node is scored whole: the survey
  /// and the second walk would cost about what skipping saves.
  static constexpr std::size_t kLeastSamplesToSkip = 16 * SquaredErrorBlock::kSize;

  /// Where the walk of one block of thresholds starts: the first position on
  /// the right to visit and the sides' moments there; and what the first
  /// walk found of the block.
  struct BlockStart {
    std::size_t firstRight;
    double left[kNumMoments], right[kNumMoments];
    std::size_t count = 0;  // thresholds in the block
    double ceiling = 0;     // no gain of the block exceeds it
  };

  SquaredErrorBlock block;
  /// The blocks of the node searched, the first numBlocks of them; sized once
  /// for the most a node can have.
  scratch::Vector<BlockStart> blockStarts;
  std::size_t numBlocks = 0;

  /// Scores the thresholds of block, offers them in order and empties it;
  /// true when one of them became node's best split.
  bool scoreBlock(UnivariateSplitCandidate& node, double& best);
  /// Searches node's allowed thresholds scoring every block, or skipping
  /// those that cannot hold the split (see findBestSplit).
  bool scoreEveryBlock(UnivariateSplitCandidate& node, const std::vector<double>& nodeStats,
                       const ThresholdRange& allowed);
  bool skipHopelessBlocks(UnivariateSplitCandidate& node, const std::vector<double>& nodeStats,
                          const ThresholdRange& allowed);
  /// The first walk of skipHopelessBlocks: fills blockStarts with node's
  /// blocks and returns the largest gain of their last thresholds, scored as
  /// scoring scores them (-inf for none).
  double surveyBlocks(const UnivariateSplitCandidate& node, const std::vector<double>& nodeStats,
                      const ThresholdRange& allowed);

  /// Moves the share of a sample of the given target and weight between two moment pairs.
  static void moveMoments(double* from, double* to, double target, double w) {
    addTargetMoments(to, target, w);
    addTargetMoments(from, target, -w);
  }

  /// Throws std::invalid_argument unless moments holds two entries.
  static void requireMoments(const std::vector<double>& moments) {
    if (moments.size() != kNumMoments) refuseStatistics();
  }
  [[noreturn]] static void refuseStatistics();
};
