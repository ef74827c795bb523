#pragma once
// The limits a tree grows under, as one value: training passes them on
// together from the caller's arguments to the tree's growth.

/// 0 means no limit for maxDepth and maxLeafNodes; a non-zero maxLeafNodes
/// also grows the tree best-first.
struct TreeLimits {
  unsigned long minLeafSize = 1;
  double minGainSplit = 1e-7;
  unsigned long maxDepth = 0;
  unsigned long maxLeafNodes = 0;
};
