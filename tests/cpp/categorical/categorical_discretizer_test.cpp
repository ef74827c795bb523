#include "categorical/categorical_discretizer.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

#include "categorical/categorical_classification_discretizer.h"
#include "categorical/categorical_classification_splitter.h"
#include "categorical/categorical_regression_discretizer.h"
#include "categorical_test_support.h"
#include "support/held_rows.h"

namespace {

using Bins = std::vector<std::vector<unsigned long>>;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const std::string kUntrained = "Cannot use discretizer outputs without first training it";

arma::Col<unsigned long long> rows(std::initializer_list<unsigned long long> list) { return list; }

void trainClassifier(CategoricalClassificationDiscretizer& d, const arma::Mat<float>& X,
                     arma::Col<unsigned long long> features, const arma::Row<unsigned long>& y,
                     unsigned long numClasses, unsigned long minLeafSize = 1, double minGainSplit = 1e-7,
                     unsigned long maxDepth = 0, unsigned long maxLeafNodes = 0) {
  d.Train(X, features, y, numClasses, minLeafSize, minGainSplit, maxDepth, maxLeafNodes, arma::Row<float>());
}

using Routes = std::vector<unsigned long>;

Routes transformed(const InnerDiscretizerBase<double>& d, const arma::Mat<float>& X) {
  arma::Row<unsigned long> out;
  d.transform(X, out);
  return Routes(out.begin(), out.end());
}

// Worked example: Gini, unit weights, features A, B, C. A and B tie at the
// root and A wins; B splits the rest; {s4, s5} cannot be split and is the rest leaf.
class WorkedExample : public ::testing::Test {
 protected:
  void SetUp() override {
    trainClassifier(d, categorical_test::threeCategories(), rows({0, 1, 2}),
                    categorical_test::threeCategoryLabels(), 2);
  }
  CategoricalClassificationDiscretizer d;
};

TEST_F(WorkedExample, BinsAndTheirState) {
  EXPECT_EQ(d.trained, 1);
  EXPECT_EQ(d.treeState, TreeState::Processed);
  EXPECT_EQ(d.getNumLeaves(), 3u);
  EXPECT_EQ(d.binSampleIndices, (Bins{{0, 1}, {2, 3}, {4, 5}, {}}));
  EXPECT_EQ(d.leaves, (Bins{{0, 1}, {2, 3}, {4, 5}}));
  EXPECT_EQ(d.binPredictions, (std::vector<unsigned long>{0, 1, 0, 0}));  // bin 2 ties 1:1, class 0
  EXPECT_EQ(d.leafStats, (std::vector<std::vector<double>>{{2, 0}, {0, 2}, {1, 1}, {0, 0}}));
  EXPECT_EQ(d.leafSampleCounts, (std::vector<std::size_t>{2, 2, 2, 0}));
  EXPECT_EQ(d.leafNodeWeights, (std::vector<double>{2, 2, 2, 0}));

  ASSERT_EQ(d.nodes.size(), 3u);
  EXPECT_FALSE(d.nodes[0].isLeaf);
  EXPECT_EQ(d.nodes[0].splitFeature, 0u);
  EXPECT_EQ(d.nodes[0].categoryBin, 0u);
  EXPECT_EQ(d.nodes[0].restChild, 1u);
  EXPECT_FALSE(d.nodes[1].isLeaf);
  EXPECT_EQ(d.nodes[1].splitFeature, 1u);
  EXPECT_EQ(d.nodes[1].categoryBin, 1u);
  EXPECT_EQ(d.nodes[1].restChild, 2u);
  EXPECT_TRUE(d.nodes[2].isLeaf);
  EXPECT_EQ(d.nodes[2].bin, 2u);
}

TEST_F(WorkedExample, Routes) {
  const arma::Mat<float> X{{0, 0, 1, kNaN, 0},  // A
                           {0, 1, 1, 0, 0},     // B
                           {1, 1, 0, 1, 0}};    // C
  EXPECT_EQ(transformed(d, X), (Routes{2, 1, 0, 2, 3}));
  EXPECT_EQ(d.routeToBin({0, 1, 0}), 1u);
  EXPECT_EQ(d.routeToBin({1, 1, 1}), 0u);     // several active: the earliest split wins
  EXPECT_EQ(d.routeToBin({0, 0, 0.5f}), 2u);  // C was never split on: the rest leaf
  EXPECT_EQ(d.routeToBin({kNaN, 0.49999997f, -2}), 3u);
  expectThrowWithMessage<std::invalid_argument>(
      [&] {
        d.routeToBin({1, 0});
      },
      "featureValues length must match trained featureIndices count");
  EXPECT_TRUE(transformed(d, arma::Mat<float>(0, 0)).empty());
}

TEST_F(WorkedExample, TransformReadsRowsOnlyAsFarAsNeeded) {
  // Only row A exists. A column with A active stops at the root; one without
  // reads row B and fails, with out already sized.
  const arma::Mat<float> narrow{{1, 0}};
  arma::Row<unsigned long> out;
  expectThrowWithMessage<std::out_of_range>([&] { d.transform(narrow, out); },
                                            "Mat::operator(): index out of bounds");
  EXPECT_EQ(out.n_elem, 2u);
  EXPECT_EQ(out(0), 0u);
  EXPECT_EQ(transformed(d, arma::Mat<float>{{1, 1}}), (Routes{0, 0}));

  // The same through the rows routing reads, of which the narrow matrix has only A.
  FeatureRows rowA(d.routedFeatures(), 1, 2);
  ASSERT_EQ(rowA.features(), (std::vector<std::size_t>{0}));
  rowA.values = narrow;
  arma::Row<unsigned long> viaRows;
  expectThrowWithMessage<std::out_of_range>([&] { d.transform(rowA, viaRows); },
                                            "Mat::operator(): index out of bounds");
  EXPECT_EQ(viaRows.n_elem, 2u);
  EXPECT_EQ(viaRows(0), 0u);
}

TEST_F(WorkedExample, ModelInconsistentWithItsFeatures) {
  d.featureIndices = {2, 2, 2};  // the chain splits on rows 0 and 1
  expectThrowWithMessage<std::runtime_error>(
      [&] {
        d.routeToBin({1, 0, 0});
      },
      "routing split feature not in featureIndices");
  // transform reads the split rows all the same, so routing through rows must hold them too.
  EXPECT_EQ(FeatureRows(d.routedFeatures(), 3, 1).features(), (std::vector<std::size_t>{0, 1, 2}));
}

TEST(CategoricalDiscretizer, UntrainedRefusesOutputsAndLeafProcessing) {
  CategoricalClassificationDiscretizer d;
  arma::Row<unsigned long> out;
  expectThrowWithMessage<std::runtime_error>([&] { d.transform(arma::Mat<float>(1, 2), out); }, kUntrained);
  EXPECT_TRUE(out.is_empty());
  expectThrowWithMessage<std::runtime_error>([&] { d.routeToBin({}); }, kUntrained);

  const arma::Mat<float> X(1, 2, arma::fill::ones);
  const arma::Row<float> w(2, arma::fill::ones);
  const arma::Row<unsigned long> y{0, 1};
  CategoricalClassificationSplitter splitter(X, w, d.featureIndices, y, 2, SplitCriterion::Gini);
  expectThrowWithMessage<std::runtime_error>([&] { d.processLeaves(splitter); },
                                             "tree must be fit before leaves are processed");
  EXPECT_EQ(d.trained, 0);
  EXPECT_TRUE(d.binPredictions.empty());
}

TEST(CategoricalDiscretizer, TrainingRowWithoutActiveIndicatorIsInTheRestLeafButRoutesToNaN) {
  const arma::Mat<float> X{{1, 1, 0, 0, 0, kNaN}, {0, 0, 1, 1, 0, 0}};
  const arma::Row<unsigned long> y{0, 0, 1, 1, 1, 1};
  CategoricalClassificationDiscretizer d;
  trainClassifier(d, X, rows({0, 1}), y, 2);
  EXPECT_EQ(d.binSampleIndices, (Bins{{0, 1}, {2, 3, 4, 5}, {}}));
  EXPECT_EQ(transformed(d, X), (Routes{0, 0, 1, 1, 2, 2}));
}

TEST(CategoricalDiscretizer, WithoutFeaturesOrSamplesOneLeaf) {
  CategoricalClassificationDiscretizer d;
  trainClassifier(d, categorical_test::threeCategories(), rows({}), categorical_test::threeCategoryLabels(),
                  2);
  EXPECT_EQ(d.getNumLeaves(), 1u);
  EXPECT_EQ(d.binSampleIndices, (Bins{{0, 1, 2, 3, 4, 5}, {}}));
  EXPECT_EQ(transformed(d, arma::Mat<float>(3, 2, arma::fill::ones)), (Routes{1, 1}));
  EXPECT_EQ(d.routeToBin({}), 1u);

  trainClassifier(d, arma::Mat<float>(3, 0), rows({0, 2}), arma::Row<unsigned long>(), 3);
  EXPECT_EQ(d.getNumLeaves(), 1u);
  EXPECT_EQ(d.binSampleIndices, (Bins{{}, {}}));
  EXPECT_EQ(d.leafStats, (std::vector<std::vector<double>>{{0}, {0}}));  // no label, one class kept
  EXPECT_EQ(d.binPredictions, (std::vector<unsigned long>{0, 0}));
  EXPECT_EQ(d.leafNodeWeights, (std::vector<double>{0, 0}));
  expectThrowWithMessage<std::invalid_argument>(
      [&] { d.routeToBin({}); }, "featureValues length must match trained featureIndices count");
}

TEST(CategoricalDiscretizer, PureTargetIsNeverSplit) {
  CategoricalClassificationDiscretizer d;
  trainClassifier(d, categorical_test::threeCategories(), rows({0, 1, 2}),
                  arma::Row<unsigned long>(6, arma::fill::ones), 2);
  EXPECT_EQ(d.getNumLeaves(), 1u);
  EXPECT_EQ(d.binPredictions, (std::vector<unsigned long>{1, 0}));
  EXPECT_EQ(transformed(d, categorical_test::threeCategories()), Routes(6, 0));
}

TEST(CategoricalDiscretizer, EmptyCategoryChildStillGetsItsBin) {
  // Row 1 is never active: with minLeafSize 0 and minGainSplit 0 it may be
  // split off as an empty bin (gain 0 beats nothing).
  const arma::Mat<float> X{{0, 0, 0, 0}};
  const arma::Row<unsigned long> y{0, 1, 0, 1};
  CategoricalClassificationDiscretizer d;
  trainClassifier(d, X, rows({0}), y, 2, 0, 0.0);
  EXPECT_EQ(d.binSampleIndices, (Bins{{}, {0, 1, 2, 3}, {}}));
  EXPECT_EQ(d.leafStats, (std::vector<std::vector<double>>{{0, 0}, {2, 2}, {0, 0}}));
  trainClassifier(d, X, rows({0}), y, 2, 0, 1e-7);  // the default minimum gain refuses it
  EXPECT_EQ(d.binSampleIndices, (Bins{{0, 1, 2, 3}, {}}));
}

// Five categories of distinct sizes, each pure in its own class, so every
// split has a positive gain and the chain could peel off four of them.
class FiveCategories : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<arma::uword> sizes{6, 5, 4, 3, 2};
    const arma::uword n = 20;
    X.zeros(5, n);
    y.set_size(n);
    arma::uword s = 0;
    for (arma::uword c = 0; c < sizes.size(); ++c)
      for (arma::uword k = 0; k < sizes[c]; ++k, ++s) {
        X(c, s) = 1;
        y(s) = c;
      }
  }
  // Every bin but the last is exactly one category; the last holds the rest.
  void expectChain(const CategoricalClassificationDiscretizer& d, std::size_t numLeaves) {
    ASSERT_EQ(d.getNumLeaves(), numLeaves);
    std::set<unsigned long> seen;
    std::size_t restSize = 20;
    for (std::size_t b = 0; b + 1 < numLeaves; ++b) {
      const std::vector<unsigned long>& bin = d.binSampleIndices[b];
      ASSERT_FALSE(bin.empty());
      const unsigned long label = y(bin[0]);
      EXPECT_TRUE(seen.insert(label).second);
      EXPECT_EQ(bin.size(), arma::accu(y == label));
      for (const unsigned long s : bin) EXPECT_EQ(y(s), label);
      restSize -= bin.size();
      EXPECT_EQ(d.routeToBin(arma::conv_to<std::vector<float>>::from(X.col(bin[0]))), b);
    }
    EXPECT_EQ(d.binSampleIndices[numLeaves - 1].size(), restSize);
  }
  arma::Mat<float> X;
  arma::Row<unsigned long> y;
};

