#include "categorical/categorical_regression_splitter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "categorical/exact_sums.h"
#include "categorical/median_chain_sums.h"
#include "core/criterion.h"
#include "core/target_moments.h"

namespace {

[[noreturn]] void rejectCriterion() {
  throw std::invalid_argument("CategoricalRegressionSplitter requires SquaredError or AbsoluteError");
}

// A target and weight of a node with its position in the node's sample list.
struct ListedPair {
  WeightedValue pair;
  std::size_t position;
};

// What score() gives for a sample list, from its n pairs in target order and
// its weight summed in list order: 0 when the list is empty, weighs nothing
// or holds a negative weight (looked for only when one may be there).
double medianScore(const WeightedValue* sorted, std::size_t n, double weight, bool mayHoldNegativeWeight) {
  if (n == 0 || weight <= 0) return 0;
  if (mayHoldNegativeWeight &&
      std::any_of(sorted, sorted + n, [](const WeightedValue& pair) { return pair.weight < 0; }))
    return 0;
  return Criterion::absoluteErrorOfSorted(sorted, n, weight).meanAbsError;
}

// Copies the n pairs, in their order, to present where bit `bit` of
// bits[k * stride] is set and to absent where it is not; returns how many
// went to present. Kept out of line: inlined into the node's scoring, its
// counters lose their registers to the rest of that function.
[[gnu::noinline]] std::size_t splitByBit(const WeightedValue* pairs, std::size_t n, const std::uint64_t* bits,
                                         std::size_t stride, std::size_t bit, WeightedValue* absent,
                                         WeightedValue* present) {
  std::size_t numAbsent = 0, numPresent = 0;
  for (std::size_t k = 0; k < n; ++k) {
    // Written to both; only the side that has the sample moves on.
    const std::size_t has = (bits[k * stride] >> bit) & 1;
    absent[numAbsent] = pairs[k];
    present[numPresent] = pairs[k];
    numAbsent += 1 - has;
    numPresent += has;
  }
  return numPresent;
}

}  // namespace

CategoricalRegressionSplitter::CategoricalRegressionSplitter(IndicatorSamples samples,
                                                             const arma::Row<float>& weights,
                                                             const std::vector<unsigned long>& featureIndices,
                                                             const arma::Row<float>& y,
                                                             SplitCriterion criterion)
    : CategoricalSplitter(std::move(samples), weights, featureIndices), y(y), criterion(criterion) {
  if (criterion != SplitCriterion::SquaredError && criterion != SplitCriterion::AbsoluteError)
    rejectCriterion();
}

std::vector<float> CategoricalRegressionSplitter::wsForSamples(
    const std::vector<unsigned long>& samples) const {
  std::vector<float> ws;
  ws.reserve(samples.size());
  for (const unsigned long s : samples) ws.push_back(weights(s));
  return ws;
}

std::vector<float> CategoricalRegressionSplitter::ysForSamples(
    const std::vector<unsigned long>& samples) const {
  std::vector<float> ys;
  ys.reserve(samples.size());
  for (const unsigned long s : samples) ys.push_back(y(s));
  return ys;
}

std::vector<double> CategoricalRegressionSplitter::statsForSamples(
    const std::vector<unsigned long>& samples) {
  switch (criterion) {
    case SplitCriterion::SquaredError: {
      std::vector<double> moments{0.0, 0.0};
      for (const unsigned long s : samples) addTargetMoments(moments, y(s), weights(s));
      return moments;
    }
    case SplitCriterion::AbsoluteError:
      return {};
    default:
      rejectCriterion();
  }
}

float CategoricalRegressionSplitter::predict(const std::vector<unsigned long>& samples) {
  const double total = totalWeight(samples);
  switch (criterion) {
    case SplitCriterion::SquaredError: {
      const std::vector<double> moments = statsForSamples(samples);
      return total > 0 ? static_cast<float>(moments[0] / total) : 0.0f;
    }
    case SplitCriterion::AbsoluteError:
      return static_cast<float>(
          Criterion::absoluteError(ysForSamples(samples), wsForSamples(samples)).median);
    default:
      rejectCriterion();
  }
}

double CategoricalRegressionSplitter::score(const std::vector<unsigned long>& samples) {
  if (samples.empty()) return 0;
  const double total = totalWeight(samples);
  if (total <= 0) return 0;
  switch (criterion) {
    case SplitCriterion::SquaredError:
      return varianceOf(statsForSamples(samples), total);
    case SplitCriterion::AbsoluteError:
      return Criterion::absoluteError(ysForSamples(samples), wsForSamples(samples)).meanAbsError;
    default:
      rejectCriterion();
  }
}

double CategoricalRegressionSplitter::varianceOf(const std::vector<double>& moments, double total) {
  return total <= 0 ? 0 : Criterion::squaredError(moments, total);
}

double CategoricalRegressionSplitter::scoreNodeAndCandidates(const CategoricalSplitCandidate& node,
                                                             const LeafLimits& leaf,
                                                             std::vector<SplitSides<double>>& sides) {
  switch (criterion) {
    case SplitCriterion::SquaredError:
      return scoreByMoments(node, sides);
    case SplitCriterion::AbsoluteError:
      return scoreByMedians(node, leaf, sides);
    default:
      rejectCriterion();
  }
}

