#include "univariate/classification_splitter.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/criterion.h"
#include "core/target_checks.h"

ClassificationSplitter::ClassificationSplitter(const arma::Row<float>& featureValues,
                                               const arma::Row<float>& weights, std::size_t numClasses,
                                               const arma::Mat<unsigned long>& y)
    : Splitter(featureValues, weights, numClasses), y(y) {
  // A read-only view of the labels, whatever y's shape; nothing is copied.
  const arma::Row<unsigned long> labels(const_cast<unsigned long*>(y.memptr()), y.n_elem, false, true);
  requireLabelsBelow(labels, numClasses);
}

UnivariateSplitCandidate ClassificationSplitter::makeRoot() {
  std::vector<double> classWeights(numStats, 0.0);
  const std::size_t n = y.n_cols;
  for (std::size_t k = 0; k < n; ++k) classWeights[y(0, k)] += static_cast<double>(weights(k));
  const double rootScore = score(classWeights, 0, n - 1);
  partitionStats[0][n - 1] = std::move(classWeights);
  return rootOf(n, rootScore);
}

unsigned long ClassificationSplitter::predict(const UnivariateSplitCandidate& node) {
  return Criterion::majorityClass(getStats(node));
}

template <typename Impurity>
bool BlockSearchSplitter<Impurity>::findBestSplit(UnivariateSplitCandidate& node, const LeafLimits& leaf) {
  if (numStats != 2 && numStats != 3) return searchBestSplit<Impurity>(node, leaf);
  if (!changeIndexBuilt) {
    changeIndex = LabelChangeIndex(featureValues, weights, y, numStats, weightsWhole);
    changeIndexBuilt = true;
    if (Impurity::kBoundsTwoClassSides && numStats == 2 && changeIndex.usable)
      groupBounds.resize(changeIndex.maxCandidates() / kGroup + 1);
  }
  if (changeIndex.usable)
    return numStats == 2 ? searchCandidates<2>(node, leaf) : searchCandidates<3>(node, leaf);
  return numStats == 2 ? searchInBlocks<2>(node, leaf) : searchInBlocks<3>(node, leaf);
}

template <typename Impurity>
void BlockSearchSplitter<Impurity>::releaseSearchMemory() {
  ClassificationSplitter::releaseSearchMemory();
  changeIndex = LabelChangeIndex();
  changeIndexBuilt = false;
  groupBounds = std::vector<double>();
}

template <typename Impurity>
template <std::size_t K>
const std::vector<double>* BlockSearchSplitter<Impurity>::startSearch(UnivariateSplitCandidate& node,
                                                                      const LeafLimits& leaf,
                                                                      ThresholdRange& allowed) {
  const std::vector<double>& nodeStats = getStats(node);
  allowed = allowedThresholds(node, leaf);
  if (allowed.empty()) return nullptr;
  if (nodeStats.size() != K)
    throw std::invalid_argument("a node's class weights must have one entry per class");
  scanBestLeft.assign(K, 0.0);
  scanBestRight.assign(K, 0.0);
  block.size = 0;
  if constexpr (Impurity::template kKeepsSideScores<K>) prepareSideScores(*this, node);
  return &nodeStats;
}

template <typename Impurity>
template <std::size_t K>
bool BlockSearchSplitter<Impurity>::finishSearch(UnivariateSplitCandidate& node, double& best, bool found) {
  found |= scoreBlock<K>(node, best);
  if (found) keepBestSides(node);
  return found;
}

template <typename Impurity>
template <std::size_t K>
bool BlockSearchSplitter<Impurity>::searchCandidates(UnivariateSplitCandidate& node, const LeafLimits& leaf) {
  ThresholdRange allowed;
  const std::vector<double>* stats = startSearch<K>(node, leaf, allowed);
  if (stats == nullptr) return false;
  const std::vector<double>& nodeStats = *stats;
  const std::size_t begin = node.begin;
  double beforeBegin[K - 1];
  for (std::size_t c = 0; c + 1 < K; ++c) beforeBegin[c] = changeIndex.classWeightBefore(c, begin);
  const auto sidesAt = [&](std::size_t j, double* left, double* right) {
    // Every sum is a whole number below 2^53, so these differences are the
    // sums the walk would have accumulated, to the bit.
    double rest = weightPrefix[j] - weightPrefix[begin];
    for (std::size_t c = 0; c + 1 < K; ++c) {
      left[c] = changeIndex.classWeightBefore(c, j) - beforeBegin[c];
      rest -= left[c];
    }
    left[K - 1] = rest;
    for (std::size_t c = 0; c < K; ++c) right[c] = nodeStats[c] - left[c];
  };
  if constexpr (K == 2 && Impurity::kBoundsTwoClassSides) {
    return searchPruned(node, allowed, nodeStats, sidesAt);
  } else {
    double best = -std::numeric_limits<double>::infinity();
    bool found = false;
    changeIndex.forEachCandidate(allowed, [&](std::size_t j) {
      double left[K], right[K];
      sidesAt(j, left, right);
      addThreshold<K>(node, best, found, j, left, right);
    });
    return finishSearch<K>(node, best, found);
  }
}

