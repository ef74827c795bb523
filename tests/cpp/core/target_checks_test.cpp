/*
 * Checks the exact messages with which labels and targets are refused before use, including which
 * element gets named.
 */
#include "core/target_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// Returns an empty string if nothing is thrown; an exception of another type passes through and
// fails the test.
std::string messageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

TEST(RequireLabelsBelow, NamesTheFirstOffendingLabel) {
  const arma::Row<unsigned long> y{0, 2, 1, 7, 3};
  EXPECT_EQ(messageOf([&] { requireLabelsBelow(y, 8); }), "");
  // Both 7 and the later 3 are too large; the first in input order is named.
  EXPECT_EQ(messageOf([&] { requireLabelsBelow(y, 3); }), "class label 7 is not below numClasses (3)");
  EXPECT_EQ(messageOf([&] { requireLabelsBelow(y, 0); }), "class label 0 is not below numClasses (0)");
  // Without labels nothing can offend, so even zero classes pass.
  EXPECT_EQ(messageOf([&] { requireLabelsBelow(arma::Row<unsigned long>(), 0); }), "");
}

TEST(RequireNoNaNTargets, AcceptsInfinitiesButNotNaN) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(messageOf([&] { requireNoNaNTargets(arma::Row<float>{1.0f, -inf, inf}); }), "");
  EXPECT_EQ(messageOf([&] {
              // The index in the message counts from 0.
              requireNoNaNTargets(arma::Row<float>{1.0f, std::nanf(""), 2.0f});
            }),
            "y must not contain NaN with absolute_error (y[1] is NaN)");
}

}  // namespace
