#pragma once
// The limits a tree grows under, as one value: built once from the caller's
// arguments, passed on by training and held by the tree builder.

/// What each child of a split must hold: at least minSize samples and at
/// least minWeight training weight. A minWeight that is not above 0 sets no
/// weight limit, so that sides of negative or NaN weight stay allowed. A
/// count alone converts, as the limit in samples only.
struct LeafLimits {
  unsigned long minSize = 1;
  double minWeight = 0;

  LeafLimits(unsigned long minSize = 1, double minWeight = 0) : minSize(minSize), minWeight(minWeight) {}

  /// Whether minWeight sets a limit.
  bool limitsWeight() const { return minWeight > 0; }
  /// Whether a side of this many samples and this weight may be a child.
  template <typename W>
  bool admits(unsigned long count, W weight) const {
    return count >= minSize && (!limitsWeight() || weight >= minWeight);
  }
  bool operator==(const LeafLimits& other) const {
    return minSize == other.minSize && minWeight == other.minWeight;
  }
};

/// 0 means no limit for maxDepth and maxLeafNodes; a non-zero maxLeafNodes
/// also grows the tree best-first. minLeafSize and minLeafWeight are the
/// LeafLimits every split obeys.
struct TreeLimits {
  unsigned long minLeafSize = 1;
  double minGainSplit = 1e-7;
  unsigned long maxDepth = 0;
  unsigned long maxLeafNodes = 0;
  double minLeafWeight = 0;

  /// Whether a node at this depth is too deep to split.
  bool tooDeep(unsigned long depth) const { return maxDepth != 0 && depth >= maxDepth; }
  LeafLimits leaf() const { return {minLeafSize, minLeafWeight}; }
};