template <typename Impurity>
template <typename SidesAt>
bool BlockSearchSplitter<Impurity>::searchPruned(UnivariateSplitCandidate& node,
                                                 const ThresholdRange& allowed,
                                                 const std::vector<double>& nodeStats, SidesAt sidesAt) {
  const auto& sideBound = Impurity::twoClassSideBound();
  const LabelChangeIndex::Candidates candidates = changeIndex.candidates(allowed);
  const std::size_t groups = (candidates.count + kGroup - 1) / kGroup;
  if (groups == 0) return false;
  // The group of the highest bound holds the reference below, so it is never
  // skipped: a single group needs no bound.
  std::size_t highest = 0;
  for (std::size_t g = 0; groups > 1 && g < groups; ++g) {
    const std::size_t from = g * kGroup, to = std::min(candidates.count, from + kGroup);
    groupBounds[g] = cornerBound(sideBound, nodeStats, sidesAt, candidates[from], candidates[to - 1]);
    if (groupBounds[g] > groupBounds[highest]) highest = g;
  }
  // The best gain is at least the gain, reached, of any one candidate: the
  // best-bounded one of the best-bounded group is likely near the best. A
  // candidate is skipped when its bound, or its group's, is below reached -
  // margin. Against exact arithmetic, a side's computed entropy and the
  // chords below it are off by some 1e-15 bits, and weighing the sides
  // (products and a sum of whole weights up to the node's W) adds a few
  // roundings of W: a candidate's computed gain g and bound b have
  // g <= b + W * 1e-14. The margin, W * 1e-9, is 10^5 times that, so a skipped
  // candidate has g < reached <= the best gain: it can neither win nor tie
  // the winner, the first of the best, which is found as without skipping.
  // Away from the ends the chords lie up to some 1e-7 below H (h^2 |H''| / 8
  // for the step h), so the margin costs little of what the bounds rule out.
  boundGroup(node, sideBound, sidesAt, candidates, highest);
  std::size_t top = 0;
  for (std::size_t k = 1; k < block.size; ++k)
    if (block.gain[k] > block.gain[top]) top = k;
  const double least = gainOfSlot<2>(top) - 1e-9 * node.weight;

  double best = -std::numeric_limits<double>::infinity();
  bool found = false;
  std::size_t inBlock = highest;  // the group block holds bounded, groups for none
  for (std::size_t g = 0; g < groups; ++g) {
    if (g != highest && groupBounds[g] < least) continue;
    if (g != inBlock) boundGroup(node, sideBound, sidesAt, candidates, g);
    inBlock = groups;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < block.size; ++k)
      if (block.gain[k] >= least) moveSlot<2>(k, kept++);
    block.size = kept;
    found |= scoreBlock<2>(node, best);
  }
  return finishSearch<2>(node, best, found);
}

template <typename Impurity>
template <typename SideBound, typename SidesAt>
double BlockSearchSplitter<Impurity>::cornerBound(const SideBound& sideBound,
                                                  const std::vector<double>& nodeStats, SidesAt sidesAt,
                                                  std::size_t first, std::size_t last) const {
  // The children's weighted entropy as a function of the left side's class
  // weights (a, b), f(a, b) + f(N0 - a, N1 - b) with f(a, b) = (a + b) H(a /
  // (a + b)), is concave (f is the perspective of the concave H), so over the
  // box of the (a, b) between the two thresholds it is least at a corner, and
  // the gain largest there. The sums at the corners are whole, so exact.
  double low[2], high[2], right[2];
  sidesAt(first, low, right);
  sidesAt(last, high, right);
  double bound = -std::numeric_limits<double>::infinity();
  for (const double a : {low[0], high[0]}) {
    for (const double b : {low[1], high[1]}) {
      const double rightA = nodeStats[0] - a, rightWeight = rightA + (nodeStats[1] - b);
      bound = std::max(bound, Splitter::gainOf(a + b, rightWeight, sideBound.below(a, a + b),
                                               sideBound.below(rightA, rightWeight)));
    }
  }
  return bound;
}

