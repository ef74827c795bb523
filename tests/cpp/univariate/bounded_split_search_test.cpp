#include "univariate/bounded_split_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "reference_split.h"
#include "univariate/absolute_error_splitter.h"

namespace {

// The absolute-error splitter with the scan of every threshold instead of the bounds.
class ScanningAbsoluteErrorSplitter : public AbsoluteErrorSplitter {
 public:
  using AbsoluteErrorSplitter::AbsoluteErrorSplitter;
  bool findBestSplit(UnivariateSplitCandidate& node, const LeafLimits& leaf) override {
    return searchBestSplit<AbsoluteErrorSplitter>(node, leaf);
  }
};

struct LargeNodeCase {
  const char* name;
  // Target of sample i (of n, in value order) and its weight.
  float (*target)(std::mt19937& rng, std::size_t i, std::size_t n);
  float (*weight)(std::mt19937& rng);
};

void PrintTo(const LargeNodeCase& c, std::ostream* out) { *out << c.name; }

float noise(std::mt19937& rng, std::size_t, std::size_t) {
  return std::normal_distribution<float>(0, 3)(rng);
}
float noisyStep(std::mt19937& rng, std::size_t i, std::size_t n) {
  return (3 * i > n ? 10.0f : 0.0f) + noise(rng, i, n);
}
// Few distinct targets: errors tie along whole stretches of thresholds.
float plateaus(std::mt19937& rng, std::size_t, std::size_t) { return static_cast<float>(rng() % 3); }
float offset(std::mt19937& rng, std::size_t i, std::size_t n) { return 1e6f + noise(rng, i, n) / 64; }
float one(std::mt19937&) { return 1.0f; }
float wholeOrZero(std::mt19937& rng) { return static_cast<float>(rng() % 3); }
float fraction(std::mt19937& rng) { return std::uniform_real_distribution<float>(0, 2)(rng); }

class BoundedAbsoluteErrorSearch : public ::testing::TestWithParam<LargeNodeCase> {};

// Nodes large enough for the bounds, and those whose errors are estimated:
// the split, its sides and its gain are those of the scan of every
// threshold, to the bit.
TEST_P(BoundedAbsoluteErrorSearch, FindsTheSplitOfTheFullScan) {
  const LargeNodeCase& c = GetParam();
  std::mt19937 rng(31);
  std::mt19937 weightLimits(32);  // apart, so that the other draws stay those of the trials before
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    constexpr std::size_t kBounded = AbsoluteErrorSplitter::kBoundedFrom;
    // Every other trial is a node large enough for the bounds; of the others,
    // one in four may be as large as an estimated node gets.
    const std::size_t smallSpan = trial % 8 == 0 ? kBounded - 2 : 5000;
    const std::size_t n = trial % 2 ? kBounded + 64 + rng() % 4000 : 2 + rng() % smallSpan;
    arma::Row<float> values(n), targets(n), weights(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Of every four trials of each size, one has many tied values, which
      // no threshold separates, and one has no threshold at all.
      const int pattern = trial / 2 % 4;
      values[i] = pattern == 0   ? static_cast<float>(i / 7)
                  : pattern == 1 ? 1.0f
                                 : static_cast<float>(i) * 0.25f;
      targets[i] = c.target(rng, i, n);
      weights[i] = c.weight(rng);
    }
    AbsoluteErrorSplitter bounded(values, weights, targets);
    ScanningAbsoluteErrorSplitter scanning(values, weights, targets);
    const std::size_t trim = n / 16 + 1, begin = rng() % trim, end = n - 1 - rng() % trim;
    UnivariateSplitCandidate node = nodeOver(begin, end, weights);
    node.score = bounded.score(node);
    UnivariateSplitCandidate expected = node;
    // Every other node also limits each side to a share of its weight.
    const double share = weightLimits() % 2 ? 0.0 : 0.02 * (weightLimits() % 20);
    const LeafLimits leaf(1 + rng() % 40, share * node.weight);

    const bool found = scanning.findBestSplit(expected, leaf);
    ASSERT_EQ(bounded.findBestSplit(node, leaf), found);
    if (!found) continue;
    EXPECT_EQ(node.rightBegin, expected.rightBegin);
    EXPECT_EQ(node.threshold, expected.threshold);
    EXPECT_EQ(node.leftScore, expected.leftScore);
    EXPECT_EQ(node.rightScore, expected.rightScore);
    EXPECT_EQ(node.leftWeight, expected.leftWeight);
    EXPECT_EQ(node.gain, expected.gain);
    EXPECT_NO_THROW(bounded.makeChildren(node));
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, BoundedAbsoluteErrorSearch,
                         ::testing::Values(LargeNodeCase{"Noise", noise, one},
                                           LargeNodeCase{"NoisyStep", noisyStep, wholeOrZero},
                                           LargeNodeCase{"Plateaus", plateaus, one},
                                           LargeNodeCase{"PlateausWeighted", plateaus, fraction},
                                           LargeNodeCase{"LargeOffset", offset, fraction}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stretch whose bound is NaN is never dropped, however good the best gain
// found: its thresholds are all scored.
TEST(BoundedSplitSearch, NeverDropsANaNBound) {
  std::vector<std::size_t> candidates(64);
  for (std::size_t i = 0; i < candidates.size(); ++i) candidates[i] = i + 1;
  const auto gainAt = [](std::size_t j) { return j == 40 ? 0.0 : -1.0; };
  BoundedSplitSearch search;
  search.run(
      candidates, 0.0, [](std::size_t j) { return static_cast<double>(j); },
      [](std::size_t j) { return static_cast<double>(j); },
      [&](std::size_t j, double, double) { return gainAt(j); },
      [&](std::size_t lo, std::size_t hi, double, double, double) {
        // Exact for the stretches without position 10, NaN for those with it.
        if (candidates[lo] <= 10 && 10 <= candidates[hi]) return std::numeric_limits<double>::quiet_NaN();
        double best = -1;
        for (std::size_t i = lo; i <= hi; ++i) best = std::max(best, gainAt(candidates[i]));
        return best;
      });
  std::vector<std::size_t> scored;
  for (const BoundedSplitSearch::Scored& s : search.scored()) scored.push_back(s.firstRight);
  EXPECT_TRUE(std::is_sorted(scored.begin(), scored.end()));
  EXPECT_NE(std::find(scored.begin(), scored.end(), 10), scored.end());
  EXPECT_NE(std::find(scored.begin(), scored.end(), 40), scored.end());
  EXPECT_LT(scored.size(), candidates.size());  // the stretches bounded below the best were dropped
}

}  // namespace
