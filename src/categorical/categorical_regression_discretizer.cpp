/*
 * Trains and restores the chain of indicator tests that bins samples against float targets. Both
 * Train overloads go through trainOnRows and differ only in how a feature index maps to a row,
 * while TrainCodes builds its samples from category codes. Each path checks the target count, then
 * hands the base class a factory that makes the splitter once features and weights have passed.
 * The base grows a separate model and adopts it at the end, so a throw on the way keeps the old
 * one.
 */
#include "categorical/categorical_regression_discretizer.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "categorical/categorical_regression_splitter.h"
#include "core/target_checks.h"

namespace {

// Makes the splitter of a training: the criterion is checked first, then the
// targets, which the median orders; squared error takes NaN as it comes.
auto splitterOf(const arma::Row<float>& y, SplitCriterion criterion) {
  // Holds y by reference, so the factory must be used while the caller's targets are alive; both
  // users call it within the training call.
  return [&y, criterion](IndicatorSamples&& trained, const std::vector<unsigned long>& featureRows,
                         const arma::Row<float>& sampleWeights) {
    CategoricalRegressionSplitter splitter(std::move(trained), sampleWeights, featureRows, y, criterion);
    if (criterion == SplitCriterion::AbsoluteError) requireNoNaNTargets(y);
    return splitter;
  };
}

}  // namespace

template <typename RowOf>
void CategoricalRegressionDiscretizer::trainOnRows(IndicatorSamples samples, std::size_t numFeatures,
                                                   RowOf rowOf, const arma::Col<unsigned long long>& features,
                                                   const arma::Row<float>& y, const TreeLimits& limits,
                                                   const arma::Row<float>& weights) {
  // Runs before the feature and weight checks, so a wrong target count is the error reported when
  // several inputs are bad.
  requireOneTargetPerSample(samples, y.n_elem);
  trainReplacing(std::move(samples), numFeatures, rowOf, features, weights, limits, splitterOf(y, criterion));
}

void CategoricalRegressionDiscretizer::Train(const arma::Mat<float>& X,
                                             arma::Col<unsigned long long>& features,
                                             const arma::Row<float>& y, unsigned long minLeafSize,
                                             double minGainSplit, unsigned long maxDepth,
                                             unsigned long maxLeafNodes, const arma::Row<float>& weights) {
  trainOnRows(X, X.n_rows, ownRow, features, y, {minLeafSize, minGainSplit, maxDepth, maxLeafNodes}, weights);
}

void CategoricalRegressionDiscretizer::TrainCodes(const arma::Row<long long>& codes,
                                                  std::size_t numCategories, const arma::Row<float>& y,
                                                  const TreeLimits& limits, const arma::Row<float>& weights) {
  CodedCategories categories = CodedCategories::of(codes, numCategories);
  // The name ends up in the messages, as in "y length must equal codes.n_elem".
  IndicatorSamples samples(categories.takeListed(), "codes.n_elem");
  requireOneTargetPerSample(samples, y.n_elem);
  trainCodesReplacing(std::move(samples), categories, weights, limits, splitterOf(y, criterion));
}

void CategoricalRegressionDiscretizer::Train(const FeatureRows& X, arma::Col<unsigned long long>& features,
                                             const arma::Row<float>& y, const TreeLimits& limits,
                                             const arma::Row<float>& weights) {
  // Features are checked against the full matrix's row count, before rowOf maps them to the rows
  // held.
  trainOnRows(
      X.values, X.numFeatures(), [&X](std::size_t f) { return X.rowOf(f); }, features, y, limits, weights);
}

void CategoricalRegressionDiscretizer::restore(TrainedBins<double> bins, std::vector<unsigned long> features,
                                               const std::vector<unsigned long>& splitFeatures,
                                               std::vector<float> predictions) {
  // Three split features make four tree bins, the last being the rest leaf, so 4 is passed.
  checkSavedPredictions(predictions, splitFeatures.size() + 1);
  // Squared error keeps two sums per bin, w*y and w*y^2. The criterion is this object's own, so it
  // must be set before restoring.
  const std::size_t stats = criterion == SplitCriterion::SquaredError ? 2 : 0;
  restoreModel(std::move(bins), std::move(features), splitFeatures, std::move(predictions), {stats, stats});
}
