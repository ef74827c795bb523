/*
 * Checks the mapping from feature numbers to the rows of a compact matrix that holds the requested
 * features alone, with one column per sample.
 */
#include "core/feature_rows.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <vector>

namespace {

TEST(FeatureRows, HoldsEachWantedFeatureOfTheMatrixOnceInAscendingOrder) {
  const std::size_t beyondAll = std::numeric_limits<std::size_t>::max();
  // The matrix has 6 features and 4 samples: 7 and the largest index are dropped, and the repeated
  // 2 gets a single row.
  const FeatureRows rows({7, 2, beyondAll, 2, 0, 5}, 6, 4);
  EXPECT_EQ(rows.features(), (std::vector<std::size_t>{0, 2, 5}));
  EXPECT_EQ(rows.numFeatures(), 6u);
  EXPECT_EQ(rows.values.n_rows, 3u);
  EXPECT_EQ(rows.values.n_cols, 4u);

  EXPECT_EQ(rows.rowOf(0), 0u);
  EXPECT_EQ(rows.rowOf(2), 1u);
  EXPECT_EQ(rows.rowOf(5), 2u);
  // Not held, whether the matrix lacks them or they were not asked for: one past the last row.
  for (const std::size_t f : {std::size_t{1}, std::size_t{6}, std::size_t{7}, beyondAll})
    EXPECT_EQ(rows.rowOf(f), 3u);
}

TEST(FeatureRows, OfNoFeatureOrNoSample) {
  const FeatureRows none({3}, 2, 5);
  EXPECT_TRUE(none.features().empty());
  EXPECT_EQ(none.values.n_rows, 0u);
  // With no rows the "not held" answer is 0, so a caller must compare it with n_rows before using
  // it as an index.
  EXPECT_EQ(none.rowOf(3), 0u);

  const FeatureRows noSamples({1}, 2, 0);
  EXPECT_EQ(noSamples.values.n_rows, 1u);
  EXPECT_EQ(noSamples.values.n_cols, 0u);
}

}  // namespace
