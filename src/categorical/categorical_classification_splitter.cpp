#include "categorical/categorical_classification_splitter.h"

#include <cstddef>
#include <stdexcept>
#include <string>

#include "core/criterion.h"

namespace {

bool isClassificationCriterion(SplitCriterion criterion) {
  return criterion == SplitCriterion::Gini || criterion == SplitCriterion::Entropy;
}

[[noreturn]] void rejectCriterion() {
  throw std::invalid_argument("CategoricalClassificationSplitter requires Gini or Entropy");
}

}  // namespace

CategoricalClassificationSplitter::CategoricalClassificationSplitter(
    const arma::Mat<float>& X, const arma::Row<float>& weights, const std::vector<unsigned long>& featureIndices,
    const arma::Row<unsigned long>& y, unsigned long numClasses, SplitCriterion criterion)
    : CategoricalSplitter(X, weights, featureIndices), y(y), numClasses(numClasses), criterion(criterion) {
  if (!isClassificationCriterion(criterion)) rejectCriterion();
}

std::vector<double> CategoricalClassificationSplitter::classCounts(
    const std::vector<unsigned long>& samples) const {
  std::vector<double> counts(numClasses, 0.0);
  for (const unsigned long s : samples) {
    const unsigned long label = y(s);
    // Training rejects such labels first; this keeps a direct caller inside the histogram.
    if (label >= numClasses)
      throw std::out_of_range("class label " + std::to_string(label) + " is not below numClasses (" +
                              std::to_string(numClasses) + ")");
    counts[label] += weights(s);
  }
  return counts;
}

std::vector<double> CategoricalClassificationSplitter::statsForSamples(
    const std::vector<unsigned long>& samples) {
  return classCounts(samples);
}

unsigned long CategoricalClassificationSplitter::predict(const std::vector<unsigned long>& samples) {
  const std::vector<double> counts = classCounts(samples);
  unsigned long best = 0;
  for (std::size_t k = 1; k < counts.size(); ++k)
    if (counts[k] > counts[best]) best = k;
  return best;
}

double CategoricalClassificationSplitter::score(const std::vector<unsigned long>& samples) {
  if (samples.empty()) return 0;
  const double total = totalWeight(samples);
  if (total <= 0) return 0;
  // The total is the list's weight summed in sample order, not the sum of the counts.
  switch (criterion) {
    case SplitCriterion::Entropy:
      return Criterion::entropy(classCounts(samples), total);
    case SplitCriterion::Gini:
      return Criterion::gini(classCounts(samples), total);
    default:
      rejectCriterion();
  }
}
