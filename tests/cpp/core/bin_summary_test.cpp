/*
 * Pins down how rows are assigned to bins and how their weights, labels and targets are added up
 * per bin. One helper turns member lists into a bin index per row, another refuses indices out of
 * range, and two summaries read those indices to build flat tables. The size checks of the
 * summaries have to come before allocation, which is why they are tried with table sizes that
 * could not be held.
 */
#include "core/bin_summary.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

TEST(BinSummary, RowBinsComeFromTheMemberLists) {
  std::vector<std::int64_t> bins(5, -1);
  // Rows 4 and 0 get bin 0 and rows 1 to 3 get bin 2; the empty list leaves bin 1 without a row.
  fillRowBins({{4, 0}, {}, {2, 1, 3}}, bins.data(), bins.size());
  EXPECT_EQ(bins, (std::vector<std::int64_t>{0, 2, 2, 2, 0}));
  // Row 5 is one past the last of the five rows.
  EXPECT_THROW(fillRowBins({{0, 5}}, bins.data(), bins.size()), std::invalid_argument);
}

TEST(BinSummary, BinsOutsideTheRangeAreRefused) {
  const std::vector<std::int64_t> bins{0, 2, 1};
  EXPECT_NO_THROW(requireBinsBelow(bins.data(), bins.size(), 3));
  // The limit is exclusive: bin 2 passes with 3 bins and fails with 2.
  EXPECT_THROW(requireBinsBelow(bins.data(), bins.size(), 2), std::invalid_argument);
  const std::vector<std::int64_t> negative{0, -1};
  EXPECT_THROW(requireBinsBelow(negative.data(), negative.size(), 3), std::invalid_argument);
}

TEST(BinSummary, TablesOfMoreThan2To32ValuesAreRefusedBeforeTheyAreAllocated) {
  const std::vector<std::int64_t> bins{0, 1};
  const std::vector<unsigned long> labels{0, 1};
  const std::vector<float> targets{0.5f, 1.5f};
  const std::size_t half = std::size_t(1) << 63;  // 2 bins of half the range each: the product wraps to 0
  EXPECT_THROW(summariseClassBins(bins.data(), 2, 2, labels.data(), half, nullptr), std::invalid_argument);
  // With no bins the table would have 0 values, yet the class count alone is enough for a refusal.
  EXPECT_THROW(summariseClassBins(bins.data(), 0, 0, labels.data(), kMaxSummaryValues + 1, nullptr),
               std::invalid_argument);
  // A target bin stores two values, so half the limit plus one bins is already too many.
  EXPECT_THROW(summariseTargetBins(bins.data(), 2, kMaxSummaryValues / 2 + 1, targets.data(), nullptr),
               std::invalid_argument);
}

TEST(BinSummary, ClassWeightsPerBin) {
  const std::vector<std::int64_t> bins{1, 0, 1, 1};
  const std::vector<unsigned long> labels{0, 1, 1, 1};
  const std::vector<float> weights{0.5f, 2.0f, 1.0f, 3.0f};
  const BinSummary weighted = summariseClassBins(bins.data(), 4, 3, labels.data(), 2, weights.data());
  EXPECT_EQ(weighted.counts, (std::vector<std::int64_t>{1, 3, 0}));
  EXPECT_EQ(weighted.weights, (std::vector<double>{2.0, 4.5, 0.0}));
  // Stored bin by bin, one value per class: bin 1 holds rows 0, 2 and 3, giving 0.5 for class 0
  // and 1 + 3 = 4 for class 1.
  EXPECT_EQ(weighted.stats, (std::vector<double>{0.0, 2.0, 0.5, 4.0, 0.0, 0.0}));
  // A null weight pointer counts every row as weight 1.
  const BinSummary unit = summariseClassBins(bins.data(), 4, 3, labels.data(), 2, nullptr);
  EXPECT_EQ(unit.weights, (std::vector<double>{1.0, 3.0, 0.0}));
  EXPECT_EQ(unit.statsPerBin, 2u);
}

TEST(BinSummary, TargetSumsAndSpreadAboutTheBinMean) {
  const std::vector<std::int64_t> bins{0, 0, 1, 0};
  const std::vector<float> targets{1.0f, 3.0f, 7.0f, 5.0f};
  const std::vector<float> weights{1.0f, 2.0f, 4.0f, 1.0f};
  const BinSummary summary = summariseTargetBins(bins.data(), 4, 3, targets.data(), weights.data());
  EXPECT_EQ(summary.counts, (std::vector<std::int64_t>{3, 1, 0}));
  EXPECT_EQ(summary.weights, (std::vector<double>{4.0, 4.0, 0.0}));
  // Bin 0: sum 1 + 6 + 5 = 12, mean 3, spread 1*4 + 2*0 + 1*4 = 8; bin 1 has no spread; bin 2 is empty.
  EXPECT_EQ(summary.stats, (std::vector<double>{12.0, 8.0, 28.0, 0.0, 0.0, 0.0}));
}
