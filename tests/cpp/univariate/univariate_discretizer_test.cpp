/*
 * Checks what a discretizer holds after training and how it routes values through that state. Most
 * tests train on one small row and compare thresholds, predictions, member lists, counts, weights
 * and statistics with numbers worked out by hand. The arrays follow the order of the bins, and
 * those for members, counts, weights and statistics have one more entry at the end for NaN and
 * infinite values. One test drives buildTree and processLeaves directly to pin down their order.
 * The last test trains on random data and recomputes the bins, the routing and the stopping rule
 * independently.
 */
#include "univariate/univariate_discretizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "core/target_checks.h"
#include "training_helpers.h"
#include "univariate/classification_splitter.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfF = std::numeric_limits<float>::infinity();

template <typename D>
class BinsOfATrainedTree : public ::testing::Test {};
using BothCriteria = ::testing::Types<GiniDiscretizer, EntropyDiscretizer>;
// Each test of the fixture runs once per criterion. The expected numbers can be shared because one
// cut separates the two labels of the finite values, and both criteria choose it.
TYPED_TEST_SUITE(BinsOfATrainedTree, BothCriteria);

TYPED_TEST(BinsOfATrainedTree, AreOrderedByValueWithTheNaNRoutingBinLast) {
  TypeParam d;
  // The finite samples 0, 2, 4 and 6 hold 1 to 4 with labels 0 0 1 1, so the cut is at 2.5.
  // Samples 1, 3 and 5 go to the last bin: label 0 weighs 2 and label 1 weighs 3 + 1 = 4, together
  // 6.
  trainOnRow(d, {1, kNaN, 2, kInfF, 3, -kInfF, 4}, {0, 0, 0, 1, 1, 1, 1}, 3, {}, {1, 2, 1, 3, 1, 1, 1});

  EXPECT_EQ(d.trained, 1);
  EXPECT_EQ(d.treeState, TreeState::Processed);
  EXPECT_EQ(d.getNumLeaves(), 2u);
  EXPECT_EQ(d.featureIndex, 0u);
  EXPECT_EQ(d.thresholds, (std::vector<double>{2.5, kInf}));
  // Compares addresses: the getter must hand out the member itself and not a copy.
  EXPECT_EQ(&d.getThresholds(), &d.thresholds);
  // One prediction per tree bin. The bin of missing values has none, unlike in the three arrays
  // checked next.
  EXPECT_EQ(d.binPredictions, (std::vector<unsigned long>{0, 1}));
  EXPECT_EQ(d.binSampleIndices, (std::vector<std::vector<unsigned long>>{{0, 2}, {4, 6}, {1, 3, 5}}));
  EXPECT_EQ(d.leafSampleCounts, (std::vector<std::size_t>{2, 2, 3}));
  EXPECT_EQ(d.leafNodeWeights, (std::vector<double>{2, 2, 6}));
  // Class weights up to the largest label present, 1, although numClasses is 3.
  EXPECT_EQ(d.leafStats, (std::vector<std::vector<double>>{{2, 0}, {0, 2}, {2, 4}}));
}

// A training told not to record member lists gives the model that a training
// recording them gives once dropMembers has released them, for every criterion.
template <typename D>
class WithoutMemberLists : public ::testing::Test {};
using EveryCriterion =
    ::testing::Types<GiniDiscretizer, EntropyDiscretizer, SquaredErrorDiscretizer, AbsoluteErrorDiscretizer>;
TYPED_TEST_SUITE(WithoutMemberLists, EveryCriterion);

