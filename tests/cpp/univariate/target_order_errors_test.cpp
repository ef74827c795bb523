#include "univariate/target_order_errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

// The least sum of w * |y - m| over m, by trying every target as m.
double leastError(const std::vector<float>& y, const std::vector<float>& w, std::size_t begin,
                  std::size_t end) {
  double least = INFINITY;
  for (std::size_t m = begin; m <= end; ++m) {
    double error = 0;
    for (std::size_t i = begin; i <= end; ++i) error += double(w[i]) * std::abs(double(y[i]) - y[m]);
    least = std::min(least, error);
  }
  return least;
}

std::vector<int> ranksOf(const std::vector<float>& y, std::size_t& numRanks) {
  std::vector<float> distinct(y);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  numRanks = distinct.size();
  std::vector<int> ranks(y.size());
  for (std::size_t i = 0; i < y.size(); ++i)
    ranks[i] = static_cast<int>(std::lower_bound(distinct.begin(), distinct.end(), y[i]) - distinct.begin());
  return ranks;
}

// Every side of every threshold of nodes reached by splits, and of nodes
// searched out of turn: the estimates are the least errors, within rounding.
TEST(TargetOrderErrors, EstimatesEverySideOfSplitNodes) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::size_t n = 2 + rng() % 120;
    std::vector<float> y(n), w(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Ties among the targets in some trials, weights of 0 in others.
      y[i] = trial % 3 == 0 ? static_cast<float>(rng() % 4) : std::normal_distribution<float>(0, 10)(rng);
      w[i] = trial % 3 == 1 ? static_cast<float>(rng() % 3)
                            : std::uniform_real_distribution<float>(0.1f, 2)(rng);
    }
    std::size_t numRanks = 0;
    const std::vector<int> ranks = ranksOf(y, numRanks);
    TargetOrderErrors order(ranks.data(), n, numRanks);
    // The root, split at random; then one child, and a node out of turn.
    std::size_t begin = 0, end = n - 1;
    for (int step = 0; step < 3 && end > begin; ++step) {
      if (step == 2) begin += (end - begin) / 3;  // not a node any split made
      order.prepare(begin, end);
      std::vector<int> candidates(end - begin);
      std::iota(candidates.begin(), candidates.end(), static_cast<int>(begin) + 1);
      std::vector<double> left(candidates.size()), right(candidates.size());
      order.leftSides(begin, end, candidates.data(), candidates.size(), y.data(), w.data(), left.data());
      order.rightSides(begin, end, candidates.data(), candidates.size(), y.data(), w.data(), right.data());
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto j = static_cast<std::size_t>(candidates[i]);
        EXPECT_NEAR(left[i], leastError(y, w, begin, j - 1), 1e-9) << "left of " << j;
        EXPECT_NEAR(right[i], leastError(y, w, j, end), 1e-9) << "right of " << j;
      }
      const std::size_t firstRight = begin + 1 + rng() % (end - begin);
      scratch::Vector<int> buffer;
      order.split(begin, end, firstRight, buffer);
      EXPECT_TRUE(order.inTargetOrder(begin, firstRight - 1));  // no child needs sorting
      EXPECT_TRUE(order.inTargetOrder(firstRight, end));
      if (rng() % 2)
        end = firstRight - 1;
      else
        begin = firstRight;
    }
  }
}

}  // namespace
