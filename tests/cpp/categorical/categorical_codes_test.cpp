// Training on one category code per sample must give, to the bit, the model
// of training on the one-hot matrix of those codes with every row a feature,
// and refuse codes that name no category.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "categorical/categorical_classification_discretizer.h"
#include "categorical/categorical_regression_discretizer.h"
#include "categorical_test_support.h"
#include "support/expect_throw.h"

namespace {

// The indicator matrix the codes stand for: numCategories rows, sample s has row codes(s); -1 has none.
arma::Mat<float> oneHot(const arma::Row<long long>& codes, std::size_t numCategories) {
  arma::Mat<float> X(numCategories, codes.n_elem, arma::fill::zeros);
  for (arma::uword s = 0; s < codes.n_elem; ++s)
    if (codes(s) >= 0) X(static_cast<arma::uword>(codes(s)), s) = 1;
  return X;
}

arma::Col<unsigned long long> everyRow(std::size_t numCategories) {
  return arma::regspace<arma::Col<unsigned long long>>(0, numCategories - 1);
}

// Whole weights, halves and fractional floats of one range sum exactly in
// double, which a chain of codes keeps sums for; weights of far apart
// magnitudes round, and each node's lists are searched.
enum class Weights { Whole, Halves, Fractional, Rounding };

// One random training set: codes drawn with falling frequencies from
// `used` of numCategories categories (the others never occur), the first
// ones or, scattered, any, -1 with chance noneChance; labels and targets
// depend on the category, with noise.
struct CodesCase {
  std::string name;
  SplitCriterion criterion;
  std::size_t numCategories, used, n;
  double noneChance;
  Weights weights;
  unsigned long minLeafSize, maxDepth, maxLeafNodes;
  double minGainSplit;
  bool scattered = false;
};

void PrintTo(const CodesCase& c, std::ostream* out) { *out << c.name; }

struct CodedSamples {
  arma::Row<long long> codes;
  arma::Row<unsigned long> labels;
  arma::Row<float> targets, weights;
};

CodedSamples draw(const CodesCase& c, std::mt19937& rng) {
  std::vector<double> frequencies(c.used);
  for (std::size_t k = 0; k < c.used; ++k) frequencies[k] = 1.0 / static_cast<double>(k + 1);
  std::discrete_distribution<long long> category(frequencies.begin(), frequencies.end());
  std::bernoulli_distribution none(c.noneChance), noise(0.2);
  std::uniform_int_distribution<int> whole(0, 3);
  std::uniform_real_distribution<float> fraction(0.05f, 2.5f);
  std::normal_distribution<float> jitter(0, 1);
  std::vector<long long> codeOf(c.numCategories);
  std::iota(codeOf.begin(), codeOf.end(), 0LL);
  if (c.scattered) std::shuffle(codeOf.begin(), codeOf.end(), rng);
  CodedSamples data{arma::Row<long long>(c.n), arma::Row<unsigned long>(c.n), arma::Row<float>(c.n),
                    arma::Row<float>(c.n)};
  for (arma::uword s = 0; s < c.n; ++s) {
    const long long code = none(rng) ? -1 : codeOf[static_cast<std::size_t>(category(rng))];
    data.codes(s) = code;
    data.labels(s) = static_cast<unsigned long>((code + 1) * 7 % 3 + (noise(rng) ? 1 : 0)) % 3;
    // Rounded to halves, so that medians meet ties.
    data.targets(s) = std::round(2 * (static_cast<float>((code + 1) % 5) + jitter(rng))) / 2;
    const float w = static_cast<float>(whole(rng));
    const float magnitude = std::ldexp(1.0f, static_cast<int>(s % 41) - 20);
    data.weights(s) = c.weights == Weights::Whole        ? w
                      : c.weights == Weights::Halves     ? w / 2
                      : c.weights == Weights::Fractional ? fraction(rng)
                                                         : fraction(rng) * magnitude;
  }
  return data;
}

bool isClassification(SplitCriterion criterion) {
  return criterion == SplitCriterion::Gini || criterion == SplitCriterion::Entropy;
}

// Trains d from the codes (fromCodes) or from their one-hot matrix.
template <typename D>
void train(D& d, const CodesCase& c, const CodedSamples& data, bool fromCodes) {
  if constexpr (std::is_same_v<D, CategoricalClassificationDiscretizer>) {
    if (fromCodes) {
      d.TrainCodes(data.codes, c.numCategories, data.labels, 3,
                   {c.minLeafSize, c.minGainSplit, c.maxDepth, c.maxLeafNodes}, data.weights);
    } else {
      arma::Col<unsigned long long> features = everyRow(c.numCategories);
      d.Train(oneHot(data.codes, c.numCategories), features, data.labels, 3, c.minLeafSize, c.minGainSplit,
              c.maxDepth, c.maxLeafNodes, data.weights);
    }
  } else {
    if (fromCodes) {
      d.TrainCodes(data.codes, c.numCategories, data.targets,
                   {c.minLeafSize, c.minGainSplit, c.maxDepth, c.maxLeafNodes}, data.weights);
    } else {
      arma::Col<unsigned long long> features = everyRow(c.numCategories);
      d.Train(oneHot(data.codes, c.numCategories), features, data.targets, c.minLeafSize, c.minGainSplit,
              c.maxDepth, c.maxLeafNodes, data.weights);
    }
  }
}

template <typename D>
void expectBothWaysEqual(const CodesCase& c) {
  std::mt19937 rng(static_cast<unsigned>(c.n * 31 + c.numCategories));
  for (int round = 0; round < 3; ++round) {
    const CodedSamples data = draw(c, rng);
    D fromCodes(c.criterion), fromOneHot(c.criterion);
    train(fromCodes, c, data, true);
    train(fromOneHot, c, data, false);
    ASSERT_EQ(fromCodes.trained, 1);
    // A single leaf on both sides would prove little.
    EXPECT_GT(fromCodes.numLeaves, 1u) << "round " << round;
    EXPECT_TRUE(fromCodes.bins() == fromOneHot.bins()) << "round " << round;
    EXPECT_TRUE(fromCodes.model() == fromOneHot.model()) << "round " << round;
  }
}

class CodesTraining : public ::testing::TestWithParam<CodesCase> {};

TEST_P(CodesTraining, GivesTheModelOfTheOneHotMatrix) {
  if (isClassification(GetParam().criterion))
    expectBothWaysEqual<CategoricalClassificationDiscretizer>(GetParam());
  else
    expectBothWaysEqual<CategoricalRegressionDiscretizer>(GetParam());
}

std::vector<CodesCase> codesCases() {
  const SplitCriterion criteria[] = {SplitCriterion::Gini, SplitCriterion::Entropy,
                                     SplitCriterion::SquaredError, SplitCriterion::AbsoluteError};
  const char* names[] = {"Gini", "Entropy", "SquaredError", "AbsoluteError"};
  std::vector<CodesCase> cases;
  for (int k = 0; k < 4; ++k) {
    const SplitCriterion c = criteria[k];
    const auto named = [&](const char* what) { return names[k] + std::string(what); };
    cases.push_back({named("WholeWeightsNoLimits"), c, 12, 9, 300, 0.1, Weights::Whole, 1, 0, 0, 1e-7});
    cases.push_back(
        {named("FractionalWeightsNoLimits"), c, 12, 9, 300, 0.1, Weights::Fractional, 1, 0, 0, 1e-7});
    cases.push_back({named("LeafSizeAndDepth"), c, 40, 25, 500, 0.2, Weights::Whole, 5, 6, 0, 1e-7});
    cases.push_back({named("LeafBudgetFractional"), c, 40, 25, 500, 0.2, Weights::Fractional, 2, 0, 5, 1e-7});
    cases.push_back({named("GainFloorMostlyUncoded"), c, 8, 6, 200, 0.6, Weights::Fractional, 1, 0, 0, 1e-3});
    cases.push_back({named("ManyUnusedCategories"), c, 300, 30, 400, 0.05, Weights::Whole, 1, 0, 12, 0.0});
    // Hundreds of chain steps over small categories, many of equal sums.
    cases.push_back(
        {named("LongChainOfSmallCategories"), c, 400, 300, 2000, 0.05, Weights::Halves, 1, 0, 0, 0.0});
    // Empty sides allowed: the codes no sample has, scattered among the others, may be split off.
    cases.push_back({named("EmptySidesWhole"), c, 60, 30, 300, 0.1, Weights::Whole, 0, 0, 0, -1.0, true});
    cases.push_back(
        {named("EmptySidesRounding"), c, 60, 30, 300, 0.1, Weights::Rounding, 0, 0, 0, -1.0, true});
    cases.push_back(
        {named("RoundingSumsLeafBudget"), c, 40, 25, 500, 0.2, Weights::Rounding, 1, 0, 8, 1e-7, true});
    // A claim far above the categories the samples hold.
    cases.push_back(
        {named("ClaimFarAboveTheRows"), c, 5000, 20, 150, 0.1, Weights::Whole, 1, 0, 0, 1e-7, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(RandomCases, CodesTraining, ::testing::ValuesIn(codesCases()),
                         [](const ::testing::TestParamInfo<CodesCase>& info) { return info.param.name; });

// Categories alike in their targets tie on every node, whatever the
// criterion: with empty sides allowed the first code of the tie is split off,
// seen or not, so the codes no sample has make empty bins between the
// others', in code order. Only the odd codes of 0 .. 19 occur, each in one
// sample of class (target) 0 and one of class 1.
TEST(CodesChain, TiesSplitOffTheCodesNoSampleHasInCodeOrder) {
  const std::size_t numCategories = 20;
  CodesCase c{"Ties", SplitCriterion::Gini, numCategories, 0, 20, 0, Weights::Whole, 0, 0, 0, 0.0};
  CodedSamples data{arma::Row<long long>(c.n), arma::Row<unsigned long>(c.n), arma::Row<float>(c.n),
                    arma::Row<float>(c.n, arma::fill::ones)};
  for (arma::uword s = 0; s < c.n; ++s) {
    data.codes(s) = static_cast<long long>(s / 2 * 2 + 1);
    data.labels(s) = s % 2;
    data.targets(s) = static_cast<float>(s % 2);
  }
  for (const SplitCriterion criterion : {SplitCriterion::Gini, SplitCriterion::Entropy,
                                         SplitCriterion::SquaredError, SplitCriterion::AbsoluteError}) {
    c.criterion = criterion;
    const auto check = [&](auto fromCodes, auto fromOneHot) {
      train(fromCodes, c, data, true);
      train(fromOneHot, c, data, false);
      EXPECT_TRUE(fromCodes.bins() == fromOneHot.bins());
      EXPECT_TRUE(fromCodes.model() == fromOneHot.model());
      std::vector<unsigned long> inCodeOrder(numCategories);
      std::iota(inCodeOrder.begin(), inCodeOrder.end(), 0UL);
      EXPECT_EQ(fromCodes.splitFeatures(), inCodeOrder);
      EXPECT_EQ(fromCodes.leafSampleCounts[0], 0u);  // code 0: no sample
      EXPECT_EQ(fromCodes.leafSampleCounts[1], 2u);
    };
    if (isClassification(criterion))
      check(CategoricalClassificationDiscretizer(criterion), CategoricalClassificationDiscretizer(criterion));
    else
      check(CategoricalRegressionDiscretizer(criterion), CategoricalRegressionDiscretizer(criterion));
  }
}

// Arguments of one TrainCodes call of either kind, valid until a case spoils some of them.
struct CodesArgs {
  bool regression = false;
  arma::Row<long long> codes{0, 0, 1, 1, -1, 2};
  std::size_t numCategories = 3;
  arma::Row<unsigned long> labels = categorical_test::threeCategoryLabels();
  arma::Row<float> targets{1, 1, 5, 5, 2, 4};
  unsigned long numClasses = 2;
  arma::Row<float> weights;
  SplitCriterion criterion = SplitCriterion::Gini;
};

struct CodesErrorCase {
  const char* name;
  std::function<void(CodesArgs&)> spoil;
  std::string message;
};

// Trains a model of the args' kind, then retrains it on spoiled args: the
// error must name the first failing check and the earlier model must stay.
template <typename D>
void expectRefusedKeepingModel(const CodesArgs& args, const std::string& message) {
  const CodesArgs valid;
  D d(args.regression ? SplitCriterion::SquaredError : SplitCriterion::Gini);
  const auto trainOn = [&](const CodesArgs& a) {
    if constexpr (std::is_same_v<D, CategoricalClassificationDiscretizer>)
      d.TrainCodes(a.codes, a.numCategories, a.labels, a.numClasses, TreeLimits{}, a.weights);
    else
      d.TrainCodes(a.codes, a.numCategories, a.targets, TreeLimits{}, a.weights);
  };
  trainOn(valid);
  const D before = d;
  d.criterion = args.criterion;
  expectThrowWithMessage<std::invalid_argument>([&] { trainOn(args); }, message);
  EXPECT_TRUE(d.bins() == before.bins());
  EXPECT_TRUE(d.model() == before.model());
}

class CodesArgumentChecks : public ::testing::TestWithParam<CodesErrorCase> {};

TEST_P(CodesArgumentChecks, FirstFailingCheckNamesItselfAndTheModelStays) {
  CodesArgs args;
  GetParam().spoil(args);
  if (args.regression)
    expectRefusedKeepingModel<CategoricalRegressionDiscretizer>(args, GetParam().message);
  else
    expectRefusedKeepingModel<CategoricalClassificationDiscretizer>(args, GetParam().message);
}

const char* const kCodeMessage = ": a code is -1 (no category) or below numCategories (3)";

// Each case also spoils later-checked arguments, so only the order of the checks decides the message.
INSTANTIATE_TEST_SUITE_P(
    InOrder, CodesArgumentChecks,
    ::testing::Values(CodesErrorCase{"NoCategories",
                                     [](CodesArgs& a) {
                                       a.numCategories = 0;
                                       a.labels = {0};
                                     },
                                     "numCategories must be >= 1"},
                      CodesErrorCase{"CodeAtNumCategories",
                                     [](CodesArgs& a) {
                                       a.codes(3) = 3;
                                       a.codes(5) = -2;
                                       a.labels = {0};
                                     },
                                     std::string("codes[3] is 3") + kCodeMessage},
                      CodesErrorCase{"CodeBelowNone", [](CodesArgs& a) { a.codes(1) = -2; },
                                     std::string("codes[1] is -2") + kCodeMessage},
                      CodesErrorCase{"FarBeyondEveryCategory", [](CodesArgs& a) { a.codes(0) = 1LL << 62; },
                                     "codes[0] is " + std::to_string(1LL << 62) + kCodeMessage},
                      CodesErrorCase{"ShortLabels",
                                     [](CodesArgs& a) {
                                       a.labels = {0, 1, 0, 1, 0};
                                       a.numClasses = 1;
                                       a.weights = {1, 1};
                                     },
                                     "y length must equal codes.n_elem"},
                      CodesErrorCase{"LongTargets",
                                     [](CodesArgs& a) {
                                       a.regression = true;
                                       a.targets = {1, 1, 5, 5, 2, 4, 0};
                                     },
                                     "y length must equal codes.n_elem"},
                      CodesErrorCase{"OneClass",
                                     [](CodesArgs& a) {
                                       a.numClasses = 1;
                                       a.weights = {1, 1};
                                     },
                                     "numClasses must be >= 2"},
                      CodesErrorCase{"WeightsTooShort",
                                     [](CodesArgs& a) {
                                       a.regression = true;
                                       a.weights = {1, 1, 1, 1, 1};
                                       a.criterion = SplitCriterion::Gini;
                                     },
                                     "sample_weights length must match codes.n_elem"},
                      CodesErrorCase{"ClassificationCriterionForTargets",
                                     [](CodesArgs& a) {
                                       a.regression = true;
                                       a.criterion = SplitCriterion::Entropy;
                                     },
                                     "CategoricalRegressionSplitter requires SquaredError or AbsoluteError"},
                      CodesErrorCase{"LabelNotBelowNumClasses", [](CodesArgs& a) { a.labels(4) = 2; },
                                     "class label 2 is not below numClasses (2)"}),
    [](const ::testing::TestParamInfo<CodesErrorCase>& info) { return info.param.name; });

}  // namespace
