#include "core/criterion.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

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

INSTANTIATE_TEST_SUITE_P(
    Table, ClassImpurity,
    ::testing::Values(CountsCase{"even", {2, 2}, 4, 0.5, 1.0},
                      CountsCase{"pure", {4, 0}, 4, 0.0, 0.0},
                      CountsCase{"three", {1, 1, 1}, 3, 2.0 / 3.0, std::log2(3.0)},
                      CountsCase{"zeroTotal", {2, 2}, 0, 0.0, 0.0},
                      CountsCase{"negativeTotal", {2, 2}, -1, 0.0, 0.0},
                      CountsCase{"emptyCounts", {}, 3, 1.0, 0.0},
                      // negative residue from subtraction: Gini squares it, entropy skips it
                      CountsCase{"negativeEntry", {4, -1e-17}, 4, 0.0, 0.0}),
    [](const auto& info) { return info.param.name; });

TEST(SquaredError, WeightedVariance) {
  EXPECT_DOUBLE_EQ(Criterion::squaredError({6, 20}, 2), 1.0);
  EXPECT_DOUBLE_EQ(Criterion::squaredError({6, 20}, 0), 0.0);
  EXPECT_DOUBLE_EQ(Criterion::squaredError({6, 20}, -2), 0.0);
  // {1, 2, 3, 10}: mean 4, variance 12.5
  EXPECT_DOUBLE_EQ(Criterion::squaredError({16, 114}, 4), 12.5);
}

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

INSTANTIATE_TEST_SUITE_P(
    Table, AbsoluteError,
    ::testing::Values(
        MedianCase{"evenSplitMidpoint", {4, 1, 3, 2}, {1, 1, 1, 1}, {2.5, 1.0, 4}},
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

TEST(GainAndHessian, Ratio) {
  EXPECT_DOUBLE_EQ(Criterion::gainAndHessian({3.0f, 2.0f}, 1.0), 3.0);
  EXPECT_TRUE(std::isinf(Criterion::gainAndHessian({1.0f, 0.0f}, 0.0)));
}

}  // namespace