TYPED_TEST(WithoutMemberLists, TrainsTheModelThatDroppingThemLeaves) {
  std::mt19937 rng(23);
  // The pool repeats 1 and holds both zeros, which compare equal, so ties are frequent; it also
  // has the three kinds of non-finite value.
  const std::vector<float> pool{-2, -0.0f, 0, 1, 1, 3.5f, 8, kNaN, kInfF, -kInfF};
  for (const std::size_t n : {1, 7, 300, 3000}) {
    std::vector<float> values(n), weights(n);
    std::vector<unsigned long> labels(n);
    std::vector<float> targets(n);
    for (std::size_t i = 0; i < n; ++i) {
      values[i] = rng() % 3 ? pool[rng() % pool.size()] : static_cast<float>(rng() % 1000) / 10;
      // The label is a step at 1, flipped for about one sample in five, so that the tree finds
      // structure but its leaves need not be pure. A NaN compares false and starts from label 0.
      labels[i] = (values[i] > 1) ^ (rng() % 5 == 0);
      targets[i] = static_cast<float>(labels[i] * 10 + rng() % 7);
      // Weights are 0, 0.5 or 1, so samples without weight take part as well.
      weights[i] = static_cast<float>(rng() % 3) / 2;
    }
    TypeParam recorded, unrecorded;
    // Has to be set before training, since it decides whether the member lists are recorded at
    // all.
    unrecorded.recordsMembers = false;
    for (TypeParam* d : {&recorded, &unrecorded}) {
      // The branch must be chosen at compile time: a classification type has no overload that
      // takes targets, and a regression type none that takes labels with a class count.
      if constexpr (std::is_base_of_v<ClassificationDiscretizer, TypeParam>)
        trainOnRow(*d, values, labels, 2, {1, 0, 0, 8}, weights);
      else
        trainOnRow(*d, values, targets, {1, 0, 0, 8}, weights);
    }
    // Two objects that both stayed untrained would compare equal and prove nothing.
    ASSERT_EQ(recorded.trained, 1);
    recorded.dropMembers();
    unrecorded.dropMembers();  // the grown leaves, which snapshots compare
    EXPECT_EQ(snapshot(unrecorded), snapshot(recorded)) << n << " samples";
  }
}

TEST(UnivariateDiscretizer, PureTargetsGiveOneBinAndAnEmptyNaNRoutingBin) {
  GiniDiscretizer d;
  trainOnRow(d, {3, 1, 2}, {1, 1, 1}, 3);
  EXPECT_EQ(d.getNumLeaves(), 1u);
  EXPECT_EQ(d.thresholds, (std::vector<double>{kInf}));
  EXPECT_EQ(d.binPredictions, (std::vector<unsigned long>{1}));
  // Members are listed in order of value, not of sample number: value 1 is sample 1, value 2 is
  // sample 2 and value 3 is sample 0.
  EXPECT_EQ(d.binSampleIndices, (std::vector<std::vector<unsigned long>>{{1, 2, 0}, {}}));
  EXPECT_EQ(d.leafSampleCounts, (std::vector<std::size_t>{3, 0}));
  EXPECT_EQ(d.leafNodeWeights, (std::vector<double>{3, 0}));
  // The statistics have two slots although numClasses is 3, because the largest label present is
  // 1. The empty last bin gets the same length.
  EXPECT_EQ(d.leafStats, (std::vector<std::vector<double>>{{0, 3}, {0, 0}}));
}

// Values 1..6 with labels 0 1 0 0 2 1: the root splits at 4.5; its left child
// (gain 1/12) at 2.5 and then 1.5, its right child (gain 1/6) at 5.5.
struct LimitCase {
  const char* name;
  TreeLimits limits;
  std::vector<double> thresholds;
};

class TreeLimitCases : public ::testing::TestWithParam<LimitCase> {};

// The thresholds also fix the number of leaves, since each leaf has one upper bound and the last
// is +inf. The member lists have one entry more, for missing values.
TEST_P(TreeLimitCases, DecideWhichSplitsAreMade) {
  GiniDiscretizer d;
  trainOnRow(d, {1, 2, 3, 4, 5, 6}, {0, 1, 0, 0, 2, 1}, 3, GetParam().limits);
  EXPECT_EQ(d.thresholds, GetParam().thresholds);
  EXPECT_EQ(d.getNumLeaves(), GetParam().thresholds.size());
  EXPECT_EQ(d.binPredictions.size(), d.getNumLeaves());
  EXPECT_EQ(d.binSampleIndices.size(), d.getNumLeaves() + 1);
}

// In these helpers a 0 for depth or leaf nodes means no cap, and 1e-7 lets through the gains that
// occur in this tree, so each helper tests one limit alone.
TreeLimits withLeafNodes(unsigned long n) { return {1, 1e-7, 0, n}; }
TreeLimits withDepth(unsigned long n) { return {1, 1e-7, n, 0}; }
TreeLimits withMinGain(double g) { return {1, g, 0, 0}; }

