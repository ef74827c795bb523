#include "univariate/classification_splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/criterion.h"
#include "reference_split.h"
#include "support/expect_throw.h"
#include "univariate/missing_values.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Samples already in sorted order, kept alive beside the splitter that refers to them.
struct Samples {
  arma::Row<float> values;
  arma::Row<unsigned long> labels;
  arma::Row<float> weights;

  Samples(std::vector<float> v, std::vector<unsigned long> y, std::vector<float> w = {})
      : values(v),
        labels(y),
        weights(w.empty() ? arma::Row<float>(v.size(), arma::fill::ones) : arma::Row<float>(w)) {}
};

enum class Kind { Gini, Entropy };

std::unique_ptr<ClassificationSplitter> makeSplitter(Kind kind, const Samples& s, std::size_t numClasses) {
  if (kind == Kind::Gini) return std::make_unique<GiniSplitter>(s.values, s.weights, numClasses, s.labels);
  return std::make_unique<EntropySplitter>(s.values, s.weights, numClasses, s.labels);
}

// The worked example per criterion: labels {0,0,1,1} on values {1,2,3,4}.
struct WorkedCase {
  Kind kind;
  double rootScore;
  double gain;
};

class WorkedExample : public ::testing::TestWithParam<WorkedCase> {};

TEST_P(WorkedExample, SplitsBetweenTheClassesIntoPureChildren) {
  const Samples s({1, 2, 3, 4}, {0, 0, 1, 1});
  auto splitter = makeSplitter(GetParam().kind, s, 2);
  UnivariateSplitCandidate root = splitter->makeRoot();
  EXPECT_EQ(root.depth, 0u);
  EXPECT_EQ(root.begin, 0u);
  EXPECT_EQ(root.end, 3u);
  EXPECT_EQ(root.numSamples, 4u);
  EXPECT_DOUBLE_EQ(root.weight, 4.0);
  EXPECT_DOUBLE_EQ(root.score, GetParam().rootScore);
  EXPECT_EQ(root.upperBound, kInf);
  EXPECT_EQ(splitter->getStats(root), (std::vector<double>{2, 2}));
  EXPECT_DOUBLE_EQ(splitter->score(root), GetParam().rootScore);

  ASSERT_TRUE(splitter->findBestSplit(root, 1));
  EXPECT_DOUBLE_EQ(root.threshold, 2.5);
  EXPECT_DOUBLE_EQ(root.gain, GetParam().gain);
  EXPECT_EQ(root.leftBegin, 0u);
  EXPECT_EQ(root.leftEnd, 1u);
  EXPECT_EQ(root.rightBegin, 2u);
  EXPECT_EQ(root.rightEnd, 3u);
  EXPECT_EQ(root.leftNumSamples, 2u);
  EXPECT_EQ(root.rightNumSamples, 2u);
  EXPECT_DOUBLE_EQ(root.leftWeight, 2.0);
  EXPECT_DOUBLE_EQ(root.rightWeight, 2.0);
  EXPECT_EQ(root.leftScore, 0.0);
  EXPECT_EQ(root.rightScore, 0.0);

  const auto children = splitter->makeChildren(root);
  ASSERT_EQ(children.size(), 2u);
  const UnivariateSplitCandidate& right = children[0];
  const UnivariateSplitCandidate& left = children[1];
  EXPECT_EQ(right.begin, 2u);
  EXPECT_EQ(right.end, 3u);
  EXPECT_EQ(right.upperBound, kInf);
  EXPECT_EQ(left.begin, 0u);
  EXPECT_EQ(left.end, 1u);
  EXPECT_DOUBLE_EQ(left.upperBound, 2.5);
  for (const auto& child : children) {
    EXPECT_EQ(child.depth, 1u);
    EXPECT_EQ(child.gain, 0.0);
    EXPECT_EQ(child.threshold, 0.0);
  }
  // The children's stats are the ones the search accumulated, handed down.
  EXPECT_EQ(splitter->getStats(left), (std::vector<double>{2, 0}));
  EXPECT_EQ(splitter->getStats(right), (std::vector<double>{0, 2}));
  EXPECT_EQ(splitter->predict(left), 0u);
  EXPECT_EQ(splitter->predict(right), 1u);
}

