#pragma once
// Indicator splits against class labels, scored by entropy or Gini impurity.

#include <armadillo>
#include <cstddef>
#include <memory>
#include <vector>

#include "categorical/categorical_splitter.h"
#include "categorical/split_criterion.h"

/// Scores, predictions and statistics of sample lists with class labels
/// 0 .. numClasses-1, computed afresh from each list.
class CategoricalClassificationSplitter : public CategoricalSplitter<double, unsigned long> {
 public:
  const arma::Row<unsigned long>& y;  // class label of every sample
  unsigned long numClasses;
  SplitCriterion criterion;  // Entropy or Gini

  /// Throws std::invalid_argument unless criterion is Gini or Entropy.
  CategoricalClassificationSplitter(IndicatorSamples samples, const arma::Row<float>& weights,
                                    const std::vector<unsigned long>& featureIndices,
                                    const arma::Row<unsigned long>& y, unsigned long numClasses,
                                    SplitCriterion criterion);

  /// Weighted class histogram: numClasses entries, indexed by label. Throws
  /// std::out_of_range for a label not below numClasses.
  std::vector<double> classCounts(const std::vector<unsigned long>& samples) const;
  /// The class histogram.
  std::vector<double> statsForSamples(const std::vector<unsigned long>& samples) override;
  /// Heaviest class, the lowest label on ties; class 0 for an empty list.
  unsigned long predict(const std::vector<unsigned long>& samples) override;
  /// Entropy (bits) or Gini impurity of the histogram against the list's weight.
  double score(const std::vector<unsigned long>& samples) override;

 protected:
  /// Class histograms of every side of every candidate in one pass.
  double scoreNodeAndCandidates(const CategoricalSplitCandidate& node, const LeafLimits& leaf,
                                std::vector<SplitSides<double>>& sides) override;
  /// Class histograms of the chain's node and categories: sums of weights,
  /// exact with them.
  std::unique_ptr<ChainSums<double>> exactTargetSums(const CodedCategories& categories) override;

 private:
  /// scoreNodeAndCandidates when weightSumsAreExact(): from the categories
  /// each sample has, in time proportional to them rather than to samples
  /// times candidate features.
  void scoreByActiveFeatures(const CategoricalSplitCandidate& node, std::vector<SplitSides<double>>& sides);
  /// The label of sample s, refused when it would index outside a histogram.
  unsigned long labelOf(unsigned long s) const;
  /// Impurity of a histogram of a non-empty list weighing total; 0 when total <= 0.
  double impurity(const std::vector<double>& counts, double total) const;
};
