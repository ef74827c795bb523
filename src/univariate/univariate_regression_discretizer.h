#pragma once
// One-feature discretizer against real targets; S is SquaredErrorSplitter or
// AbsoluteErrorSplitter.

#include <armadillo>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/discretizer_base.h"
#include "core/target_moments.h"
#include "univariate/absolute_error_splitter.h"
#include "univariate/squared_error_splitter.h"
#include "univariate/univariate_discretizer.h"

template <typename S>
class UnivariateRegressionDiscretizer : public UnivariateDiscretizer<double, float>,
                                        public RegressionDiscretizer {
 public:
  /// Bins row features(0) of X against the targets y. Each bin predicts the
  /// splitter's estimate (weighted mean or weighted median). The statistics
  /// of a tree bin are its moments {sum w*y, sum w*y^2} under squared error
  /// and empty under absolute error; those of the NaN routing bin are its
  /// moments under both. Throws std::invalid_argument for a y whose length is
  /// not X.n_cols, a features(0) that is not a row of X, weights too short
  /// for a finite sample or targets the splitter refuses (absolute error: a
  /// NaN target, more samples than int positions); Armadillo's
  /// std::out_of_range for an empty features or weights too short for a
  /// non-finite sample; std::runtime_error when a squared-error bin weighs
  /// nothing. On any error, and when the row has no finite value, the object
  /// keeps its earlier state.
  void Train(const arma::Mat<float>& X, arma::Col<unsigned long long>& features, const arma::Row<float>& y,
             unsigned long minLeafSize, double minGainSplit, unsigned long maxDepth,
             unsigned long maxLeafNodes, const arma::Row<float>& weights) override {
    const std::size_t f = checkedFeatureRow(X.n_rows, X.n_cols, features, y.n_elem);
    trainOnRow(X, f, f, y, {minLeafSize, minGainSplit, maxDepth, maxLeafNodes}, weights);
  }

  /// Train on the full matrix whose rows trainedFeatures(features) X holds:
  /// the same model, the same checks and messages, without a copy of the
  /// rows it does not read, under limits.
  void Train(const FeatureRows& X, arma::Col<unsigned long long>& features, const arma::Row<float>& y,
             const TreeLimits& limits, const arma::Row<float>& weights) {
    const std::size_t f = checkedFeatureRow(X.numFeatures(), X.values.n_cols, features, y.n_elem);
    trainOnRow(X.values, X.rowOf(f), f, y, limits, weights);
  }

  /// Replaces the model by a saved one (see restoreModel): tree bins keep the
  /// moments under squared error and nothing under absolute error; the
  /// missing-value bin keeps the moments under both.
  void restore(TrainedBins<double> bins, std::size_t feature, std::vector<double> thresholds,
               std::vector<float> predictions) {
    checkSavedPredictions(predictions, thresholds.size());
    const std::size_t treeBinStats = std::is_same_v<S, SquaredErrorSplitter> ? 2 : 0;
    restoreModel(std::move(bins), feature, std::move(thresholds), std::move(predictions), {treeBinStats, 2});
  }

 private:
  void trainOnRow(const arma::Mat<float>& X, arma::uword row, std::size_t f, const arma::Row<float>& y,
                  const TreeLimits& limits, const arma::Row<float>& weights) {
    S::checkTargets(y);
    trainOnFeature(
        X, row, f, y, limits, weights, std::vector<double>(2, 0.0),
        [](std::vector<double>& moments, float target, double w) { addTargetMoments(moments, target, w); },
        [](const arma::Row<float>& values, const arma::Row<float>& sampleWeights,
           const arma::Row<float>& targets) { return S(values, sampleWeights, targets); });
  }
};
