/*
 * Checks how the classification and regression splitters predict, score and summarise sample
 * lists, and that their fast scoring of a node's candidates gives the same bits as the plain way.
 * Small hand-worked lists come first, with empty, weightless and invalid input. The later tests
 * run both scorings on random nodes: BothScorings calls the fast one and the base's list-by-list
 * one on the same node, and expectSameScores compares the results side by side. ListByListSearch
 * puts the slow scoring under findBestSplit, so that the chosen splits can be compared as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <stdexcept>
#include <vector>

#include "categorical/categorical_classification_splitter.h"
#include "categorical/categorical_regression_splitter.h"
#include "categorical_test_support.h"

namespace {

using Samples = std::vector<unsigned long>;

// The tests on plain lists never search for a split, so they need no features. The matrix only has
// to supply a column for each of their four samples.
const std::vector<unsigned long> kNoFeatures;
const arma::Mat<float> kOneRow(1, 4, arma::fill::zeros);

TEST(CategoricalClassificationSplitter, CountsPredictionAndImpurity) {
  const arma::Row<unsigned long> y{0, 1, 1, 0};
  const arma::Row<float> w(4, arma::fill::ones);
  CategoricalClassificationSplitter gini(kOneRow, w, kNoFeatures, y, 2, SplitCriterion::Gini);
  CategoricalClassificationSplitter entropy(kOneRow, w, kNoFeatures, y, 2, SplitCriterion::Entropy);

  // Labels {0, 1, 1} with unit weights count as {1, 2}. For classification these counts are also
  // the leaf statistics, and the Gini score is 1 - 1/9 - 4/9 = 4/9.
  EXPECT_EQ(gini.classCounts({0, 1, 2}), (std::vector<double>{1, 2}));
  EXPECT_EQ(gini.statsForSamples({0, 1, 2}), (std::vector<double>{1, 2}));
  EXPECT_EQ(gini.predict({0, 1, 2}), 1u);
  EXPECT_DOUBLE_EQ(gini.score({0, 1, 2}), 4.0 / 9.0);
  EXPECT_DOUBLE_EQ(entropy.score({0, 1, 2}),
                   -(1.0 / 3) * std::log2(1.0 / 3) - (2.0 / 3) * std::log2(2.0 / 3));

  EXPECT_EQ(gini.predict({0, 1, 2, 3}), 0u);  // counts {2, 2}: the lower class wins
  // An empty list has no majority, so the counts stay {0, 0} and the tie rule gives class 0.
  EXPECT_EQ(gini.predict({}), 0u);
  EXPECT_EQ(gini.score({}), 0.0);
  EXPECT_EQ(gini.classCounts({}), (std::vector<double>{0, 0}));
}

TEST(CategoricalClassificationSplitter, WeightlessListsScoreAndPredictZero) {
  const arma::Row<unsigned long> y{1, 0, 1, 0};
  const arma::Row<float> w(4, arma::fill::zeros);
  CategoricalClassificationSplitter splitter(kOneRow, w, kNoFeatures, y, 2, SplitCriterion::Entropy);
  // The total weight is 0, so class shares would be 0 / 0; the score has to be 0 and not NaN.
  EXPECT_EQ(splitter.score({0, 1, 2}), 0.0);
  // Both samples have label 1, yet without weight they do not count, and the prediction falls back
  // to class 0.
  EXPECT_EQ(splitter.predict({0, 2}), 0u);
}

TEST(CategoricalClassificationSplitter, LabelOutsideTheClassesIsRefusedNotCounted) {
  const arma::Row<unsigned long> y{0, 5, 1, 0};
  const arma::Row<float> w(4, arma::fill::ones);
  CategoricalClassificationSplitter splitter(kOneRow, w, kNoFeatures, y, 2, SplitCriterion::Gini);
  // Label 5 would index past the two counters. Sample 0 is valid, so the refusal comes while the
  // list is being counted.
  EXPECT_THROW(splitter.classCounts({0, 1}), std::out_of_range);
  // score refuses the label too, so it cannot reach an impurity from a bad count.
  EXPECT_THROW(splitter.score({1}), std::out_of_range);
}

// Targets {1, 2, 3, 4} unit weights and {1, 3} weighted {1, 3}.
TEST(CategoricalRegressionSplitter, SquaredAndAbsoluteError) {
  const arma::Row<float> y{1, 2, 3, 4};
  const arma::Row<float> unit(4, arma::fill::ones);
  CategoricalRegressionSplitter absolute(kOneRow, unit, kNoFeatures, y, SplitCriterion::AbsoluteError);
  // The median of an even, equally weighted list lies midway between the two middle targets: (2 +
  // 3) / 2 = 2.5. The score is the mean distance from it, (1.5 + 0.5 + 0.5 + 1.5) / 4 = 1.
  EXPECT_FLOAT_EQ(absolute.predict({0, 1, 2, 3}), 2.5f);
  EXPECT_DOUBLE_EQ(absolute.score({0, 1, 2, 3}), 1.0);
  // Sums do not determine a median, and under absolute error the statistics are empty.
  EXPECT_TRUE(absolute.statsForSamples({0, 1}).empty());
  // Targets and weights come back in list order, not sample order, so the two vectors can be read
  // in parallel.
  EXPECT_EQ(absolute.ysForSamples({3, 1}), (std::vector<float>{4, 2}));
  EXPECT_EQ(absolute.wsForSamples({3, 1}), (std::vector<float>{1, 1}));

  const arma::Row<float> weighted{1, 1, 3, 1};
  CategoricalRegressionSplitter squared(kOneRow, weighted, kNoFeatures, y, SplitCriterion::SquaredError);
  // The weighted mean is (1 * 1 + 3 * 3) / 4 = 2.5, and the score is the weighted mean square (1 *
  // 2.25 + 3 * 0.25) / 4 = 0.75.
  EXPECT_FLOAT_EQ(squared.predict({0, 2}), 2.5f);
  EXPECT_DOUBLE_EQ(squared.score({0, 2}), 0.75);
  // Statistics are the weighted sum of targets, 1 + 9 = 10, and of their squares, 1 + 27 = 28.
  // With the weight of 4 they give the score again: 28 / 4 - 2.5^2 = 0.75.
  EXPECT_EQ(squared.statsForSamples({0, 2}), (std::vector<double>{10, 28}));
}

TEST(CategoricalRegressionSplitter, EmptyOrWeightlessListsScoreAndPredictZero) {
  const arma::Row<float> y{1, 2, 3, 4};
  const arma::Row<float> w(4, arma::fill::zeros);
  for (const SplitCriterion c : {SplitCriterion::SquaredError, SplitCriterion::AbsoluteError}) {
    CategoricalRegressionSplitter splitter(kOneRow, w, kNoFeatures, y, c);
    // A weight of 0 and an empty list take the same fallback under both criteria, where a division
    // by the total would give NaN.
    EXPECT_EQ(splitter.predict({0, 3}), 0.0f);
    EXPECT_EQ(splitter.score({0, 3}), 0.0);
    EXPECT_EQ(splitter.predict({}), 0.0f);
    EXPECT_EQ(splitter.score({}), 0.0);
  }
}

TEST(CategoricalTargetSplitters, RefuseTheOtherKindsCriteria) {
  const arma::Row<unsigned long> labels{0, 1, 1, 0};
  const arma::Row<float> targets{1, 2, 3, 4};
  const arma::Row<float> w(4, arma::fill::ones);
  const std::string classification = "CategoricalClassificationSplitter requires Gini or Entropy";
  const std::string regression = "CategoricalRegressionSplitter requires SquaredError or AbsoluteError";
  for (const SplitCriterion c : {SplitCriterion::SquaredError, SplitCriterion::AbsoluteError}) {
    expectThrowWithMessage<std::invalid_argument>(
        [&] { CategoricalClassificationSplitter(kOneRow, w, kNoFeatures, labels, 2, c); }, classification);
  }
  for (const SplitCriterion c : {SplitCriterion::Gini, SplitCriterion::Entropy}) {
    expectThrowWithMessage<std::invalid_argument>(
        [&] { CategoricalRegressionSplitter(kOneRow, w, kNoFeatures, targets, c); }, regression);
  }

  // A criterion changed after construction is refused again where it is used.
  CategoricalClassificationSplitter classifier(kOneRow, w, kNoFeatures, labels, 2, SplitCriterion::Gini);
  // criterion can be written from outside, so the check made at construction is not enough: each
  // use has to refuse a value of the other kind with the same message.
  classifier.criterion = SplitCriterion::SquaredError;
  expectThrowWithMessage<std::invalid_argument>([&] { classifier.score({0, 1}); }, classification);
  CategoricalRegressionSplitter regressor(kOneRow, w, kNoFeatures, targets, SplitCriterion::SquaredError);
  regressor.criterion = SplitCriterion::Gini;
  expectThrowWithMessage<std::invalid_argument>([&] { regressor.score({0, 1}); }, regression);
  expectThrowWithMessage<std::invalid_argument>([&] { regressor.predict({0, 1}); }, regression);
  expectThrowWithMessage<std::invalid_argument>([&] { regressor.statsForSamples({0, 1}); }, regression);
}

// Every splitter scores all candidates of a node in one pass over its samples
// (or, for the weighted median, one ordering of them); that must agree to the
// last bit with partitioning and scoring the lists one feature at a time, or
// near-ties between features would break differently.
struct NodeScoring {
  double nodeScore;
  // One entry per position in node.features, not per matrix row, so a feature listed twice has two
  // entries.
  std::vector<SplitSides<double>> sides;
};

// Gives the tests access to both scorings of one splitter object, so they run on identical data.
// The limit of 0 passed in both calls keeps any side from being too small to score.
template <typename Splitter>
class BothScorings : public Splitter {
 public:
  using Splitter::Splitter;
  NodeScoring fast(const CategoricalSplitCandidate& node) {
    NodeScoring result;
    // An ordinary call, which reaches the splitter's own override.
    result.nodeScore = this->scoreNodeAndCandidates(node, 0, result.sides);
    return result;
  }
  NodeScoring listByList(const CategoricalSplitCandidate& node) {
    NodeScoring result;  // the list-by-list version of the base
    // Naming the base class switches off virtual dispatch. Without it this would run the fast
    // version again and the comparison would prove nothing.
    result.nodeScore = Splitter::CategoricalSplitter::scoreNodeAndCandidates(node, 0, result.sides);
    return result;
  }
};

template <typename Splitter>
void expectSameScores(BothScorings<Splitter>& splitter, const CategoricalSplitCandidate& node) {
  const NodeScoring fast = splitter.fast(node), slow = splitter.listByList(node);
  EXPECT_EQ(fast.nodeScore, slow.nodeScore);
  // The node's own score must also equal that of score on the same list, so there are three ways
  // to one value.
  EXPECT_EQ(fast.nodeScore, splitter.score(node.samples));
  // Stops here on a mismatch, since the loop indexes both vectors by the same position.
  ASSERT_EQ(fast.sides.size(), slow.sides.size());
  for (std::size_t p = 0; p < fast.sides.size(); ++p) {
    for (int side = 0; side < 2; ++side) {
      // EXPECT_EQ on doubles allows no tolerance: a difference in the last bit fails.
      EXPECT_EQ(fast.sides[p].count[side], slow.sides[p].count[side]);
      EXPECT_EQ(fast.sides[p].weight[side], slow.sides[p].weight[side]);
      EXPECT_EQ(fast.sides[p].score[side], slow.sides[p].score[side])
          << "feature position " << p << " side " << side;
    }
  }
}

// Searches splits with the base's list-by-list scoring.
template <typename Splitter>
class ListByListSearch : public Splitter {
 public:
  using Splitter::Splitter;

 protected:
  // Replaces only the scoring. The search around it stays the inherited one, so a different split
  // can come only from different scores.
  double scoreNodeAndCandidates(const CategoricalSplitCandidate& node, const LeafLimits& leaf,
                                std::vector<SplitSides<double>>& sides) override {
    return Splitter::CategoricalSplitter::scoreNodeAndCandidates(node, leaf, sides);
  }
};

TEST(CategoricalTargetSplitters, OnePassScoringMatchesListScoringExactly) {
  std::mt19937 rng(3);
  // Weights and targets over a wide range of magnitudes, so that double sums
  // round and any change of summation order shows.
  std::uniform_int_distribution<int> scale(-40, 40);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int round = 0; round < 100; ++round) {
    const arma::uword n = 1 + round % 40, numRows = 1 + round % 6;
    // Factors from 2^-40 to 2^40 make small weights vanish or round in a running sum, depending on
    // the order of addition. One round in five is weightless.
    const auto weight = [&] { return round % 5 == 0 ? 0.0f : std::ldexp(unit(rng), scale(rng)); };
    // Subtracting 0.5 gives targets of both signs, so sums also cancel; halving the exponent
    // limits the scale to 2^-20 to 2^20.
    const auto target = [&] { return std::ldexp(unit(rng) - 0.5f, scale(rng) / 2); };
    const categorical_test::RandomSamples data =
        categorical_test::randomSamples(rng, numRows, n, 4, weight, target);
    const arma::Mat<float>& X = data.X;
    CategoricalSplitCandidate node;
    // Odd rounds take every second sample, so a position in the list is not the sample's column.
    for (arma::uword s = 0; s < n; s += 1 + round % 2) node.samples.push_back(s);
    // Rows are listed backwards, so position and row differ: with 6 rows, position 0 is row 5.
    // Mixing up the two would show in the scores.
    for (arma::uword f = 0; f < numRows; ++f) node.features.push_back(numRows - 1 - f);
    node.features.push_back(0);  // listed twice

    for (const SplitCriterion c : {SplitCriterion::Gini, SplitCriterion::Entropy}) {
      BothScorings<CategoricalClassificationSplitter> splitter(X, data.weights, node.features, data.labels, 4,
                                                               c);
      expectSameScores(splitter, node);
    }
    BothScorings<CategoricalRegressionSplitter> regression(X, data.weights, node.features, data.targets,
                                                           SplitCriterion::SquaredError);
    expectSameScores(regression, node);
  }
}

// Squared error sums the sides without a category a block of positions at a
// time over chunks of samples: nodes wider than a block group and longer than
// a chunk, mostly one category per sample as in an indicator group, with some
// samples holding none or two and a row listed twice.
TEST(CategoricalRegressionSplitter, MomentScoringOfWideLongNodesMatchesListScoringExactly) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> scale(-40, 40);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int round = 0; round < 4; ++round) {
    // The sizes are 2500, 2800, 3100 and 3400 samples, alternating between 37 and 70 rows.
    const arma::uword numRows = round % 2 ? 70 : 37, n = 2500 + 300 * round;
    arma::Mat<float> X(numRows, n, arma::fill::zeros);
    arma::Row<float> y(n), w(n);
    for (arma::uword s = 0; s < n; ++s) {
      const unsigned kind = rng() % 20;  // 0: no category, 1: two, else one
      // The two draws of kind 1 are independent and may hit the same row, which then leaves that
      // sample with one category.
      if (kind != 0) X(rng() % numRows, s) = 1;
      if (kind == 1) X(rng() % numRows, s) = 1;
      y(s) = std::ldexp(unit(rng) - 0.5f, scale(rng) / 2);
      // Whole weights first, then weights whose sums round.
      w(s) = round < 2 ? static_cast<float>(rng() % 3) : std::ldexp(unit(rng), scale(rng));
    }
    CategoricalSplitCandidate node;
    // Random steps of 1 or 2 leave irregular gaps in the list while keeping on average about two
    // thirds of the samples.
    for (arma::uword s = 0; s < n; s += 1 + rng() % 2) node.samples.push_back(s);
    for (arma::uword f = 0; f < numRows; ++f) node.features.push_back((f * 7) % numRows);
    node.features.push_back(3);  // listed twice

    BothScorings<CategoricalRegressionSplitter> splitter(X, w, node.features, y,
                                                         SplitCriterion::SquaredError);
    expectSameScores(splitter, node);

    ListByListSearch<CategoricalRegressionSplitter> reference(X, w, node.features, y,
                                                              SplitCriterion::SquaredError);
    // findBestSplit writes its result into the node, so each search gets its own copy.
    CategoricalSplitCandidate fast = node, slow = node;
    // Both must agree on whether a split exists before their results are worth comparing.
    ASSERT_EQ(splitter.findBestSplit(fast, 1), reference.findBestSplit(slow, 1));
    EXPECT_EQ(fast.gain, slow.gain) << "round " << round;
    EXPECT_EQ(fast.splitFeature, slow.splitFeature);
    EXPECT_EQ(fast.presentSamples, slow.presentSamples);
    EXPECT_EQ(fast.absentSamples, slow.absentSamples);
  }
}

TEST(CategoricalRegressionSplitter, MedianScoringMatchesListScoringExactly) {
  std::mt19937 rng(5);
  // -0.0f and 0.0f compare equal but differ in their sign bit, so an ordering that works on bits
  // must still treat them as a tie.
  const std::vector<float> tiedTargets{-2, -1, -0.0f, 0.0f, 0.5f, 1, 3};
  std::uniform_int_distribution<std::size_t> pickTarget(0, tiedTargets.size() - 1);
  std::uniform_int_distribution<int> scale(-30, 30), wholeWeight(0, 3);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int round = 0; round < 120; ++round) {
    // Long nodes are sorted digit by digit, short ones by comparison; more
    // than 64 features take several bit words per sample.
    const arma::uword n = round % 4 == 3 ? 250 + rng() % 500 : 1 + round % 50;
    // One round in five has 64 to 139 rows. Round 4 has 64, and the row listed again below brings
    // it to 65 positions.
    const arma::uword numRows = round % 5 == 4 ? 60 + round % 80 : 1 + round % 6;
    // Tied targets, -0 and +0 among them; whole weights, which split the
    // total exactly in half now and then; zero weights; wide magnitudes that
    // make any change of summation order show.
    const auto target = [&] {
      // Odd rounds draw targets of wide magnitude, even rounds draw from the seven tied values.
      return round % 2 ? std::ldexp(unit(rng) - 0.5f, scale(rng) / 2) : tiedTargets[pickTarget(rng)];
    };
    const auto weight = [&] {
      // Whole weights from 0 to 3 let half of the total fall exactly between two targets, the case
      // where a median has to average. Otherwise about a quarter of the weights are 0.
      if (round % 3 == 0) return static_cast<float>(wholeWeight(rng));
      return unit(rng) < 0.25f ? 0.0f : std::ldexp(unit(rng), scale(rng));
    };
    categorical_test::RandomSamples data =
        categorical_test::randomSamples(rng, numRows, n, 2, weight, target);
    // With every second sample skipped, the changed one may lie outside the node, so not each of
    // these rounds meets the negative weight.
    if (round % 7 == 6) data.weights(rng() % n) = -1;  // such a side scores 0
    CategoricalSplitCandidate node;
    for (arma::uword s = 0; s < n; s += 1 + round % 2) node.samples.push_back(s);
    // Equal targets keep list order, which need not be sample order.
    if (round % 3 == 2) std::shuffle(node.samples.begin(), node.samples.end(), rng);
    for (arma::uword f = 0; f < numRows; ++f) node.features.push_back(numRows - 1 - f);
    node.features.push_back(0);  // listed twice

    BothScorings<CategoricalRegressionSplitter> splitter(data.X, data.weights, node.features, data.targets,
                                                         SplitCriterion::AbsoluteError);
    expectSameScores(splitter, node);

    ListByListSearch<CategoricalRegressionSplitter> reference(data.X, data.weights, node.features,
                                                              data.targets, SplitCriterion::AbsoluteError);
    // The limits run from admitting an empty side, through one and three samples, to one sample
    // together with a weight of 2.5. Each is searched on fresh copies, since the previous search
    // has filled the nodes.
    for (const LeafLimits& leaf : {LeafLimits(0), LeafLimits(1), LeafLimits(3), LeafLimits(1, 2.5)}) {
      CategoricalSplitCandidate fast = node, slow = node;
      // Refusals count too: under a strict limit both searches may find nothing, and then they
      // must do so together.
      ASSERT_EQ(splitter.findBestSplit(fast, leaf), reference.findBestSplit(slow, leaf));
      EXPECT_EQ(fast.gain, slow.gain) << "round " << round;
      EXPECT_EQ(fast.splitFeature, slow.splitFeature);
      EXPECT_EQ(fast.presentSamples, slow.presentSamples);
    }
  }
}

}  // namespace
