#pragma once
// Scores of a block of squared-error thresholds, computed with the widest
// vectors the processor has.

#include <cstddef>
#include <utility>
#include <vector>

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

/// Fills the scores and gains of b's thresholds, as Criterion::squaredError
/// and Splitter::gainOf compute them one by one: every width gives the same
/// bits, since none contracts a multiply and an add into one rounding.
void score(SquaredErrorBlock& b);

using Version = void (*)(SquaredErrorBlock& b);

/// The versions score chooses from that this processor runs, by vector width
/// in bits, narrowest first: for tests, since each must give the same bits.
std::vector<std::pair<unsigned, Version>> supportedVersions();

}  // namespace squared_error_scores
