#pragma once
// Routes float values to the bins of a one-feature model. A model may have
// hundreds of thousands of thresholds and routing asks for one search per
// sample, so the thresholds are kept once more here in the order a search
// reads them: float keys, laid out level by level as a complete binary tree,
// whose top levels share a few cache lines and whose deeper levels are
// fetched ahead of need.

#include <cstddef>
#include <vector>

/// Bin b of n thresholds t (strictly increasing, +inf last) holds the finite
/// values x with t[b-1] < x <= t[b]; bin n holds every non-finite value.
///
/// Keys are floats, each threshold rounded down to the largest float not
/// above it, which routes every float exactly as the double does. For a float
/// x and a double t with f the largest float <= t: if x <= t, x is a float
/// not above t, so x <= f; if x <= f, then x <= f <= t. So x <= t exactly
/// when x <= f, and thresholds that round onto the same float keep the first
/// of them the first key >= x.
class BinSearchTree {
 public:
  BinSearchTree() = default;
  explicit BinSearchTree(const std::vector<double>& thresholds);

  /// bins[i] = bin of values[i * stride] for i < count; needs a tree built
  /// from at least one threshold.
  void route(const float* values, std::size_t stride, std::size_t count, unsigned long* bins) const;

  /// Bin of one value, as route.
  std::size_t binOf(float value) const;

 private:
  /// One cache line of keys: a node's descendants four levels down fill one.
  struct alignas(64) KeyLine {
    float keys[16];
  };

  /// Key of node k (1-based; the children of k are 2k and 2k+1).
  const float* keys() const { return reinterpret_cast<const float*>(lines.data()); }

  /// Walks each of the `group` values values[i * stride] down the tree
  /// together, so that their memory reads overlap, and writes their bins.
  template <std::size_t group>
  void routeGroup(const float* values, std::size_t stride, unsigned long* bins) const;

  std::vector<KeyLine> lines;
  /// Depth of the tree, which holds 2^depth - 1 keys: the thresholds, then
  /// +inf up to the full count.
  unsigned depth = 0;
  std::size_t numThresholds = 0;
};
