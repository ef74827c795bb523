#include "univariate/absolute_error_splitter.h"

#include <stdexcept>
#include <string>

#include "core/target_checks.h"

AbsoluteErrorSplitter::AbsoluteErrorSplitter(const arma::Row<float>& featureValues,
                                             const arma::Row<float>& weights, const arma::Mat<float>& y)
    : Splitter(featureValues, weights, 0), y(y), waveletTree(y.row(0), weights) {}

void AbsoluteErrorSplitter::checkTargets(const arma::Row<float>& targets) {
  if (targets.n_elem > maxSamples)
    throw std::invalid_argument("absolute_error supports at most " + std::to_string(maxSamples) +
                                " samples, got " + std::to_string(targets.n_elem));
  requireNoNaNTargets(targets);
}

MedianQuantileStats AbsoluteErrorSplitter::getMedianQuantileStats(std::size_t begin, std::size_t end) const {
  // Positions beyond int lie past the samples; converting them would wrap
  // into a valid but wrong range.
  if (begin > maxSamples || end > maxSamples) return {};
  return waveletTree.quantileStatsForMedian(static_cast<int>(begin), static_cast<int>(end));
}

UnivariateSplitCandidate AbsoluteErrorSplitter::makeRoot() {
  const std::size_t n = y.n_cols;
  return rootOf(n, getMedianQuantileStats(0, n - 1).meanAbsError);
}

float AbsoluteErrorSplitter::predict(const UnivariateSplitCandidate& node) {
  return static_cast<float>(getMedianQuantileStats(node.begin, node.end).median);
}

double AbsoluteErrorSplitter::score(const std::vector<double>&, std::size_t begin, std::size_t end) {
  return getMedianQuantileStats(begin, end).meanAbsError;
}

std::vector<double>& AbsoluteErrorSplitter::getStats(const UnivariateSplitCandidate&) {
  emptyStats.clear();  // whatever a caller wrote into it last time
  return emptyStats;
}

bool AbsoluteErrorSplitter::findBestSplit(UnivariateSplitCandidate& node, std::size_t minLeafSize) {
  return searchBestSplit<AbsoluteErrorSplitter>(node, minLeafSize);
}
