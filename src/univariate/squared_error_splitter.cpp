#include "univariate/squared_error_splitter.h"

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/criterion.h"
#include "core/target_moments.h"

void SquaredErrorSplitter::refuseStatistics() {
  throw std::invalid_argument("squared error statistics must be the two moments {sum w*y, sum w*y^2}");
}

SquaredErrorSplitter::SquaredErrorSplitter(const arma::Row<float>& featureValues,
                                           const arma::Row<float>& weights, const arma::Mat<float>& y)
    : Splitter(featureValues, weights, kNumMoments), y(y) {}

UnivariateSplitCandidate SquaredErrorSplitter::makeRoot() {
  std::vector<double> moments(kNumMoments, 0.0);
  const std::size_t n = y.n_cols;
  for (std::size_t k = 0; k < n; ++k) addTargetMoments(moments, y(0, k), weights(k));
  const double rootScore = score(moments, 0, n - 1);
  partitionStats[0][n - 1] = std::move(moments);
  return rootOf(n, rootScore);
}

float SquaredErrorSplitter::predict(const UnivariateSplitCandidate& node) {
  if (node.weight <= 0)
    throw std::runtime_error("Not possible to have a partition of weight 0 for a decision tree");
  const std::vector<double>& moments = getStats(node);
  requireMoments(moments);
  return static_cast<float>(moments[0] / node.weight);
}

bool SquaredErrorSplitter::findBestSplit(UnivariateSplitCandidate& node, std::size_t minLeafSize) {
  const std::vector<double>& nodeStats = getStats(node);
  if (!splittable(node, minLeafSize)) return false;
  // Checked once, so that the scan reads the targets unchecked.
  if (node.end >= y.n_cols) throw std::out_of_range("split candidate reaches past the samples");
  requireMoments(nodeStats);  // as moveSample would on the first sample moved

  double left[kNumMoments] = {0, 0};
  double right[kNumMoments] = {nodeStats[0], nodeStats[1]};
  const std::size_t begin = node.begin;
  const std::size_t end = node.end;
  double best = -std::numeric_limits<double>::infinity();
  bool found = false;
  block.size = 0;
  // Local pointers, read once: the block's stores would otherwise make the
  // compiler reload them at every position. The ranges were checked above.
  const float* const targets = y.memptr();
  const float* const sampleWeights = weights.memptr();
  const double* const prefix = weightPrefix.data();
  walkThresholds(
      *this, node, minLeafSize,
      [&](std::size_t i) { moveMoments(right, left, targets[i], sampleWeights[i]); },
      [&](std::size_t j) {
        const std::size_t k = block.size++;
        block.firstRight[k] = j;
        block.leftSum[k] = left[0];
        block.leftSquares[k] = left[1];
        block.leftWeight[k] = prefix[j] - prefix[begin];
        block.rightSum[k] = right[0];
        block.rightSquares[k] = right[1];
        block.rightWeight[k] = prefix[end + 1] - prefix[j];
        if (block.size == SquaredErrorBlock::kSize) found |= scoreBlock(node, best);
      });
  found |= scoreBlock(node, best);
  if (found) keepBestSides(node);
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
