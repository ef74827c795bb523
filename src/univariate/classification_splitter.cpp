#include "univariate/classification_splitter.h"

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
bool BlockSearchSplitter<Impurity>::findBestSplit(UnivariateSplitCandidate& node, std::size_t minLeafSize) {
  if (numStats != 2 && numStats != 3) return searchBestSplit<Impurity>(node, minLeafSize);
  if (!changeIndexBuilt) {
    changeIndex = LabelChangeIndex(featureValues, weights, y, numStats, weightsWhole);
    changeIndexBuilt = true;
    if (Impurity::kBoundsTwoClassSides && numStats == 2 && changeIndex.usable)
      candidateBounds.resize(changeIndex.maxCandidates());
  }
  if (changeIndex.usable)
    return numStats == 2 ? searchCandidates<2>(node, minLeafSize) : searchCandidates<3>(node, minLeafSize);
  return numStats == 2 ? searchInBlocks<2>(node, minLeafSize) : searchInBlocks<3>(node, minLeafSize);
}

template <typename Impurity>
void BlockSearchSplitter<Impurity>::releaseSearchMemory() {
  ClassificationSplitter::releaseSearchMemory();
  changeIndex = LabelChangeIndex();
  changeIndexBuilt = false;
  candidateBounds = std::vector<double>();
}

template <typename Impurity>
template <std::size_t K>
const std::vector<double>* BlockSearchSplitter<Impurity>::startSearch(UnivariateSplitCandidate& node,
                                                                      std::size_t minLeafSize) {
  const std::vector<double>& nodeStats = getStats(node);
  if (!splittable(node, minLeafSize)) return nullptr;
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
bool BlockSearchSplitter<Impurity>::searchCandidates(UnivariateSplitCandidate& node,
                                                     std::size_t minLeafSize) {
  const std::vector<double>* stats = startSearch<K>(node, minLeafSize);
  if (stats == nullptr) return false;
  const std::vector<double>& nodeStats = *stats;
  const std::size_t begin = node.begin;
  double best = -std::numeric_limits<double>::infinity();
  bool found = false;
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
  const auto score = [&](std::size_t j) {
    double left[K], right[K];
    sidesAt(j, left, right);
    addThreshold<K>(node, best, found, j, left, right);
  };
  if constexpr (K == 2 && Impurity::kBoundsTwoClassSides) {
    const double least = leastBoundToScore(node, minLeafSize, sidesAt);
    const double* bound = candidateBounds.data();
    changeIndex.forEachCandidate(begin, node.end, minLeafSize, [&](std::size_t j) {
      if (*bound++ >= least) score(j);
    });
  } else {
    changeIndex.forEachCandidate(begin, node.end, minLeafSize, score);
  }
  return finishSearch<K>(node, best, found);
}

template <typename Impurity>
template <typename SidesAt>
double BlockSearchSplitter<Impurity>::leastBoundToScore(const UnivariateSplitCandidate& node,
                                                        std::size_t minLeafSize, SidesAt sidesAt) {
  const auto& sideBound = Impurity::twoClassSideBound();
  double highest = -std::numeric_limits<double>::infinity();
  std::size_t highestAt = 0, count = 0;
  // Bounded in blocks, as scored: the loop over a block vectorises.
  changeIndex.forEachCandidate(node.begin, node.end, minLeafSize, [&](std::size_t j) {
    double left[2], right[2];
    sidesAt(j, left, right);
    fillSlot<2>(node, block.size++, j, left, right);
    if (block.size == ThresholdBlock::kSize) count += boundBlock(sideBound, count, highest, highestAt);
  });
  count += boundBlock(sideBound, count, highest, highestAt);
  if (count == 0) return highest;
  // The best gain is at least that of any one candidate: that of the highest
  // bound is likely near it. A candidate of computed bound b and gain g is
  // skipped when b < reached - margin. Each side's entropy and the chords
  // below it are computed within some 1e-15 bits, and its weight and the
  // products and sum of gainOf add a few roundings of the node's weight W:
  // g <= b + W * 1e-14. With a margin of W * 1e-9, 10^5 times that, a skipped
  // candidate has g < reached <= the best gain, so it can neither win nor tie
  // the winner, which is the first of the best, and is found as without
  // skipping. Away from the ends the chords lie up to some 1e-7 below H
  // (h^2 |H''| / 8 for the step h), so the margin costs little of what the
  // bound rules out.
  double left[2], right[2];
  sidesAt(highestAt, left, right);
  const double reached = gainAlone<2>(node, highestAt, left, right);
  return reached - 1e-9 * node.weight;
}

template <typename Impurity>
template <typename SideBound>
std::size_t BlockSearchSplitter<Impurity>::boundBlock(const SideBound& sideBound, std::size_t first,
                                                      double& highest, std::size_t& highestAt) {
  ThresholdBlock& b = block;
  // The score slots hold the sides' positions on the chords: the first loop,
  // all divisions, vectorises, the second reads the table.
  for (std::size_t k = 0; k < b.size; ++k) {
    b.leftScore[k] = SideBound::position(b.left[0][k], b.leftWeight[k]);
    b.rightScore[k] = SideBound::position(b.right[0][k], b.rightWeight[k]);
  }
  for (std::size_t k = 0; k < b.size; ++k)
    b.gain[k] = Splitter::gainOf(b.leftWeight[k], b.rightWeight[k], sideBound.onChord(b.leftScore[k]),
                                 sideBound.onChord(b.rightScore[k]));
  double* const bounds = candidateBounds.data() + first;
  for (std::size_t k = 0; k < b.size; ++k) {
    bounds[k] = b.gain[k];
    if (b.gain[k] > highest) {
      highest = b.gain[k];
      highestAt = b.firstRight[k];
    }
  }
  const std::size_t size = b.size;
  b.size = 0;
  return size;
}

template <typename Impurity>
template <std::size_t K>
double BlockSearchSplitter<Impurity>::gainAlone(const UnivariateSplitCandidate& node, std::size_t j,
                                                const double* left, const double* right) {
  const std::size_t k = block.size;  // a free slot, written and left unused
  fillSlot<K>(node, k, j, left, right);
  return Splitter::gainOf(block.leftWeight[k], block.rightWeight[k],
                          Impurity::template sideScore<K>(block.left, k),
                          Impurity::template sideScore<K>(block.right, k));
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
bool BlockSearchSplitter<Impurity>::searchInBlocks(UnivariateSplitCandidate& node, std::size_t minLeafSize) {
  const std::vector<double>* stats = startSearch<K>(node, minLeafSize);
  if (stats == nullptr) return false;
  double left[K], right[K];
  for (std::size_t c = 0; c < K; ++c) {
    left[c] = 0.0;
    right[c] = (*stats)[c];
  }
  double best = -std::numeric_limits<double>::infinity();
  bool found = false;
  walkThresholds(
      *this, node, minLeafSize,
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
