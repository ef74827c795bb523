#pragma once
// Scores of a block of squared-error thresholds, computed with the widest
// vectors the processor has.

#include <cstddef>
#include <utility>
#include <vector>

#include "core/criterion.h"
#include "univariate/splitter.h"

/// Thresholds of one node waiting to be scored: the first position on the
/// right of each, its sides' moments and weights, and (once scored) their
/// weighted variances and the gain the split search compares.
struct SquaredErrorBlock {
  static constexpr std::size_t kSize = 64;
  std::size_t size = 0;
  std::size_t firstRight[kSize];
  double leftSum[kSize], leftSquares[kSize], leftWeight[kSize];
  double rightSum[kSize], rightSquares[kSize], rightWeight[kSize];
  double leftScore[kSize], rightScore[kSize], gain[kSize];
};

namespace squared_error_scores {

/// Fills the scores and the gain of b's threshold k, as Criterion::squaredError
/// and Splitter::gainOf compute them.
[[gnu::always_inline]] inline void scoreAt(SquaredErrorBlock& b, std::size_t k) {
  b.leftScore[k] = Criterion::squaredError(b.leftSum[k], b.leftSquares[k], b.leftWeight[k]);
  b.rightScore[k] = Criterion::squaredError(b.rightSum[k], b.rightSquares[k], b.rightWeight[k]);
  b.gain[k] =
      Splitter<double, float>::gainOf(b.leftWeight[k], b.rightWeight[k], b.leftScore[k], b.rightScore[k]);
}

/// Fills the scores and gains of b's thresholds, as scoreAt computes them one
/// by one: every width gives the same bits, since none contracts a multiply
/// and an add into one rounding.
void score(SquaredErrorBlock& b);

using Version = void (*)(SquaredErrorBlock& b);

/// The versions score chooses from that this processor runs, by vector width
/// in bits, narrowest first: for tests, since each must give the same bits.
std::vector<std::pair<unsigned, Version>> supportedVersions();

}  // namespace squared_error_scores
