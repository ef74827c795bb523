/*
 * Runs each version that supportedVersions returns on random data and compares its sums, bit for
 * bit, with those of a plain scalar loop. Both start from the same nonzero sums and must add the
 * samples in the same order, since floating-point rounding depends on it.
 */
#include "categorical/other_position_sums.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// What each version must equal to the bit: per position, the values of the
// samples that do not hold it, added in sample order.
std::vector<double> plainSums(const std::vector<double>& values, std::size_t numQuantities,
                              const std::vector<std::size_t>& firstHeld, const std::vector<std::size_t>& held,
                              std::vector<double> sums, std::size_t numPositions) {
  // Sample i holds the entries of held from firstHeld[i] up to, not including, firstHeld[i + 1].
  // With firstHeld {0, 1, 1} and held {4}, sample 0 holds position 4 and sample 1 none.
  const std::size_t numSamples = firstHeld.size() - 1;
  for (std::size_t i = 0; i < numSamples; ++i)
    for (std::size_t p = 0; p < numPositions; ++p) {
      bool holds = false;
      for (std::size_t j = firstHeld[i]; j < firstHeld[i + 1]; ++j) holds |= held[j] == p;
      if (holds) continue;
      // Values are grouped by sample, sums by quantity: with 7 positions, quantity 1 at position 3
      // is sums[10].
      for (std::size_t k = 0; k < numQuantities; ++k)
        sums[k * numPositions + p] += values[i * numQuantities + k];
    }
  return sums;
}

TEST(OtherPositionSums, EveryVectorWidthGivesTheBitsOfThePlainLoop) {
  std::mt19937_64 rng(11);
  std::normal_distribution<double> normal;
  // Position counts around the blocks of every width; more samples than one chunk.
  for (const std::size_t numPositions : {1, 7, 12, 33, 100}) {
    for (std::size_t numQuantities = 1; numQuantities <= 3; ++numQuantities) {
      const std::size_t numSamples = 1500;
      std::vector<double> values(numSamples * numQuantities);
      for (double& v : values) v = normal(rng) * 1e3;
      std::vector<std::size_t> firstHeld{0}, held;
      for (std::size_t i = 0; i < numSamples; ++i) {
        if (rng() % 4 != 0) held.push_back(rng() % numPositions);  // a quarter hold none
        // Added even when nothing was held, so that firstHeld ends up with numSamples + 1 entries.
        firstHeld.push_back(held.size());
      }
      std::vector<double> start(numQuantities * numPositions);
      for (double& v : start) v = normal(rng);
      const std::vector<double> expected =
          plainSums(values, numQuantities, firstHeld, held, start, numPositions);
      for (const auto& [bits, version] : other_position_sums::supportedVersions()) {
        std::vector<double> sums = start;
        version(values.data(), numQuantities, firstHeld.data(), held.data(), numSamples, sums.data(),
                numPositions);
        // Comparing bytes also tells 0.0 from -0.0, which == would not.
        EXPECT_EQ(std::memcmp(sums.data(), expected.data(), sums.size() * sizeof(double)), 0)
            << bits << "-bit vectors, " << numPositions << " positions, " << numQuantities << " values";
      }
    }
  }
}

}  // namespace
