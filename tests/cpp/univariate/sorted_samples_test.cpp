// The gather into sorted order: each of its ways (weights of 1 written, labels
// read from a one-byte copy, targets and weights from a copy of the pairs, the
// general reads) gives what indexing gives, and weights too short fail as
// they always have.

#include "univariate/sorted_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "support/expect_throw.h"

namespace {

struct GatherCase {
  std::string name;
  unsigned long largestLabel;
  std::string weights;  // "empty", "ones", "mixed"
};

class Gather : public ::testing::TestWithParam<GatherCase> {};

TEST_P(Gather, GivesTheIndexedTargetsAndWeights) {
  const GatherCase& c = GetParam();
  std::mt19937 rng(5);
  // Only the first 2500 entries of the order are gathered, but they index into all 3000 samples.
  const std::size_t n = 3000, numFinite = 2500;  // the order's tail stands for non-finite samples
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), rng);
  arma::Row<unsigned long> labels(n);
  arma::Row<float> targets(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Every seventh sample, from index 0, gets the largest label. With 0x100000000 the 32-bit
    // generator cannot reach that value, so these samples alone carry a label wider than 32 bits.
    labels[i] = i % 7 == 0 ? c.largestLabel : rng() % (c.largestLabel + 1);  // the largest is present
    targets[i] = static_cast<float>(rng() % 1000) / 7.0f - 50.0f;
  }
  arma::Row<float> weights;
  if (c.weights == "ones") weights.ones(n);
  if (c.weights == "mixed") {
    weights.ones(n);
    // A single 0.5, at index 1500, makes the row differ from all ones, so looking at its first
    // weights alone would not tell the two cases apart.
    weights[n / 2] = 0.5f;
  }

  std::vector<unsigned long> gotLabels(numFinite);
  // The label and target gathers each write their own weights, so that both outputs can be checked
  // against each other.
  std::vector<float> gotTargets(numFinite), gotWeights(numFinite), moreWeights(numFinite);
  sorted_samples::gatherInOrder(order.data(), numFinite, labels, weights, gotLabels.data(),
                                gotWeights.data());
  sorted_samples::gatherInOrder(order.data(), numFinite, targets, weights, gotTargets.data(),
                                moreWeights.data());
  for (std::size_t i = 0; i < numFinite; ++i) {
    const std::uint32_t j = order[i];
    ASSERT_EQ(gotLabels[i], labels[j]) << i;
    ASSERT_EQ(gotTargets[i], targets[j]) << i;
    // An empty weight row means a weight of 1 for each sample, and the output must be filled with
    // it.
    ASSERT_EQ(gotWeights[i], weights.is_empty() ? 1.0f : weights[j]) << i;
    ASSERT_EQ(moreWeights[i], gotWeights[i]) << i;
  }
}

// 255 is the largest label that fits one byte and 256 the first that does not, so these two cases
// sit on either side of the narrow copy's limit.
INSTANTIATE_TEST_SUITE_P(Ways, Gather,
                         ::testing::Values(GatherCase{"byteLabelsNoWeights", 2, "empty"},
                                           GatherCase{"byteLabelsUnitWeights", 255, "ones"},
                                           GatherCase{"wideLabelsUnitWeights", 256, "ones"},
                                           GatherCase{"byteLabelsWeighted", 1, "mixed"},
                                           GatherCase{"wideLabelsWeighted", 70000, "mixed"},
                                           GatherCase{"wordLabelsWeighted", 0x100000000, "mixed"}),
                         [](const auto& info) { return info.param.name; });

// The order starts with index 2, while two weights have only indices 0 and 1. One row is all ones
// and the other is mixed, so the length must be checked even where every weight present is 1.
TEST(Gather, RefusesWeightsShorterThanTheSamples) {
  const std::vector<std::uint32_t> order{2, 0, 1};
  const arma::Row<float> targets{1, 2, 3};
  for (const arma::Row<float>& weights : {arma::Row<float>{1, 1}, arma::Row<float>{0.5f, 2}}) {
    std::vector<float> gotTargets(3), gotWeights(3);
    expectThrowWithMessage<std::invalid_argument>(
        [&] {
          sorted_samples::gatherInOrder(order.data(), 3, targets, weights, gotTargets.data(),
                                        gotWeights.data());
        },
        "sample_weights index out of range for training sample order");
  }
}

}  // namespace
