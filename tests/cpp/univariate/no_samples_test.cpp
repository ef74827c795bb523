// Training on a matrix without samples: there is no finite value, so nothing is
// trained and the object keeps what it had. Under UndefinedBehaviorSanitizer
// this also shows that no row of the empty matrix is copied.

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "training_helpers.h"

namespace {

template <typename Discretizer>
void trainOn(Discretizer& d, const std::vector<float>& values) {
  if constexpr (std::is_base_of_v<ClassificationDiscretizer, Discretizer>)
    trainOnRow(d, values, std::vector<unsigned long>(values.size(), 1), 2);
  else
    trainOnRow(d, values, std::vector<float>(values.begin(), values.end()));
}

template <typename Discretizer>
class NoSamples : public ::testing::Test {};

using OneFeatureDiscretizers =
    ::testing::Types<GiniDiscretizer, EntropyDiscretizer, SquaredErrorDiscretizer, AbsoluteErrorDiscretizer>;
TYPED_TEST_SUITE(NoSamples, OneFeatureDiscretizers);

TYPED_TEST(NoSamples, TrainKeepsWhatTheObjectHad) {
  TypeParam d;
  const auto fresh = snapshot(d);
  trainOn(d, {});
  EXPECT_EQ(snapshot(d), fresh);

  trainOn(d, {1, 2, 3, 4});
  ASSERT_EQ(d.trained, 1);
  const auto trained = snapshot(d);
  trainOn(d, {});
  EXPECT_EQ(snapshot(d), trained);
}

}  // namespace
