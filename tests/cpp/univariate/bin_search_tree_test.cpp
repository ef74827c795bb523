// Routing through the search tree against a plain lower bound over the double
// thresholds: float keys rounded down must route every float as the doubles
// do, including the floats right next to each threshold.

#include "univariate/bin_search_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const float kInfF = std::numeric_limits<float>::infinity();
const float kMaxF = std::numeric_limits<float>::max();
const float kTinyF = std::numeric_limits<float>::denorm_min();

/// First threshold >= x for a finite x, else the NaN routing bin.
unsigned long referenceBin(const std::vector<double>& thresholds, float x) {
  if (!std::isfinite(x)) return thresholds.size();
  return std::lower_bound(thresholds.begin(), thresholds.end(), static_cast<double>(x)) - thresholds.begin();
}

/// Values that could go wrong: each threshold's float neighbours two steps
/// each way, zeros of both signs, the extremes, non-finite values and noise.
std::vector<float> probesFor(const std::vector<double>& thresholds, std::mt19937_64& rng) {
  std::vector<float> probes{0.0f, -0.0f, kInfF, -kInfF, std::nanf(""), kMaxF, -kMaxF, kTinyF, -kTinyF};
  for (const double t : thresholds) {
    if (!std::isfinite(t)) continue;
    const float nearest = static_cast<float>(t);
    float below = nearest, above = nearest;
    probes.push_back(nearest);
    for (int step = 0; step < 2; ++step) {
      probes.push_back(below = std::nextafter(below, -kInfF));
      probes.push_back(above = std::nextafter(above, kInfF));
    }
  }
  std::normal_distribution<float> noise(0, 10);
  for (int i = 0; i < 50; ++i) probes.push_back(noise(rng));
  std::shuffle(probes.begin(), probes.end(), rng);
  return probes;
}

/// n strictly increasing thresholds, +inf last, with the cases rounding
/// meets: doubles between two floats, midway between two (as training cuts
/// between neighbouring values; half of them round up to the nearest float),
/// runs of doubles that round down onto one float, values beyond the float
/// range and around zero.
std::vector<double> randomThresholds(std::size_t n, std::mt19937_64& rng) {
  const std::vector<double> special{-1e300,  -1e-320, 0.0,         1e-320,      0.1,
                                    1.0 / 3, 1.0,     1.0 + 1e-12, 1.0 + 2e-12, static_cast<double>(kMaxF),
                                    1e300};
  std::normal_distribution<double> noise(0, 10);
  std::vector<double> pool(special);
  while (pool.size() < 4 * n) {
    const double t = noise(rng);
    pool.push_back(t);
    pool.push_back(std::nextafter(t, kInf));  // rounds down onto the float of t, mostly
    const float below = static_cast<float>(t);
    pool.push_back(0.5 * below + 0.5 * std::nextafter(below, kInfF));
  }
  std::shuffle(pool.begin(), pool.end(), rng);
  std::vector<double> thresholds(pool.begin(), pool.begin() + (n - 1));
  std::sort(thresholds.begin(), thresholds.end());
  thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
  thresholds.push_back(kInf);
  return thresholds;
}

TEST(BinSearchTree, RoutesAsALowerBoundOverTheDoubleThresholds) {
  std::mt19937_64 rng(12);
  // Tree depths 1 to 13, full trees and one key more or less, and small
  // models that the look-ahead reads never reach.
  for (const std::size_t n : {1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 32, 33, 64, 100, 1000, 4095, 4096, 5000})
    for (int repeat = 0; repeat < 3; ++repeat) {
      const std::vector<double> thresholds = randomThresholds(n, rng);
      const BinSearchTree tree(thresholds);
      const std::vector<float> probes = probesFor(thresholds, rng);
      std::vector<unsigned long> expected;
      for (const float x : probes) expected.push_back(referenceBin(thresholds, x));

      std::vector<unsigned long> bins(probes.size());
      tree.route(probes.data(), 1, probes.size(), bins.data());
      ASSERT_EQ(bins, expected) << n << " thresholds";
      for (std::size_t i = 0; i < probes.size(); ++i)
        ASSERT_EQ(tree.binOf(probes[i]), expected[i]) << probes[i];

      // Every third value of a wider row, and counts that leave a partial group.
      std::vector<float> strided(3 * probes.size(), 12345.0f);
      for (std::size_t i = 0; i < probes.size(); ++i) strided[3 * i] = probes[i];
      for (const std::size_t count : {std::size_t(0), std::size_t(5), probes.size()}) {
        std::vector<unsigned long> some(count + 1, 99);
        tree.route(strided.data(), 3, count, some.data());
        EXPECT_TRUE(std::equal(some.begin(), some.begin() + count, expected.begin())) << count;
        EXPECT_EQ(some[count], 99u) << "written past the count";
      }
    }
}

}  // namespace
