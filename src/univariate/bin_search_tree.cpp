#include "univariate/bin_search_tree.h"

#include <cmath>
#include <limits>

#include "univariate/missing_values.h"

namespace {

/// The largest float not above t.
float roundedDown(double t) {
  const float nearest = static_cast<float>(t);
  return static_cast<double>(nearest) > t ? std::nextafter(nearest, -std::numeric_limits<float>::infinity())
                                          : nearest;
}

/// Values walked down the tree together by route: enough independent reads
/// in flight to hide the latency of the deep levels, few enough to stay in
/// registers.
constexpr std::size_t kGroup = 8;

/// Levels between a node and the descendants fetched ahead: 2^4 keys of one
/// node's descendants fill one cache line.
constexpr unsigned kFetchAhead = 4;

}  // namespace

BinSearchTree::BinSearchTree(const std::vector<double>& thresholds) : numThresholds(thresholds.size()) {
  while ((std::size_t(1) << depth) - 1 < numThresholds) ++depth;
  const std::size_t slots = std::size_t(1) << depth;  // slot 0 stays unused
  const std::size_t keysPerLine = sizeof(KeyLine) / sizeof(float);
  lines.resize((slots + keysPerLine - 1) / keysPerLine);
  float* key = reinterpret_cast<float*>(lines.data());
  // Node k at level d (2^d <= k < 2^(d+1)) holds the key of in-order rank
  // (2 (k - 2^d) + 1) 2^(depth-1-d) - 1.
  for (unsigned d = 0; d < depth; ++d)
    for (std::size_t k = std::size_t(1) << d; k < std::size_t(2) << d; ++k) {
      const std::size_t rank = ((2 * (k - (std::size_t(1) << d)) + 1) << (depth - 1 - d)) - 1;
      key[k] = rank < numThresholds ? roundedDown(thresholds[rank]) : std::numeric_limits<float>::infinity();
    }
}

template <std::size_t group>
void BinSearchTree::routeGroup(const float* values, std::size_t stride, unsigned long* bins) const {
  const float* key = keys();
  float x[group];
  std::size_t node[group];
  for (std::size_t g = 0; g < group; ++g) {
    x[g] = values[g * stride];
    node[g] = 1;
  }
  // Each step goes right past keys below x: after depth steps, node - 2^depth
  // counts the keys below x, which is x's bin for a finite x, as the last
  // threshold is +inf.
  unsigned level = 0;
  for (; level + kFetchAhead < depth; ++level)
    for (std::size_t g = 0; g < group; ++g) {
      __builtin_prefetch(key + (node[g] << kFetchAhead));
      node[g] = 2 * node[g] + (key[node[g]] < x[g]);
    }
  for (; level < depth; ++level)
    for (std::size_t g = 0; g < group; ++g) node[g] = 2 * node[g] + (key[node[g]] < x[g]);
  for (std::size_t g = 0; g < group; ++g)
    bins[g] = missing_values::is_finite(x[g]) ? node[g] - (std::size_t(1) << depth) : numThresholds;
}

void BinSearchTree::route(const float* values, std::size_t stride, std::size_t count,
                          unsigned long* bins) const {
  std::size_t i = 0;
  for (; i + kGroup <= count; i += kGroup) routeGroup<kGroup>(values + i * stride, stride, bins + i);
  for (; i < count; ++i) routeGroup<1>(values + i * stride, stride, bins + i);
}

std::size_t BinSearchTree::binOf(float value) const {
  unsigned long bin = 0;
  routeGroup<1>(&value, 1, &bin);
  return bin;
}
