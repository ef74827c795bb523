#pragma once
// Node records of the two tree kinds, as the tree builder and the frontiers
// see them, and their order by gain for best-first growth.

#include <cstddef>
#include <vector>

/// Total weak order of gains: numbers as usual (-0 and +0 equivalent), a NaN
/// with the sign bit set below every number, one without it above every
/// number, NaNs of the same sign equivalent. Keeps the heap's order valid
/// whatever a splitter computes.
bool gainLess(double a, double b);

/// One node of a tree over one feature: a closed range [begin, end] of
/// positions in ascending feature order, plus the best split found for it.
struct UnivariateSplitCandidate {
  std::size_t depth = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t numSamples = 0;
  double weight = 0;
  double score = 0;
  double gain = 0;
  double threshold = 0;   // positions with value <= threshold go left
  double upperBound = 0;  // upper edge of the node's value interval
  std::size_t leftBegin = 0;
  std::size_t leftEnd = 0;
  std::size_t rightBegin = 0;
  std::size_t rightEnd = 0;
  std::size_t leftNumSamples = 0;
  std::size_t rightNumSamples = 0;
  double leftWeight = 0;
  double rightWeight = 0;
  double leftScore = 0;
  double rightScore = 0;

  /// A node with its range and statistics set and every split field zero.
  static UnivariateSplitCandidate unsplit(std::size_t depth, std::size_t begin, std::size_t end,
                                          std::size_t numSamples, double weight, double score,
                                          double upperBound) {
    UnivariateSplitCandidate node;
    node.depth = depth;
    node.begin = begin;
    node.end = end;
    node.numSamples = numSamples;
    node.weight = weight;
    node.score = score;
    node.upperBound = upperBound;
    return node;
  }
};

/// One node of a tree over several 0/1 indicator features: an explicit list
/// of samples, the features still allowed, and the best indicator split.
struct CategoricalSplitCandidate {
  unsigned long depth = 0;
  unsigned long id = 0;  // index of the node in the discretizer's node list
  std::vector<unsigned long> samples;
  std::vector<unsigned long> features;
  unsigned long numSamples = 0;
  double weight = 0;
  double score = 0;
  double gain = 0;
  unsigned long splitFeature = 0;
  std::vector<unsigned long> presentSamples;  // split feature value >= 0.5
  std::vector<unsigned long> absentSamples;
  double absentWeight = 0;  // weight and impurity of each of the two lists, found with the split
  double absentScore = 0;
  double presentWeight = 0;
  double presentScore = 0;
  bool isTerminal = false;  // a category child, never split
};

/// Ordered by gain alone, under gainLess.
bool operator<(const UnivariateSplitCandidate& a, const UnivariateSplitCandidate& b);
bool operator<(const CategoricalSplitCandidate& a, const CategoricalSplitCandidate& b);
