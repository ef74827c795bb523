#include "univariate/squared_error_splitter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/criterion.h"
#include "core/target_moments.h"
#include "univariate/squared_error_bound.h"

void SquaredErrorSplitter::refuseStatistics() {
  throw std::invalid_argument("squared error statistics must be the two moments {sum w*y, sum w*y^2}");
}

SquaredErrorSplitter::SquaredErrorSplitter(const arma::Row<float>& featureValues,
                                           const arma::Row<float>& weights, const arma::Mat<float>& y)
    : Splitter(featureValues, weights, kNumMoments), y(y) {
  // A node has at most one block per kSize thresholds, and the survey adds
  // one start past its last full block.
  blockStarts.resize(featureValues.n_elem / SquaredErrorBlock::kSize + 2);
}

UnivariateSplitCandidate SquaredErrorSplitter::makeRoot() {
  std::vector<double> moments(kNumMoments, 0.0);
  const std::size_t n = y.n_cols;
  for (std::size_t k = 0; k < n; ++k) addTargetMoments(moments, y(0, k), weights(k));
  const double rootScore = score(moments, 0, n - 1);
  partitionStats[0][n - 1] = std::move(moments);
  return rootOf(n, rootScore);
}

float SquaredErrorSplitter::predict(const UnivariateSplitCandidate& node) {
  if (node.weight <= 0) throw WeightlessNodeError();
  const std::vector<double>& moments = getStats(node);
  requireMoments(moments);
  return static_cast<float>(moments[0] / node.weight);
}

bool SquaredErrorSplitter::findBestSplit(UnivariateSplitCandidate& node, const LeafLimits& leaf) {
  const std::vector<double>& nodeStats = getStats(node);
  const ThresholdRange allowed = allowedThresholds(node, leaf);
  if (allowed.empty()) return false;
  // Checked once, so that the scan reads the targets unchecked.
  if (node.end >= y.n_cols) throw std::out_of_range("split candidate reaches past the samples");
  requireMoments(nodeStats);  // as moveSample would on the first sample moved

  const bool found = node.numSamples >= kLeastSamplesToSkip && weightsFiniteNonNegative &&
                             squared_error_bound::ceilingApplies(nodeStats[0], nodeStats[1], node.weight)
                         ? skipHopelessBlocks(node, nodeStats, allowed)
                         : scoreEveryBlock(node, nodeStats, allowed);
  if (found) keepBestSides(node);
  return found;
}

namespace {

/// The state of a walk over a node, from its first position on: the sides'
/// moments, and what the walk reads through local pointers, read once: the
/// block's stores would otherwise make the compiler reload them at every
/// position.
struct Walk {
  const float* targets;
  const float* weights;
  const double* prefix;
  std::size_t begin, end;
  double left[2] = {0, 0};
  double right[2];

  Walk(const SquaredErrorSplitter& s, const UnivariateSplitCandidate& node,
       const std::vector<double>& nodeStats)
      : targets(s.y.memptr()),
        weights(s.weights.memptr()),
        prefix(s.weightPrefix.data()),
        begin(node.begin),
        end(node.end),
        right{nodeStats[0], nodeStats[1]} {}

  /// Appends the threshold before position j to b; true when b is then full.
  bool add(SquaredErrorBlock& b, std::size_t j) {
    const std::size_t k = b.size++;
    b.firstRight[k] = j;
    b.leftSum[k] = left[0];
    b.leftSquares[k] = left[1];
    b.leftWeight[k] = prefix[j] - prefix[begin];
    b.rightSum[k] = right[0];
    b.rightSquares[k] = right[1];
    b.rightWeight[k] = prefix[end + 1] - prefix[j];
    return b.size == SquaredErrorBlock::kSize;
  }
};

}  // namespace

bool SquaredErrorSplitter::scoreEveryBlock(UnivariateSplitCandidate& node,
                                           const std::vector<double>& nodeStats,
                                           const ThresholdRange& allowed) {
  Walk w(*this, node, nodeStats);
  double best = -std::numeric_limits<double>::infinity();
  bool found = false;
  block.size = 0;
  walkThresholds(
      *this, node, allowed, [&](std::size_t i) { moveMoments(w.right, w.left, w.targets[i], w.weights[i]); },
      [&](std::size_t j) {
        if (w.add(block, j)) found |= scoreBlock(node, best);
      });
  found |= scoreBlock(node, best);
  return found;
}

double SquaredErrorSplitter::surveyBlocks(const UnivariateSplitCandidate& node,
                                          const std::vector<double>& nodeStats,
                                          const ThresholdRange& allowed) {
  Walk w(*this, node, nodeStats);
  double reached = -std::numeric_limits<double>::infinity();
  numBlocks = 0;
  const auto startAt = [&](std::size_t firstRight) {
    blockStarts[numBlocks] = {firstRight, {w.left[0], w.left[1]}, {w.right[0], w.right[1]}};
  };
  const auto survey = [&] {
    BlockStart& start = blockStarts[numBlocks++];
    start.count = block.size;
    start.ceiling = squared_error_bound::gainCeiling(block);
    const std::size_t last = block.size - 1;
    squared_error_scores::scoreAt(block, last);
    if (block.gain[last] > reached) reached = block.gain[last];
    block.size = 0;
  };
  startAt(node.begin + 1);
  block.size = 0;
  walkThresholds(
      *this, node, allowed, [&](std::size_t i) { moveMoments(w.right, w.left, w.targets[i], w.weights[i]); },
      [&](std::size_t j) {
        if (!w.add(block, j)) return;
        survey();
        startAt(j + 1);
      });
  if (block.size > 0) survey();
  return reached;
}

bool SquaredErrorSplitter::skipHopelessBlocks(UnivariateSplitCandidate& node,
                                              const std::vector<double>& nodeStats,
                                              const ThresholdRange& allowed) {
  const double reached = surveyBlocks(node, nodeStats, allowed);
  // Second walk, over the blocks whose ceiling reaches that gain only: the
  // others hold no gain as large, so not the split, the first of the largest
  // gains. For the same reason only gains at least as large are offered.
  Walk w(*this, node, nodeStats);
  double best = std::nextafter(reached, -std::numeric_limits<double>::infinity());
  bool found = false;
  for (std::size_t b = 0; b < numBlocks; ++b) {
    const BlockStart& start = blockStarts[b];
    if (start.ceiling < reached) continue;
    std::copy(start.left, start.left + kNumMoments, w.left);
    std::copy(start.right, start.right + kNumMoments, w.right);
    walkThresholdsFrom(
        *this, node, allowed, start.firstRight,
        [&](std::size_t i) { moveMoments(w.right, w.left, w.targets[i], w.weights[i]); },
        [&](std::size_t j) {
          w.add(block, j);
          return block.size < start.count;
        });
    found |= scoreBlock(node, best);
  }
  return found;
}

bool SquaredErrorSplitter::scoreBlock(UnivariateSplitCandidate& node, double& best) {
  SquaredErrorBlock& b = block;
  squared_error_scores::score(b);
  const bool better = offerBlock(node, best, b.size, b.firstRight, b.leftWeight, b.rightWeight, b.leftScore,
                                 b.rightScore, b.gain, [&](std::size_t k) {
                                   scanBestLeft.assign({b.leftSum[k], b.leftSquares[k]});
                                   scanBestRight.assign({b.rightSum[k], b.rightSquares[k]});
                                 });
  b.size = 0;
  return better;
}
