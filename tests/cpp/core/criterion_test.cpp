/*
 * Tests the impurity measures on small inputs worked out by hand, and the float sort that fixes
 * the order in which values are summed. The measures are static functions without shared state, so
 * tables of cases drive them, including zero, negative and mismatched weights. The sort is
 * compared with std::stable_sort over lengths from 0 to 70000, and NaN is tested apart because a
 * comparison with `<` cannot order it.
 */
#include "core/criterion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The total is given apart from the counts, so a case can pass one that does not match their sum,
// such as 0 or -1.
struct CountsCase {
  std::string name;
  std::vector<double> counts;
  double total;
  double gini;
  double entropy;
};

class ClassImpurity : public ::testing::TestWithParam<CountsCase> {};

TEST_P(ClassImpurity, GiniAndEntropy) {
  const CountsCase& c = GetParam();
  EXPECT_DOUBLE_EQ(Criterion::gini(c.counts, c.total), c.gini);
  EXPECT_DOUBLE_EQ(Criterion::entropy(c.counts, c.total), c.entropy);
}

// Even counts give 1 - (0.25 + 0.25) = 0.5 for Gini and 1 bit of entropy. A total of zero or less
// gives 0 for both. Empty counts with a positive total leave nothing to subtract from 1, hence
// Gini 1, while the entropy sum stays 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ClassImpurity,
    ::testing::Values(CountsCase{"even", {2, 2}, 4, 0.5, 1.0}, CountsCase{"pure", {4, 0}, 4, 0.0, 0.0},
                      CountsCase{"three", {1, 1, 1}, 3, 2.0 / 3.0, std::log2(3.0)},
                      CountsCase{"zeroTotal", {2, 2}, 0, 0.0, 0.0},
                      CountsCase{"negativeTotal", {2, 2}, -1, 0.0, 0.0},
                      CountsCase{"emptyCounts", {}, 3, 1.0, 0.0},
                      // negative residue from subtraction: Gini squares it, entropy skips it
                      CountsCase{"negativeEntry", {4, -1e-17}, 4, 0.0, 0.0}),
    [](const auto& info) { return info.param.name; });

TEST(SquaredError, WeightedVariance) {
  // The first argument holds the weighted sum and the weighted sum of squares: 20 / 2 - (6 / 2)^2
  // = 1.
  EXPECT_DOUBLE_EQ(Criterion::squaredError({6, 20}, 2), 1.0);
  // A weight of zero or less gives 0 instead of a division.
  EXPECT_DOUBLE_EQ(Criterion::squaredError({6, 20}, 0), 0.0);
  EXPECT_DOUBLE_EQ(Criterion::squaredError({6, 20}, -2), 0.0);
  // {1, 2, 3, 10}: mean 4, variance 12.5
  EXPECT_DOUBLE_EQ(Criterion::squaredError({16, 114}, 4), 12.5);
}

// Values and weights are parallel; the expected numbers are the median, the mean absolute
// deviation about it and the total weight.
struct MedianCase {
  std::string name;
  std::vector<float> values;
  std::vector<float> weights;
  AbsoluteErrorStats expected;
};

class AbsoluteError : public ::testing::TestWithParam<MedianCase> {};

TEST_P(AbsoluteError, MedianAndMeanDeviation) {
  const MedianCase& c = GetParam();
  const AbsoluteErrorStats got = Criterion::absoluteError(c.values, c.weights);
  EXPECT_DOUBLE_EQ(got.median, c.expected.median);
  EXPECT_DOUBLE_EQ(got.meanAbsError, c.expected.meanAbsError);
  EXPECT_DOUBLE_EQ(got.totalWeight, c.expected.totalWeight);
}

