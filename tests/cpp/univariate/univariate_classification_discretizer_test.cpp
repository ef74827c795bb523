/*
 * Checks that training a classification discretizer either replaces its model as a whole or leaves
 * it untouched. The parameterized test takes a snapshot of a fresh and of a trained object, runs a
 * Train call that must throw, and compares the snapshots afterwards. A row without finite values
 * and a splitter that throws in the middle of a tree get the same comparison. Two more tests cover
 * the class weights of non-finite samples and the meaning of an empty weight row.
 */
#include "univariate/univariate_classification_discretizer.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "training_helpers.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Three feature rows; a model trained on row 1 has two bins.
const arma::Mat<float> kX{{1, 2, 3, 4}, {10, 20, 30, 40}, {kNaN, 1, kNaN, 2}};
const arma::Row<unsigned long> kLabels{0, 0, 1, 1};

// Gives the earlier model that later calls must not disturb. The labels change between 20 and 30,
// so the cut is their midpoint, 25, and both bins are pure. It uses row 1 because the calls that
// follow ask for other rows, and a changed featureIndex then shows.
GiniDiscretizer trainedOnRowOne() {
  GiniDiscretizer d;
  arma::Col<unsigned long long> features{1};
  d.Train(kX, features, kLabels, 2, 1, 1e-7, 0, 0, arma::Row<float>());
  EXPECT_EQ(d.thresholds, (std::vector<double>{25, std::numeric_limits<double>::infinity()}));
  return d;
}

// Samples 0, 2 and 4 are missing and carry labels 0, 1 and 1 with unit weights, which gives {1, 2,
// 0}. Label 2 occurs only on finite values, yet the last bin keeps a slot for it.
TEST(UnivariateClassificationDiscretizer, SumsClassWeightsOfNonFiniteSamples) {
  GiniDiscretizer d;
  trainOnRow(d, {kNaN, 1, std::numeric_limits<float>::infinity(), 2, kNaN}, {0, 2, 1, 2, 1}, 3);
  EXPECT_EQ(d.nanSampleIndices, (std::vector<unsigned long>{0, 2, 4}));
  EXPECT_EQ(d.nanCount, 3u);
  EXPECT_EQ(d.nanWeight, 3.0);
  EXPECT_EQ(d.leafStats.back(), (std::vector<double>{1, 2, 0}));
}

// The data hold a missing value and a tie at 2 with both labels, so the weights count in a tree
// with ties as well as in the last bin.
TEST(UnivariateClassificationDiscretizer, EmptyWeightsMeanUnitWeights) {
  const std::vector<float> values{4, kNaN, 1, 3, 2, 2, 5};
  const std::vector<unsigned long> labels{1, 0, 0, 1, 0, 1, 1};
  GiniDiscretizer implicit, explicitOnes;
  trainOnRow(implicit, values, labels, 2);
  trainOnRow(explicitOnes, values, labels, 2, {}, std::vector<float>(values.size(), 1.0f));
  EXPECT_EQ(snapshot(implicit), snapshot(explicitOnes));
}

// A Train call that fails after its argument checks or grows no tree must
// leave the object exactly as it was, fresh or trained.
struct FailureCase {
  const char* name;
  std::function<void(GiniDiscretizer&)> train;
  bool invalidArgument;  // otherwise Armadillo's std::out_of_range
  std::string message;
};

// The limits are fixed at leaves of one sample, a minimum gain of 1e-7 and no cap on depth or leaf
// count (the two zeros), so cases differ only in their data.
void trainWith(GiniDiscretizer& d, const arma::Mat<float>& X, std::vector<unsigned long long> featureList,
               const arma::Row<unsigned long>& y, unsigned long numClasses, const arma::Row<float>& weights) {
  arma::Col<unsigned long long> features(featureList);
  d.Train(X, features, y, numClasses, 1, 1e-7, 0, 0, weights);
}

class FailedTrain : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedTrain, KeepsTheEarlierModelWhole) {
  GiniDiscretizer fresh;
  GiniDiscretizer trained = trainedOnRowOne();
  for (GiniDiscretizer* d : {&fresh, &trained}) {
    const auto before = snapshot(*d);
    try {
      GetParam().train(*d);
      // Reached only when Train did not throw; FAIL then returns from the test body at once.
      FAIL() << "expected: " << GetParam().message;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), GetParam().message);
      // Both exception types derive from std::logic_error but not from each other, so each cast
      // rejects the other kind.
      if (GetParam().invalidArgument)
        EXPECT_NE(dynamic_cast<const std::invalid_argument*>(&e), nullptr);
      else
        EXPECT_NE(dynamic_cast<const std::out_of_range*>(&e), nullptr);
    }
    EXPECT_EQ(snapshot(*d), before);
  }
}