// The minimum gains are set around the gains of the tree. 0.1 lies between 1/12 (left child) and
// 1/6 (right child), so only the right child still splits; 0.17 lies above 1/6 but below the
// root's 7/36, so only the root splits. At depth two the cut at 1.5 is missing, as it would be the
// third level. With two samples per leaf, 1.5 and 5.5 drop out because they part off single
// samples.
INSTANTIATE_TEST_SUITE_P(
    SixSamples, TreeLimitCases,
    ::testing::Values(LimitCase{"None", {}, {1.5, 2.5, 4.5, 5.5, kInf}},
                      LimitCase{"OneLeaf", withLeafNodes(1), {kInf}},
                      LimitCase{"TwoLeaves", withLeafNodes(2), {4.5, kInf}},
                      // Best-first: the right child's larger gain wins over the left child.
                      LimitCase{"ThreeLeaves", withLeafNodes(3), {4.5, 5.5, kInf}},
                      LimitCase{"FourLeaves", withLeafNodes(4), {2.5, 4.5, 5.5, kInf}},
                      LimitCase{"DepthOne", withDepth(1), {4.5, kInf}},
                      LimitCase{"DepthTwo", withDepth(2), {2.5, 4.5, 5.5, kInf}},
                      LimitCase{"MinGainBelowRightChild", withMinGain(0.1), {4.5, 5.5, kInf}},
                      LimitCase{"MinGainAboveRightChild", withMinGain(0.17), {4.5, kInf}},
                      LimitCase{"MinLeafSizeTwo", {2, 1e-7, 0, 0}, {2.5, 4.5, kInf}}),
    [](const auto& info) { return std::string(info.param.name); });

// The first training leaves five bins and one missing sample, the second needs one bin. An array
// that was appended to or only partly overwritten would still show old entries.
TEST(UnivariateDiscretizer, SecondTrainReplacesEveryBin) {
  GiniDiscretizer d;
  trainOnRow(d, {1, 2, 3, 4, 5, 6, kNaN}, {0, 1, 0, 0, 2, 1, 2}, 3);
  ASSERT_EQ(d.getNumLeaves(), 5u);
  trainOnRow(d, {5, 4}, {1, 1}, 2);
  EXPECT_EQ(d.thresholds, (std::vector<double>{kInf}));
  EXPECT_EQ(d.binSampleIndices, (std::vector<std::vector<unsigned long>>{{1, 0}, {}}));
  EXPECT_EQ(d.leafStats, (std::vector<std::vector<double>>{{0, 2}, {0, 0}}));
  EXPECT_EQ(d.leaves.size(), 1u);
}

// Plays the part of Train by hand. processLeaves accepts only a tree in state Grown, and moves it
// on, so a second call without a new buildTree must throw and change nothing.
TEST(UnivariateDiscretizer, ProcessesLeavesOnlyOnceAfterEachBuild) {
  const arma::Row<float> values{1, 2, 3, 4};
  const arma::Row<float> weights(4, arma::fill::ones);
  const arma::Row<unsigned long> labels{0, 0, 1, 1};
  GiniSplitter splitter(values, weights, 2, labels);
  // Maps each sorted position to a sample number. Starting at 10 makes the two differ, so the bins
  // show whether positions were translated: positions 0 and 1 must appear as 10 and 11.
  const arma::Col<unsigned long long> order{10, 11, 12, 13};

  UnivariateDiscretizer<double, unsigned long> d;
  expectThrowWithMessage<std::runtime_error>([&] { d.processLeaves(order, splitter); },
                                             "tree must be fit before leaves are processed");
  EXPECT_EQ(d.trained, 0);

  // Train would set the statistics of the missing values; here they are set by hand, one zero per
  // class, before the bins are made.
  d.nanStats = {0, 0};
  d.buildTree(splitter, {1, 0, 0, 0});
  EXPECT_EQ(d.treeState, TreeState::Grown);
  EXPECT_EQ(d.numLeaves, 2u);
  d.processLeaves(order, splitter);
  EXPECT_EQ(d.binSampleIndices, (std::vector<std::vector<unsigned long>>{{10, 11}, {12, 13}, {}}));
  const auto before = snapshot(d);
  expectThrowWithMessage<std::runtime_error>([&] { d.processLeaves(order, splitter); },
                                             "tree must be fit before leaves are processed");
  EXPECT_EQ(snapshot(d), before);
}

// Routing after training on 1 2 3 4 with labels 0 0 1 1: thresholds 2.5, +inf.
struct RouteCase {
  const char* name;
  std::vector<float> featureValues;
  std::size_t bin;
};

class Routing : public ::testing::TestWithParam<RouteCase> {};

