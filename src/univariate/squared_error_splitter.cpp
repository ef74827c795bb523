#include "univariate/squared_error_splitter.h"

#include <stdexcept>
#include <utility>

#include "core/criterion.h"
#include "core/target_moments.h"

void SquaredErrorSplitter::refuseStatistics() {
  throw std::invalid_argument("squared error statistics must be the two moments {sum w*y, sum w*y^2}");
}

SquaredErrorSplitter::SquaredErrorSplitter(const arma::Row<float>& featureValues, const arma::Row<float>& weights,
                                           const arma::Mat<float>& y)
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
  if (node.weight <= 0) throw std::runtime_error("Not possible to have a partition of weight 0 for a decision tree");
  const std::vector<double>& moments = getStats(node);
  requireMoments(moments);
  return static_cast<float>(moments[0] / node.weight);
}

bool SquaredErrorSplitter::findBestSplit(UnivariateSplitCandidate& node, std::size_t minLeafSize) {
  return searchBestSplit<SquaredErrorSplitter>(node, minLeafSize);
}