// Each bad argument sits just past the limit where it can: three labels for four columns, and row
// 3 of a matrix whose rows are 0 to 2. With an empty feature list the bounds check of Armadillo
// itself throws, hence std::out_of_range.
INSTANTIATE_TEST_SUITE_P(
    BadArguments, FailedTrain,
    ::testing::Values(FailureCase{"ShortY",
                                  [](auto& d) {
                                    trainWith(d, kX, {0}, {0, 1, 1}, 2, {});
                                  },
                                  true, "y length must equal X.n_cols"},
                      FailureCase{"NoFeatures", [](auto& d) { trainWith(d, kX, {}, kLabels, 2, {}); }, false,
                                  "Mat::operator(): index out of bounds"},
                      FailureCase{"FeatureNotARow", [](auto& d) { trainWith(d, kX, {3}, kLabels, 2, {}); },
                                  true, "features(0) must be < X.n_rows"},
                      FailureCase{"LabelNotBelowNumClasses",
                                  [](auto& d) {
                                    // Label 3 equals numClasses, which makes it the smallest label
                                    // that must be refused.
                                    trainWith(d, kX, {0}, {0, 3, 1, 1}, 3, {});
                                  },
                                  true, "class label 3 is not below numClasses (3)"},
                      FailureCase{"NoClasses", [](auto& d) { trainWith(d, kX, {0}, kLabels, 0, {}); }, true,
                                  "class label 0 is not below numClasses (0)"},
                      // Row 0 has no missing value, so the short weights fail on finite sample 3;
                      // on row 2 they fail on missing sample 2 first.
                      FailureCase{"WeightsShortForAFiniteSample",
                                  [](auto& d) {
                                    trainWith(d, kX, {0}, kLabels, 2, {1, 1, 1});
                                  },
                                  true, "sample_weights index out of range for training sample order"},
                      FailureCase{"WeightsShortForAMissingSample",
                                  [](auto& d) {
                                    trainWith(d, kX, {2}, kLabels, 2, {1, 1});
                                  },
                                  false, "Mat::operator(): index out of bounds"}),
    [](const auto& info) { return std::string(info.param.name); });

// Train returns normally here, without an exception. The fresh object must still count as
// untrained, so routing through it throws.
TEST(UnivariateClassificationDiscretizer, RowWithoutFiniteValuesChangesNothing) {
  const arma::Mat<float> allMissing{{kNaN, std::numeric_limits<float>::infinity(), kNaN, kNaN}};
  GiniDiscretizer fresh;
  const auto freshBefore = snapshot(fresh);
  trainWith(fresh, allMissing, {0}, kLabels, 2, {});
  EXPECT_EQ(snapshot(fresh), freshBefore);
  expectThrowWithMessage<std::runtime_error>([&] { fresh.routeToBin({1.0f}); },
                                             "Cannot use discretizer outputs without first training it");

  GiniDiscretizer trained = trainedOnRowOne();
  const auto trainedBefore = snapshot(trained);
  trainWith(trained, allMissing, {0}, kLabels, 2, {});
  EXPECT_EQ(snapshot(trained), trainedBefore);
  EXPECT_EQ(trained.featureIndex, 1u);
  arma::Row<unsigned long> out;
  // With the threshold at 25, row 1 (10 20 30 40) gives 0 0 1 1. Row 0, which the last call asked
  // for, holds 1 to 4 and would give bin 0 four times.
  trained.transform(kX, out);  // still row 1
  EXPECT_EQ(std::vector<unsigned long>(out.begin(), out.end()), (std::vector<unsigned long>{0, 0, 1, 1}));
}

// Fails on the second split search of a tree.
class FailingSplitter : public GiniSplitter {
 public:
  using GiniSplitter::GiniSplitter;
  // The first search goes to the real splitter, so the root does get split before the throw. The
  // counter belongs to the instance and starts at 0 with each new splitter.
  bool findBestSplit(UnivariateSplitCandidate& node, const LeafLimits& leaf) override {
    if (++searches > 1) throw std::runtime_error("split search failed");
    return GiniSplitter::findBestSplit(node, leaf);
  }

 private:
  int searches = 0;
};

TEST(UnivariateClassificationDiscretizer, SplitterFailureKeepsTheEarlierModel) {
  UnivariateClassificationDiscretizer<FailingSplitter> d;
  trainOnRow(d, {1, 2, 3, 4}, {0, 0, 1, 1}, 2);  // one search: the children are pure
  ASSERT_EQ(d.getNumLeaves(), 2u);
  const auto before = snapshot(d);
  expectThrowWithMessage<std::runtime_error>(
      [&] {
        // With labels 0 1 0 1 no single cut leaves two pure children, so a second search is needed
        // and throws while the tree is half grown.
        trainOnRow(d, {1, 2, 3, 4}, {0, 1, 0, 1}, 2);
      },
      "split search failed");
  EXPECT_EQ(snapshot(d), before);
}

}  // namespace
