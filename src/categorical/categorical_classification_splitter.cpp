/*
 * Turns sample lists and candidate splits into class impurities by way of weighted label
 * histograms. Predictions, statistics and scores of a single list share classCounts. The
 * candidates of a node are scored together: one pass over the samples fills the histograms, either
 * for both sides or, when weight sums are exact, for the side with the category, the other side
 * following by subtraction. For chains of codes the same adding and impurity steps are lent to a
 * sum object. Labels pass through labelOf before they index a histogram.
 */
#include "categorical/categorical_classification_splitter.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/criterion.h"

namespace {

bool isClassificationCriterion(SplitCriterion criterion) {
  return criterion == SplitCriterion::Gini || criterion == SplitCriterion::Entropy;
}

[[noreturn]] void rejectCriterion() {
  throw std::invalid_argument("CategoricalClassificationSplitter requires Gini or Entropy");
}

}  // namespace

// The criterion is tested in the body, after the base is built, so an error thrown by the base
// comes first. y is held by reference and must outlive the splitter.
CategoricalClassificationSplitter::CategoricalClassificationSplitter(
    IndicatorSamples samples, const arma::Row<float>& weights,
    const std::vector<unsigned long>& featureIndices, const arma::Row<unsigned long>& y,
    unsigned long numClasses, SplitCriterion criterion)
    : CategoricalSplitter(std::move(samples), weights, featureIndices),
      y(y),
      numClasses(numClasses),
      criterion(criterion) {
  if (!isClassificationCriterion(criterion)) rejectCriterion();
}

unsigned long CategoricalClassificationSplitter::labelOf(unsigned long s) const {
  const unsigned long label = y(s);
  // Training rejects such labels first; this keeps a direct caller inside the histogram.
  if (label >= numClasses)
    throw std::out_of_range("class label " + std::to_string(label) + " is not below numClasses (" +
                            std::to_string(numClasses) + ")");
  return label;
}

// Float weights are summed in double: weights 0.5, 1 and 2 with labels 1, 0 and 1 give {1, 2.5}
// for two classes.
std::vector<double> CategoricalClassificationSplitter::classCounts(
    const std::vector<unsigned long>& samples) const {
  std::vector<double> counts(numClasses, 0.0);
  for (const unsigned long s : samples) counts[labelOf(s)] += weights(s);
  return counts;
}

std::vector<double> CategoricalClassificationSplitter::statsForSamples(
    const std::vector<unsigned long>& samples) {
  return classCounts(samples);
}

unsigned long CategoricalClassificationSplitter::predict(const std::vector<unsigned long>& samples) {
  return Criterion::majorityClass(classCounts(samples));
}

double CategoricalClassificationSplitter::score(const std::vector<unsigned long>& samples) {
  if (samples.empty()) return 0;
  // The total is the list's weight summed in sample order, not the sum of the counts.
  const double total = totalWeight(samples);
  // Listed samples can weigh nothing together, and class shares of a zero total are undefined.
  if (total <= 0) return 0;
  return impurity(classCounts(samples), total);
}

double CategoricalClassificationSplitter::impurity(const std::vector<double>& counts, double total) const {
  if (total <= 0) return 0;
  switch (criterion) {
    case SplitCriterion::Entropy:
      return Criterion::entropy(counts, total);
    case SplitCriterion::Gini:
      return Criterion::gini(counts, total);
    default:
      // criterion is a public field and can change after the constructor tested it. The call does
      // not return, so no path leaves the function without a value.
      rejectCriterion();
  }
}

