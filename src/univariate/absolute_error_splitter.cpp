#include "univariate/absolute_error_splitter.h"

#include <stdexcept>
#include <string>

#include "core/target_checks.h"

AbsoluteErrorSplitter::AbsoluteErrorSplitter(const arma::Row<float>& featureValues,
                                             const arma::Row<float>& weights, const arma::Mat<float>& y)
    : Splitter(featureValues, weights, 0), y(y), waveletTree(y.row(0), weights) {
  // Into the room of the tree's build buffers, just freed and as large.
  reserveSideScores();
}

void AbsoluteErrorSplitter::checkTargets(const arma::Row<float>& targets) {
  if (targets.n_elem > maxSamples)
    throw std::invalid_argument("absolute_error supports at most " + std::to_string(maxSamples) +
                                " samples, got " + std::to_string(targets.n_elem));
  requireNoNaNTargets(targets);
}

MedianQuantileStats AbsoluteErrorSplitter::getMedianQuantileStats(std::size_t begin, std::size_t end) const {
  return medianStats(begin, end, nullptr);
}

MedianQuantileStats AbsoluteErrorSplitter::medianStats(std::size_t begin, std::size_t end,
                                                       MedianWalkPath* path) const {
  // Positions beyond int lie past the samples; converting them would wrap
  // into a valid but wrong range.
  if (begin > maxSamples || end > maxSamples) return {};
  const int l = static_cast<int>(begin), r = static_cast<int>(end);
  return path ? waveletTree.quantileStatsForMedian(l, r, *path) : waveletTree.quantileStatsForMedian(l, r);
}

UnivariateSplitCandidate AbsoluteErrorSplitter::makeRoot() {
  const std::size_t n = y.n_cols;
  return rootOf(n, getMedianQuantileStats(0, n - 1).meanAbsError);
}

float AbsoluteErrorSplitter::predict(const UnivariateSplitCandidate& node) {
  // Deep trees have about a leaf per sample. Where sums of weights are exact,
  // the median walk of one sample weighing more than nothing can only follow
  // it down to its own value.
  if (node.begin == node.end && weightsWhole && node.begin < y.n_cols)
    return node.weight > 0 ? waveletTree.valueAt(static_cast<int>(node.begin)) : 0.0f;
  return static_cast<float>(getMedianQuantileStats(node.begin, node.end).median);
}

double AbsoluteErrorSplitter::score(const std::vector<double>&, std::size_t begin, std::size_t end) {
  return medianStats(begin, end, begin == scanBegin ? &leftSidePath : &rightSidePath).meanAbsError;
}

std::vector<double>& AbsoluteErrorSplitter::getStats(const UnivariateSplitCandidate&) {
  emptyStats.clear();  // whatever a caller wrote into it last time
  return emptyStats;
}

bool AbsoluteErrorSplitter::findBestSplit(UnivariateSplitCandidate& node, std::size_t minLeafSize) {
  scanBegin = node.begin;
  return searchBestSplit<AbsoluteErrorSplitter>(node, minLeafSize);
}
