// A leaf limit in training weight over weights of 1 is the limit in samples
// of the same number: the indicator trees are the same to the bit.

#include <gtest/gtest.h>

#include <armadillo>
#include <random>
#include <string>

#include "categorical/categorical_classification_discretizer.h"
#include "categorical/categorical_regression_discretizer.h"

namespace {

// Trains a discretizer of criterion on the codes under limits, weights of 1 given or left empty.
template <typename D, typename Y>
D trainedFromCodes(SplitCriterion criterion, const arma::Row<long long>& codes, std::size_t numCategories,
                   const Y& y, const TreeLimits& limits, const arma::Row<float>& weights) {
  D d(criterion);
  // The class count of 3 is an argument of the classification TrainCodes alone. Plain if would
  // compile both calls for either D, so the choice has to be made at compile time.
  if constexpr (std::is_same_v<D, CategoricalClassificationDiscretizer>)
    d.TrainCodes(codes, numCategories, y, 3, limits, weights);
  else
    d.TrainCodes(codes, numCategories, y, limits, weights);
  return d;
}

// Each trial draws one data set and grows it twice per criterion, under a limit of k samples and
// under a limit of weight k, then compares exactly. The fixed seed repeats the same trials in each
// run.
TEST(CategoricalLeafWeightLimit, OfUnitWeightsGrowsTheTreeOfTheSameLimitInSamples) {
  std::mt19937 rng(43);
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::size_t n = 1 + rng() % 400, numCategories = 1 + rng() % 30;
    arma::Row<long long> codes(n);
    arma::Row<unsigned long> labels(n);
    arma::Row<float> targets(n);
    for (std::size_t s = 0; s < n; ++s) {
      // About one code in ten is -1; the others stay below numCategories and lean to the low
      // codes, because the inner bound is itself random. Categories therefore differ a lot in
      // size, and some may have no sample.
      codes[s] = rng() % 10 == 0 ? -1 : static_cast<long long>(rng() % (1 + rng() % numCategories));
      // The added 1 lifts code -1 to 0 before the cast to unsigned. Code 4 gives 5 % 3 = 2, or 6 %
      // 3 = 0 in about a quarter of the draws, so labels follow the codes with some noise.
      labels[s] = static_cast<unsigned long>(codes[s] + 1 + (rng() % 4 == 0)) % 3;
      targets[s] = static_cast<float>(codes[s] % 4 + rng() % 3);
    }
    const unsigned long k = 1 + rng() % 30;
    const TreeLimits inSamples{k, 1e-7, rng() % 8, rng() % 12};
    TreeLimits inWeight = inSamples;
    // The sample limit drops to 1 so that the weight limit decides. With k = 5, a leaf of 4
    // samples weighs 4 and is refused under both limits, and one of 5 is admitted under both.
    inWeight.minLeafSize = 1;
    inWeight.minLeafWeight = static_cast<double>(k);
    // Odd trials pass explicit ones and even trials an empty row, so the limit in weight must also
    // hold when no weights are given.
    const arma::Row<float> weights = trial % 2 ? arma::Row<float>(n, arma::fill::ones) : arma::Row<float>();
    for (const SplitCriterion c : {SplitCriterion::Gini, SplitCriterion::Entropy}) {
      const auto bySamples = trainedFromCodes<CategoricalClassificationDiscretizer>(
          c, codes, numCategories, labels, inSamples, weights);
      const auto byWeight = trainedFromCodes<CategoricalClassificationDiscretizer>(c, codes, numCategories,
                                                                                   labels, inWeight, weights);
      EXPECT_TRUE(byWeight.bins() == bySamples.bins());
      EXPECT_TRUE(byWeight.model() == bySamples.model());
    }
    for (const SplitCriterion c : {SplitCriterion::SquaredError, SplitCriterion::AbsoluteError}) {
      const auto bySamples = trainedFromCodes<CategoricalRegressionDiscretizer>(c, codes, numCategories,
                                                                                targets, inSamples, weights);
      const auto byWeight = trainedFromCodes<CategoricalRegressionDiscretizer>(c, codes, numCategories,
                                                                               targets, inWeight, weights);
      EXPECT_TRUE(byWeight.bins() == bySamples.bins());
      EXPECT_TRUE(byWeight.model() == bySamples.model());
    }
  }
}

}  // namespace
