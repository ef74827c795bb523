#include "univariate/missing_values.h"

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<unsigned long long> asVector(const arma::Col<unsigned long long>& c) {
  return std::vector<unsigned long long>(c.begin(), c.end());
}

TEST(IsFinite, AcceptsEveryFiniteFloatOnly) {
  EXPECT_TRUE(missing_values::is_finite(0.0f));
  EXPECT_TRUE(missing_values::is_finite(-std::numeric_limits<float>::max()));
  EXPECT_TRUE(missing_values::is_finite(std::numeric_limits<float>::denorm_min()));
  EXPECT_FALSE(missing_values::is_finite(kNaN));
  EXPECT_FALSE(missing_values::is_finite(kInf));
  EXPECT_FALSE(missing_values::is_finite(-kInf));
}

TEST(SortIndexFiniteFirst, SortsFiniteValuesAndKeepsTheRestInIndexOrder) {
  const auto [order, numFinite] = missing_values::sort_index_finite_first(arma::Row<float>{3, kNaN, 1, kInf, 2});
  EXPECT_EQ(asVector(order), (std::vector<unsigned long long>{2, 4, 0, 1, 3}));
  EXPECT_EQ(numFinite, 3u);
}

TEST(SortIndexFiniteFirst, HandlesEmptyAndAllMissingRows) {
  const auto [emptyOrder, noneFinite] = missing_values::sort_index_finite_first(arma::Row<float>());
  EXPECT_TRUE(emptyOrder.is_empty());
  EXPECT_EQ(noneFinite, 0u);

  const auto [order, numFinite] = missing_values::sort_index_finite_first(arma::Row<float>{kNaN, -kInf, kNaN, kInf});
  EXPECT_EQ(asVector(order), (std::vector<unsigned long long>{0, 1, 2, 3}));
  EXPECT_EQ(numFinite, 0u);
}

TEST(SortIndexFiniteFirst, IsAPermutationWithSortedFinitePartOnRandomRows) {
  std::mt19937 rng(3);
  const std::vector<float> pool{-2, -0.0f, 0, 1, 1, 7, kNaN, kInf, -kInf};
  for (int trial = 0; trial < 100; ++trial) {
    arma::Row<float> values(rng() % 40);
    for (float& v : values) v = pool[rng() % pool.size()];
    const auto [order, numFinite] = missing_values::sort_index_finite_first(values);

    std::vector<unsigned long long> sorted = asVector(order);
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i);
    for (std::size_t p = 0; p < order.n_elem; ++p) {
      const float v = values[order[p]];
      ASSERT_EQ(missing_values::is_finite(v), p < numFinite);
      if (p > 0 && p < numFinite) {
        ASSERT_LE(values[order[p - 1]], v);
      }
      if (p > numFinite) {
        ASSERT_LT(order[p - 1], order[p]);
      }
    }
  }
}

}  // namespace
