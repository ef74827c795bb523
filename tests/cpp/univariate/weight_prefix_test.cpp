// The weight prefix and the weight flags of a splitter are those of adding
// the weights one by one, whichever way they are computed (weights of 1 are
// counted instead).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "univariate/classification_splitter.h"

namespace {

struct PrefixCase {
  std::string name;
  std::vector<float> weights;
};

class WeightPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(WeightPrefix, IsTheSumOfTheWeightsOneByOne) {
  const arma::Row<float> weights(GetParam().weights);
  const std::size_t n = weights.n_elem;
  const arma::Row<float> values = arma::regspace<arma::Row<float>>(0, static_cast<float>(n) - 1);
  const arma::Row<unsigned long> labels(n, arma::fill::zeros);
  const GiniSplitter splitter(values, weights, 1, labels);

  // Entry k holds the sum of the first k weights, so n weights give n + 1 entries. The fractions
  // case 0.5, 2, 1.25 gives 0, 0.5, 2.5, 3.75.
  std::vector<double> prefix{0};
  bool finiteNonNegative = true, whole = true;
  double magnitudes = 0;
  for (const float w : weights) {
    prefix.push_back(prefix.back() + w);
    // Negative zero passes, since -0.0f >= 0 holds. Infinity and NaN both fail isfinite.
    finiteNonNegative &= std::isfinite(w) && w >= 0;
    // NaN clears the flag because it never equals itself. Infinity passes here, being its own
    // truncation, and is caught by the bound on the magnitudes below.
    whole &= std::trunc(w) == w;
    magnitudes += std::abs(static_cast<double>(w));
  }
  // The bound is 2^53, up to which a double holds each integer exactly, so whole weights add
  // without rounding. The huge case passes trunc but fails here, as 1e30 is far above it.
  whole &= magnitudes < 9007199254740992.0;
  // ASSERT ends the test on a size mismatch, which keeps the loop below from reading past the end
  // of weightPrefix.
  ASSERT_EQ(splitter.weightPrefix.size(), prefix.size());
  for (std::size_t k = 0; k < prefix.size(); ++k)  // bit for bit: NaN and the sign of zero too
    EXPECT_EQ(std::memcmp(&splitter.weightPrefix[k], &prefix[k], sizeof(double)), 0) << k;
  EXPECT_EQ(splitter.weightsFiniteNonNegative, finiteNonNegative);
  EXPECT_EQ(splitter.weightsWhole, whole);
}

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Weights, WeightPrefix,
    ::testing::Values(PrefixCase{"none", {}}, PrefixCase{"oneOne", {1}},
                      PrefixCase{"ones", std::vector<float>(1000, 1)},
                      PrefixCase{"onesThenTwo", {1, 1, 1, 2}}, PrefixCase{"negativeZero", {1, -0.0f, 1}},
                      PrefixCase{"fractions", {0.5f, 2, 1.25f}}, PrefixCase{"huge", {1, 1e30f, 1}},
                      PrefixCase{"infinite", {1, kInf}}, PrefixCase{"notANumber", {1, kNaN, 1}},
                      PrefixCase{"negative", {1, -1, 1}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