// A single value and a matrix column go through different methods, routeToBin and transform, which
// must agree on the bin.
TEST_P(Routing, SendsEachValueToItsBin) {
  GiniDiscretizer d;
  trainOnRow(d, {1, 2, 3, 4}, {0, 0, 1, 1}, 2);
  EXPECT_EQ(d.routeToBin(GetParam().featureValues), GetParam().bin);

  arma::Row<unsigned long> out;
  d.transform(arma::Mat<float>(arma::Row<float>{GetParam().featureValues[0]}), out);
  EXPECT_EQ(out(0), GetParam().bin);
}

// A bin includes its upper threshold, so 2.5 goes to bin 0 and 2.6 to bin 1. Infinities do not go
// to the outer bins but to bin 2 with NaN, although the last threshold is +inf, while 3e38 is
// still a finite float and goes to bin 1.
INSTANTIATE_TEST_SUITE_P(TwoBins, Routing,
                         ::testing::Values(RouteCase{"AtThreshold", {2.5f}, 0},
                                           RouteCase{"AboveThreshold", {2.6f}, 1},
                                           RouteCase{"FarBelow", {-1e30f}, 0},
                                           RouteCase{"FarAbove", {3e38f}, 1}, RouteCase{"NaN", {kNaN}, 2},
                                           RouteCase{"PlusInf", {kInfF}, 2},
                                           RouteCase{"MinusInf", {-kInfF}, 2},
                                           RouteCase{"OnlyFirstValueCounts", {1.0f, kNaN, 7.0f}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnivariateDiscretizer, RoutingRefusesUntrainedObjectsAndEmptyInput) {
  GiniDiscretizer d;
  arma::Row<unsigned long> out{7};
  const std::string untrained = "Cannot use discretizer outputs without first training it";
  expectThrowWithMessage<std::runtime_error>([&] { d.routeToBin({1.0f}); }, untrained);
  expectThrowWithMessage<std::runtime_error>([&] { d.transform(arma::Mat<float>(1, 3), out); }, untrained);
  // The check for training comes before the check for empty input, so an untrained object reports
  // that it is untrained.
  expectThrowWithMessage<std::runtime_error>([&] { d.routeToBin({}); }, untrained);

  trainOnRow(d, {1, 2}, {0, 1}, 2);
  expectThrowWithMessage<std::runtime_error>([&] { d.routeToBin({}); }, "featureValues is empty");
  // The refused transform must not have resized the output to the three columns of its input.
  EXPECT_EQ(out.n_elem, 1u);
}

TEST(UnivariateDiscretizer, TransformReadsTheTrainedRow) {
  GiniDiscretizer d;
  // Row 2 carries the signal; rows 0 and 1 would give other bins.
  const arma::Mat<float> X{{9, 9, 9, 9}, {0, 0, 0, 0}, {1, 2, 3, 4}};
  // The first entry chooses the row to train on; the 0 after it must not change featureIndex.
  arma::Col<unsigned long long> features{2, 0};
  d.Train(X, features, arma::Row<unsigned long>{0, 0, 1, 1}, 2, 1, 1e-7, 0, 0, arma::Row<float>());
  EXPECT_EQ(d.featureIndex, 2u);
  EXPECT_EQ(features(0), 2u);

  arma::Row<unsigned long> out;
  // The columns hold 4, NaN and 2 in row 2. With the threshold at 2.5 they go to bins 1, 2 and 0.
  d.transform(arma::Mat<float>{{0, 0, 0}, {0, 0, 0}, {4, kNaN, 2}}, out);
  EXPECT_EQ(std::vector<unsigned long>(out.begin(), out.end()), (std::vector<unsigned long>{1, 2, 0}));

  // A matrix without columns is valid input and shrinks the output to nothing, which is why it is
  // refilled before the next check.
  d.transform(arma::Mat<float>(3, 0), out);
  EXPECT_EQ(out.n_elem, 0u);

  out = {5, 6};
  expectThrowWithMessage<std::invalid_argument>([&] { d.transform(arma::Mat<float>(2, 4), out); },
                                                "Trained feature must be an index < X.n_rows");
  EXPECT_EQ(std::vector<unsigned long>(out.begin(), out.end()), (std::vector<unsigned long>{5, 6}));
}

TEST(UnivariateDiscretizer, TransformOfTheTrainedRowAloneAgreesWithTheFullMatrix) {
  GiniDiscretizer d;
  // Holds one row of data but keeps its number, 2, and the row count of the whole matrix, so the
  // trained index can be checked and found without the other rows.
  FeatureRows trainedRow({2}, 3, 3);  // row 2 of a 3-row matrix, as the full-matrix test above routes it
  trainedRow.values = {{4, kNaN, 2}};
  arma::Row<unsigned long> out{5, 6};
  expectThrowWithMessage<std::runtime_error>([&] { d.transform(trainedRow, out); },
                                             "Cannot use discretizer outputs without first training it");

  const arma::Mat<float> X{{9, 9, 9, 9}, {0, 0, 0, 0}, {1, 2, 3, 4}};
  arma::Col<unsigned long long> features{2, 0};
  d.Train(X, features, arma::Row<unsigned long>{0, 0, 1, 1}, 2, 1, 1e-7, 0, 0, arma::Row<float>());
  // Names the rows that transform needs, so that a caller can supply just those.
  EXPECT_EQ(d.routedFeatures(), (std::vector<std::size_t>{2}));
  d.transform(trainedRow, out);
  EXPECT_EQ(std::vector<unsigned long>(out.begin(), out.end()), (std::vector<unsigned long>{1, 2, 0}));

  out = {5, 6};
  expectThrowWithMessage<std::invalid_argument>([&] { d.transform(FeatureRows({2}, 2, 4), out); },
                                                "Trained feature must be an index < X.n_rows");
  // Rows that leave out the trained feature are the caller's mistake; nothing is read.
  expectThrowWithMessage<std::logic_error>([&] { d.transform(FeatureRows({0}, 3, 4), out); },
                                           "the feature rows do not hold the trained feature");
  EXPECT_EQ(std::vector<unsigned long>(out.begin(), out.end()), (std::vector<unsigned long>{5, 6}));
}

// Random data, random limits: the trained state must be consistent, training
// and routing must agree, and with no size limits every leaf must be one the
// tree builder would not split further.
TEST(UnivariateDiscretizer, TrainedStateIsConsistentOnRandomData) {
  // 2^-52 is the machine epsilon of double, used below as the tolerance of the stopping rule.
  const double kEpsilon = std::ldexp(1.0, -52);
  const std::vector<float> pool{-3, -1, 0, 0.25f, 1, 1, 2, 2.5f, 7, kNaN, kInfF};
  const std::vector<float> weightPool{0.5f, 1, 2};  // dyadic: every weight sum is exact
  std::mt19937 rng(11);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::size_t n = 1 + rng() % 60;
    const unsigned long numClasses = 1 + rng() % 3;
    std::vector<float> values(n), weights;
    std::vector<unsigned long> labels(n);
    for (std::size_t i = 0; i < n; ++i) {
      values[i] = pool[rng() % pool.size()];
      labels[i] = values[i] > 1 ? rng() % numClasses : 0;  // a noisy step
    }
    // About half of the trials pass no weights, which covers the unit weight path too.
    if (rng() % 2)
      for (std::size_t i = 0; i < n; ++i) weights.push_back(weightPool[rng() % weightPool.size()]);
    const bool unlimited = rng() % 2;
    // A minimum leaf size of 1 to 3 and a minimum gain of 0, 0.02 or 0.04 apply in every trial;
    // only the caps on depth and leaf count are lifted when unlimited is set.
    TreeLimits limits{1 + rng() % 3, (rng() % 3) * 0.02, unlimited ? 0 : rng() % 4,
                      unlimited ? 0 : rng() % 5};
    auto weightOf = [&](std::size_t i) { return weights.empty() ? 1.0 : static_cast<double>(weights[i]); };

    GiniDiscretizer d;
    trainOnRow(d, values, labels, numClasses, limits, weights);
    // Nothing can be learned from such a row, so the object must stay untrained and has no bins to
    // check.
    if (std::none_of(values.begin(), values.end(), missing_values::is_finite)) {
      EXPECT_EQ(d.trained, 0);
      continue;
    }
    const std::size_t numBins = d.getNumLeaves();
    ASSERT_EQ(d.binSampleIndices.size(), numBins + 1);
    ASSERT_EQ(d.thresholds.size(), numBins);
    if (limits.maxLeafNodes != 0) {
      EXPECT_LE(numBins, limits.maxLeafNodes);
    }
    EXPECT_EQ(d.thresholds.back(), kInf);

    std::vector<int> seen(n, 0);
    arma::Row<unsigned long> routed;
    d.transform(arma::Mat<float>(arma::Row<float>(values)), routed);
    for (std::size_t b = 0; b <= numBins; ++b) {
      if (b > 0 && b < numBins) {
        // Strict order matters: two equal thresholds would leave a bin that no value can reach.
        EXPECT_LT(d.thresholds[b - 1], d.thresholds[b]);
      }
      std::vector<double> classWeights(classesPresent(arma::Row<unsigned long>(labels), numClasses), 0.0);
      double weight = 0;
      for (unsigned long i : d.binSampleIndices[b]) {
        ++seen[i];
        EXPECT_EQ(missing_values::is_finite(values[i]), b < numBins);
        EXPECT_EQ(d.routeToBin({values[i]}), b);
        EXPECT_EQ(routed(i), b);
        classWeights[labels[i]] += weightOf(i);
        weight += weightOf(i);
      }
      EXPECT_EQ(d.leafSampleCounts[b], d.binSampleIndices[b].size());
      EXPECT_EQ(d.leafNodeWeights[b], weight);
      EXPECT_EQ(d.leafStats[b], classWeights);
      if (b == numBins) continue;
      // The size limit applies to splits. An unsplit root may be smaller, for example one finite
      // sample with a minimum of 3.
      EXPECT_TRUE(numBins == 1 || d.leafSampleCounts[b] >= limits.minLeafSize);
      // max_element returns the first maximum, so equal class weights must give the lowest class.
      const auto heaviest = std::max_element(classWeights.begin(), classWeights.end()) - classWeights.begin();
      EXPECT_EQ(d.binPredictions[b], static_cast<unsigned long>(heaviest));
    }
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(seen[i], 1) << "sample " << i;
    // Also probes between and outside the trained values. lower_bound finds the first threshold
    // not below the probe, so a probe equal to a threshold belongs to the lower bin. Steps of
    // 0.125 are exact in float.
    for (float probe = -4; probe < 8; probe += 0.125f) {
      const auto above =
          std::lower_bound(d.thresholds.begin(), d.thresholds.end(), static_cast<double>(probe));
      EXPECT_EQ(d.routeToBin({probe}), static_cast<std::size_t>(above - d.thresholds.begin())) << probe;
    }
    // Under a cap on depth or leaves a leaf may be left although it could split, so the search
    // below would prove nothing.
    if (!unlimited) continue;

    // Rebuild the sorted samples from the bins (their concatenation is the
    // sorted order) and search each leaf again.
    arma::Row<float> sortedValues, sortedWeights;
    arma::Row<unsigned long> sortedLabels;
    for (std::size_t b = 0; b < numBins; ++b)
      for (unsigned long i : d.binSampleIndices[b]) {
        // resize keeps the elements already stored, which lets the row grow by one sample at a
        // time.
        sortedValues.resize(sortedValues.n_elem + 1);
        sortedValues.back() = values[i];
        sortedWeights.resize(sortedWeights.n_elem + 1);
        sortedWeights.back() = static_cast<float>(weightOf(i));
        sortedLabels.resize(sortedLabels.n_elem + 1);
        sortedLabels.back() = labels[i];
      }
    // As training does, with the class weights of the classes present.
    GiniSplitter splitter(sortedValues, sortedWeights,
                          classesPresent(arma::Row<unsigned long>(labels), numClasses), sortedLabels);
    std::size_t bin = 0;
    for (const UnivariateLeaf& entry : d.leaves) {
      UnivariateSplitCandidate leaf = entry.node();
      // This splitter never searched the parent nodes, so the class weights of the leaf's range
      // are entered before its search. The counter works because leaves and leafStats are in the
      // same order.
      splitter.partitionStats[leaf.begin][leaf.end] = d.leafStats[bin++];
      // The order of the conditions matters, as the gain is meaningful only once the search has
      // found a split. A leaf is final if it is pure, has no cut that respects the minimum size,
      // or gains too little.
      const bool splittable = leaf.score > kEpsilon && splitter.findBestSplit(leaf, limits.minLeafSize) &&
                              limits.minGainSplit <= kEpsilon + leaf.gain;
      EXPECT_FALSE(splittable) << "leaf [" << leaf.begin << ", " << leaf.end << "] could still split";
    }
  }
}

}  // namespace