INSTANTIATE_TEST_SUITE_P(Criteria, WorkedExample,
                         ::testing::Values(WorkedCase{Kind::Gini, 0.5, 0.5},
                                           WorkedCase{Kind::Entropy, 1.0, 1.0}));

TEST(ClassificationSplitter, ThreeEvenClassesScoreAtTheirMaximum) {
  const Samples s({1, 2, 3}, {0, 1, 2});
  EXPECT_DOUBLE_EQ(makeSplitter(Kind::Gini, s, 3)->makeRoot().score, 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(makeSplitter(Kind::Entropy, s, 3)->makeRoot().score, std::log2(3.0));
}

TEST(ClassificationSplitter, PredictsHeaviestClassAndLowestLabelOnTies) {
  const Samples tied({1, 2, 3}, {0, 1, 2}, {2, 5, 5});
  auto splitter = makeSplitter(Kind::Gini, tied, 3);
  EXPECT_EQ(splitter->predict(splitter->makeRoot()), 1u);

  const Samples weightless({1, 2}, {1, 1}, {0, 0});
  splitter = makeSplitter(Kind::Gini, weightless, 2);
  EXPECT_EQ(splitter->predict(splitter->makeRoot()), 0u);
}

TEST(ClassificationSplitter, WeightlessNodeScoresZeroAndDoesNotSplit) {
  const Samples s({1, 2, 3}, {0, 1, 0}, {0, 0, 0});
  for (Kind kind : {Kind::Gini, Kind::Entropy}) {
    auto splitter = makeSplitter(kind, s, 2);
    UnivariateSplitCandidate root = splitter->makeRoot();
    EXPECT_EQ(root.score, 0.0);
    EXPECT_FALSE(splitter->findBestSplit(root, 1));
  }
}

TEST(ClassificationSplitter, RejectsLabelsOutsideTheClassVectors) {
  const Samples s({1, 2}, {0, 2});
  EXPECT_THROW(GiniSplitter(s.values, s.weights, 2, s.labels), std::invalid_argument);
  EXPECT_NO_THROW(GiniSplitter(s.values, s.weights, 3, s.labels));
}

TEST(Splitter, MinLeafSizeBoundsBothSides) {
  const Samples three({1, 2, 3}, {0, 1, 1});
  auto splitter = makeSplitter(Kind::Gini, three, 2);
  UnivariateSplitCandidate root = splitter->makeRoot();
  const UnivariateSplitCandidate before = root;
  EXPECT_FALSE(splitter->findBestSplit(root, 2));  // 3 < 2 * 2: no scan
  EXPECT_EQ(root.gain, before.gain);
  EXPECT_EQ(root.leftEnd, before.leftEnd);

  // The purest split (after the first sample) leaves one sample on the left.
  const Samples five({1, 2, 3, 4, 5}, {0, 1, 1, 1, 1});
  splitter = makeSplitter(Kind::Gini, five, 2);
  root = splitter->makeRoot();
  ASSERT_TRUE(splitter->findBestSplit(root, 1));
  EXPECT_DOUBLE_EQ(root.threshold, 1.5);
  ASSERT_TRUE(splitter->findBestSplit(root, 2));
  EXPECT_DOUBLE_EQ(root.threshold, 2.5);
  EXPECT_EQ(root.leftNumSamples, 2u);
}

TEST(Splitter, NeverSeparatesEqualValues) {
  const Samples s({1, 1, 2}, {0, 1, 1});
  auto splitter = makeSplitter(Kind::Gini, s, 2);
  UnivariateSplitCandidate root = splitter->makeRoot();
  ASSERT_TRUE(splitter->findBestSplit(root, 1));
  EXPECT_DOUBLE_EQ(root.threshold, 1.5);
  EXPECT_EQ(root.leftEnd, 1u);
  EXPECT_EQ(root.rightBegin, 2u);
}

TEST(Splitter, EqualScoresKeepTheLeftmostThreshold) {
  const Samples s({1, 2, 3}, {0, 1, 0});  // both thresholds leave one impure pair
  auto splitter = makeSplitter(Kind::Gini, s, 2);
  UnivariateSplitCandidate root = splitter->makeRoot();
  ASSERT_TRUE(splitter->findBestSplit(root, 1));
  EXPECT_DOUBLE_EQ(root.threshold, 1.5);
}

TEST(Splitter, WeightlessSampleAtTheEndOfALabelRunKeepsTheEarlierThreshold) {
  // Both thresholds around the weightless third sample split the classes
  // apart; the first wins although it lies inside the run of label 0.
  const Samples s({1, 2, 3, 4, 5}, {0, 0, 0, 1, 1}, {1, 1, 0, 1, 1});
  for (const Kind kind : {Kind::Gini, Kind::Entropy}) {
    auto splitter = makeSplitter(kind, s, 2);
    UnivariateSplitCandidate root = splitter->makeRoot();
    ASSERT_TRUE(splitter->findBestSplit(root, 1));
    EXPECT_DOUBLE_EQ(root.threshold, 2.5);
  }
}

TEST(Splitter, ReportsASplitEvenWithoutGain) {
  const Samples s({1, 2}, {1, 1});
  auto splitter = makeSplitter(Kind::Gini, s, 2);
  UnivariateSplitCandidate root = splitter->makeRoot();
  ASSERT_TRUE(splitter->findBestSplit(root, 1));
  EXPECT_LE(root.gain, 0.0);
}

TEST(Splitter, GainOfAChildIsScaledByItsShareOfTheWeight) {
  const Samples s({1, 2, 3, 4}, {0, 0, 1, 0});
  auto splitter = makeSplitter(Kind::Gini, s, 2);
  UnivariateSplitCandidate root = splitter->makeRoot();
  EXPECT_DOUBLE_EQ(root.score, 0.375);
  ASSERT_TRUE(splitter->findBestSplit(root, 1));
  EXPECT_DOUBLE_EQ(root.threshold, 2.5);
  EXPECT_DOUBLE_EQ(root.gain, 0.125);

  UnivariateSplitCandidate right = splitter->makeChildren(root)[0];
  ASSERT_TRUE(splitter->findBestSplit(right, 1));
  EXPECT_DOUBLE_EQ(right.threshold, 3.5);
  EXPECT_DOUBLE_EQ(right.gain, 0.5 * 0.5);  // (2 of 4 weight) * (0.5 - 0)
}

// Neighbouring values need more than 1e-7 between them, added in float.
struct ToleranceCase {
  const char* name;
  float low;
  float high;
  bool splits;
};

class SplitTolerance : public ::testing::TestWithParam<ToleranceCase> {};

TEST_P(SplitTolerance, DecidesWhetherAThresholdFitsBetweenNeighbours) {
  const ToleranceCase& c = GetParam();
  const Samples s({c.low, c.high}, {0, 1});
  auto splitter = makeSplitter(Kind::Gini, s, 2);
  UnivariateSplitCandidate root = splitter->makeRoot();
  ASSERT_EQ(splitter->findBestSplit(root, 1), c.splits);
  if (c.splits) {
    EXPECT_GE(root.threshold, static_cast<double>(c.low));
    EXPECT_LT(root.threshold, static_cast<double>(c.high));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Neighbours, SplitTolerance,
    ::testing::Values(ToleranceCase{"WithinTolerance", 0.0f, 5e-8f, false},
                      ToleranceCase{"BeyondTolerance", 0.0f, 2e-7f, true},
                      // At 1 the tolerance rounds up to one float step: adjacent floats stay together.
                      ToleranceCase{"AdjacentFloatsAtOne", 1.0f, std::nextafter(1.0f, 2.0f), false},
                      // At 4 it rounds away: adjacent floats may be separated.
                      ToleranceCase{"AdjacentFloatsAtFour", 4.0f, std::nextafter(4.0f, 5.0f), true},
                      ToleranceCase{"LargeNegative", -3e6f, std::nextafter(-3e6f, 0.0f), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Splitter, ScanStopsAtTheFirstNonFiniteValue) {
  // The thresholds at and after the infinity would be perfect; the scan never gets there.
  const Samples s({1, 2, std::numeric_limits<float>::infinity(), 3}, {0, 0, 1, 1});
  auto splitter = makeSplitter(Kind::Gini, s, 2);
  UnivariateSplitCandidate root = splitter->makeRoot();
  ASSERT_TRUE(splitter->findBestSplit(root, 1));
  EXPECT_DOUBLE_EQ(root.threshold, 1.5);
}

TEST(Splitter, RaisesItsErrors) {
  const Samples nanFirst({kNaN, 1}, {0, 1});
  auto splitter = makeSplitter(Kind::Gini, nanFirst, 2);
  UnivariateSplitCandidate root = splitter->makeRoot();
  expectThrowWithMessage<std::runtime_error>([&] { splitter->findBestSplit(root, 1); },
                                             "NaN value passed to findBestSplit");

  const Samples pure({1, 2, 3}, {0, 0, 0});
  splitter = makeSplitter(Kind::Gini, pure, 2);
  root = splitter->makeRoot();
  expectThrowWithMessage<std::runtime_error>(
      [&] { splitter->makeChildren(root); },
      "Cannot make children for a class that has not found a best split");
  UnivariateSplitCandidate unknown = root;
  unknown.end = 1;
  expectThrowWithMessage<std::runtime_error>([&] { splitter->getStats(unknown); },
                                             "stats for the given split partition does not exist");
  expectThrowWithMessage<std::runtime_error>([&] { splitter->findBestSplit(unknown, 1); },
                                             "stats for the given split partition does not exist");
  expectThrowWithMessage<std::runtime_error>([&] { splitter->predict(unknown); },
                                             "stats for the given split partition does not exist");

  // A node reaching past the samples fails on Armadillo's bounds check.
  UnivariateSplitCandidate tooLong = root;
  tooLong.end = 5;
  tooLong.numSamples = 6;
  splitter->partitionStats[0][5] = {3, 0};
  EXPECT_THROW(splitter->findBestSplit(tooLong, 1), std::logic_error);
}

TEST(Splitter, WeightPrefixSumsTheWeightsInOrder) {
  const Samples s({1, 2, 3}, {0, 0, 1}, {0.5f, 2, 1.25f});
  auto splitter = makeSplitter(Kind::Gini, s, 2);
  EXPECT_EQ(splitter->weightPrefix, (std::vector<double>{0, 0.5, 2.5, 3.75}));
}

// Impurity of the positions [a, b) from class weights summed from scratch.
auto impurityOf(Kind kind, const Samples& s, std::size_t numClasses) {
  return [&s, kind, numClasses](std::size_t a, std::size_t b) {
    std::vector<double> c(numClasses, 0.0);
    double total = 0;
    for (std::size_t i = a; i < b; ++i) c[s.labels[i]] += s.weights[i];
    for (double x : c) total += x;
    return kind == Kind::Gini ? Criterion::gini(c, total) : Criterion::entropy(c, total);
  };
}

TEST(Splitter, AgreesWithABruteForceSearchOnRandomNodes) {
  // Whole-number weights keep every sum exact, so both searches see equal scores.
  const std::vector<float> valuePool{
      -1, 0, 5e-8f, 0.5f, 1, std::nextafter(1.0f, 2.0f), 2, 4, std::nextafter(4.0f, 5.0f)};
  std::mt19937 rng(7);
  std::mt19937 weightLimits(8);  // apart, so that the other draws stay those of the trials before
  for (int trial = 0; trial < 2000; ++trial) {
    const std::size_t n = 2 + rng() % 16;
    const std::size_t numClasses = 1 + rng() % 3;
    // Half the trials have mostly distinct values and labels in runs, where
    // the search skips thresholds inside a run of one label unless a weight
    // is negative (one trial in eight has some).
    const bool runs = trial % 4 >= 2;
    const float lightest = trial % 8 == 7 ? -1.0f : 0.0f;
    std::vector<float> values(n), weights(n);
    std::vector<unsigned long> labels(n);
    for (std::size_t i = 0; i < n; ++i) {
      values[i] = runs ? static_cast<float>(rng() % 64) : valuePool[rng() % valuePool.size()];
      labels[i] = runs && i > 0 && rng() % 3 ? labels[i - 1] : rng() % numClasses;
      weights[i] = lightest + static_cast<float>(rng() % 4);
    }
    std::sort(values.begin(), values.end());
    if (rng() % 4 == 0) values[n - 1] = kNaN;  // non-finite values sort last
    const Samples s(values, labels, weights);
    const Kind kind = trial % 2 ? Kind::Gini : Kind::Entropy;
    auto splitter = makeSplitter(kind, s, numClasses);
    splitter->makeRoot();

    UnivariateSplitCandidate node = randomNode(rng, s.weights);
    const std::size_t begin = node.begin, end = node.end;
    // Half the trials of non-negative weights limit each side's weight too.
    const double minLeafWeight = lightest < 0 || weightLimits() % 2 ? 0.0 : 0.5 * (weightLimits() % 24);
    const LeafLimits leaf(rng() % 3, minLeafWeight);
    std::vector<double>& stats = splitter->partitionStats[begin][end];
    stats.assign(numClasses, 0.0);
    for (std::size_t i = begin; i <= end; ++i) stats[labels[i]] += weights[i];
    node.score = splitter->score(node);

    const ReferenceSplit ref =
        referenceSplit(s.values, s.weights, begin, end, leaf, impurityOf(kind, s, numClasses));
    SCOPED_TRACE("trial " + std::to_string(trial));
    ASSERT_EQ(splitter->findBestSplit(node, leaf), ref.found);
    if (!ref.found) continue;
    EXPECT_EQ(node.rightBegin, ref.rightBegin);
    EXPECT_EQ(node.threshold, ref.threshold);
    EXPECT_NEAR(node.gain, ref.gain, 1e-12);
    // Routing by the threshold sends each side where the split put it.
    EXPECT_LE(static_cast<double>(values[node.leftEnd]), node.threshold);
    EXPECT_GT(static_cast<double>(values[node.rightBegin]), node.threshold);
  }
}

// The walk over every sample, as the impurity S searched before it kept a
// label-change index.
template <typename S>
class Walking : public S {
 public:
  using S::S;
  bool findBestSplit(UnivariateSplitCandidate& node, const LeafLimits& leaf) override {
    return this->template searchBestSplit<S>(node, leaf);
  }
};

// Expects the search of S over node, a range of s, to find the walk's split
// to the bit, sides included.
template <typename S>
void expectTheWalksSplit(const Samples& s, std::size_t numClasses, UnivariateSplitCandidate node,
                         const LeafLimits& leaf) {
  S candidates(s.values, s.weights, numClasses, s.labels);
  Walking<S> walk(s.values, s.weights, numClasses, s.labels);
  for (ClassificationSplitter* splitter :
       {static_cast<ClassificationSplitter*>(&candidates), static_cast<ClassificationSplitter*>(&walk)}) {
    std::vector<double>& stats = splitter->partitionStats[node.begin][node.end];
    stats.assign(numClasses, 0.0);
    for (std::size_t i = node.begin; i <= node.end; ++i) stats[s.labels[i]] += s.weights[i];
  }
  node.score = walk.score(node);
  UnivariateSplitCandidate walked = node;
  ASSERT_EQ(candidates.findBestSplit(node, leaf), walk.findBestSplit(walked, leaf));
  EXPECT_EQ(node.rightBegin, walked.rightBegin);
  EXPECT_EQ(node.threshold, walked.threshold);
  EXPECT_EQ(node.gain, walked.gain);
  EXPECT_EQ(node.leftScore, walked.leftScore);
  EXPECT_EQ(node.rightScore, walked.rightScore);
  if (node.rightBegin == 0) return;
  const auto sides = candidates.makeChildren(node), walkedSides = walk.makeChildren(walked);
  for (std::size_t c = 0; c < 2; ++c) EXPECT_EQ(candidates.getStats(sides[c]), walk.getStats(walkedSides[c]));
}

// With whole weights Gini and entropy visit only a node's label changes: they
// must find the walk's split to the bit, sides included, whatever the ties,
// the weights of 0 and the leaf minimums.
template <typename S>
void expectCandidateSearchesFindTheWalksSplits(unsigned seed) {
  std::mt19937 rng(seed);
  std::mt19937 weightLimits(seed + 100);
  for (int trial = 0; trial < 1500; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::size_t n = 2 + rng() % 200;
    const std::size_t numClasses = 2 + rng() % 2;
    std::vector<float> values(n), weights(n);
    std::vector<unsigned long> labels(n);
    for (std::size_t i = 0; i < n; ++i) {
      values[i] = static_cast<float>(rng() % (trial % 3 == 0 ? 8 : 4 * n));
      labels[i] = i > 0 && rng() % 3 ? labels[i - 1] : rng() % numClasses;
      weights[i] = static_cast<float>(rng() % 4);
    }
    std::sort(values.begin(), values.end());
    labels[0] = numClasses - 1;  // every class present, as training makes them
    const Samples s(values, labels, weights);
    const UnivariateSplitCandidate node = randomNode(rng, s.weights);
    const double minLeafWeight = weightLimits() % 2 ? 0.0 : node.weight * (weightLimits() % 8) / 16;
    expectTheWalksSplit<S>(s, numClasses, node, LeafLimits(rng() % 4, minLeafWeight));
  }
}

TEST(ClassificationSplitter, CandidateSearchFindsTheWalksSplitToTheBit) {
  expectCandidateSearchesFindTheWalksSplits<GiniSplitter>(5);
  expectCandidateSearchesFindTheWalksSplits<EntropySplitter>(6);
}

// Two-class entropy scores only the thresholds its bounds leave. Label
// patterns under which many thresholds gain alike (exactly, as mirrored ones
// do, or nearly), a lighter class so rare that its shares sit on the chords'
// loosest stretch, weights that make the node heavy, and nodes of many runs
// of candidates: the search must still find the walk's split, the leftmost of
// the best, to the bit.
struct PatternCase {
  const char* name;
  std::size_t n;
  std::size_t valuesPerPosition;  // positions sharing a value: ties
  unsigned long (*label)(std::size_t i, std::size_t n, std::mt19937& rng);
  float (*weight)(std::mt19937& rng);
};

void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

class PrunedEntropySearch : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PrunedEntropySearch, FindsTheWalksSplit) {
  const PatternCase& c = GetParam();
  std::mt19937 rng(17);
  std::vector<float> values(c.n), weights(c.n);
  std::vector<unsigned long> labels(c.n);
  for (std::size_t i = 0; i < c.n; ++i) {
    values[i] = static_cast<float>(i / c.valuesPerPosition);
    labels[i] = c.label(i, c.n, rng);
    weights[i] = c.weight(rng);
  }
  const Samples s(values, labels, weights);
  UnivariateSplitCandidate root;
  root.end = c.n - 1;
  root.numSamples = c.n;
  for (const float w : weights) root.weight += w;
  expectTheWalksSplit<EntropySplitter>(s, 2, root, 1);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const UnivariateSplitCandidate node = randomNode(rng, s.weights);
    // Every other node also limits each side to a share of its weight.
    const double minLeafWeight = trial % 2 ? node.weight * (1 + trial % 7) / 32 : 0.0;
    expectTheWalksSplit<EntropySplitter>(s, 2, node, LeafLimits(1 + rng() % 5, minLeafWeight));
  }
}

// A label of the mirror image position: thresholds j and n - j gain alike.
unsigned long mirrored(std::size_t i, std::size_t n, std::mt19937&) {
  const std::size_t k = std::min(i, n - 1 - i);
  return (k * 2654435761u >> 7) % 2;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, PrunedEntropySearch,
    ::testing::Values(
        PatternCase{"Alternating", 3000, 1, [](std::size_t i, std::size_t, std::mt19937&) { return i % 2ul; },
                    [](std::mt19937&) { return 1.0f; }},
        PatternCase{"PairsTied", 3000, 3,
                    [](std::size_t i, std::size_t, std::mt19937&) { return (i / 2) % 2ul; },
                    [](std::mt19937&) { return 1.0f; }},
        PatternCase{"Mirrored", 3001, 1, mirrored, [](std::mt19937&) { return 1.0f; }},
        PatternCase{
            "MirroredRunsOfSeven", 4001, 1,
            [](std::size_t i, std::size_t n, std::mt19937&) { return (std::min(i, n - 1 - i) / 7) % 2ul; },
            [](std::mt19937&) { return 1.0f; }},
        PatternCase{"RareClass", 30000, 1,
                    [](std::size_t i, std::size_t, std::mt19937&) { return i % 1009 == 0 ? 1ul : 0ul; },
                    [](std::mt19937&) { return 1.0f; }},
        PatternCase{"NoisyStep", 30000, 1,
                    [](std::size_t i, std::size_t n, std::mt19937& rng) {
                      return rng() % 5 == 0 ? rng() % 2ul : (3 * i >= 2 * n ? 1ul : 0ul);
                    },
                    [](std::mt19937&) { return 1.0f; }},
        PatternCase{"HeavyWeights", 3000, 1,
                    [](std::size_t, std::size_t, std::mt19937& rng) { return rng() % 2ul; },
                    [](std::mt19937& rng) { return static_cast<float>(rng() % (1u << 20)); }},
        PatternCase{"ManyWeightless", 3000, 2,
                    [](std::size_t, std::size_t, std::mt19937& rng) { return rng() % 2ul; },
                    [](std::mt19937& rng) { return rng() % 3 ? 0.0f : 1.0f; }}),
    [](const auto& info) { return std::string(info.param.name); });

// A search that takes one side of its thresholds from an earlier search of a
// range with the same begin or end must find what a fresh splitter finds, to
// the bit; weights whose sums round, under which sides are always scored
// afresh, are mixed in.
TEST(Splitter, SearchesOfRangesSharingAnEndAgreeWithFreshSearches) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    // Up to a few blocks of kept scores, so ranges cover blocks wholly and in part.
    const std::size_t n = 2 + rng() % 300;
    const std::size_t numClasses = 1 + rng() % 3;
    const bool fractional = trial % 5 == 4;
    std::vector<float> values(n), weights(n);
    std::vector<unsigned long> labels(n);
    for (std::size_t i = 0; i < n; ++i) {
      values[i] = static_cast<float>(rng() % (n + 8));
      labels[i] = i > 0 && rng() % 2 ? labels[i - 1] : rng() % numClasses;
      // Fractional weights of scales far apart: their sums round, and differ
      // with the order they are taken in.
      weights[i] =
          static_cast<float>(rng() % 3) +
          (fractional ? std::ldexp(static_cast<float>(1 + rng() % 999), -static_cast<int>(rng() % 60))
                      : 0.0f);
    }
    // Whole weights whose sums round though their total is small: huge ones of both signs.
    if (trial % 7 == 6 && n >= 3) {
      weights[n - 2] = std::ldexp(1.0f, 60);
      weights[n - 1] = -std::ldexp(1.0f, 60);
      labels[n - 1] = labels[n - 2];
    }
    std::sort(values.begin(), values.end());
    const Samples s(values, labels, weights);
    const Kind kind = trial % 2 ? Kind::Gini : Kind::Entropy;
    expectSearchesAgreeWithFreshOnes(
        rng, n, 12, [&] { return makeSplitter(kind, s, numClasses); },
        [&](ClassificationSplitter& splitter, std::size_t begin, std::size_t end, std::size_t minLeafSize) {
          UnivariateSplitCandidate node;
          node.begin = begin;
          node.end = end;
          node.numSamples = end + 1 - begin;
          std::vector<double>& stats = splitter.partitionStats[begin][end];
          stats.assign(numClasses, 0.0);
          for (std::size_t i = begin; i <= end; ++i) {
            stats[labels[i]] += weights[i];
            node.weight += weights[i];
          }
          node.score = splitter.score(node);
          splitter.findBestSplit(node, minLeafSize);
          return node;
        });
  }
}

}  // namespace