TEST_F(FiveCategories, Limits) {
  struct Case {
    double minGainSplit;
    unsigned long maxDepth;
    unsigned long maxLeafNodes;
    std::size_t numLeaves;
  };
  for (const Case& c : {Case{1e-7, 0, 0, 5}, Case{1e-7, 1, 0, 2}, Case{1e-7, 3, 0, 4}, Case{1e-7, 0, 1, 1},
                        Case{1e-7, 0, 2, 2}, Case{1e-7, 0, 3, 3}, Case{1e-7, 2, 4, 3}, Case{1.0, 0, 0, 1}}) {
    SCOPED_TRACE(::testing::Message() << "minGain " << c.minGainSplit << " maxDepth " << c.maxDepth
                                      << " maxLeafNodes " << c.maxLeafNodes);
    CategoricalClassificationDiscretizer d;
    trainClassifier(d, X, rows({0, 1, 2, 3, 4}), y, 5, 1, c.minGainSplit, c.maxDepth, c.maxLeafNodes);
    expectChain(d, c.numLeaves);
  }
}

TEST_F(FiveCategories, TrainingAgainReplacesTheTree) {
  CategoricalClassificationDiscretizer d;
  trainClassifier(d, X, rows({0, 1, 2, 3, 4}), y, 5);
  trainClassifier(d, X, rows({4, 3}), y, 5);
  EXPECT_EQ(d.featureIndices, (std::vector<unsigned long>{4, 3}));
  EXPECT_EQ(d.getNumLeaves(), 3u);
  EXPECT_EQ(d.nodes.size(), 3u);
  // A sample of category 0 has no trained indicator any more.
  EXPECT_EQ(transformed(d, X.col(0)), (Routes{3}));
  EXPECT_EQ(d.routeToBin({0, 1}), d.nodes[0].splitFeature == 3 ? 0u : 1u);
}