// The median is where the running weight reaches half the total. For values {1, 2} with weights
// {1, 2} the half is 1.5, passed at 2, so the deviation is 1 / 3. If the half is met exactly, as
// in the even split, the midpoint to the next value with weight is taken. A negative weight zeroes
// the median and deviation but still reports the total; lists of different lengths give three
// zeros.
INSTANTIATE_TEST_SUITE_P(
    Table, AbsoluteError,
    ::testing::Values(MedianCase{"evenSplitMidpoint", {4, 1, 3, 2}, {1, 1, 1, 1}, {2.5, 1.0, 4}},
                      MedianCase{"odd", {1, 2, 3}, {1, 1, 1}, {2, 2.0 / 3.0, 3}},
                      MedianCase{"heavyMiddle", {3, 1, 2}, {1, 1, 5}, {2, 2.0 / 7.0, 7}},
                      MedianCase{"lowerMedian", {1, 2}, {1, 2}, {2, 1.0 / 3.0, 3}},
                      MedianCase{"ties", {5, 5, 5, 9}, {1, 1, 1, 1}, {5, 1.0, 4}},
                      // a zero-weight copy of the median value must not become the midpoint partner
                      MedianCase{"zeroWeightTieFirst", {1, 3, 3}, {1, 0, 1}, {2, 1.0, 2}},
                      MedianCase{"zeroWeightTieLast", {1, 3, 3}, {1, 1, 0}, {2, 1.0, 2}},
                      MedianCase{"zeroWeight", {5}, {0}, {0, 0, 0}},
                      MedianCase{"negativeWeight", {1, 2, 3}, {1, -1, 1}, {0, 0, 1}},
                      MedianCase{"lengthMismatch", {1, 2}, {1}, {0, 0, 0}},
                      MedianCase{"empty", {}, {}, {0, 0, 0}}),
    [](const auto& info) { return info.param.name; });

// The order of equal values fixes the order of the sums, so sortByValue must
// be the stable ascending order exactly, both for short inputs and for the
// long ones it sorts digit by digit.
TEST(SortByValue, IsTheStableAscendingOrder) {
  // The input position tells equal values apart, which makes the order of ties visible.
  struct Item {
    float value;
    std::size_t inputPosition;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Holds both zeros, which compare equal and so must stay in input order, as well as a subnormal
  // and the infinities.
  const std::vector<float> pool{-inf, -3.5f, -1, -0.0f, 0.0f, 1e-40f, 1, 2.5f, 7, 1e30f, inf};
  std::mt19937 rng(17);
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  std::uniform_real_distribution<float> spread(-1e6f, 1e6f);
  for (const std::size_t n : {0, 1, 2, 255, 256, 257, 5000, 70000}) {  // 70000: 16-bit digits
    for (const bool fewValues : {true, false}) {
      std::vector<Item> items(n);
      // Drawing from 11 values fills the long inputs with ties; the uniform draw covers a wide
      // spread of magnitudes and both signs.
      for (std::size_t i = 0; i < n; ++i) items[i] = {fewValues ? pool[pick(rng)] : spread(rng), i};
      std::vector<Item> expected = items;
      std::stable_sort(expected.begin(), expected.end(),
                       [](const Item& a, const Item& b) { return a.value < b.value; });
      Criterion::sortByValue(items, [](const Item& item) { return item.value; });
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(items[i].inputPosition, expected[i].inputPosition) << n << " items, place " << i;
        // Comparing values with == would miss a zero whose sign was changed on the way.
        ASSERT_EQ(std::signbit(items[i].value), std::signbit(expected[i].value));
      }
    }
  }
}

TEST(SortByValue, PutsNaNOutsideTheInfinities) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (const std::size_t copies : {1, 100}) {  // short and long inputs
    std::vector<float> values;
    // Sorted, this gives one block of `copies` entries per value: -NaN, -inf, 0, inf, NaN. With
    // 100 copies the first -inf is at 100 and the last inf at 399.
    for (std::size_t c = 0; c < copies; ++c) values.insert(values.end(), {nan, inf, -nan, 0, -inf});
    Criterion::sortByValue(values, [](float v) { return v; });
    EXPECT_TRUE(std::isnan(values.front()) && std::signbit(values.front()));
    EXPECT_EQ(values[copies], -inf);
    EXPECT_EQ(values[4 * copies - 1], inf);
    EXPECT_TRUE(std::isnan(values.back()) && !std::signbit(values.back()));
  }
}

TEST(GainAndHessian, Ratio) {
  // The expected 3 equals 3 * 3 / (2 + 1); in the next case the divisor is 0 and the result must
  // be infinite, not an error.
  EXPECT_DOUBLE_EQ(Criterion::gainAndHessian({3.0f, 2.0f}, 1.0), 3.0);
  EXPECT_TRUE(std::isinf(Criterion::gainAndHessian({1.0f, 0.0f}, 0.0)));
}

}  // namespace
