/*
 * Checks regression training with squared error and absolute error, mostly by running the same
 * typed tests on both. A worked example gives exact bins and also serves as the earlier model that
 * failed calls must leave unchanged. The criteria differ in what a tree bin stores and predicts:
 * moments and a mean for squared error, no statistics and a median for absolute error. They also
 * differ in which targets and weights they accept, which separate tests cover. The last test
 * recomputes each bin from its own samples on random data.
 */
#include "univariate/univariate_regression_discretizer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "core/criterion.h"
#include "training_helpers.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfF = std::numeric_limits<float>::infinity();

template <typename D>
class RegressionDriver : public ::testing::Test {};
using BothCriteria = ::testing::Types<SquaredErrorDiscretizer, AbsoluteErrorDiscretizer>;
TYPED_TEST_SUITE(RegressionDriver, BothCriteria);

// What a tree bin keeps as statistics: its moments, or nothing at all.
std::vector<double> treeBinStats(const SquaredErrorDiscretizer&, double sumWy, double sumWyy) {
  return {sumWy, sumWyy};
}
// The first argument is there only to select the overload by type, so one typed test can state the
// expected statistics of both criteria.
std::vector<double> treeBinStats(const AbsoluteErrorDiscretizer&, double, double) { return {}; }

// Targets {1, 2, 3, 10} on values {1, 2, 3, 4}, plus two missing values
// whose targets 2 and 3 weigh 1 and 2. One split (depth 1) parts off the 10.
template <typename D>
void trainOnWorkedExample(D& d) {
  trainOnRow(d, {1, kNaN, 2, 3, kInfF, 4}, {1, 2, 2, 3, 3, 10}, {1, 1e-7, 1, 0}, {1, 1, 1, 1, 2, 1});
}

// Samples 0, 2 and 3 have targets 1, 2 and 3, so their moments are 1 + 2 + 3 = 6 and 1 + 4 + 9 =
// 14; the bin of the single target 10 has 10 and 100. The last bin stores moments even for
// absolute error, whose tree bins store none.
TYPED_TEST(RegressionDriver, BinsTheWorkedExampleAndSumsTheMissingMoments) {
  TypeParam d;
  trainOnWorkedExample(d);
  EXPECT_EQ(d.trained, 1);
  EXPECT_EQ(d.getNumLeaves(), 2u);
  EXPECT_EQ(d.thresholds, (std::vector<double>{3.5, kInf}));
  EXPECT_EQ(d.binPredictions, (std::vector<float>{2, 10}));  // mean and median agree here
  EXPECT_EQ(d.binSampleIndices, (std::vector<std::vector<unsigned long>>{{0, 2, 3}, {5}, {1, 4}}));
  EXPECT_EQ(d.leafSampleCounts, (std::vector<std::size_t>{3, 1, 2}));
  EXPECT_EQ(d.leafNodeWeights, (std::vector<double>{3, 1, 3}));
  // Missing: 1 * 2 + 2 * 3 = 8 and 1 * 2 * 2 + 2 * 3 * 3 = 22, whatever the criterion.
  EXPECT_EQ(d.leafStats,
            (std::vector<std::vector<double>>{treeBinStats(d, 6, 14), treeBinStats(d, 10, 100), {8, 22}}));
  // One of the two missing samples weighs 2, so the count (2) and the weight (3) cannot be
  // mistaken for each other.
  EXPECT_EQ(d.nanCount, 2u);
  EXPECT_EQ(d.nanWeight, 3.0);
}

// A row with nothing finite is not an error: Train returns normally, and neither a fresh nor a
// trained object may change.
TYPED_TEST(RegressionDriver, RowWithoutFiniteValuesChangesNothing) {
  TypeParam fresh;
  const auto freshBefore = snapshot(fresh);
  trainOnRow(fresh, {kNaN, kInfF, -kInfF}, {1, 2, 3});
  EXPECT_EQ(snapshot(fresh), freshBefore);
  expectThrowWithMessage<std::runtime_error>([&] { fresh.routeToBin({1.0f}); },
                                             "Cannot use discretizer outputs without first training it");

  TypeParam trained;
  trainOnWorkedExample(trained);
  const auto trainedBefore = snapshot(trained);
  trainOnRow(trained, {kNaN, kInfF, -kInfF}, {1, 2, 3});
  EXPECT_EQ(snapshot(trained), trainedBefore);
}

