/*
 * Checks that each supported vector version of the squared error scoring agrees with the scalar
 * formulas to the last bit. A seeded random block is copied, the version fills in the copy's
 * scores and gains, and the untouched input goes through Criterion and Splitter for comparison.
 * Exact agreement matters because a rounding difference could change which of two close thresholds
 * wins.
 */
#include "univariate/squared_error_scores.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/criterion.h"
#include "univariate/splitter.h"

namespace {

// Moments and weights as the split search makes them, with the cases the
// scores treat apart: empty or negative sides, NaN targets, huge moments.
SquaredErrorBlock randomBlock(unsigned seed, std::size_t size) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal;
  std::uniform_int_distribution<int> odd(0, 9);
  SquaredErrorBlock b;
  b.size = size;
  for (std::size_t k = 0; k < size; ++k) {
    // About one threshold in ten gets sums near 1e150 and squares near 1e300, close to the double
    // limit of about 1.8e308, so further products can overflow.
    const double scale = odd(rng) == 0 ? 1e150 : 10.0;
    b.firstRight[k] = k + 1;
    // The second draw happens only if the first is not 1, so about 10% of the weights are 0 and 9%
    // are -1.
    b.leftWeight[k] = odd(rng) == 1 ? 0.0 : odd(rng) == 2 ? -1.0 : std::abs(normal(rng)) * 50;
    b.rightWeight[k] = odd(rng) == 3 ? std::numeric_limits<double>::quiet_NaN() : std::abs(normal(rng)) * 50;
    b.leftSum[k] = normal(rng) * scale;
    b.rightSum[k] = normal(rng) * scale;
    b.leftSquares[k] = std::abs(normal(rng)) * scale * scale;
    b.rightSquares[k] = std::abs(normal(rng)) * scale * scale;
  }
  return b;
}

// Comparing with == would reject equal NaNs and accept 0.0 for -0.0.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(SquaredErrorScores, EveryVectorWidthGivesTheBitsOfTheScalarFormula) {
  for (const auto& [bits, version] : squared_error_scores::supportedVersions()) {
    // Sizes 1 and 3 do not fill whole vectors of 2, 4 or 8 doubles, so leftover thresholds are
    // covered too.
    for (const std::size_t size : {std::size_t{1}, std::size_t{3}, SquaredErrorBlock::kSize}) {
      const SquaredErrorBlock input = randomBlock(static_cast<unsigned>(size), size);
      SquaredErrorBlock scored = input;
      version(scored);
      for (std::size_t k = 0; k < size; ++k) {
        const double left =
            Criterion::squaredError(input.leftSum[k], input.leftSquares[k], input.leftWeight[k]);
        const double right =
            Criterion::squaredError(input.rightSum[k], input.rightSquares[k], input.rightWeight[k]);
        const double gain =
            Splitter<double, float>::gainOf(input.leftWeight[k], input.rightWeight[k], left, right);
        EXPECT_TRUE(sameBits(scored.leftScore[k], left)) << bits << "-bit vectors, threshold " << k;
        EXPECT_TRUE(sameBits(scored.rightScore[k], right)) << bits << "-bit vectors, threshold " << k;
        EXPECT_TRUE(sameBits(scored.gain[k], gain)) << bits << "-bit vectors, threshold " << k;
      }
    }
  }
}

}  // namespace
