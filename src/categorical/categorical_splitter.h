#pragma once
// Split search over 0/1 indicator features: each split peels the samples that
// have one category off a node.

#include <cstddef>
#include <vector>

#include <armadillo>

#include "tree/split_candidate.h"

/// Indicator split search shared by both target kinds. T is the type of scores
/// and weight sums (double), L the target type (class label or float target).
/// Holds references to the data of one training run; they must outlive it.
/// A sample list is a vector of column indices of X (and of weights and targets).
template <typename T, typename L>
class CategoricalSplitter {
 public:
  const arma::Mat<float>& X;          // one row per feature, one column per sample
  const arma::Row<float>& weights;    // one weight per sample
  const std::vector<unsigned long>& featureIndices;  // the trained feature rows

  CategoricalSplitter(const arma::Mat<float>& X, const arma::Row<float>& weights,
                      const std::vector<unsigned long>& featureIndices)
      : X(X), weights(weights), featureIndices(featureIndices) {}
  virtual ~CategoricalSplitter() = default;

  /// Prediction of a leaf holding these samples.
  virtual L predict(const std::vector<unsigned long>& samples) = 0;
  /// Impurity of a sample list; 0 when it is empty or its weight is not positive.
  virtual T score(const std::vector<unsigned long>& samples) = 0;
  /// Target statistics of a leaf holding these samples.
  virtual std::vector<T> statsForSamples(const std::vector<unsigned long>& samples) = 0;

  /// Tries every feature in node.features (a sample has the category when its
  /// value is >= 0.5f; NaN does not) and keeps the largest weighted impurity
  /// decrease, the first listed feature on ties. Sides smaller than
  /// minLeafSize are not allowed. On success stores gain, splitFeature and
  /// both sample lists in the node and returns true; otherwise sets gain 0
  /// (a terminal node is left untouched) and returns false.
  /// Throws std::out_of_range for a feature row or sample outside X or weights.
  bool findBestSplit(CategoricalSplitCandidate& node, std::size_t minLeafSize);

  /// The two children of a node whose split was found: first the rest child
  /// (samples without the category, the split feature no longer allowed),
  /// then the terminal category child (samples with it, no features).
  std::vector<CategoricalSplitCandidate> makeChildren(const CategoricalSplitCandidate& node);

  /// Sum of the weights of the listed samples, widened to T, in list order.
  T totalWeight(const std::vector<unsigned long>& samples) const {
    T total = 0;
    for (const unsigned long s : samples) total += weights(s);
    return total;
  }
};
