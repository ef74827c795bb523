#pragma once
// Small helpers for training one-feature discretizers in tests.

#include <gtest/gtest.h>

#include <armadillo>
#include <utility>
#include <vector>

#include "support/expect_throw.h"
#include "univariate/univariate_classification_discretizer.h"
#include "univariate/univariate_regression_discretizer.h"

using GiniDiscretizer = UnivariateClassificationDiscretizer<GiniSplitter>;
using EntropyDiscretizer = UnivariateClassificationDiscretizer<EntropySplitter>;
using SquaredErrorDiscretizer = UnivariateRegressionDiscretizer<SquaredErrorSplitter>;
using AbsoluteErrorDiscretizer = UnivariateRegressionDiscretizer<AbsoluteErrorSplitter>;

/// Trains on a single feature row holding values.
inline void trainOnRow(ClassificationDiscretizer& d, const std::vector<float>& values,
                       const std::vector<unsigned long>& labels, unsigned long numClasses,
                       const TreeLimits& limits = {}, const std::vector<float>& weights = {}) {
  arma::Col<unsigned long long> features{0};
  d.Train(arma::Mat<float>(arma::Row<float>(values)), features, arma::Row<unsigned long>(labels), numClasses,
          limits.minLeafSize, limits.minGainSplit, limits.maxDepth, limits.maxLeafNodes,
          arma::Row<float>(weights));
}

/// Trains on a single feature row holding values.
inline void trainOnRow(RegressionDiscretizer& d, const std::vector<float>& values,
                       const std::vector<float>& targets, const TreeLimits& limits = {},
                       const std::vector<float>& weights = {}) {
  arma::Col<unsigned long long> features{0};
  d.Train(arma::Mat<float>(arma::Row<float>(values)), features, arma::Row<float>(targets), limits.minLeafSize,
          limits.minGainSplit, limits.maxDepth, limits.maxLeafNodes, arma::Row<float>(weights));
}

/// The whole trained state of a one-feature model, comparable as a whole.
template <typename L>
auto snapshot(const UnivariateDiscretizer<double, L>& d) {
  return std::make_pair(d.bins(), d.model());
}