// Runs a failing Train on a fresh and on a trained object: it must throw E
// with the message and leave each object exactly as it was.
template <typename D, typename E>
void expectFailureKeepsTheModel(const std::function<void(D&)>& train, const std::string& message) {
  // Callers must name D and E themselves, because D cannot be deduced from a lambda passed as
  // std::function. The fresh object shows that a failed call does not leave a half trained state
  // behind, the trained one that the old model survives.
  D fresh, trained;
  trainOnWorkedExample(trained);
  for (D* d : {&fresh, &trained}) {
    const auto before = snapshot(*d);
    expectThrowWithMessage<E>([&] { train(*d); }, message);
    EXPECT_EQ(snapshot(*d), before);
  }
}

TYPED_TEST(RegressionDriver, BadArgumentsKeepTheModel) {
  expectFailureKeepsTheModel<TypeParam, std::invalid_argument>(
      [](TypeParam& d) {
        trainOnRow(d, {1, 2, 3}, {1, 2});
      },
      "y length must equal X.n_cols");
  expectFailureKeepsTheModel<TypeParam, std::invalid_argument>(
      [](TypeParam& d) {
        // Two weights for three finite values: the lookup fails at sample 2.
        trainOnRow(d, {1, 2, 3}, {1, 2, 3}, {}, {1, 1});
      },
      "sample_weights index out of range for training sample order");
}

// A median needs ordered targets, and NaN has no place in an order. The message gives the sample
// number, also when the feature value of that sample is missing.
TEST(AbsoluteErrorDiscretizer, RefusesNaNTargetsAndKeepsTheModel) {
  // A NaN target fails wherever it stands, among the finite values or the missing ones.
  expectFailureKeepsTheModel<AbsoluteErrorDiscretizer, std::invalid_argument>(
      [](auto& d) {
        trainOnRow(d, {1, 2, 3}, {1, kNaN, 3});
      },
      "y must not contain NaN with absolute_error (y[1] is NaN)");
  expectFailureKeepsTheModel<AbsoluteErrorDiscretizer, std::invalid_argument>(
      [](auto& d) {
        trainOnRow(d, {1, 2, kNaN}, {1, 2, kNaN});
      },
      "y must not contain NaN with absolute_error (y[2] is NaN)");
}

// Squared error only sums its targets, so a NaN passes through. Sample 2 is the one missing value,
// and its NaN target makes the first moment of the last bin NaN.
TEST(SquaredErrorDiscretizer, AcceptsNaNTargets) {
  SquaredErrorDiscretizer d;
  EXPECT_NO_THROW(trainOnRow(d, {1, 2, kNaN}, {1, kNaN, kNaN}));
  EXPECT_TRUE(std::isnan(d.leafStats.back()[0]));
}

