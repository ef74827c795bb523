#pragma once
// The limits a tree grows under, as one value: built once from the caller's
// arguments, passed on by training and held by the tree builder.

/// 0 means no limit for maxDepth and maxLeafNodes; a non-zero maxLeafNodes
/// also grows the tree best-first.
struct TreeLimits {
  unsigned long minLeafSize = 1;
  double minGainSplit = 1e-7;
  unsigned long maxDepth = 0;
  unsigned long maxLeafNodes = 0;

  /// Whether a node at this depth is too deep to split.
  bool tooDeep(unsigned long depth) const { return maxDepth != 0 && depth >= maxDepth; }
};
