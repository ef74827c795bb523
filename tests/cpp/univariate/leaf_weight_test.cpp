// A leaf limit in training weight: over weights of 1 it is the limit in
// samples of the same number, and it needs weights whose sums grow with a
// side.

#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "support/held_rows.h"
#include "training_helpers.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

template <typename D>
class UnitWeightLimit : public ::testing::Test {};
using EveryCriterion =
    ::testing::Types<GiniDiscretizer, EntropyDiscretizer, SquaredErrorDiscretizer, AbsoluteErrorDiscretizer>;
TYPED_TEST_SUITE(UnitWeightLimit, EveryCriterion);

// Trains d on one feature row under limits.
template <typename D>
void trainUnderLimits(D& d, const arma::Row<float>& values, const arma::Row<unsigned long>& labels,
                      const arma::Row<float>& targets, const TreeLimits& limits,
                      const arma::Row<float>& weights) {
  arma::Col<unsigned long long> features{0};
  const FeatureRows rows = heldRowsOf(arma::Mat<float>(values), {0});
  if constexpr (std::is_base_of_v<ClassificationDiscretizer, D>)
    d.Train(rows, features, labels, 3, limits, weights);
  else
    d.Train(rows, features, targets, limits, weights);
}

// Ties, NaNs, nodes of thousands of samples (the squared-error search skips
// blocks, the absolute-error one estimates) and both growth orders: the
// tree is the same to the bit, whether the weights are given or left empty.
TYPED_TEST(UnitWeightLimit, GrowsTheTreeOfTheSameLimitInSamples) {
  std::mt19937 rng(41);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::size_t n = 1 + rng() % (trial % 4 ? 300 : 5000);
    arma::Row<float> values(n), targets(n), ones(n, arma::fill::ones);
    arma::Row<unsigned long> labels(n);
    for (std::size_t i = 0; i < n; ++i) {
      values[i] = rng() % 20 == 0 ? kNaN : static_cast<float>(rng() % (trial % 3 ? 1000 : 10));
      labels[i] = (values[i] > 300) ^ (rng() % 4 == 0) ? 1 + rng() % 2 : 0;
      targets[i] = static_cast<float>(labels[i] * 5 + rng() % 7);
    }
    const unsigned long k = 1 + rng() % 40;
    const TreeLimits inSamples{k, 1e-7, rng() % 6, rng() % 10};
    TreeLimits inWeight = inSamples;
    inWeight.minLeafSize = 1;
    inWeight.minLeafWeight = static_cast<double>(k);
    const arma::Row<float> weights = trial % 2 ? ones : arma::Row<float>();
    TypeParam bySamples, byWeight;
    trainUnderLimits(bySamples, values, labels, targets, inSamples, weights);
    trainUnderLimits(byWeight, values, labels, targets, inWeight, weights);
    EXPECT_EQ(snapshot(byWeight), snapshot(bySamples));
  }
}

// A negative weight makes a side's weight rise and fall as it grows: no range
// of thresholds holds a weight limit, so it is refused; without one such
// weights train as before.
TEST(LeafWeightLimit, IsRefusedOverNegativeWeights) {
  const arma::Row<float> values{1, 2, 3, 4}, targets{0, 1, 0, 1};
  const arma::Row<unsigned long> labels{0, 1, 0, 1};
  {
    const arma::Row<float> weights{1, -1, 1, 2};
    TreeLimits limits;
    limits.minLeafWeight = 0.5;
    GiniDiscretizer gini;
    SquaredErrorDiscretizer squared;
    expectThrowWithMessage<std::invalid_argument>(
        [&] { trainUnderLimits(gini, values, labels, targets, limits, weights); },
        "a minimum leaf weight needs finite, non-negative sample weights");
    expectThrowWithMessage<std::invalid_argument>(
        [&] { trainUnderLimits(squared, values, labels, targets, limits, weights); },
        "a minimum leaf weight needs finite, non-negative sample weights");
    limits.minLeafWeight = 0;
    EXPECT_NO_THROW(trainUnderLimits(gini, values, labels, targets, limits, weights));
  }
}

}  // namespace