TEST(AbsoluteErrorDiscretizer, RefusesMoreSamplesThanIntPositionsAndKeepsTheModel) {
  // Read-only zero pages stand in for the samples: nothing is committed, and
  // the count is refused before any of them is read.
  const std::size_t n = AbsoluteErrorSplitter::maxSamples + 1;
  // n is 2^31, so the mapping takes 8 GiB of address space. It is read-only, so a write to the
  // samples would crash the test.
  void* pages =
      mmap(nullptr, n * sizeof(float), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (pages == MAP_FAILED) GTEST_SKIP() << "cannot map the address space for 2^31 floats";
  float* zeros = static_cast<float*>(pages);
  // The false tells Armadillo to use the mapped memory in place. A copy would read and allocate
  // all 2^31 floats.
  const arma::Mat<float> X(zeros, 1, n, false, true);
  const arma::Row<float> y(zeros, n, false, true);
  expectFailureKeepsTheModel<AbsoluteErrorDiscretizer, std::invalid_argument>(
      [&](auto& d) {
        arma::Col<unsigned long long> features{0};
        // Calls Train directly, since trainOnRow takes vectors and would need the samples in real
        // memory.
        d.Train(X, features, y, 1, 1e-7, 0, 0, arma::Row<float>());
      },
      "absolute_error supports at most 2147483647 samples, got 2147483648");
  // X and y still point into the pages, so this has to come after their last use. They do not own
  // the memory and will not free it.
  munmap(pages, n * sizeof(float));
}

TEST(UnivariateRegressionDiscretizer, WeightlessBinFailsSquaredErrorOnly) {
  // The only bin weighs nothing: its mean is undefined, its median taken as 0.
  expectFailureKeepsTheModel<SquaredErrorDiscretizer, std::runtime_error>(
      [](auto& d) {
        trainOnRow(d, {1, 2, 3}, {1, 5, 9}, {}, {0, 0, 0});
      },
      "Not possible to have a partition of weight 0 for a decision tree");

  AbsoluteErrorDiscretizer d;
  trainOnRow(d, {1, 2, 3}, {1, 5, 9}, {}, {0, 0, 0});
  EXPECT_EQ(d.binPredictions, (std::vector<float>{0}));
  // The second zero belongs to the empty bin of missing values.
  EXPECT_EQ(d.leafNodeWeights, (std::vector<double>{0, 0}));
}

// Random data, random limits: the bins partition the samples, routing agrees
// with training, and each bin's weight, statistics and prediction are those
// of its samples computed from scratch.
TYPED_TEST(RegressionDriver, TrainedStateMatchesItsBinsOnRandomData) {
  // An ordinary bool is enough, because the code in both branches below compiles for either type.
  const bool squared = std::is_same_v<TypeParam, SquaredErrorDiscretizer>;
  const std::vector<float> valuePool{-3, -1, 0, 0.25f, 1, 2, 2.5f, 7, kNaN, kInfF};
  const std::vector<float> weightPool{0.5f, 1, 2};  // dyadic: every weight sum is exact
  std::mt19937 rng(squared ? 21 : 23);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::size_t n = 1 + rng() % 60;
    std::vector<float> values(n), targets(n), weights;
    for (std::size_t i = 0; i < n; ++i) {
      values[i] = valuePool[rng() % valuePool.size()];
      // Values above 1 get targets from 4 to 6, the others, NaN included, from 0 to 2, so a cut
      // near 1 pays off.
      targets[i] = (values[i] > 1 ? 4.0f : 0.0f) + static_cast<float>(rng() % 5) * 0.5f;  // a noisy step
    }
    if (rng() % 2)
      for (std::size_t i = 0; i < n; ++i) weights.push_back(weightPool[rng() % weightPool.size()]);
    const TreeLimits limits{1 + rng() % 3, (rng() % 3) * 0.02, rng() % 4, rng() % 5};
    auto weightOf = [&](std::size_t i) { return weights.empty() ? 1.0f : weights[i]; };

    TypeParam d;
    trainOnRow(d, values, targets, limits, weights);
    if (std::none_of(values.begin(), values.end(), missing_values::is_finite)) {
      EXPECT_EQ(d.trained, 0);
      continue;
    }
    const std::size_t numBins = d.getNumLeaves();
    ASSERT_EQ(d.binSampleIndices.size(), numBins + 1);
    ASSERT_EQ(d.binPredictions.size(), numBins);
    if (limits.maxLeafNodes != 0) {
      EXPECT_LE(numBins, limits.maxLeafNodes);
    }

    std::vector<int> seen(n, 0);
    for (std::size_t b = 0; b <= numBins; ++b) {
      std::vector<float> binTargets, binWeights;
      std::vector<double> moments{0, 0};
      double weight = 0;
      for (unsigned long i : d.binSampleIndices[b]) {
        ++seen[i];
        EXPECT_EQ(d.routeToBin({values[i]}), b);
        binTargets.push_back(targets[i]);
        binWeights.push_back(weightOf(i));
        // Sums weight times target and weight times squared target over the bin's samples, the
        // same two numbers the worked example shows.
        addTargetMoments(moments, targets[i], weightOf(i));
        weight += weightOf(i);
      }
      EXPECT_EQ(d.leafNodeWeights[b], weight);
      if (b == numBins) {
        // Compared exactly, while the moments of the tree bins below are allowed a small rounding
        // difference.
        EXPECT_EQ(d.leafStats[b], moments);
        continue;
      }
      if (squared) {
        EXPECT_NEAR(d.leafStats[b][0], moments[0], 1e-9);
        EXPECT_NEAR(d.leafStats[b][1], moments[1], 1e-9);
        // The prediction is the weighted mean, the first moment divided by the bin's weight.
        EXPECT_FLOAT_EQ(d.binPredictions[b], static_cast<float>(moments[0] / weight));
      } else {
        EXPECT_TRUE(d.leafStats[b].empty());
        // The expected median comes from the bin's samples alone and is narrowed to float, the
        // type in which predictions are stored.
        EXPECT_EQ(d.binPredictions[b],
                  static_cast<float>(Criterion::absoluteError(binTargets, binWeights).median));
      }
    }
    // Exactly one bin per sample: 0 would mean a lost sample, 2 a sample counted twice.
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(seen[i], 1) << "sample " << i;
  }
}

}  // namespace
