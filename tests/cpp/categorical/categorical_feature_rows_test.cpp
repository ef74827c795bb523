// Training on the held rows of a wide matrix must give the model, and the
// errors, of training on the full matrix: the chain grows on the held rows
// and must name the features those rows stand for.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "categorical/categorical_classification_discretizer.h"
#include "categorical/categorical_regression_discretizer.h"
#include "categorical_test_support.h"
#include "support/expect_throw.h"
#include "support/held_rows.h"

namespace {

template <typename D, typename Train>
void expectSameModelAndErrors(const arma::Mat<float>& X, SplitCriterion criterion, Train train) {
  // Out of order, a duplicate, rows skipped (so held row r is not feature r),
  // beyond the matrix, none.
  for (const arma::Col<unsigned long long>& features :
       {arma::Col<unsigned long long>{6, 2, 4, 2, 0}, arma::Col<unsigned long long>{5, 3},
        arma::Col<unsigned long long>{1, 7}, arma::Col<unsigned long long>()}) {
    D full(criterion), held(criterion);
    const std::string fullError = thrownMessage([&] { train(full, X, features); });
    const std::string heldError =
        thrownMessage([&] { train(held, heldRowsOf(X, D::trainedFeatures(features)), features); });
    EXPECT_EQ(heldError, fullError);
    EXPECT_TRUE(held.bins() == full.bins());
    EXPECT_TRUE(held.model() == full.model());
  }
}

TEST(CategoricalTrainOnHeldRows, GivesTheModelAndErrorsOfTheFullMatrix) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> weight(0, 3);
  std::normal_distribution<float> target(0, 5);
  for (int round = 0; round < 20; ++round) {
    const categorical_test::RandomSamples data = categorical_test::randomSamples(
        rng, 7, 40 + round, 3, [&] { return static_cast<float>(weight(rng)); }, [&] { return target(rng); });
    for (const SplitCriterion criterion : {SplitCriterion::Gini, SplitCriterion::Entropy})
      expectSameModelAndErrors<CategoricalClassificationDiscretizer>(
          data.X, criterion, [&](auto& d, const auto& X, arma::Col<unsigned long long> features) {
            trainUnder(d, X, features, data.labels, {1, 0.0, 0, 0}, data.weights, 3ul);
          });
    for (const SplitCriterion criterion : {SplitCriterion::SquaredError, SplitCriterion::AbsoluteError})
      expectSameModelAndErrors<CategoricalRegressionDiscretizer>(
          data.X, criterion, [&](auto& d, const auto& X, arma::Col<unsigned long long> features) {
            trainUnder(d, X, features, data.targets, {2, 0.0, 0, static_cast<unsigned long>(round % 4)},
                       arma::Row<float>());
          });
  }
}

TEST(CategoricalTrainOnHeldRows, RowsWithoutATrainedFeatureAreRefusedBeforeAnyRead) {
  const arma::Mat<float> X = categorical_test::threeCategories();
  arma::Col<unsigned long long> features{0, 2};
  CategoricalClassificationDiscretizer d;
  expectThrowWithMessage<std::logic_error>(
      [&] {
        d.Train(heldRowsOf(X, {0}), features, categorical_test::threeCategoryLabels(), 2, {1, 0.0, 0, 0}, {});
      },
      "the feature rows do not hold a trained feature");
  EXPECT_EQ(d.trained, 0);
}

}  // namespace
