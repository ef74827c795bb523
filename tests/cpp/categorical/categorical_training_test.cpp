/*
 * Checks which arguments Train of the two discretizers refuses, what a failed call leaves behind
 * and what valid calls produce. A refusal case starts from valid arguments on the six-sample
 * example, spoils one or more and expects the message of the check that fails first. The
 * discretizer under test already holds a model on other rows, and a copy taken before the failing
 * call is compared with it afterwards. The remaining tests cover a failure past the argument
 * checks, accepted edge cases with exact bins, and use through the base classes.
 */
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "categorical/categorical_classification_discretizer.h"
#include "categorical/categorical_regression_discretizer.h"
#include "categorical_test_support.h"

namespace {

using categorical_test::expectThrowMessage;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Arguments of one Train call, valid until a case spoils some of them.
struct ClassificationArgs {
  arma::Mat<float> X = categorical_test::threeCategories();
  arma::Col<unsigned long long> features{0, 1, 2};
  arma::Row<unsigned long> y = categorical_test::threeCategoryLabels();
  unsigned long numClasses = 2;
  // Empty passes the length check; once filled it needs six values, one per column of X.
  arma::Row<float> weights;
  SplitCriterion criterion = SplitCriterion::Gini;

  // Train takes no criterion, so it is set on d first. It therefore stays changed even when Train
  // throws, and a failed call keeps the model but not the criterion.
  void trainOn(CategoricalClassificationDiscretizer& d) {
    d.criterion = criterion;
    d.Train(X, features, y, numClasses, 1, 1e-7, 0, 0, weights);
  }
};

struct RegressionArgs {
  arma::Mat<float> X = categorical_test::threeCategories();
  arma::Col<unsigned long long> features{0, 1, 2};
  // Built like the labels: A is constant at 1, B constant at 5, and C mixes 2 and 4.
  arma::Row<float> y{1, 1, 5, 5, 2, 4};
  arma::Row<float> weights;
  SplitCriterion criterion = SplitCriterion::SquaredError;

