#include "univariate/binary_entropy_bound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The entropy in bits of two classes weighing first and total - first, in
// long double: the truth the bound is held against.
long double entropyOf(double first, double total) {
  long double h = 0;
  for (const double w : {first, total - first}) {
    const long double p = static_cast<long double>(w) / total;
    if (p > 0) h -= p * std::log2(p);
  }
  return h;
}

// Whole class weights (first, total) as a search meets them: every split of
// small totals; for large ones the weights on the chords' ends and one off
// them, the lighter class very light; and random ones up to 2^53.
std::vector<std::pair<double, double>> sides() {
  std::vector<std::pair<double, double>> out;
  for (double total = 1; total <= 64; ++total)
    for (double first = 0; first <= total; ++first) out.emplace_back(first, total);
  const double points = 2 * BinaryEntropyBound::kSegments;
  for (const double total : {4095.0, 4096.0, 4097.0, 8192.0, 999983.0, 1e6, 0x1p40, 0x1p52 + 1}) {
    for (double i = 0; i <= points; ++i) {
      const double onPoint = std::floor(total * i / points);
      for (const double first : {onPoint - 1, onPoint, onPoint + 1})
        if (first >= 0 && first <= total) out.emplace_back(first, total);
    }
    for (const double light : {1.0, 2.0, 3.0}) {
      out.emplace_back(light, total);
      out.emplace_back(total - light, total);
    }
  }
  std::mt19937_64 rng(3);
  for (int k = 0; k < 100000; ++k) {
    const double total = static_cast<double>(1 + rng() % (std::uint64_t{1} << (1 + k % 53)));
    out.emplace_back(std::floor(total * std::ldexp(static_cast<double>(rng() >> 11), -53)), total);
  }
  return out;
}

TEST(BinaryEntropyBound, StaysBelowTheEntropyAndCloseToIt) {
  const BinaryEntropyBound& bound = BinaryEntropyBound::instance();
  double worstExcess = -1, worstGapInside = 0, worstGap = 0;
  for (const auto& [first, total] : sides()) {
    const long double h = entropyOf(first, total);
    const double below = bound.below(first, total);
    const double gap = static_cast<double>(h - below);
    worstExcess = std::max(worstExcess, -gap);
    worstGap = std::max(worstGap, gap);
    const double share = first / total;
    if (share >= 0.01 && share <= 0.99) worstGapInside = std::max(worstGapInside, gap);
  }
  // Below up to a rounding of the table and the arithmetic (the search's
  // margin allows 1e-14 per unit of weight).
  EXPECT_LE(worstExcess, 1e-15);
  // Close enough to rule thresholds out: the chords' sag, h^2 max|H''| / 8,
  // away from the ends, and the first chord's near them.
  EXPECT_LE(worstGapInside, 2e-6);
  EXPECT_LE(worstGap, 2e-4);
}

TEST(BinaryEntropyBound, IsExactWherePureEmptyOrEven) {
  const BinaryEntropyBound& bound = BinaryEntropyBound::instance();
  EXPECT_EQ(bound.below(0, 0), 0.0);
  for (const double total : {1.0, 2.0, 7.0, 1e6, 0x1p52}) {
    SCOPED_TRACE("total " + std::to_string(total));
    EXPECT_EQ(bound.below(0, total), 0.0);
    EXPECT_EQ(bound.below(total, total), 0.0);
    if (std::fmod(total, 2) == 0) {
      EXPECT_EQ(bound.below(total / 2, total), 1.0);
    }
  }
}

}  // namespace