double CategoricalClassificationSplitter::scoreNodeAndCandidates(const CategoricalSplitCandidate& node,
                                                                 const LeafLimits&,
                                                                 std::vector<SplitSides<double>>& sides) {
  const double nodeScore = score(node.samples);
  // Subtracting one side from the node equals summing the other side directly only while no sum is
  // rounded; otherwise both sides are summed below.
  if (weightSumsAreExact() && amongTrained(node.features)) {
    scoreByActiveFeatures(node, sides);
    return nodeScore;
  }
  // Histogram of side `side` of feature position p at [(2 * p + side) * numClasses].
  const std::size_t numHistograms = 2 * node.features.size();
  // Dividing the limit avoids the overflow that multiplying the two sizes could cause; zero
  // classes are excluded first because they would be the divisor.
  if (numClasses != 0 && numHistograms > std::vector<double>().max_size() / numClasses)
    throw std::length_error("class histograms of a node exceed the largest vector");
  std::vector<double> histograms(numHistograms * numClasses, 0.0);
  // The second callback fills side 1, the third gives sumSides a start and a stride that reach
  // side 0 of successive positions. With 3 classes, label 1 and position 2, side 1 is entry (2 * 2
  // + 1) * 3 + 1 = 16 and side 0 is entry 1 + 2 * 6 = 13.
  sumSides(
      node, sides, [&](unsigned long s) { return labelOf(s); },
      [&](std::size_t p, unsigned long label, double w) {
        histograms[(2 * p + 1) * numClasses + label] += w;
      },
      [&](unsigned long label, double w, const auto& addExcept) {
        addExcept(histograms.data() + label, 2 * numClasses, w);
      });
  std::vector<double> counts(numClasses);
  for (std::size_t p = 0; p < sides.size(); ++p) {
    for (int side = 0; side < 2; ++side) {
      if (sides[p].count[side] == 0) continue;  // an empty list scores 0
      const auto first = histograms.begin() + (2 * p + side) * numClasses;
      counts.assign(first, first + numClasses);
      sides[p].score[side] = impurity(counts, sides[p].weight[side]);
    }
  }
  return nodeScore;
}

void CategoricalClassificationSplitter::scoreByActiveFeatures(const CategoricalSplitCandidate& node,
                                                              std::vector<SplitSides<double>>& sides) {
  const std::size_t numFeatures = node.features.size();
  const FeaturePositions positions = positionsOf(node.features);

  // Histograms of the node and of the side with the category of each
  // candidate, at [p * numClasses]; the other side is their difference,
  // exact as every sum here is. A sample costs its few categories, not one
  // read per candidate column.
  if (numClasses != 0 && numFeatures > std::vector<double>().max_size() / numClasses)
    throw std::length_error("class histograms of a node exceed the largest vector");
  std::vector<double> nodeHistogram(numClasses, 0.0), present(numFeatures * numClasses, 0.0);
  // The pass below adds into these entries, so whatever an earlier node left in sides must be
  // cleared first.
  sides.assign(numFeatures, SplitSides<double>());
  double nodeWeight = 0;
  for (const unsigned long s : node.samples) {
    const double w = weights(s);
    const unsigned long label = labelOf(s);
    nodeHistogram[label] += w;
    nodeWeight += w;
    // A sample must reach a position at most once, or count[1] could exceed the node's size and
    // the unsigned subtraction below would wrap.
    positions.forEach(activeFeatures(s), [&](std::size_t p) {
      ++sides[p].count[1];
      sides[p].weight[1] += w;
      present[p * numClasses + label] += w;
    });
  }

  std::vector<double> counts(numClasses);
  for (std::size_t p = 0; p < numFeatures; ++p) {
    SplitSides<double>& c = sides[p];
    // Side 0 is what the node has beyond side 1. Five samples of weight 1 with node histogram {3,
    // 2} and {1, 2} under the category leave count 2, weight 2 and histogram {2, 0}, a pure side.
    c.count[0] = node.samples.size() - c.count[1];
    c.weight[0] = nodeWeight - c.weight[1];
    const double* withCategory = &present[p * numClasses];
    if (c.count[0] > 0) {  // an empty list scores 0
      for (std::size_t k = 0; k < numClasses; ++k) counts[k] = nodeHistogram[k] - withCategory[k];
      c.score[0] = impurity(counts, c.weight[0]);
    }
    if (c.count[1] > 0) {
      counts.assign(withCategory, withCategory + numClasses);
      c.score[1] = impurity(counts, c.weight[1]);
    }
  }
}

// Both callables hold this, so the returned object must not outlive the splitter or be used after
// the splitter has been moved elsewhere.
std::unique_ptr<ChainSums<double>> CategoricalClassificationSplitter::exactTargetSums(
    const CodedCategories& categories) {
  const auto add = [this](unsigned long s, double* histogram) { histogram[labelOf(s)] += weights(s); };
  // counts is a scratch vector owned by the callable, which is why the lambda is mutable. Repeated
  // calls reuse its storage and overwrite it, so one callable cannot serve two calls at once.
  auto score = [this, counts = std::vector<double>(numClasses)](const double* histogram,
                                                                double total) mutable {
    counts.assign(histogram, histogram + numClasses);
    return impurity(counts, total);
  };
  return std::make_unique<AdditiveChainSums<double, decltype(score)>>(categories, numClasses, add,
                                                                      std::move(score));
}