// Targets: A {1, 1}, B {5, 5}, C {2, 4}. Under both criteria A and B tie at
// the root (A wins), then B and C tie (B wins), leaving C as the rest leaf.
TEST(CategoricalRegression, WorkedExampleForBothCriteria) {
  const arma::Row<float> y{1, 1, 5, 5, 2, 4};
  struct Case {
    SplitCriterion criterion;
    std::vector<std::vector<double>> stats;
  };
  for (const Case& c : {Case{SplitCriterion::SquaredError, {{2, 2}, {10, 50}, {6, 20}, {0, 0}}},
                        Case{SplitCriterion::AbsoluteError, {{}, {}, {}, {}}}}) {
    CategoricalRegressionDiscretizer d(c.criterion);
    arma::Col<unsigned long long> features{0, 1, 2};
    d.Train(categorical_test::threeCategories(), features, y, 1, 1e-7, 0, 0, arma::Row<float>());
    EXPECT_EQ(d.binSampleIndices, (Bins{{0, 1}, {2, 3}, {4, 5}, {}}));
    EXPECT_EQ(d.binPredictions, (std::vector<float>{1, 5, 3, 0}));
    EXPECT_EQ(d.leafStats, c.stats);
    EXPECT_EQ(d.leafNodeWeights, (std::vector<double>{2, 2, 2, 0}));
  }
}

