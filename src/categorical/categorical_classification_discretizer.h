#pragma once
// Multi-feature discretizer against class labels.

#include <armadillo>
#include <cstddef>
#include <vector>

#include "categorical/categorical_discretizer.h"
#include "categorical/split_criterion.h"
#include "core/discretizer_base.h"
#include "core/feature_rows.h"

/// Bins a group of indicator features against class labels with entropy or
/// Gini impurity. Predictions are majority classes.
class CategoricalClassificationDiscretizer : public CategoricalDiscretizer<double, unsigned long>,
                                             public ClassificationDiscretizer {
 public:
  /// Checked when training, not here.
  SplitCriterion criterion;

  explicit CategoricalClassificationDiscretizer(SplitCriterion criterion = SplitCriterion::Gini)
      : criterion(criterion) {}

  /// Trains on the feature rows `features` of X (one row per feature, one
  /// column per sample). Throws std::invalid_argument, checking in this order:
  /// "y length must equal X.n_cols", "numClasses must be >= 2", "feature
  /// index out of range for X", "sample_weights length must match X.n_cols",
  /// "CategoricalClassificationSplitter requires Gini or Entropy", then a
  /// label not below numClasses. On any failure the earlier model stays as it was.
  /// Class statistics cover the classes up to the largest label present
  /// (classesPresent), whatever numClasses says beyond it.
  void Train(const arma::Mat<float>& X, arma::Col<unsigned long long>& features,
             const arma::Row<unsigned long>& y, unsigned long numClasses, unsigned long minLeafSize,
             double minGainSplit, unsigned long maxDepth, unsigned long maxLeafNodes,
             const arma::Row<float>& weights) override;

  /// Train on the full matrix whose rows trainedFeatures(features) X holds:
  /// the same model, the same checks and messages, without a copy of the
  /// rows it does not read.
  void Train(const FeatureRows& X, arma::Col<unsigned long long>& features, const arma::Row<unsigned long>& y,
             unsigned long numClasses, const TreeLimits& limits, const arma::Row<float>& weights);

  /// Trains on one category code per sample: codes(s) in [0, numCategories)
  /// gives sample s that category, -1 none. The model is, to the bit, the one
  /// Train gives on the one-hot matrix of the codes (numCategories rows, row
  /// codes(s) set in column s) with features 0 .. numCategories-1, but no
  /// such matrix is made: memory grows with samples plus categories. Throws
  /// std::invalid_argument for numCategories 0, then for a code outside
  /// [-1, numCategories) (naming its sample), then as Train does with
  /// "codes.n_elem" for "X.n_cols". On any failure the earlier model stays as it was.
  void TrainCodes(const arma::Row<long long>& codes, std::size_t numCategories,
                  const arma::Row<unsigned long>& y, unsigned long numClasses, const TreeLimits& limits,
                  const arma::Row<float>& weights);

  /// Replaces the model by a saved one (see restoreModel) whose predictions
  /// and statistics are over numClasses >= 1 classes (the classes up to the
  /// largest label its training rows carried).
  void restore(TrainedBins<double> bins, std::vector<unsigned long> features,
               const std::vector<unsigned long>& splitFeatures, std::vector<unsigned long> predictions,
               std::size_t numClasses);

 private:
  /// Throws as Train does unless there is one label per sample and numClasses >= 2.
  static void requireTargets(const IndicatorSamples& samples, const arma::Row<unsigned long>& y,
                             unsigned long numClasses);
  /// Train on the samples, whose indicator rows hold feature f of a matrix of
  /// numFeatures rows as row rowOf(f).
  template <typename RowOf>
  void trainOnRows(IndicatorSamples samples, std::size_t numFeatures, RowOf rowOf,
                   const arma::Col<unsigned long long>& features, const arma::Row<unsigned long>& y,
                   unsigned long numClasses, const TreeLimits& limits, const arma::Row<float>& weights);
};
