// Indicator models rebuilt from the saved parts of a trained one: the chain is
// rebuilt node for node as training builds it, and a refused state changes nothing.

#include <gtest/gtest.h>

#include "categorical/categorical_classification_discretizer.h"
#include "categorical_test_support.h"

namespace {

using namespace categorical_test;

// Labels by category are A {0, 0}, B {1, 1} and C {0, 1}. The tests below take their saved parts
// from this model.
CategoricalClassificationDiscretizer trainedExample() {
  CategoricalClassificationDiscretizer d(SplitCriterion::Gini);
  arma::Col<unsigned long long> features{0, 1, 2};
  d.Train(threeCategories(), features, threeCategoryLabels(), 2, 1, 0, 0, 0, arma::Row<float>());
  return d;
}

TEST(CategoricalRestore, RebuildsTheChainAndItsBins) {
  const CategoricalClassificationDiscretizer trained = trainedExample();
  // A is split off first, then B. C is left with both classes but no further category to separate,
  // so two splits end the chain.
  ASSERT_EQ(trained.splitFeatures().size(), 2u);
  CategoricalClassificationDiscretizer restored;
  // restore takes the bin predictions without the last entry and supplies that one itself: the
  // full vectors are compared below.
  std::vector<unsigned long> predictions(trained.binPredictions.begin(), trained.binPredictions.end() - 1);
  restored.restore(trained.bins(), trained.featureIndices, trained.splitFeatures(), predictions, 2);

  // No samples were passed to restore, yet the nodes and the leaf statistics must equal those that
  // training left.
  EXPECT_EQ(restored.nodes, trained.nodes);
  EXPECT_EQ(restored.binPredictions, trained.binPredictions);
  EXPECT_EQ(restored.leafStats, trained.leafStats);
  arma::Row<unsigned long> fromTrained, fromRestored;
  trained.transform(threeCategories(), fromTrained);
  restored.transform(threeCategories(), fromRestored);
  EXPECT_TRUE(arma::all(fromRestored == fromTrained));
}

TEST(CategoricalRestore, DroppingMembersLeavesTheRestoredModel) {
  CategoricalClassificationDiscretizer dropped = trainedExample();
  CategoricalClassificationDiscretizer restored;
  std::vector<unsigned long> predictions(dropped.binPredictions.begin(), dropped.binPredictions.end() - 1);
  restored.restore(dropped.bins(), dropped.featureIndices, dropped.splitFeatures(), predictions, 2);
  // The restored model is built before the drop, from the full state. Afterwards both must still
  // report the same bins and the same model.
  dropped.dropMembers();
  EXPECT_TRUE(dropped.bins() == restored.bins());
  EXPECT_TRUE(dropped.model() == restored.model());
}

TEST(CategoricalRestore, RefusedStateChangesNothing) {
  CategoricalClassificationDiscretizer d = trainedExample();
  // auto makes copies here, so a refused restore that altered d would show against them at the
  // end.
  const auto bins = d.bins();
  const auto model = d.model();
  const std::vector<unsigned long> predictions(d.binPredictions.begin(), d.binPredictions.end() - 1);
  expectThrowWithMessage<std::invalid_argument>(
      [&] {
        // The index in the message is the position within the split list: the second 1 stands at
        // position 1.
        d.restore(d.bins(), {0, 1, 2}, {1, 1}, predictions, 2);
      },
      "split_features[1] repeats an earlier split");
  expectThrowWithMessage<std::invalid_argument>(
      [&] {
        // Feature 2 exists in the trained example but is left out of the feature list passed here,
        // so a split on it must be refused.
        d.restore(d.bins(), {0, 1}, {2, 1}, predictions, 2);
      },
      "split_features[0] is not one of features");
  // Checked after both refusals, so neither of them may have written part of its state before
  // throwing.
  EXPECT_TRUE(d.bins() == bins);
  EXPECT_TRUE(d.model() == model);
}

}  // namespace
