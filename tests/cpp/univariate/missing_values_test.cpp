/*
 * Checks the finite test and the index sorts that put a row's finite values first, ascending, and
 * the other values after them. Short rows with known answers come first, then random rows checked
 * by their properties, then long rows compared place by place with an order built by
 * std::stable_sort. The sorts return positions into the row along with the number of finite
 * values, which marks where the sorted part ends.
 */
#include "univariate/missing_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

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
  const auto [order, numFinite] =
      missing_values::sort_index_finite_first(arma::Row<float>{3, kNaN, 1, kInf, 2});
  // The finite values 3, 1, 2 sit at indices 0, 2, 4 and sort to 2, 4, 0; the NaN at 1 and the
  // infinity at 3 follow.
  EXPECT_EQ(asVector(order), (std::vector<unsigned long long>{2, 4, 0, 1, 3}));
  EXPECT_EQ(numFinite, 3u);
}

TEST(SortIndexFiniteFirst, HandlesEmptyAndAllMissingRows) {
  const auto [emptyOrder, noneFinite] = missing_values::sort_index_finite_first(arma::Row<float>());
  EXPECT_TRUE(emptyOrder.is_empty());
  EXPECT_EQ(noneFinite, 0u);

  const auto [order, numFinite] =
      missing_values::sort_index_finite_first(arma::Row<float>{kNaN, -kInf, kNaN, kInf});
  // Minus infinity counts as missing rather than smallest, so it stays at index 1 instead of
  // moving to the front.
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
      // Place numFinite itself is left out: its predecessor is the last finite value, whose index
      // may be larger.
      if (p > numFinite) {
        ASSERT_LT(order[p - 1], order[p]);
      }
    }
  }
}

// Long rows go through the digit passes: the finite part must be the stable
// ascending order of the values exactly (equal values, -0 and +0 among them,
// in ascending index), for both index widths, with the values carried along
// bit for bit.
TEST(SortFiniteFirst, IsTheStableOrderOfLongRowsForBothIndexWidths) {
  std::mt19937 rng(11);
  const std::vector<float> pool{-kInf,  -3.5f, -1,   -0.0f, 0,    1e-45f, -1e-45f,
                                1e-38f, 1,     2.5f, 1e30f, kInf, kNaN};
  std::uniform_real_distribution<float> spread(-1e3f, 1e3f);
  for (const std::size_t n : {255, 256, 257, 4000, 100000}) {
    for (const int mix : {0, 1, 2}) {  // values from the pool, spread, or both
      arma::Row<float> values(n);
      for (float& v : values)
        v = mix == 0 || (mix == 2 && rng() % 2) ? pool[rng() % pool.size()] : spread(rng);
      std::vector<unsigned long long> expected;
      for (std::size_t i = 0; i < n; ++i)
        if (missing_values::is_finite(values[i])) expected.push_back(i);
      const std::size_t numFinite = expected.size();
      // NaNs are already filtered out, as they would break the ordering that the comparison must
      // give. Since -0 < +0 is false both ways, the two zeros count as equal and keep their index
      // order.
      std::stable_sort(expected.begin(), expected.end(),
                       [&](unsigned long long a, unsigned long long b) { return values[a] < values[b]; });
      for (std::size_t i = 0; i < n; ++i)
        if (!missing_values::is_finite(values[i])) expected.push_back(i);

      // A failed ASSERT returns from this lambda only, so the check of the other index width still
      // runs.
      const auto check = [&](const auto& sorted) {
        ASSERT_EQ(sorted.numFinite, numFinite);
        for (std::size_t p = 0; p < n; ++p)
          ASSERT_EQ(sorted.order[p], expected[p]) << n << " values, place " << p;
        // Compares bytes because -0 == +0 would hide a zero that came back with the wrong sign.
        for (std::size_t p = 0; p < numFinite; ++p)
          ASSERT_EQ(std::memcmp(&sorted.finiteValues[p], &values[expected[p]], sizeof(float)), 0) << p;
      };
      check(missing_values::sort_finite_first<std::uint32_t>(values));
      check(missing_values::sort_finite_first<unsigned long long>(values));
    }
  }
}

}  // namespace
