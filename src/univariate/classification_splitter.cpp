#include "univariate/classification_splitter.h"

#include "core/criterion.h"
#include "core/target_checks.h"

ClassificationSplitter::ClassificationSplitter(const arma::Row<float>& featureValues,
                                               const arma::Row<float>& weights, std::size_t numClasses,
                                               const arma::Mat<unsigned long>& y)
    : Splitter(featureValues, weights, numClasses), y(y) {
  // A read-only view of the labels, whatever y's shape; nothing is copied.
  const arma::Row<unsigned long> labels(const_cast<unsigned long*>(y.memptr()), y.n_elem, false, true);
  requireLabelsBelow(labels, numClasses);
}

UnivariateSplitCandidate ClassificationSplitter::makeRoot() {
  std::vector<double> classWeights(numStats, 0.0);
  const std::size_t n = y.n_cols;
  for (std::size_t k = 0; k < n; ++k) classWeights[y(0, k)] += static_cast<double>(weights(k));
  const double rootScore = score(classWeights, 0, n - 1);
  partitionStats[0][n - 1] = std::move(classWeights);
  return rootOf(n, rootScore);
}

unsigned long ClassificationSplitter::predict(const UnivariateSplitCandidate& node) {
  const std::vector<double>& classWeights = getStats(node);
  unsigned long best = 0;
  for (std::size_t k = 1; k < classWeights.size(); ++k)
    if (classWeights[k] > classWeights[best]) best = k;
  return best;
}

bool GiniSplitter::findBestSplit(UnivariateSplitCandidate& node, std::size_t minLeafSize) {
  return searchBestSplit<GiniSplitter>(node, minLeafSize);
}

bool EntropySplitter::findBestSplit(UnivariateSplitCandidate& node, std::size_t minLeafSize) {
  return searchBestSplit<EntropySplitter>(node, minLeafSize);
}