double CategoricalRegressionSplitter::scoreByMoments(const CategoricalSplitCandidate& node,
                                                     std::vector<SplitSides<double>>& sides) {
  // Moment k (sum w*y, sum w*y^2) of side `side` of feature position p at
  // [(2 * side + k) * numFeatures + p]: each is one contiguous array. The
  // node's own moments come from the same pass, which keeps every sample's
  // share for the sums of the sides without the category.
  const std::size_t numFeatures = node.features.size();
  using Share = std::array<double, 2>;
  std::vector<double> sums(4 * numFeatures, 0.0), shares;
  shares.reserve(2 * node.samples.size());
  // The node's moments, in locals so that their sums stay in registers.
  Share nodeMoments{0.0, 0.0};
  double* const presentSums = sums.data() + 2 * numFeatures;
  const double nodeWeight = sumSides(
      node, sides,
      [&](unsigned long s) {
        const Share share = targetShare(y(s), weights(s));
        nodeMoments[0] += share[0];
        nodeMoments[1] += share[1];
        shares.insert(shares.end(), share.begin(), share.end());
        return share;
      },
      [&](std::size_t p, const Share& share, double) {
        presentSums[p] += share[0];
        presentSums[numFeatures + p] += share[1];
      },
      [](const Share&, double, const auto&) {});
  addToOtherPositions(shares.data(), 2, sums.data(), numFeatures);
  // As score() would: 0 for an empty list, else from the moments and weight.
  std::vector<double> moments(nodeMoments.begin(), nodeMoments.end());
  const double nodeScore = node.samples.empty() ? 0 : varianceOf(moments, nodeWeight);
  for (std::size_t p = 0; p < numFeatures; ++p) {
    for (int side = 0; side < 2; ++side) {
      if (sides[p].count[side] == 0) continue;  // an empty list scores 0
      moments[0] = sums[2 * side * numFeatures + p];
      moments[1] = sums[(2 * side + 1) * numFeatures + p];
      sides[p].score[side] = varianceOf(moments, sides[p].weight[side]);
    }
  }
  return nodeScore;
}

double CategoricalRegressionSplitter::scoreByMedians(const CategoricalSplitCandidate& node,
                                                     const LeafLimits& leaf,
                                                     std::vector<SplitSides<double>>& sides) {
  const std::size_t n = node.samples.size();

  // The node's pairs by ascending target, equal targets in list order. score()
  // sorts the same way, so the node's list, and each side's list, would sort
  // to exactly the subsequence of this order that it keeps.
  std::vector<ListedPair> listed(n);
  bool mayHoldNegativeWeight = false;
  for (std::size_t i = 0; i < n; ++i) {
    listed[i] = {{y(node.samples[i]), weights(node.samples[i])}, i};
    mayHoldNegativeWeight |= listed[i].pair.weight < 0;
  }
  Criterion::sortByValue(listed, [](const ListedPair& listedPair) { return listedPair.pair.value; });
  std::vector<WeightedValue> ordered(n);
  std::vector<std::size_t> rankOf(n);  // list position -> place in the target order
  for (std::size_t k = 0; k < n; ++k) {
    ordered[k] = listed[k].pair;
    rankOf[listed[k].position] = k;
  }
  listed = {};
  const double nodeScore = medianScore(ordered.data(), n, totalWeight(node.samples), mayHoldNegativeWeight);

  // Counts and weights of every side, summed in list order as score() sums
  // them, and per ordered sample one bit per feature position: has the
  // category.
  const std::size_t numFeatures = node.features.size(), words = (numFeatures + 63) / 64;
  std::vector<std::uint64_t> hasCategory(n * words, 0);
  std::size_t position = 0;
  sumSides(
      node, sides, [&](unsigned long) { return rankOf[position++]; },  // once per sample, in list order
      [&](std::size_t p, std::size_t rank, double) {
        hasCategory[rank * words + p / 64] |= std::uint64_t{1} << (p % 64);
      },
      [](std::size_t, double, const auto&) {});

  // The two sides of one candidate, each in target order; allocated once for the node.
  std::vector<WeightedValue> absent(n), present(n);
  for (std::size_t p = 0; p < sides.size(); ++p) {
    SplitSides<double>& c = sides[p];
    if (!leaf.admits(c.count[1], c.weight[1]) || !leaf.admits(c.count[0], c.weight[0])) continue;
    const std::size_t numPresent = splitByBit(ordered.data(), n, hasCategory.data() + p / 64, words, p % 64,
                                              absent.data(), present.data());
    const std::size_t numAbsent = n - numPresent;
    c.score[0] = medianScore(absent.data(), numAbsent, c.weight[0], mayHoldNegativeWeight);
    c.score[1] = medianScore(present.data(), numPresent, c.weight[1], mayHoldNegativeWeight);
  }
  return nodeScore;
}

std::unique_ptr<ChainSums<double>> CategoricalRegressionSplitter::exactTargetSums(
    const CodedCategories& categories) {
  switch (criterion) {
    case SplitCriterion::SquaredError: {
      ExactSums first, second;
      for (unsigned long s = 0; s < numSamples(); ++s) {
        const std::array<double, 2> share = targetShare(y(s), weights(s));
        first.add(share[0]);
        second.add(share[1]);
      }
      if (!first.exact() || !second.exact()) return nullptr;
      const auto add = [this](unsigned long s, double* moments) {
        addTargetMoments(moments, y(s), weights(s));
      };
      const auto score = [](const double* moments, double total) {
        return total <= 0 ? 0 : Criterion::squaredError(moments[0], moments[1], total);
      };
      return std::make_unique<AdditiveChainSums<double, decltype(score)>>(categories, 2, add, score);
    }
    case SplitCriterion::AbsoluteError: {
      // A side with a negative weight scores 0, which running sums do not tell.
      ExactSums products;
      for (unsigned long s = 0; s < numSamples(); ++s) {
        if (weights(s) < 0) return nullptr;
        products.add(static_cast<double>(y(s)) * static_cast<double>(weights(s)));
      }
      if (!products.exact()) return nullptr;
      return std::make_unique<MedianChainSums>(categories, y, weights);
    }
    default:
      rejectCriterion();
  }
}
