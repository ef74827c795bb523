#pragma once
// Multi-feature discretizer against real targets.

#include <armadillo>
#include <cstddef>
#include <vector>

#include "categorical/categorical_discretizer.h"
#include "categorical/split_criterion.h"
#include "core/discretizer_base.h"
#include "core/feature_rows.h"

/// Bins a group of indicator features against float targets with squared
/// error (predicting weighted means) or absolute error (weighted medians).
class CategoricalRegressionDiscretizer : public CategoricalDiscretizer<double, float>,
                                         public RegressionDiscretizer {
 public:
  /// Checked when training, not here.
  SplitCriterion criterion;

  explicit CategoricalRegressionDiscretizer(SplitCriterion criterion = SplitCriterion::SquaredError)
      : criterion(criterion) {}

  /// Trains on the feature rows `features` of X (one row per feature, one
  /// column per sample). Throws std::invalid_argument, checking in this order:
  /// "y length must equal X.n_cols", "feature index out of range for X",
  /// "sample_weights length must match X.n_cols", "CategoricalRegressionSplitter
  /// requires SquaredError or AbsoluteError", then, for absolute error only,
  /// a NaN target. On any failure the earlier model stays as it was.
  void Train(const arma::Mat<float>& X, arma::Col<unsigned long long>& features, const arma::Row<float>& y,
             unsigned long minLeafSize, double minGainSplit, unsigned long maxDepth,
             unsigned long maxLeafNodes, const arma::Row<float>& weights) override;

  /// Train on the full matrix whose rows trainedFeatures(features) X holds:
  /// the same model, the same checks and messages, without a copy of the
  /// rows it does not read.
  void Train(const FeatureRows& X, arma::Col<unsigned long long>& features, const arma::Row<float>& y,
             const TreeLimits& limits, const arma::Row<float>& weights);

  /// Trains on one category code per sample, as
  /// CategoricalClassificationDiscretizer::TrainCodes does: the model Train
  /// gives on the one-hot matrix of the codes, to the bit, without the matrix.
  void TrainCodes(const arma::Row<long long>& codes, std::size_t numCategories, const arma::Row<float>& y,
                  const TreeLimits& limits, const arma::Row<float>& weights);

  /// Replaces the model by a saved one (see restoreModel): every bin keeps the
  /// moments under squared error and nothing under absolute error.
  void restore(TrainedBins<double> bins, std::vector<unsigned long> features,
               const std::vector<unsigned long>& splitFeatures, std::vector<float> predictions);

 private:
  /// Train on the samples, whose indicator rows hold feature f of a matrix of
  /// numFeatures rows as row rowOf(f).
  template <typename RowOf>
  void trainOnRows(IndicatorSamples samples, std::size_t numFeatures, RowOf rowOf,
                   const arma::Col<unsigned long long>& features, const arma::Row<float>& y,
                   const TreeLimits& limits, const arma::Row<float>& weights);
};