  void trainOn(CategoricalRegressionDiscretizer& d) {
    d.criterion = criterion;
    d.Train(X, features, y, 1, 1e-7, 0, 0, weights);
  }
};

// A failed Train must leave the whole trained state as it was.
template <typename D>
void expectSameModel(const D& before, const D& after) {
  EXPECT_TRUE(after.bins() == before.bins());
  EXPECT_TRUE(after.model() == before.model());
}

// An earlier model on rows {2, 0} only; a failed call must keep routing by it.
CategoricalClassificationDiscretizer earlierClassifier() {
  CategoricalClassificationDiscretizer d(SplitCriterion::Entropy);
  ClassificationArgs args;
  // Two rows in reversed order, so a model trained on the default rows 0, 1, 2 could not pass for
  // this one.
  args.features = {2, 0};
  args.criterion = SplitCriterion::Entropy;
  args.trainOn(d);
  d.numLeaves = 10;  // as the Python property may have set it
  return d;
}

// One argument check: how the arguments are spoiled and the message expected.
template <typename Args>
struct ArgumentCase {
  // Becomes part of the test's name, so GoogleTest needs it unique within the suite and made of
  // letters, digits or underscores.
  const char* name;
  // Edits freshly built valid arguments in place, so cases cannot affect one another.
  std::function<void(Args&)> spoil;
  std::string message;
};

template <typename Args>
std::string caseName(const ::testing::TestParamInfo<ArgumentCase<Args>>& info) {
  return info.param.name;
}

using ClassificationCase = ArgumentCase<ClassificationArgs>;
using RegressionCase = ArgumentCase<RegressionArgs>;

class ClassificationArgumentChecks : public ::testing::TestWithParam<ClassificationCase> {};

TEST_P(ClassificationArgumentChecks, FirstFailingCheckNamesItselfAndTheModelStays) {
  ClassificationArgs args;
  GetParam().spoil(args);
  CategoricalClassificationDiscretizer d = earlierClassifier();
  // The comparison means something only while a copy shares no mutable state with d.
  const CategoricalClassificationDiscretizer before = d;
  expectThrowMessage<std::invalid_argument>([&] { args.trainOn(d); }, GetParam().message);
  expectSameModel(before, d);
  // Two values, one for each row of the earlier model; the default arguments would train on three.
  EXPECT_EQ(d.routeToBin({1, 0}), before.routeToBin({1, 0}));
}

// Each case also spoils every later-checked argument, so only the order of the
// checks decides the message.
INSTANTIATE_TEST_SUITE_P(
    InOrder, ClassificationArgumentChecks,
    ::testing::Values(
        ClassificationCase{"ShortLabels",
                           [](ClassificationArgs& a) {
                             // Five labels for six columns. The 1s among them also break the label
                             // range once numClasses is 1.
                             a.y = {0, 1, 0, 1, 0};
                             a.numClasses = 1;
                             a.features = {3};
                             a.weights = {1, 1};
                             a.criterion = SplitCriterion::SquaredError;
                           },
                           "y length must equal X.n_cols"},
        ClassificationCase{"OneClass",
                           [](ClassificationArgs& a) {
                             a.numClasses = 1;
                             a.features = {0, 3};
                             a.criterion = SplitCriterion::AbsoluteError;
                           },
                           "numClasses must be >= 2"},
        ClassificationCase{"NoClass", [](ClassificationArgs& a) { a.numClasses = 0; }, "numClasses must be >= 2"},
        ClassificationCase{"FeatureRowPastX",
                           [](ClassificationArgs& a) {
                             // X has rows 0 to 2, so 3 is the first index past the end. The valid
                             // 2 before it means that looking at the first entry alone would not
                             // be enough.
                             a.features = {2, 3};
                             a.weights = {1, 1, 1, 1, 1, 1, 1};
                           },
                           "feature index out of range for X"},
        ClassificationCase{"WeightsTooLong",
                           [](ClassificationArgs& a) {
                             a.weights = {1, 1, 1, 1, 1, 1, 1};
                             a.criterion = SplitCriterion::SquaredError;
                             // With numClasses 2 the labels may be 0 or 1, so 2 is the smallest
                             // that fails. Expecting the weights message puts that check ahead of
                             // both criterion and labels.
                             a.y(0) = 2;
                           },
                           "sample_weights length must match X.n_cols"},
        ClassificationCase{"RegressionCriterion",
                           [](ClassificationArgs& a) {
                             a.criterion = SplitCriterion::SquaredError;
                             a.y(0) = 2;
                           },
                           "CategoricalClassificationSplitter requires Gini or Entropy"},
        ClassificationCase{"LabelNotBelowNumClasses", [](ClassificationArgs& a) { a.y(3) = 2; },
                           "class label 2 is not below numClasses (2)"}),
    caseName<ClassificationArgs>);

class RegressionArgumentChecks : public ::testing::TestWithParam<RegressionCase> {};

// Works as the classification test does, but the earlier model is trained here on row B alone, and
// no routing is compared.
TEST_P(RegressionArgumentChecks, FirstFailingCheckNamesItselfAndTheModelStays) {
  RegressionArgs earlierArgs;
  earlierArgs.features = {1};
  CategoricalRegressionDiscretizer d;
  earlierArgs.trainOn(d);
  const CategoricalRegressionDiscretizer before = d;

  RegressionArgs args;
  GetParam().spoil(args);
  expectThrowMessage<std::invalid_argument>([&] { args.trainOn(d); }, GetParam().message);
  expectSameModel(before, d);
}

// The order here is target length, feature rows, weights length, criterion, then NaN targets;
// there is no class count to check.
INSTANTIATE_TEST_SUITE_P(
    InOrder, RegressionArgumentChecks,
    ::testing::Values(
        RegressionCase{"ShortTargets",
                       [](RegressionArgs& a) {
                         // Seven targets for six columns: one too many must be refused just as one
                         // too few is for labels.
                         a.y = {1, 2, 3, 4, 5, 6, 7};
                         a.features = {3};
                         a.criterion = SplitCriterion::Gini;
                       },
                       "y length must equal X.n_cols"},
        RegressionCase{"FeatureRowPastX",
                       [](RegressionArgs& a) {
                         a.features = {3};
                         a.weights = {1};
                       },
                       "feature index out of range for X"},
        RegressionCase{"WeightsTooShort",
                       [](RegressionArgs& a) {
                         a.weights = {1, 1, 1, 1, 1};
                         a.criterion = SplitCriterion::Gini;
                       },
                       "sample_weights length must match X.n_cols"},
        RegressionCase{"ClassificationCriterion",
                       [](RegressionArgs& a) {
                         a.criterion = SplitCriterion::Gini;
                         a.y(2) = kNaN;
                       },
                       "CategoricalRegressionSplitter requires SquaredError or AbsoluteError"},
        RegressionCase{"NaNTargetWithAbsoluteError",
                       [](RegressionArgs& a) {
                         // Has to be set, because the default squared error accepts NaN targets.
                         a.criterion = SplitCriterion::AbsoluteError;
                         a.y(2) = kNaN;
                       },
                       "y must not contain NaN with absolute_error (y[2] is NaN)"}),
    caseName<RegressionArgs>);

TEST(CategoricalTraining, FailureWhileGrowingKeepsTheEarlierModel) {
  // A label so large that no class histogram up to it can be allocated: the
  // checks pass and the splitter fails while scoring the root.
  CategoricalClassificationDiscretizer d = earlierClassifier();
  const CategoricalClassificationDiscretizer before = d;
  ClassificationArgs args;
  args.numClasses = std::numeric_limits<unsigned long>::max();
  // The largest label that still passes the check against numClasses, so the call gets beyond the
  // argument checks. std::length_error is what a std::vector throws when asked for more than
  // max_size elements.
  args.y(0) = args.numClasses - 1;
  EXPECT_THROW(args.trainOn(d), std::length_error);
  expectSameModel(before, d);

  // A new object stays untrained.
  CategoricalClassificationDiscretizer fresh;
  EXPECT_THROW(args.trainOn(fresh), std::length_error);
  EXPECT_EQ(fresh.trained, 0);
  EXPECT_TRUE(fresh.featureIndices.empty());
  // The empty input matches the empty featureIndices in length, so a length comparison alone would
  // not refuse it.
  EXPECT_THROW(fresh.routeToBin({}), std::runtime_error);
}

TEST(CategoricalTraining, AcceptedArguments) {
  // The last row of X, empty weights meaning ones, given weights used as given.
  ClassificationArgs args;
  args.features = {2};
  CategoricalClassificationDiscretizer d;
  args.trainOn(d);
  EXPECT_EQ(d.featureIndices, (std::vector<unsigned long>{2}));
  EXPECT_EQ(d.leafNodeWeights.size(), d.binSampleIndices.size());
  // Row C has one sample of each class and the other four are also half and half, so splitting on
  // it gains nothing. The check therefore fixes no number of bins and only compares each weight
  // with its own sample count.
  for (std::size_t b = 0; b < d.binSampleIndices.size(); ++b)
    EXPECT_EQ(d.leafNodeWeights[b], static_cast<double>(d.binSampleIndices[b].size()));

  args.features = {0, 1, 2};
  // Weighted Gini impurity left after the first split: 2.32 with B split off, 2.67 with A, 3.09
  // with C. For B, the rest holds 2.75 of class 0 and 2 of class 1, giving 4.75 - (2.75² + 2²) /
  // 4.75.
  args.weights = {0.5f, 0.25f, 1, 1, 2, 2};  // light A: B now splits off first
  args.trainOn(d);
  EXPECT_EQ(d.binSampleIndices, (std::vector<std::vector<unsigned long>>{{2, 3}, {0, 1}, {4, 5}, {}}));
  // Sums of the given weights, such as 0.5 + 0.25 for A, all exact in binary, so == is fine. The
  // last bin has no samples because each sample has an active row.
  EXPECT_EQ(d.leafNodeWeights, (std::vector<double>{2, 0.75, 4, 0}));

  // Squared error takes NaN targets as they come.
  RegressionArgs regression;
  regression.y(4) = kNaN;
  CategoricalRegressionDiscretizer r;
  EXPECT_NO_THROW(regression.trainOn(r));
  EXPECT_EQ(r.trained, 1);
}

TEST(CategoricalTraining, WorksThroughItsInterfaces) {
  std::unique_ptr<InnerDiscretizerBase<double>> owner = std::make_unique<CategoricalClassificationDiscretizer>();
  // Refers into the object held by owner, so owner must outlive it. The cast throws std::bad_cast
  // if the class stops deriving from this interface.
  ClassificationDiscretizer& trainer = dynamic_cast<ClassificationDiscretizer&>(*owner);
  EXPECT_EQ(dynamic_cast<CategoricalClassificationDiscretizer&>(trainer).criterion, SplitCriterion::Gini);
  arma::Col<unsigned long long> features{0, 1, 2};
  trainer.Train(categorical_test::threeCategories(), features, categorical_test::threeCategoryLabels(), 2, 1, 1e-7,
                0, 0, arma::Row<float>());
  EXPECT_EQ(owner->getNumLeaves(), 3u);
  // With unit weights, splitting off A or B leaves the same impurity, 1.5. Bin 1 for B means that
  // the tie goes to A, which takes bin 0.
  EXPECT_EQ(owner->routeToBin({0, 1, 0}), 1u);

  std::unique_ptr<RegressionDiscretizer> regression = std::make_unique<CategoricalRegressionDiscretizer>();
  EXPECT_EQ(dynamic_cast<CategoricalRegressionDiscretizer&>(*regression).criterion, SplitCriterion::SquaredError);
}

}  // namespace
