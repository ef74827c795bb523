#pragma once
// A routing node of the chain-shaped multi-feature tree.

#include <cstddef>
#include <tuple>

/// An internal node tests one indicator: samples that have it go to the
/// category bin, the others on to the rest child. A leaf names its bin.
/// Category children have no node of their own; the parent's categoryBin
/// stands for them.
struct CategoricalNode {
  bool isLeaf = true;
  std::size_t bin = 0;           // leaf: its bin
  std::size_t splitFeature = 0;  // internal: the feature row tested
  std::size_t restChild = 0;     // internal: index in the node list of the rest child
  std::size_t categoryBin = 0;   // internal: bin of the samples with the category
};

inline bool operator==(const CategoricalNode& a, const CategoricalNode& b) {
  return std::tie(a.isLeaf, a.bin, a.splitFeature, a.restChild, a.categoryBin) ==
         std::tie(b.isLeaf, b.bin, b.splitFeature, b.restChild, b.categoryBin);
}
