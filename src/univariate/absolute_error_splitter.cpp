#include "univariate/absolute_error_splitter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/target_checks.h"

AbsoluteErrorSplitter::AbsoluteErrorSplitter(const arma::Row<float>& featureValues,
                                             const arma::Row<float>& weights, const arma::Mat<float>& y)
    : Splitter(featureValues, weights, 0),
      y(y),
      waveletTree(y.row(0), weights),
      targetOrder(waveletTree.ranks(), y.n_cols, waveletTree.numRanks()) {
  double largestTarget = 0;
  for (std::size_t k = 0; k < y.n_elem; ++k) largestTarget = std::max(largestTarget, std::abs(double(y[k])));
  for (std::size_t k = 0; k < weights.n_elem; ++k) totalWeight += std::abs(double(weights[k]));
  sumScale = 2 * largestTarget * totalWeight;
}

void AbsoluteErrorSplitter::checkTargets(const arma::Row<float>& targets) {
  if (targets.n_elem > maxSamples)
    throw std::invalid_argument("absolute_error supports at most " + std::to_string(maxSamples) +
                                " samples, got " + std::to_string(targets.n_elem));
  requireNoNaNTargets(targets);
}

MedianQuantileStats AbsoluteErrorSplitter::getMedianQuantileStats(std::size_t begin, std::size_t end) const {
  return medianStats(begin, end, nullptr);
}

MedianQuantileStats AbsoluteErrorSplitter::medianStats(std::size_t begin, std::size_t end,
                                                       MedianWalkPath* path) const {
  // Positions beyond int lie past the samples; converting them would wrap
  // into a valid but wrong range.
  if (begin > maxSamples || end > maxSamples) return {};
  const int l = static_cast<int>(begin), r = static_cast<int>(end);
  return path ? waveletTree.quantileStatsForMedian(l, r, *path) : waveletTree.quantileStatsForMedian(l, r);
}

UnivariateSplitCandidate AbsoluteErrorSplitter::makeRoot() {
  const std::size_t n = y.n_cols;
  return rootOf(n, getMedianQuantileStats(0, n - 1).meanAbsError);
}

float AbsoluteErrorSplitter::predict(const UnivariateSplitCandidate& node) {
  // Deep trees have about a leaf per sample. Where sums of weights are exact,
  // the median walk of one sample weighing more than nothing can only follow
  // it down to its own value.
  if (node.begin == node.end && weightsWhole && node.begin < y.n_cols)
    return node.weight > 0 ? waveletTree.valueAt(static_cast<int>(node.begin)) : 0.0f;
  return static_cast<float>(getMedianQuantileStats(node.begin, node.end).median);
}

double AbsoluteErrorSplitter::score(const std::vector<double>&, std::size_t begin, std::size_t end) {
  return medianStats(begin, end, begin == scanBegin ? &leftSidePath : &rightSidePath).meanAbsError;
}

std::vector<double>& AbsoluteErrorSplitter::getStats(const UnivariateSplitCandidate&) {
  emptyStats.clear();  // whatever a caller wrote into it last time
  return emptyStats;
}

bool AbsoluteErrorSplitter::findBestSplit(UnivariateSplitCandidate& node, const LeafLimits& leaf) {
  scanBegin = node.begin;
  // A negative weight can lower a side's error as it grows, which the bounds
  // rely on not happening; infinite targets leave no bound.
  if (!weightsFiniteNonNegative || !std::isfinite(sumScale))
    return searchBestSplit<AbsoluteErrorSplitter>(node, leaf);
  if (!collectCandidates(node, leaf)) return false;
  if (!offerInOrder(node, node.numSamples < kBoundedFrom ? estimatedScores(node) : boundedScores(node)))
    return false;
  // Searched once, split as found: the children's searches read their
  // orders. The candidates are done with.
  targetOrder.split(node.begin, node.end, node.rightBegin, candidates);
  return true;
}

bool AbsoluteErrorSplitter::collectCandidates(const UnivariateSplitCandidate& node, const LeafLimits& leaf) {
  const ThresholdRange allowed = allowedThresholds(node, leaf);
  if (allowed.empty()) return false;
  if (candidates.capacity() < featureValues.n_elem) candidates.reserve(featureValues.n_elem);
  candidates.clear();
  // Positions fit int: the wavelet tree refuses more samples (maxSamples).
  walkThresholds(
      *this, node, allowed, [](std::size_t) {},
      [&](std::size_t j) { candidates.push_back(static_cast<int>(j)); });
  return true;
}

double AbsoluteErrorSplitter::sidesGain(const UnivariateSplitCandidate& node, std::size_t jLeft,
                                        std::size_t jRight, double leftScore, double rightScore) const {
  return gainOf(weightPrefix[jLeft] - weightPrefix[node.begin],
                weightPrefix[node.end + 1] - weightPrefix[jRight], leftScore, rightScore);
}

double AbsoluteErrorSplitter::margin() const {
  // A score the wavelet tree returns is a few dozen roundings of sums no
  // larger than sumScale away from the exact one (about one per level it
  // adds up). A billionth of sumScale covers that many times over; pruning
  // needs it only to be small beside the spread of the gains.
  return 1e-9 * sumScale;
}

