#include "univariate/squared_error_bound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/target_moments.h"
#include "univariate/squared_error_scores.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

struct Samples {
  std::vector<float> targets, weights;
};

// A block as the split search fills it: the running moments of a walk over
// the node of the samples from position `begin` on, from position `from` on,
// one threshold after every position.
SquaredErrorBlock walkedBlock(const Samples& s, std::size_t begin, std::size_t from) {
  const std::size_t n = s.targets.size();
  std::vector<double> prefix{0};
  for (std::size_t i = 0; i < n; ++i) prefix.push_back(prefix.back() + s.weights[i]);
  double right[2] = {0, 0}, left[2] = {0, 0};
  for (std::size_t i = begin; i < n; ++i) addTargetMoments(right, s.targets[i], s.weights[i]);
  SquaredErrorBlock b;
  for (std::size_t i = begin; i + 1 < n && b.size < SquaredErrorBlock::kSize; ++i) {
    addTargetMoments(left, s.targets[i], s.weights[i]);
    addTargetMoments(right, s.targets[i], -s.weights[i]);
    if (i < from) continue;
    const std::size_t k = b.size++;
    b.firstRight[k] = i + 1;
    b.leftSum[k] = left[0];
    b.leftSquares[k] = left[1];
    b.leftWeight[k] = prefix[i + 1] - prefix[begin];
    b.rightSum[k] = right[0];
    b.rightSquares[k] = right[1];
    b.rightWeight[k] = prefix[n] - prefix[i + 1];
  }
  return b;
}

struct BlockCase {
  const char* name;
  std::function<float(std::mt19937_64&, double share)> target;  // share: position / samples
  std::function<float(std::mt19937_64&)> weight;
  bool mostlyBounded = true;  // most blocks get a finite ceiling
};

float unit(std::mt19937_64&) { return 1.0f; }
float normal(std::mt19937_64& rng) { return static_cast<float>(std::normal_distribution<double>()(rng)); }
float uniform(std::mt19937_64& rng, double low, double high) {
  return static_cast<float>(std::uniform_real_distribution<double>(low, high)(rng));
}

// Large offsets and near-equal gains are where rounding decides between
// thresholds; sums of widely different weights round at every step.
const std::vector<BlockCase> kBlockCases = {
    {"NoisyStep",
     [](auto& r, double p) {
       return (p < 1. / 3 ? 0.f : p < 2. / 3 ? 10.f : 30.f) + 3 * normal(r);
     },
     unit},
    {"LargeOffset", [](auto& r, double p) { return 1e6f + 0.01f * normal(r) + (p > 0.5 ? 0.05f : 0.f); },
     unit},
    {"ConstantTargets", [](auto&, double) { return 0.1f; }, unit},
    {"ConstantWithOffset", [](auto&, double) { return 12345.678f; },
     [](auto& r) { return uniform(r, 0, 3); }},
    {"SmallIntegers", [](auto& r, double) { return static_cast<float>(r() % 3); }, unit},
    {"Tiny", [](auto& r, double p) { return 1e-20f * (normal(r) + (p > 0.4 ? 2.f : 0.f)); }, unit},
    {"Huge", [](auto& r, double p) { return 1e18f * (normal(r) + (p > 0.6 ? 3.f : 0.f)); }, unit},
    {"OutliersOnTheRight", [](auto& r, double p) { return p > 0.99 ? 1e4f : 0.01f * normal(r); }, unit},
    {"FractionalWeights", [](auto& r, double p) { return static_cast<float>(std::sin(9 * p)) + normal(r); },
     [](auto& r) { return uniform(r, 0, 3); }},
    {"HalfZeroWeights", [](auto& r, double) { return normal(r); },
     [](auto& r) { return r() % 2 ? 0.0f : uniform(r, 1, 2); }},
    {"WeightsOfEveryMagnitude", [](auto& r, double p) { return normal(r) + 4 * static_cast<float>(p); },
     [](auto& r) { return static_cast<float>(std::exp(uniform(r, -20, 20))); }, false},
};

class GainCeiling : public ::testing::TestWithParam<BlockCase> {};

// Every threshold's gain, as scoring computes it, at most the ceiling: in
// blocks at the start, the middle and the end of nodes of many sizes, the
// first position of the node or another.
TEST_P(GainCeiling, IsNeverBelowAGainOfItsBlock) {
  const BlockCase& c = GetParam();
  std::mt19937_64 rng(std::hash<std::string>()(c.name));
  int finite = 0, blocks = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t n = 2 + rng() % (trial % 3 ? 200 : 20000);
    Samples s;
    for (std::size_t i = 0; i < n; ++i) {
      s.targets.push_back(c.target(rng, static_cast<double>(i) / n));
      s.weights.push_back(c.weight(rng));
    }
    const std::size_t begin = trial % 2 ? rng() % n : 0;
    for (const std::size_t from :
         {begin, begin + rng() % (n - begin),
          n > begin + SquaredErrorBlock::kSize ? n - SquaredErrorBlock::kSize - 1 : begin}) {
      SquaredErrorBlock b = walkedBlock(s, begin, from);
      if (b.size == 0) continue;
      const double ceiling = squared_error_bound::gainCeiling(b);
      squared_error_scores::score(b);
      ++blocks;
      finite += std::isfinite(ceiling);
      for (std::size_t k = 0; k < b.size; ++k)
        ASSERT_LE(b.gain[k], ceiling)
            << "trial " << trial << ", " << n << " samples, block from " << from << ", threshold " << k;
    }
  }
  // Most blocks get a ceiling, else the test would pass without them; where
  // a side's weight is often a tiny share of the node's, few do.
  if (c.mostlyBounded) {
    EXPECT_GT(finite, blocks / 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, GainCeiling, ::testing::ValuesIn(kBlockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where a side weighs nothing or next to nothing at an end of the block, or
// the block is empty, there is no ceiling to give.
TEST(GainCeiling, IsInfiniteWithoutWeightOnASide) {
  Samples s{std::vector<float>(100, 1.0f), std::vector<float>(100, 1.0f)};
  s.targets[3] = 5;
  EXPECT_TRUE(std::isfinite(squared_error_bound::gainCeiling(walkedBlock(s, 0, 10))));

  SquaredErrorBlock empty;
  EXPECT_EQ(squared_error_bound::gainCeiling(empty), kInf);

  Samples leadingZeros = s;
  std::fill(leadingZeros.weights.begin(), leadingZeros.weights.begin() + 20, 0.0f);
  EXPECT_EQ(squared_error_bound::gainCeiling(walkedBlock(leadingZeros, 0, 5)), kInf);

  Samples lightStart = s;
  lightStart.weights[0] = 1e-7f;  // the first left side is below 2^-20 of the node
  for (std::size_t i = 1; i < 20; ++i) lightStart.weights[i] = 0;
  EXPECT_EQ(squared_error_bound::gainCeiling(walkedBlock(lightStart, 0, 0)), kInf);
}

TEST(GainCeiling, AppliesToFiniteMomentsOfPositiveWeightOnly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(squared_error_bound::ceilingApplies(3, 10, 2));
  EXPECT_FALSE(squared_error_bound::ceilingApplies(nan, 10, 2));
  EXPECT_FALSE(squared_error_bound::ceilingApplies(3, kInf, 2));
  EXPECT_FALSE(squared_error_bound::ceilingApplies(0, 0, 0));
  EXPECT_FALSE(squared_error_bound::ceilingApplies(1e150, 1e300, 1e10));  // products would overflow
}

}  // namespace