template <typename Impurity>
template <typename SideBound, typename SidesAt>
void BlockSearchSplitter<Impurity>::boundGroup(const UnivariateSplitCandidate& node,
                                               const SideBound& sideBound, SidesAt sidesAt,
                                               const LabelChangeIndex::Candidates& candidates,
                                               std::size_t group) {
  ThresholdBlock& b = block;
  const std::size_t from = group * kGroup;
  b.size = std::min(candidates.count - from, kGroup);
  for (std::size_t k = 0; k < b.size; ++k) {
    const std::size_t j = candidates[from + k];
    double left[2], right[2];
    sidesAt(j, left, right);
    fillSlot<2>(node, k, j, left, right);
  }
  // The score slots hold the sides' positions on the chords: the first loop,
  // all divisions, vectorises, the second reads the table.
  for (std::size_t k = 0; k < b.size; ++k) {
    b.leftScore[k] = SideBound::position(b.left[0][k], b.leftWeight[k]);
    b.rightScore[k] = SideBound::position(b.right[0][k], b.rightWeight[k]);
  }
  for (std::size_t k = 0; k < b.size; ++k)
    b.gain[k] = Splitter::gainOf(b.leftWeight[k], b.rightWeight[k], sideBound.onChord(b.leftScore[k]),
                                 sideBound.onChord(b.rightScore[k]));
}

template <typename Impurity>
template <std::size_t K>
void BlockSearchSplitter<Impurity>::moveSlot(std::size_t from, std::size_t to) {
  ThresholdBlock& b = block;
  b.firstRight[to] = b.firstRight[from];
  for (std::size_t c = 0; c < K; ++c) {
    b.left[c][to] = b.left[c][from];
    b.right[c][to] = b.right[c][from];
  }
  b.leftWeight[to] = b.leftWeight[from];
  b.rightWeight[to] = b.rightWeight[from];
}

template <typename Impurity>
template <std::size_t K>
void BlockSearchSplitter<Impurity>::fillSlot(const UnivariateSplitCandidate& node, std::size_t k,
                                             std::size_t j, const double* left, const double* right) {
  block.firstRight[k] = j;
  for (std::size_t c = 0; c < K; ++c) {
    block.left[c][k] = left[c];
    block.right[c][k] = right[c];
  }
  block.leftWeight[k] = weightPrefix[j] - weightPrefix[node.begin];
  block.rightWeight[k] = weightPrefix[node.end + 1] - weightPrefix[j];
}

template <typename Impurity>
template <std::size_t K>
void BlockSearchSplitter<Impurity>::addThreshold(UnivariateSplitCandidate& node, double& best, bool& found,
                                                 std::size_t j, const double* left, const double* right) {
  fillSlot<K>(node, block.size++, j, left, right);
  if (block.size == ThresholdBlock::kSize) found |= scoreBlock<K>(node, best);
}

template <typename Impurity>
template <std::size_t K>
bool BlockSearchSplitter<Impurity>::searchInBlocks(UnivariateSplitCandidate& node, const LeafLimits& leaf) {
  ThresholdRange allowed;
  const std::vector<double>* stats = startSearch<K>(node, leaf, allowed);
  if (stats == nullptr) return false;
  double left[K], right[K];
  for (std::size_t c = 0; c < K; ++c) {
    left[c] = 0.0;
    right[c] = (*stats)[c];
  }
  double best = -std::numeric_limits<double>::infinity();
  bool found = false;
  walkThresholds(
      *this, node, allowed,
      [&](std::size_t i) {
        const unsigned long label = y(0, i);
        const double w = weights(i);
        // As moveSample: the class of the sample gains on the left, loses on the right.
        for (std::size_t c = 0; c < K; ++c) {
          left[c] += c == label ? w : 0.0;
          right[c] -= c == label ? w : 0.0;
        }
      },
      [&](std::size_t j) { addThreshold<K>(node, best, found, j, left, right); });
  return finishSearch<K>(node, best, found);
}

template <typename Impurity>
template <std::size_t K>
bool BlockSearchSplitter<Impurity>::scoreBlock(UnivariateSplitCandidate& node, double& best) {
  ThresholdBlock& b = block;
  for (std::size_t k = 0; k < b.size; ++k) {
    if constexpr (Impurity::template kKeepsSideScores<K>) {
      b.leftScore[k] =
          sideScores.leftScore(b.firstRight[k], [&] { return Impurity::template sideScore<K>(b.left, k); });
      b.rightScore[k] =
          sideScores.rightScore(b.firstRight[k], [&] { return Impurity::template sideScore<K>(b.right, k); });
    } else {
      b.leftScore[k] = Impurity::template sideScore<K>(b.left, k);
      b.rightScore[k] = Impurity::template sideScore<K>(b.right, k);
    }
    b.gain[k] = Splitter::gainOf(b.leftWeight[k], b.rightWeight[k], b.leftScore[k], b.rightScore[k]);
  }
  const bool better = offerBlock(node, best, b.size, b.firstRight, b.leftWeight, b.rightWeight, b.leftScore,
                                 b.rightScore, b.gain, [&](std::size_t k) {
                                   for (std::size_t c = 0; c < K; ++c) {
                                     scanBestLeft[c] = b.left[c][k];
                                     scanBestRight[c] = b.right[c][k];
                                   }
                                 });
  b.size = 0;
  return better;
}

template class BlockSearchSplitter<GiniSplitter>;
template class BlockSearchSplitter<EntropySplitter>;
