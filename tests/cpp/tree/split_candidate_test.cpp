/*
 * Pins down the order of split candidates by gain, including NaNs, infinities and signed zeros,
 * and the independence of copied candidates. The gain function is tested directly first, then
 * through operator< of both candidate types.
 */
#include "tree/split_candidate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
const double negNan = -std::numeric_limits<double>::quiet_NaN();

// The expected order is negative NaN, -inf, finite gains, inf, positive NaN. The two asserts come
// first because the NaN cases mean nothing unless the signs differ.
TEST(GainOrder, TotalWeakOrder) {
  ASSERT_TRUE(std::signbit(negNan));
  ASSERT_FALSE(std::signbit(nan));
  EXPECT_TRUE(gainLess(0.25, 0.5));
  EXPECT_FALSE(gainLess(0.5, 0.25));
  EXPECT_FALSE(gainLess(0.5, 0.5));
  EXPECT_FALSE(gainLess(-0.0, 0.0));
  EXPECT_FALSE(gainLess(0.0, -0.0));
  EXPECT_TRUE(gainLess(inf, nan));
  EXPECT_FALSE(gainLess(nan, inf));
  EXPECT_TRUE(gainLess(negNan, -inf));
  EXPECT_FALSE(gainLess(-inf, negNan));
  EXPECT_TRUE(gainLess(negNan, nan));
  EXPECT_FALSE(gainLess(nan, negNan));
  EXPECT_FALSE(gainLess(nan, nan));
  EXPECT_FALSE(gainLess(negNan, negNan));
}

TEST(GainOrder, BothRecordsCompareByGainOnly) {
  UnivariateSplitCandidate a, b;
  a.gain = 0.25;
  b.gain = 0.5;
  a.score = 100;  // other fields never break ties
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  b.gain = 0.25;
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);

  CategoricalSplitCandidate c, d;
  c.gain = nan;
  d.gain = inf;
  // Built-in < is false for NaN either way round, so this passes only if the operator uses the
  // gain order.
  EXPECT_TRUE(d < c);
  EXPECT_FALSE(c < d);
}

TEST(CategoricalSplitCandidate, CopyIsDeep) {
  CategoricalSplitCandidate source;
  source.samples = {1, 2, 3};
  source.features = {4};
  CategoricalSplitCandidate copy = source;
  copy.samples.push_back(9);
  copy.features.clear();
  EXPECT_EQ(source.samples, (std::vector<unsigned long>{1, 2, 3}));
  EXPECT_EQ(source.features, (std::vector<unsigned long>{4}));
}

}  // namespace
