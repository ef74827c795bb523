/*
 * Checks the split search for one node of an indicator chain: findBestSplit tries the listed
 * features, writes the winner, its gain and the two sample lists into the node, and makeChildren
 * turns these into a rest child and a category child. The fixture tests use six samples whose
 * gains can be worked out by hand, and cover ties, leaf limits, weights, the 0.5 threshold and bad
 * indices. The last test compares random nodes with a Gini gain computed from scratch.
 * makeChildren needs a node on which findBestSplit has succeeded.
 */
#include "categorical/categorical_splitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "categorical/categorical_classification_splitter.h"
#include "categorical_test_support.h"
#include "core/criterion.h"

namespace {

using Samples = std::vector<unsigned long>;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Sets just the inputs of a search. Depth, gain and the terminal flag keep their defaults unless a
// test sets them, and numSamples has to agree with the moved list.
CategoricalSplitCandidate nodeOver(Samples samples, std::vector<unsigned long> features) {
  CategoricalSplitCandidate node;
  node.samples = std::move(samples);
  node.features = std::move(features);
  node.numSamples = node.samples.size();
  return node;
}

Samples allSamples(arma::uword n) {
  Samples samples(n);
  for (arma::uword s = 0; s < n; ++s) samples[s] = s;
  return samples;
}

// The worked example: A and B tie at gain 0.25, C gives 0.
class SplitSearchTest : public ::testing::Test {
 protected:
  arma::Mat<float> X = categorical_test::threeCategories();
  arma::Row<float> weights = arma::Row<float>(6, arma::fill::ones);
  arma::Row<unsigned long> y = categorical_test::threeCategoryLabels();
  std::vector<unsigned long> trained{0, 1, 2};
  // Declared last because members are initialised in order and the splitter is built from those
  // above. It reads X and weights where they are, so a test that changes them after construction
  // changes what the search sees.
  CategoricalClassificationSplitter splitter{X, weights, trained, y, 2, SplitCriterion::Gini};
};

TEST_F(SplitSearchTest, TieGoesToTheFeatureListedFirst) {
  struct Case {
    std::vector<unsigned long> features;
    unsigned long chosen;
  };
  // The parent impurity is 0.5. Splitting off A leaves labels {1, 1, 0, 1} with impurity 0.375 on
  // 4 of 6 samples, so the gain is 0.5 - 0.375 * 4 / 6 = 0.25, and B mirrors it. In the last case
  // C comes first but gains 0, so B wins as the earlier of the tied pair.
  for (const Case& c : {Case{{0, 1, 2}, 0}, Case{{1, 0, 2}, 1}, Case{{2, 1, 0}, 1}}) {
    CategoricalSplitCandidate node = nodeOver(allSamples(6), c.features);
    ASSERT_TRUE(splitter.findBestSplit(node, 1));
    EXPECT_EQ(node.splitFeature, c.chosen);
    EXPECT_DOUBLE_EQ(node.gain, 0.25);
  }
  CategoricalSplitCandidate node = nodeOver(allSamples(6), {0, 1, 2});
  ASSERT_TRUE(splitter.findBestSplit(node, 1));
  // Both lists keep the order of the node's samples.
  EXPECT_EQ(node.presentSamples, (Samples{0, 1}));
  EXPECT_EQ(node.absentSamples, (Samples{2, 3, 4, 5}));
}

TEST_F(SplitSearchTest, DuplicateFeatureIsTriedTwiceAndLeavesTheRestChildEntirely) {
  CategoricalSplitCandidate node = nodeOver(allSamples(6), {2, 0, 0, 1});
  // A depth other than 0 shows that the children count on from their parent: both get 4.
  node.depth = 3;
  ASSERT_TRUE(splitter.findBestSplit(node, 1));
  EXPECT_EQ(node.splitFeature, 0u);

  const std::vector<CategoricalSplitCandidate> children = splitter.makeChildren(node);
  ASSERT_EQ(children.size(), 2u);
  const CategoricalSplitCandidate& rest = children[0];
  const CategoricalSplitCandidate& category = children[1];
  // Both entries of feature 0 are gone and the others keep their order. One left behind would
  // offer a category that no sample of the rest has.
  EXPECT_EQ(rest.features, (std::vector<unsigned long>{2, 1}));
  EXPECT_EQ(rest.samples, (Samples{2, 3, 4, 5}));
  EXPECT_EQ(rest.numSamples, 4u);
  EXPECT_EQ(rest.depth, 4u);
  EXPECT_DOUBLE_EQ(rest.weight, 4.0);
  // Labels {1, 1, 0, 1} give 1 - 0.25^2 - 0.75^2 = 0.375.
  EXPECT_DOUBLE_EQ(rest.score, 0.375);
  EXPECT_FALSE(rest.isTerminal);
  // The category child gets no features and is terminal, so the chain can go on growing only
  // through the rest child.
  EXPECT_TRUE(category.features.empty());
  EXPECT_EQ(category.samples, (Samples{0, 1}));
  EXPECT_EQ(category.depth, 4u);
  EXPECT_DOUBLE_EQ(category.weight, 2.0);
  EXPECT_DOUBLE_EQ(category.score, 0.0);
  EXPECT_TRUE(category.isTerminal);
  // Results of the parent's own search must not leak into the children; their id is still 0 at
  // this point.
  for (const CategoricalSplitCandidate& child : children) {
    EXPECT_EQ(child.id, 0u);
    EXPECT_EQ(child.gain, 0.0);
    EXPECT_TRUE(child.presentSamples.empty() && child.absentSamples.empty());
  }
}

TEST_F(SplitSearchTest, EmptySideNeedsMinLeafSizeZero) {
  // On {s4, s5} only C is left, and both samples have it.
  CategoricalSplitCandidate node = nodeOver({4, 5}, {2});
  // A stale gain, to show that a failed search resets it to 0 and does not leave the old value
  // behind.
  node.gain = 9;
  EXPECT_FALSE(splitter.findBestSplit(node, 1));
  EXPECT_EQ(node.gain, 0.0);

  // Allowed, the empty side scores 0 with weight 0: gain = parent - score(other) * 2 / 2 = 0.
  ASSERT_TRUE(splitter.findBestSplit(node, 0));
  EXPECT_EQ(node.gain, 0.0);
  EXPECT_EQ(node.presentSamples, (Samples{4, 5}));
  EXPECT_TRUE(node.absentSamples.empty());

  // A larger minLeafSize rejects even the balanced splits.
  CategoricalSplitCandidate root = nodeOver(allSamples(6), {0, 1, 2});
  // Each category has two samples, one short of the limit of 3, although the other side has four.
  EXPECT_FALSE(splitter.findBestSplit(root, 3));
}

TEST_F(SplitSearchTest, NodesThatCannotBeSplit) {
  CategoricalSplitCandidate terminal = nodeOver(allSamples(6), {0, 1, 2});
  terminal.isTerminal = true;
  // A terminal node is turned away before its gain is reset, unlike the two nodes below, whose
  // gain of 0.7 becomes 0.
  terminal.gain = 0.7;
  EXPECT_FALSE(splitter.findBestSplit(terminal, 1));
  EXPECT_EQ(terminal.gain, 0.7);  // untouched

  CategoricalSplitCandidate noFeatures = nodeOver(allSamples(6), {});
  noFeatures.gain = 0.7;
  EXPECT_FALSE(splitter.findBestSplit(noFeatures, 1));
  EXPECT_EQ(noFeatures.gain, 0.0);

  // With a minLeafSize of 0 no leaf limit can refuse a split, so it is the total weight of 0 that
  // ends this search.
  weights.zeros();
  CategoricalSplitCandidate weightless = nodeOver(allSamples(6), {0, 1, 2});
  weightless.gain = 0.7;
  EXPECT_FALSE(splitter.findBestSplit(weightless, 0));
  EXPECT_EQ(weightless.gain, 0.0);
}

TEST_F(SplitSearchTest, WeightsDecideTheSplitAndZeroWeightSamplesStillMove) {
  // With unit weights B, listed first, ties with A. Weight 0 on s4 (C's
  // class-0 sample) makes the rest after A pure class 1: A now wins alone.
  weights = {1, 1, 1, 1, 0, 1};
  CategoricalSplitCandidate node = nodeOver(allSamples(6), {1, 2, 0});
  ASSERT_TRUE(splitter.findBestSplit(node, 1));
  EXPECT_EQ(node.splitFeature, 0u);
  EXPECT_DOUBLE_EQ(node.gain, 0.48);  // the whole parent impurity 1 - 0.4^2 - 0.6^2
  EXPECT_EQ(node.absentSamples, (Samples{2, 3, 4, 5}));
}

TEST_F(SplitSearchTest, ValueAtLeastHalfHasTheCategory) {
  // NaN fails the comparison with 0.5 and so counts as absent. 0.49999997f is the nearest float
  // below 0.5, which pins the threshold as inclusive, and -3 and 7 show that values need not be 0
  // or 1.
  X = {{kNaN, 0.49999997f, -3.0f, 0.5f, 7.0f, 1.0f}};
  trained = {0};
  CategoricalSplitCandidate node = nodeOver(allSamples(6), {0});
  ASSERT_TRUE(splitter.findBestSplit(node, 1));
  EXPECT_EQ(node.presentSamples, (Samples{3, 4, 5}));
  EXPECT_EQ(node.absentSamples, (Samples{0, 1, 2}));
}

TEST_F(SplitSearchTest, OutOfRangeFeatureRowOrSample) {
  // The matrix has rows 0 to 2, so row 3 is one past the end. The expected text is that of
  // Armadillo's checked element access.
  CategoricalSplitCandidate badRow = nodeOver(allSamples(6), {3});
  expectThrowWithMessage<std::out_of_range>([&] { splitter.findBestSplit(badRow, 1); },
                                            "Mat::operator(): index out of bounds");
  // Sample 6 is one past the six columns; a valid sample precedes it in the list.
  CategoricalSplitCandidate badSample = nodeOver({0, 6}, {0});
  EXPECT_THROW(splitter.findBestSplit(badSample, 1), std::out_of_range);
}

// Gini gain of splitting samples on feature f, computed from scratch.
double referenceGain(const arma::Mat<float>& X, const arma::Row<float>& w, const arma::Row<unsigned long>& y,
                     const Samples& samples, unsigned long f) {
  // Sized for three classes, so labels must be below 3, as the random data below guarantees.
  std::vector<double> all(3, 0), present(3, 0);
  double total = 0, presentTotal = 0;
  for (const unsigned long s : samples) {
    all[y(s)] += w(s);
    total += w(s);
    if (X(f, s) >= 0.5f) {
      present[y(s)] += w(s);
      presentTotal += w(s);
    }
  }
  std::vector<double> absent(3);
  // Subtraction is exact here because the weights passed in are small whole numbers.
  for (int k = 0; k < 3; ++k) absent[k] = all[k] - present[k];
  const double absentTotal = total - presentTotal;
  return Criterion::gini(all, total) - (Criterion::gini(present, presentTotal) * presentTotal +
                                        Criterion::gini(absent, absentTotal) * absentTotal) /
                                           total;
}

TEST(CategoricalSplitterReference, RandomNodesMatchAFromScratchGini) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> weight(0, 3);
  for (int round = 0; round < 300; ++round) {
    // Small nodes of 2 to 12 samples and 1 to 5 features make ties, empty sides and refused splits
    // frequent.
    const arma::uword n = 2 + round % 11, numFeatures = 1 + round % 5;
    const categorical_test::RandomSamples data = categorical_test::randomSamples(
        rng, numFeatures, n, 3, [&] { return static_cast<float>(weight(rng)); });
    const arma::Mat<float>& X = data.X;
    const arma::Row<unsigned long>& y = data.labels;
    const arma::Row<float>& w = data.weights;
    std::vector<unsigned long> features(numFeatures);
    for (arma::uword f = 0; f < numFeatures; ++f) features[f] = f;
    // The sample limit cycles through 0, 1 and 2. The weight limit falls on the rounds with a
    // sample limit of 1 and is then 0.5, 2 or 3.5.
    const std::size_t minLeafSize = round % 3;
    // One round in three also limits each side's weight (whole weights: the sums are exact).
    const double minLeafWeight = round % 3 == 1 ? 0.5 * (round % 9) : 0.0;
    // Whether both sides of feature f hold the limits, counted and weighed from scratch.
    const auto admitted = [&](unsigned long f) {
      const arma::uword present = arma::accu(X.row(f) >= 0.5f);
      const double presentWeight = arma::accu(w % (X.row(f) >= 0.5f)),
                   absentWeight = arma::accu(w) - presentWeight;
      // present never exceeds n, so the unsigned difference cannot wrap.
      return present >= minLeafSize && n - present >= minLeafSize && presentWeight >= minLeafWeight &&
             absentWeight >= minLeafWeight;
    };

    CategoricalClassificationSplitter splitter(X, w, features, y, 3, SplitCriterion::Gini);
    CategoricalSplitCandidate node = nodeOver(allSamples(n), features);
    const bool found = splitter.findBestSplit(node, LeafLimits(minLeafSize, minLeafWeight));

    // Stays at minus infinity when no feature is admitted, which the finiteness test below reads
    // as no split.
    double bestGain = -std::numeric_limits<double>::infinity();
    for (const unsigned long f : features) {
      if (!admitted(f)) continue;
      bestGain = std::max(bestGain, referenceGain(X, w, y, node.samples, f));
    }
    // A weightless node has no split even where the limits admit one. Its reference gain is 0 / 0,
    // so the weight has to be tested separately.
    const bool expectFound = arma::accu(w) > 0 && std::isfinite(bestGain);
    ASSERT_EQ(found, expectFound) << "round " << round;
    if (!found) {
      EXPECT_EQ(node.gain, 0.0);
      continue;
    }
    // The two gains are computed by different sequences of operations, so they may differ in the
    // last bits.
    EXPECT_NEAR(node.gain, bestGain, 1e-12) << "round " << round;
    // Checks the chosen feature by its gain, not its index: with gains equal up to rounding,
    // either feature is a valid answer.
    EXPECT_NEAR(referenceGain(X, w, y, node.samples, node.splitFeature), bestGain, 1e-12);
    for (const unsigned long f : features) {  // no earlier feature is clearly better
      if (f == node.splitFeature) break;
      if (!admitted(f)) continue;
      EXPECT_LT(referenceGain(X, w, y, node.samples, f), bestGain + 1e-12) << "round " << round;
    }
    // With the check below, this ties the two lists to the threshold: together they have n
    // entries, and those listed as present reach 0.5.
    EXPECT_EQ(node.presentSamples.size() + node.absentSamples.size(), n);
    for (const unsigned long s : node.presentSamples) EXPECT_GE(X(node.splitFeature, s), 0.5f);
  }
}

}  // namespace