// On random one-hot-like data with NaNs and several active indicators, the
// chain must reproduce its own training partition: every training column
// with an active trained indicator routes to the bin that holds it.
TEST(CategoricalDiscretizer, RandomChainsRouteTrainingSamplesToTheirBins) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> weight(0, 2);
  for (int round = 0; round < 200; ++round) {
    const arma::uword numRows = 2 + round % 5, n = 5 + round % 23;
    const categorical_test::RandomSamples data =
        categorical_test::randomSamples(rng, numRows, n, 3, [&] { return static_cast<float>(weight(rng)); });
    const arma::Mat<float>& X = data.X;
    const arma::Row<unsigned long>& y = data.labels;
    const arma::Row<float>& w = data.weights;
    arma::Col<unsigned long long> features(numRows - 1);  // the last row is never trained
    for (arma::uword f = 0; f + 1 < numRows; ++f) features(f) = f;
    CategoricalClassificationDiscretizer d(round % 2 ? SplitCriterion::Gini : SplitCriterion::Entropy);
    d.Train(X, features, y, 3, round % 3, 1e-7, round % 4, round % 5, w);

    const std::size_t k = d.getNumLeaves() - 1;  // number of splits
    ASSERT_EQ(d.binSampleIndices.size(), k + 2);
    ASSERT_EQ(d.binPredictions.size(), k + 2);
    std::vector<int> seen(n, 0);
    const arma::Row<unsigned long> routed = transformed(d, X);
    arma::Row<unsigned long> viaRows;
    d.transform(heldRowsOf(X, d.routedFeatures()), viaRows);
    EXPECT_TRUE(arma::all(viaRows == routed)) << "round " << round;
    for (std::size_t b = 0; b <= k; ++b) {
      double weightSum = 0;
      for (const unsigned long s : d.binSampleIndices[b]) {
        ++seen[s];
        weightSum += w(s);
        bool active = false;
        for (const unsigned long long f : features) active = active || X(f, s) >= 0.5f;
        EXPECT_EQ(routed(s), active ? b : k + 1) << "round " << round << " sample " << s;
      }
      EXPECT_DOUBLE_EQ(d.leafNodeWeights[b], weightSum);
      EXPECT_EQ(d.leafSampleCounts[b], d.binSampleIndices[b].size());
    }
    for (arma::uword s = 0; s < n; ++s) EXPECT_EQ(seen[s], 1) << "round " << round;
    EXPECT_TRUE(d.binSampleIndices[k + 1].empty());
  }
}

}  // namespace
