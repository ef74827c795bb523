#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "core/criterion.h"
#include "reference_split.h"
#include "support/expect_throw.h"
#include "univariate/absolute_error_splitter.h"
#include "univariate/squared_error_splitter.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Samples already in sorted order, kept alive beside the splitter that refers to them.
struct Samples {
  arma::Row<float> values;
  arma::Row<float> targets;
  arma::Row<float> weights;

  Samples(std::vector<float> v, std::vector<float> y, std::vector<float> w = {})
      : values(v),
        targets(y),
        weights(w.empty() ? arma::Row<float>(v.size(), arma::fill::ones) : arma::Row<float>(w)) {}
};

enum class Kind { Squared, Absolute };

std::unique_ptr<Splitter<double, float>> makeSplitter(Kind kind, const Samples& s) {
  if (kind == Kind::Squared) return std::make_unique<SquaredErrorSplitter>(s.values, s.weights, s.targets);
  return std::make_unique<AbsoluteErrorSplitter>(s.values, s.weights, s.targets);
}

// Targets {1, 2, 3, 10} on values {1, 2, 3, 4}, unit weights: both criteria
// split off the 10 at 3.5.
struct WorkedCase {
  const char* name;
  Kind kind;
  double rootScore;
  float rootPrediction;
  double gain;
  double leftScore;
  float leftPrediction;
  float rightPrediction;
  std::vector<double> rootStats, leftStats, rightStats;
};

class RegressionWorkedExample : public ::testing::TestWithParam<WorkedCase> {};

TEST_P(RegressionWorkedExample, SplitsOffTheOutlier) {
  const WorkedCase& c = GetParam();
  const Samples s({1, 2, 3, 4}, {1, 2, 3, 10});
  auto splitter = makeSplitter(c.kind, s);
  UnivariateSplitCandidate root = splitter->makeRoot();
  EXPECT_EQ(root.begin, 0u);
  EXPECT_EQ(root.end, 3u);
  EXPECT_EQ(root.numSamples, 4u);
  EXPECT_EQ(root.weight, 4.0);
  EXPECT_EQ(root.upperBound, kInf);
  EXPECT_DOUBLE_EQ(root.score, c.rootScore);
  EXPECT_DOUBLE_EQ(splitter->score(root), c.rootScore);
  EXPECT_EQ(splitter->predict(root), c.rootPrediction);
  EXPECT_EQ(splitter->getStats(root), c.rootStats);

  ASSERT_TRUE(splitter->findBestSplit(root, 1));
  EXPECT_EQ(root.threshold, 3.5);
  EXPECT_DOUBLE_EQ(root.gain, c.gain);
  EXPECT_EQ(root.leftEnd, 2u);
  EXPECT_EQ(root.rightBegin, 3u);
  EXPECT_EQ(root.leftWeight, 3.0);
  EXPECT_EQ(root.rightWeight, 1.0);
  EXPECT_DOUBLE_EQ(root.leftScore, c.leftScore);
  EXPECT_EQ(root.rightScore, 0.0);

  const auto children = splitter->makeChildren(root);
  const UnivariateSplitCandidate& right = children.at(0);
  const UnivariateSplitCandidate& left = children.at(1);
  EXPECT_EQ(left.upperBound, 3.5);
  EXPECT_EQ(right.upperBound, kInf);
  EXPECT_DOUBLE_EQ(splitter->score(left), c.leftScore);
  EXPECT_EQ(splitter->score(right), 0.0);
  EXPECT_EQ(splitter->predict(left), c.leftPrediction);
  EXPECT_EQ(splitter->predict(right), c.rightPrediction);
  EXPECT_EQ(splitter->getStats(left), c.leftStats);
  EXPECT_EQ(splitter->getStats(right), c.rightStats);
}