const std::vector<BoundedSplitSearch::Scored>& AbsoluteErrorSplitter::boundedScores(
    const UnivariateSplitCandidate& node) {
  const std::size_t begin = node.begin, end = node.end;
  boundedSearch.run(
      candidates, margin(), [&](std::size_t j) { return score(emptyStats, begin, j - 1); },
      [&](std::size_t j) { return score(emptyStats, j, end); },
      [&](std::size_t j, double leftScore, double rightScore) {
        return sidesGain(node, j, j, leftScore, rightScore);
      },
      [&](std::size_t lo, std::size_t hi, double leftOfLo, double rightOfHi, double floor) {
        const std::size_t jLo = candidates[lo], jHi = candidates[hi];
        const double sides = sidesGain(node, jLo, jHi, leftOfLo, rightOfHi);
        return sides < floor ? sides : sides - addedErrorAtLeast(begin, end, jLo, jHi);
      });
  return boundedSearch.scored();
}

const std::vector<BoundedSplitSearch::Scored>& AbsoluteErrorSplitter::estimatedScores(
    const UnivariateSplitCandidate& node) {
  // Each side's error at every threshold, estimated from the node's target order.
  const std::size_t numCandidates = candidates.size();
  survivors.clear();
  if (numCandidates == 0) return survivors;
  estimates.assign(numCandidates, 0.0);
  targetOrder.prepare(node.begin, node.end);
  const float* const targets = y.memptr();
  const float* const w = weights.memptr();
  const std::size_t additions = targetOrder.leftSides(node.begin, node.end, candidates.data(), numCandidates,
                                                      targets, w, estimates.data()) +
                                targetOrder.rightSides(node.begin, node.end, candidates.data(), numCandidates,
                                                       targets, w, estimates.data());
  // An estimate strays from the true error by at most a few roundings of
  // sums below sumScale per addition it went through (the median's choice
  // included, whose weights carry the same roundings). A threshold whose
  // estimate exceeds the least by more than twice that, and the exact
  // scores' margin, cannot win; the others are scored exactly.
  const double slack = margin() + 2 * 0x1p-48 * static_cast<double>(additions + 16) * sumScale;
  const double least = *std::min_element(estimates.begin(), estimates.end());
  for (std::size_t i = 0; i < numCandidates; ++i) {
    if (estimates[i] - slack > least) continue;
    const std::size_t j = candidates[i];
    survivors.push_back({j, score(emptyStats, node.begin, j - 1), score(emptyStats, j, node.end)});
  }
  return survivors;
}

bool AbsoluteErrorSplitter::offerInOrder(UnivariateSplitCandidate& node,
                                         const std::vector<BoundedSplitSearch::Scored>& scored) {
  // Offered in ascending order, as the scan of every threshold offers them.
  double best = -std::numeric_limits<double>::infinity();
  bool found = false;
  for (const BoundedSplitSearch::Scored& s : scored)
    found |= offer(node, best, s.firstRight, weightPrefix[s.firstRight] - weightPrefix[node.begin],
                   weightPrefix[node.end + 1] - weightPrefix[s.firstRight], s.leftScore, s.rightScore);
  if (!found) return false;
  // No statistics: the best split's sides are empty, as the scan leaves them.
  scanBestLeft.clear();
  scanBestRight.clear();
  keepBestSides(node);
  return true;
}

double AbsoluteErrorSplitter::addedErrorAtLeast(std::size_t begin, std::size_t end, std::size_t jLo,
                                                std::size_t jHi) const {
  if (jHi <= jLo) return 0;
  // For jLo <= j <= jHi the left side [begin, j - 1] holds [begin, jLo - 1]
  // and lies within [begin, jHi - 1]. Weight below a value can grow by the
  // weight added, so some median (the error's least point) of every such
  // side lies between the quantiles of the largest side at half the
  // smallest one's weight from either end; so for the right sides [j, end]
  // between [jHi, end] and [jLo, end]. Levels widen by the weight sums'
  // rounding; past the range's weight they leave that end open.
  const double* const prefix = weightPrefix.data();
  const double tolerance = 1e-9 * totalWeight;
  constexpr double kOpen = std::numeric_limits<double>::infinity();
  const auto band = [&](int l, int r, double inner, double outer, double& low, double& high) {
    const double lowLevel = inner / 2 - tolerance, highLevel = outer - inner / 2 + tolerance;
    low = lowLevel < 0 ? -kOpen : waveletTree.weightedQuantile(l, r, lowLevel);
    high = highLevel >= outer ? kOpen : waveletTree.weightedQuantile(l, r, highLevel);
    if (std::isnan(low)) low = -kOpen;
    if (std::isnan(high)) high = kOpen;
  };
  double a, b, c, d;
  band(static_cast<int>(begin), static_cast<int>(jHi) - 1, prefix[jLo] - prefix[begin],
       prefix[jHi] - prefix[begin], a, b);
  band(static_cast<int>(jLo), static_cast<int>(end), prefix[end + 1] - prefix[jHi],
       prefix[end + 1] - prefix[jLo], c, d);
  // A side whose medians may lie anywhere adds nothing that can be proved.
  if ((a == -kOpen && b == kOpen) || (c == -kOpen && d == kOpen)) return 0;
  const float* const targets = y.memptr();
  const float* const w = weights.memptr();
  // Several sums side by side, so that the additions do not wait for each
  // other; the order of a bound's additions is free.
  constexpr std::size_t kLanes = 8;
  double lanes[kLanes] = {};
  std::size_t p = jLo;
  const auto add = [&](std::size_t lane, std::size_t at) {
    const double t = targets[at];
    const double toLeft = std::max(std::max(a - t, t - b), 0.0),
                 toRight = std::max(std::max(c - t, t - d), 0.0);
    lanes[lane] += w[at] * std::min(toLeft, toRight);
  };
  for (; p + kLanes <= jHi; p += kLanes)
    for (std::size_t lane = 0; lane < kLanes; ++lane) add(lane, p + lane);
  for (; p < jHi; ++p) add(0, p);
  double added = 0;
  for (const double lane : lanes) added += lane;
  return added;
}
