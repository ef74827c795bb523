#pragma once
// A brute-force split search to check the splitters against: every
// admissible threshold of a node, each side scored from scratch.

#include <armadillo>
#include <cstddef>
#include <limits>

#include "tree/split_candidate.h"
#include "univariate/missing_values.h"

struct ReferenceSplit {
  bool found = false;
  std::size_t rightBegin = 0;
  double threshold = 0;
  double leftScore = 0;
  double rightScore = 0;
  double gain = 0;
};

/// The best threshold of the node [begin, end] of samples sorted by value,
/// under the admissibility rules of the splitters (minLeafSize samples per
/// side, more than 1e-7 between neighbours added in float, nothing at or
/// after a non-finite value). impurity(a, b) scores the positions [a, b).
template <typename Impurity>
ReferenceSplit referenceSplit(const arma::Row<float>& values, const arma::Row<float>& weights,
                              std::size_t begin, std::size_t end, std::size_t minLeafSize,
                              Impurity impurity) {
  auto weightOf = [&](std::size_t a, std::size_t b) {  // [a, b)
    double w = 0;
    for (std::size_t i = a; i < b; ++i) w += weights[i];
    return w;
  };
  ReferenceSplit ref;
  const double nodeWeight = weightOf(begin, end + 1);
  if (end + 1 - begin < 2 * minLeafSize || nodeWeight <= 0) return ref;
  double best = -std::numeric_limits<double>::infinity();
  for (std::size_t j = begin + 1; j <= end; ++j) {
    if (!missing_values::is_finite(values[j])) break;
    if (j - begin < minLeafSize || end + 1 - j < minLeafSize) continue;
    if (values[j - 1] + 1e-7f >= values[j]) continue;
    const double wl = weightOf(begin, j), wr = weightOf(j, end + 1);
    const double sl = impurity(begin, j), sr = impurity(j, end + 1);
    const double g = -(wr * sr) - sl * wl;
    if (g > best) {
      best = g;
      ref.found = true;
      ref.rightBegin = j;
      ref.threshold = 0.5 * values[j - 1] + 0.5 * values[j];
      ref.leftScore = sl;
      ref.rightScore = sr;
      const double decrease = impurity(begin, end + 1) - (wl / nodeWeight * sl + wr / nodeWeight * sr);
      ref.gain = nodeWeight / weightOf(0, values.n_elem) * decrease;
    }
  }
  return ref;
}

/// A node over a random range of the samples, its weight summed from weights.
template <typename Rng>
UnivariateSplitCandidate randomNode(Rng& rng, const arma::Row<float>& weights) {
  const std::size_t n = weights.n_elem;
  UnivariateSplitCandidate node;
  node.begin = rng() % n;
  node.end = node.begin + rng() % (n - node.begin);
  node.numSamples = node.end + 1 - node.begin;
  for (std::size_t i = node.begin; i <= node.end; ++i) node.weight += weights[i];
  return node;
}
