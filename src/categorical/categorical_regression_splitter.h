#pragma once
// Indicator splits against real targets, scored by squared or absolute error.

#include <armadillo>
#include <cstddef>
#include <memory>
#include <vector>

#include "categorical/categorical_splitter.h"
#include "categorical/split_criterion.h"

/// Scores, predictions and statistics of sample lists with float targets,
/// computed afresh from each list. statsForSamples, predict and score throw
/// std::invalid_argument, as the constructor does, if criterion has since
/// been set to anything but the two regression criteria.
class CategoricalRegressionSplitter : public CategoricalSplitter<double, float> {
 public:
  const arma::Row<float>& y;  // target of every sample
  SplitCriterion criterion;   // SquaredError or AbsoluteError

  /// Throws std::invalid_argument unless criterion is SquaredError or AbsoluteError.
  CategoricalRegressionSplitter(IndicatorSamples samples, const arma::Row<float>& weights,
                                const std::vector<unsigned long>& featureIndices, const arma::Row<float>& y,
                                SplitCriterion criterion);

  /// The weights, respectively the targets, of the listed samples in list order.
  std::vector<float> wsForSamples(const std::vector<unsigned long>& samples) const;
  std::vector<float> ysForSamples(const std::vector<unsigned long>& samples) const;

  /// Squared error: the moments {sum w*y, sum w*y^2}; absolute error: empty.
  std::vector<double> statsForSamples(const std::vector<unsigned long>& samples) override;
  /// Squared error: the weighted mean (0 without positive weight); absolute
  /// error: the weighted median (0 for an empty list, no positive weight or a
  /// negative weight).
  float predict(const std::vector<unsigned long>& samples) override;
  /// Weighted variance, or mean absolute deviation about the weighted median.
  double score(const std::vector<unsigned long>& samples) override;

 protected:
  /// Squared error: scoreByMoments; absolute error: scoreByMedians.
  double scoreNodeAndCandidates(const CategoricalSplitCandidate& node, const LeafLimits& leaf,
                                std::vector<SplitSides<double>>& sides) override;
  /// The moments (squared error) or the running sums over the order of the
  /// targets (absolute error, without negative weights) of the chain's node
  /// and categories, when every sum of them is exact.
  std::unique_ptr<ChainSums<double>> exactTargetSums(const CodedCategories& categories) override;

 private:
  /// The moments of the node and of every side of every candidate in one
  /// pass over the samples; returns the node's score.
  double scoreByMoments(const CategoricalSplitCandidate& node, std::vector<SplitSides<double>>& sides);
  /// Orders the node's targets once, scores the node from that order, then
  /// per candidate filters both sides out of it and scores each with one
  /// linear pass; candidates with a side that leaf does not admit are left unscored.
  double scoreByMedians(const CategoricalSplitCandidate& node, const LeafLimits& leaf,
                        std::vector<SplitSides<double>>& sides);
  /// Weighted variance from moments of a non-empty list weighing total; 0 when total <= 0.
  static double varianceOf(const std::vector<double>& moments, double total);
};