INSTANTIATE_TEST_SUITE_P(
    Criteria, RegressionWorkedExample,
    ::testing::Values(
        // Mean 4, variance 12.5; left {1, 2, 3} has variance 2/3: 12.5 - 3/4 * 2/3 = 12.
        WorkedCase{"SquaredError",
                   Kind::Squared,
                   12.5,
                   4.0f,
                   12.0,
                   2.0 / 3.0,
                   2.0f,
                   10.0f,
                   {16, 114},
                   {6, 14},
                   {10, 100}},
        // Half the weight lies below 3: median 2.5, error 2.5; left median 2, error 2/3.
        WorkedCase{"AbsoluteError", Kind::Absolute, 2.5, 2.5f, 2.0, 2.0 / 3.0, 2.0f, 10.0f, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SquaredErrorSplitter, PredictsTheWeightedMean) {
  const Samples s({1, 2, 3}, {1, 3, 5});
  SquaredErrorSplitter splitter(s.values, s.weights, s.targets);
  UnivariateSplitCandidate node = splitter.makeRoot();
  splitter.partitionStats[0][2] = {9, 41};
  node.weight = 3;
  EXPECT_EQ(splitter.predict(node), 3.0f);
}

TEST(SquaredErrorSplitter, WeightlessNodeScoresZeroAndCannotPredict) {
  const Samples s({1, 2, 3}, {1, 5, 9}, {0, 0, 0});
  SquaredErrorSplitter splitter(s.values, s.weights, s.targets);
  UnivariateSplitCandidate root = splitter.makeRoot();
  EXPECT_EQ(root.score, 0.0);
  EXPECT_FALSE(splitter.findBestSplit(root, 1));
  // A type of its own, so that the engine can report bad weights; a runtime_error to the public module.
  static_assert(std::is_base_of_v<std::runtime_error, WeightlessNodeError>);
  expectThrowWithMessage<WeightlessNodeError>(
      [&] { splitter.predict(root); }, "Not possible to have a partition of weight 0 for a decision tree");
  EXPECT_EQ(splitter.score({1, 1}, 2, 1), 0.0);  // empty range
}

TEST(SquaredErrorSplitter, RefusesStatisticsOtherThanTheTwoMoments) {
  const Samples s({1, 2}, {1, 2});
  SquaredErrorSplitter splitter(s.values, s.weights, s.targets);
  std::vector<double> one{1}, two{0, 0};
  EXPECT_THROW(splitter.score(one, 0, 1), std::invalid_argument);
  EXPECT_THROW(splitter.moveSample(one, two, 0), std::invalid_argument);
  EXPECT_THROW(splitter.score(two, 0, 2), std::out_of_range);  // past the samples
}

TEST(AbsoluteErrorSplitter, WeightlessNodeScoresAndPredictsZero) {
  const Samples s({1, 2, 3}, {1, 5, 9}, {0, 0, 0});
  AbsoluteErrorSplitter splitter(s.values, s.weights, s.targets);
  UnivariateSplitCandidate root = splitter.makeRoot();
  EXPECT_EQ(root.score, 0.0);
  EXPECT_EQ(splitter.predict(root), 0.0f);
  EXPECT_FALSE(splitter.findBestSplit(root, 1));
}

TEST(AbsoluteErrorSplitter, ExactWeightSplitPredictsTheMidpoint) {
  const Samples s({1, 2}, {1, 2});
  AbsoluteErrorSplitter splitter(s.values, s.weights, s.targets);
  EXPECT_EQ(splitter.predict(splitter.makeRoot()), 1.5f);
}

// A leaf of one sample predicts what the median walk over it gives, to the
// bit: with weights whose sums are exact (unit, whole with a zero and a
// negative one) as with others; of -0 and +0 the first seen, +0 here.
TEST(AbsoluteErrorSplitter, OneSampleLeavesPredictWhatTheirMedianWalkGives) {
  const std::vector<float> values{1, 2, 3, 4, 5, 6};
  const std::vector<float> targets{0.0f, -0.0f, 2.5f, -7, 1e30f, 3};
  const auto bits = [](float x) {
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
  };
  for (const std::vector<float>& weights :
       {std::vector<float>(6, 1.0f), std::vector<float>{2, 0, 3, -1, 1, 4},
        std::vector<float>{0.5f, 1e-30f, 0, 2, 1e30f, 0.25f}}) {
    const Samples s(values, targets, weights);
    AbsoluteErrorSplitter splitter(s.values, s.weights, s.targets);
    for (std::size_t p = 0; p < values.size(); ++p) {
      SCOPED_TRACE("position " + std::to_string(p) + ", weight " + std::to_string(weights[p]));
      const UnivariateSplitCandidate leaf =
          UnivariateSplitCandidate::unsplit(1, p, p, 1, weights[p], 0, kInf);
      const float walked = static_cast<float>(splitter.getMedianQuantileStats(p, p).median);
      EXPECT_EQ(bits(splitter.predict(leaf)), bits(walked));
    }
  }
}

TEST(AbsoluteErrorSplitter, KeepsNoStatistics) {
  const Samples s({1, 2, 3}, {1, 2, 7});
  AbsoluteErrorSplitter splitter(s.values, s.weights, s.targets);
  UnivariateSplitCandidate never;
  never.begin = 5;
  never.end = 9;
  EXPECT_TRUE(splitter.getStats(never).empty());
  splitter.getStats(never).push_back(1);  // a caller writing into it changes nothing
  EXPECT_TRUE(splitter.getStats(splitter.makeRoot()).empty());
}

TEST(AbsoluteErrorSplitter, PositionsBeyondIntAreOutsideTheSamples) {
  const Samples s({1, 2}, {1, 3});
  AbsoluteErrorSplitter splitter(s.values, s.weights, s.targets);
  const std::size_t wrapsToZero = std::size_t{1} << 32;
  ASSERT_EQ(splitter.score({}, 0, 1), 1.0);
  // Cut to int, these would name the range [0, 1].
  EXPECT_EQ(splitter.score({}, wrapsToZero, wrapsToZero + 1), 0.0);
  EXPECT_EQ(splitter.getMedianQuantileStats(0, wrapsToZero + 1).count, 0);
  EXPECT_EQ(splitter.score({}, 1, 0), 0.0);
}

TEST(AbsoluteErrorSplitter, RaisesItsConstructionErrors) {
  const Samples shortWeights({1, 2}, {1, 2}, {1});
  expectThrowWithMessage<std::invalid_argument>(
      [&] { AbsoluteErrorSplitter(shortWeights.values, shortWeights.weights, shortWeights.targets); },
      "WaveletTreeMAE: weights length must match arr length");
  const arma::Mat<float> noRows(0, 2);
  EXPECT_THROW(AbsoluteErrorSplitter(shortWeights.values, shortWeights.values, noRows), std::logic_error);
  const Samples nanTarget({1, 2}, {1, kNaN});
  EXPECT_THROW(AbsoluteErrorSplitter(nanTarget.values, nanTarget.weights, nanTarget.targets),
               std::invalid_argument);
}

// Moments {sum w*y, sum w*y^2} of the positions [a, b), summed anew.
std::vector<double> momentsOf(const Samples& s, std::size_t a, std::size_t b) {
  std::vector<double> moments{0, 0};
  for (std::size_t i = a; i < b; ++i) {
    moments[0] += static_cast<double>(s.weights[i]) * s.targets[i];
    moments[1] += static_cast<double>(s.weights[i]) * s.targets[i] * s.targets[i];
  }
  return moments;
}

// Impurity of the positions [a, b) computed from scratch: from moments summed
// anew, or with the targets sorted (inside Criterion::absoluteError).
auto impurityOf(Kind kind, const Samples& s) {
  return [&s, kind](std::size_t a, std::size_t b) {
    if (kind == Kind::Squared) {
      double weight = 0;
      for (std::size_t i = a; i < b; ++i) weight += s.weights[i];
      return Criterion::squaredError(momentsOf(s, a, b), weight);
    }
    const std::vector<float> targets(s.targets.begin() + a, s.targets.begin() + b);
    const std::vector<float> weights(s.weights.begin() + a, s.weights.begin() + b);
    return Criterion::absoluteError(targets, weights).meanAbsError;
  };
}

class RegressionBruteForce : public ::testing::TestWithParam<Kind> {};

TEST_P(RegressionBruteForce, AgreesWithTheSplitSearchOnRandomNodes) {
  // Halves and whole-number weights keep every sum exact, so both searches
  // see equal scores; ties in values and targets and zero weights are common.
  const std::vector<float> valuePool{-1, 0, 5e-8f, 0.5f, 1, 2, 4, std::nextafter(4.0f, 5.0f)};
  const std::vector<float> targetPool{-2, -0.5f, 0, 1, 1.5f, 3, 8};
  const Kind kind = GetParam();
  std::mt19937 rng(kind == Kind::Squared ? 5 : 9);
  std::mt19937 weightLimits(13);  // apart, so that the other draws stay those of the trials before
  for (int trial = 0; trial < 1000; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    // Every tenth node is long, with values mostly distinct, so that its
    // thresholds outnumber the blocks the squared-error search scores them in.
    const bool longNode = trial % 10 == 0;
    const std::size_t n = longNode ? 100 + rng() % 200 : 2 + rng() % 14;
    std::vector<float> values(n), targets(n), weights(n);
    for (std::size_t i = 0; i < n; ++i) {
      values[i] = longNode ? static_cast<float>(rng() % 1000) / 8 : valuePool[rng() % valuePool.size()];
      targets[i] = targetPool[rng() % targetPool.size()];
      weights[i] = static_cast<float>(rng() % 4);
    }
    std::sort(values.begin(), values.end());
    if (rng() % 4 == 0) values[n - 1] = kNaN;  // non-finite values sort last
    const Samples s(values, targets, weights);
    auto splitter = makeSplitter(kind, s);
    splitter->makeRoot();

    UnivariateSplitCandidate node = randomNode(rng, s.weights);
    const std::size_t begin = node.begin, end = node.end;
    // Half the trials limit each side's weight too.
    const LeafLimits leaf(rng() % 3, weightLimits() % 2 ? 0.0 : 0.5 * (weightLimits() % 24));
    if (kind == Kind::Squared) splitter->partitionStats[begin][end] = momentsOf(s, begin, end + 1);
    node.score = splitter->score(node);
    EXPECT_EQ(node.score, impurityOf(kind, s)(begin, end + 1));

    const ReferenceSplit ref = referenceSplit(s.values, s.weights, begin, end, leaf, impurityOf(kind, s));
    ASSERT_EQ(splitter->findBestSplit(node, leaf), ref.found);
    if (!ref.found) continue;
    EXPECT_EQ(node.rightBegin, ref.rightBegin);
    EXPECT_EQ(node.threshold, ref.threshold);
    EXPECT_EQ(node.leftScore, ref.leftScore);
    EXPECT_EQ(node.rightScore, ref.rightScore);
    EXPECT_NEAR(node.gain, ref.gain, 1e-12);
    if (kind != Kind::Squared) continue;
    // The children take the moments of the chosen threshold's sides.
    const auto children = splitter->makeChildren(node);
    EXPECT_EQ(splitter->getStats(children[1]), momentsOf(s, begin, ref.rightBegin));
    EXPECT_EQ(splitter->getStats(children[0]), momentsOf(s, ref.rightBegin, end + 1));
  }
}

INSTANTIATE_TEST_SUITE_P(Criteria, RegressionBruteForce, ::testing::Values(Kind::Squared, Kind::Absolute),
                         [](const auto& info) {
                           return info.param == Kind::Squared ? "SquaredError" : "AbsoluteError";
                         });

// The split a search scoring every threshold finds, with the moments the
// walk keeps (moveSample, one sample after the other) and scored as score
// scores them: what the squared-error search must find to the bit, however
// many blocks of thresholds it skips.
struct RunningSplit {
  bool found = false;
  std::size_t rightBegin = 0;
  double leftWeight = 0, rightWeight = 0, leftScore = 0, rightScore = 0;
  std::vector<double> left, right;
};

RunningSplit runningSplit(SquaredErrorSplitter& s, const UnivariateSplitCandidate& node,
                          const LeafLimits& leaf) {
  const std::size_t minLeafSize = leaf.minSize;
  std::vector<double> left{0, 0}, right = s.getStats(node);
  const arma::Row<float>& v = s.featureValues;
  RunningSplit ref;
  if (!(node.weight > 0)) return ref;  // a node weighing nothing is not searched
  double best = -kInf;
  for (std::size_t j = node.begin + 1; j <= node.end; ++j) {
    if (!missing_values::is_finite(v[j])) break;
    s.moveSample(right, left, j - 1);
    if (j - node.begin < minLeafSize || node.end + 1 - j < minLeafSize || v[j - 1] + 1e-7f >= v[j]) continue;
    const double wl = s.weightPrefix[j] - s.weightPrefix[node.begin];
    const double wr = s.weightPrefix[node.end + 1] - s.weightPrefix[j];
    if (leaf.minWeight > 0 && (wl < leaf.minWeight || wr < leaf.minWeight)) continue;
    const double sl = s.score(left, node.begin, j - 1), sr = s.score(right, j, node.end);
    const double g = Splitter<double, float>::gainOf(wl, wr, sl, sr);
    if (!(g > best)) continue;
    best = g;
    ref = {true, j, wl, wr, sl, sr, left, right};
  }
  return ref;
}

struct SearchCase {
  const char* name;
  std::function<float(std::mt19937_64&, double share)> target;  // share: position / samples
  std::function<float(std::mt19937_64&)> weight;
};

float normalOf(std::mt19937_64& rng) { return static_cast<float>(std::normal_distribution<double>()(rng)); }
float uniformOf(std::mt19937_64& rng, double low, double high) {
  return static_cast<float>(std::uniform_real_distribution<double>(low, high)(rng));
}
float unitWeight(std::mt19937_64&) { return 1.0f; }

// Steps make the search skip most blocks; constant and integer targets make
// gains tie or differ by rounding only, where the first of the largest must
// win; NaN targets and negative weights search without skipping.
const std::vector<SearchCase> kSearchCases = {
    {"NoisyStep",
     [](auto& r, double p) {
       return (p < 1. / 3 ? 0.f : p < 2. / 3 ? 10.f : 30.f) + 3 * normalOf(r);
     },
     unitWeight},
    {"LargeOffset", [](auto& r, double p) { return 1e6f + 0.01f * normalOf(r) + (p > 0.5 ? 0.05f : 0.f); },
     unitWeight},
    {"ConstantTargets", [](auto&, double) { return 0.1f; }, [](auto& r) { return uniformOf(r, 0, 3); }},
    {"SmallIntegers", [](auto& r, double p) { return static_cast<float>(r() % 3 + (p > 0.7 ? 2 : 0)); },
     [](auto& r) { return static_cast<float>(r() % 3); }},
    {"SmoothTrend", [](auto& r, double p) { return 50 * static_cast<float>(std::sin(3 * p)) + normalOf(r); },
     [](auto& r) { return uniformOf(r, 0, 3); }},
    {"Outliers", [](auto& r, double) { return r() % 100 ? normalOf(r) : 1e4f; }, unitWeight},
    {"WeightsOfEveryMagnitude", [](auto& r, double p) { return normalOf(r) + 4 * static_cast<float>(p); },
     [](auto& r) { return static_cast<float>(std::exp(uniformOf(r, -20, 20))); }},
    {"NaNTargets", [](auto& r, double p) { return r() % 50 ? normalOf(r) + (p > 0.5 ? 3.f : 0.f) : kNaN; },
     unitWeight},
    {"NegativeWeights", [](auto& r, double p) { return normalOf(r) + (p > 0.5 ? 3.f : 0.f); },
     [](auto& r) { return r() % 10 ? 1.0f : -0.5f; }},
};

class SquaredErrorSearch : public ::testing::TestWithParam<SearchCase> {};

// Down a tree (each node a child of the split just found) and over random
// ranges, values distinct or tied, the search finds the running split.
TEST_P(SquaredErrorSearch, FindsTheSplitOfScoringEveryThreshold) {
  const SearchCase& c = GetParam();
  std::mt19937_64 rng(std::hash<std::string>()(c.name));
  std::mt19937_64 weightLimits(3);
  for (int trial = 0; trial < 30; ++trial) {
    const std::size_t n = 2 + rng() % 6000;  // nodes of more than 1024 samples skip blocks
    std::vector<float> values(n), targets(n), weights(n);
    for (std::size_t i = 0; i < n; ++i) {
      values[i] = trial % 3 ? normalOf(rng) : static_cast<float>(rng() % 50);
      weights[i] = c.weight(rng);
    }
    std::sort(values.begin(), values.end());
    for (std::size_t i = 0; i < n; ++i) targets[i] = c.target(rng, static_cast<double>(i) / n);
    const Samples s(values, targets, weights);
    SquaredErrorSplitter splitter(s.values, s.weights, s.targets);
    UnivariateSplitCandidate node = splitter.makeRoot();
    for (int step = 0; step < 10; ++step) {
      SCOPED_TRACE("trial " + std::to_string(trial) + ", step " + std::to_string(step));
      // Over non-negative weights, every other search also limits each side to a share of the node's weight.
      const double share =
          splitter.weightsFiniteNonNegative && weightLimits() % 2 ? 0.02 * (weightLimits() % 20) : 0;
      const LeafLimits leaf(1 + rng() % 3, share * node.weight);
      const RunningSplit ref = runningSplit(splitter, node, leaf);
      ASSERT_EQ(splitter.findBestSplit(node, leaf), ref.found);
      if (ref.found) {
        EXPECT_EQ(node.rightBegin, ref.rightBegin);
        EXPECT_EQ(node.leftWeight, ref.leftWeight);
        EXPECT_EQ(node.rightWeight, ref.rightWeight);
        EXPECT_EQ(node.leftScore, ref.leftScore);
        EXPECT_EQ(node.rightScore, ref.rightScore);
        const auto children = splitter.makeChildren(node);
        EXPECT_EQ(splitter.getStats(children[1]), ref.left);
        EXPECT_EQ(splitter.getStats(children[0]), ref.right);
        if (rng() % 4) {
          node = children[rng() % 2];
          continue;
        }
      }
      node = randomNode(rng, s.weights);
      splitter.partitionStats[node.begin][node.end] = momentsOf(s, node.begin, node.end + 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, SquaredErrorSearch, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The absolute-error search takes one side of its thresholds from an earlier
// search of a range with the same begin or end: it must find what a fresh
// splitter finds, to the bit, whatever the weights.
TEST(AbsoluteErrorSplitter, SearchesOfRangesSharingAnEndAgreeWithFreshSearches) {
  std::mt19937 rng(12);
  for (int trial = 0; trial < 150; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::size_t n = 2 + rng() % 300;
    std::vector<float> values(n), targets(n), weights(n);
    for (std::size_t i = 0; i < n; ++i) {
      values[i] = static_cast<float>(rng() % (n + 8));
      targets[i] = static_cast<float>(rng() % 50) * (trial % 3 ? 1.0f : 0.37f);
      weights[i] = trial % 2 ? 1.0f : static_cast<float>(rng() % 7) * 0.3f;
    }
    std::sort(values.begin(), values.end());
    const Samples s(values, targets, weights);
    expectSearchesAgreeWithFreshOnes(
        rng, n, 12, [&] { return std::make_unique<AbsoluteErrorSplitter>(s.values, s.weights, s.targets); },
        [&](AbsoluteErrorSplitter& splitter, std::size_t begin, std::size_t end, std::size_t minLeafSize) {
          UnivariateSplitCandidate node = nodeOver(begin, end, s.weights);
          node.score = splitter.score(node);
          splitter.findBestSplit(node, minLeafSize);
          return node;
        });
  }
}

}  // namespace
