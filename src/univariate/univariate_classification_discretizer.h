#pragma once
// One-feature discretizer against class labels; S is GiniSplitter or
// EntropySplitter.

#include <armadillo>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/discretizer_base.h"
#include "core/target_checks.h"
#include "univariate/classification_splitter.h"
#include "univariate/univariate_discretizer.h"

template <typename S>
class UnivariateClassificationDiscretizer : public UnivariateDiscretizer<double, unsigned long>,
                                            public ClassificationDiscretizer {
 public:
  /// Bins row features(0) of X against the labels y (0 .. numClasses-1). The
  /// statistics of every bin, the NaN routing bin included, are its weights
  /// per class, for the classes up to the largest label present
  /// (classesPresent). Throws std::invalid_argument for a y whose length is not
  /// X.n_cols, a features(0) that is not a row of X, a label not below
  /// numClasses or weights too short for a finite sample; Armadillo's
  /// std::out_of_range for an empty features or weights too short for a
  /// non-finite sample. On any error, and when the row has no finite value,
  /// the object keeps its earlier state.
  void Train(const arma::Mat<float>& X, arma::Col<unsigned long long>& features,
             const arma::Row<unsigned long>& y, unsigned long numClasses, unsigned long minLeafSize,
             double minGainSplit, unsigned long maxDepth, unsigned long maxLeafNodes,
             const arma::Row<float>& weights) override {
    const std::size_t f = checkedFeatureRow(X.n_rows, X.n_cols, features, y.n_elem);
    trainOnRow(X, f, f, y, numClasses, {minLeafSize, minGainSplit, maxDepth, maxLeafNodes}, weights);
  }

  /// Train on the full matrix whose rows trainedFeatures(features) X holds:
  /// the same model, the same checks and messages, without a copy of the
  /// rows it does not read, under limits.
  void Train(const FeatureRows& X, arma::Col<unsigned long long>& features, const arma::Row<unsigned long>& y,
             unsigned long numClasses, const TreeLimits& limits, const arma::Row<float>& weights) {
    const std::size_t f = checkedFeatureRow(X.numFeatures(), X.values.n_cols, features, y.n_elem);
    trainOnRow(X.values, X.rowOf(f), f, y, numClasses, limits, weights);
  }

  /// Replaces the model by a saved one (see restoreModel) whose predictions
  /// and statistics are over numClasses classes.
  void restore(TrainedBins<double> bins, std::size_t feature, std::vector<double> thresholds,
               std::vector<unsigned long> predictions, std::size_t numClasses) {
    checkSavedPredictions(predictions, thresholds.size(), numClasses);
    restoreModel(std::move(bins), feature, std::move(thresholds), std::move(predictions),
                 {numClasses, numClasses});
  }

 private:
  void trainOnRow(const arma::Mat<float>& X, arma::uword row, std::size_t f,
                  const arma::Row<unsigned long>& y, unsigned long numClasses, const TreeLimits& limits,
                  const arma::Row<float>& weights) {
    requireLabelsBelow(y, numClasses);
    const unsigned long classes = classesPresent(y, numClasses);
    trainOnFeature(
        X, row, f, y, limits, weights, std::vector<double>(classes, 0.0),
        [](std::vector<double>& classWeights, unsigned long label, double w) { classWeights[label] += w; },
        [classes](const arma::Row<float>& values, const arma::Row<float>& sampleWeights,
                  const arma::Row<unsigned long>& labels) {
          return S(values, sampleWeights, classes, labels);
        });
  }
};
