#pragma once
// A brute-force split search to check the splitters against: every
// admissible threshold of a node, each side scored from scratch.

#include <gtest/gtest.h>

#include <armadillo>
#include <cstddef>
#include <limits>
#include <string>

#include "tree/split_candidate.h"
#include "tree/tree_limits.h"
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
/// under the admissibility rules of the splitters (leaf.minSize samples per
/// side and, under a weight limit, leaf.minWeight weight summed from scratch,
/// more than 1e-7 between neighbours added in float, nothing at or after a
/// non-finite value). impurity(a, b) scores the positions [a, b).
template <typename Impurity>
ReferenceSplit referenceSplit(const arma::Row<float>& values, const arma::Row<float>& weights,
                              std::size_t begin, std::size_t end, const LeafLimits& leaf, Impurity impurity) {
  const std::size_t minLeafSize = leaf.minSize;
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
    if (leaf.minWeight > 0 && (wl < leaf.minWeight || wr < leaf.minWeight)) continue;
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

/// The unsplit node over the positions [begin, end], its weight summed from weights.
inline UnivariateSplitCandidate nodeOver(std::size_t begin, std::size_t end,
                                         const arma::Row<float>& weights) {
  UnivariateSplitCandidate node;
  node.begin = begin;
  node.end = end;
  node.numSamples = end + 1 - begin;
  for (std::size_t i = begin; i <= end; ++i) node.weight += weights[i];
  return node;
}

/// A node over a random range of the samples, its weight summed from weights.
template <typename Rng>
UnivariateSplitCandidate randomNode(Rng& rng, const arma::Row<float>& weights) {
  const std::size_t begin = rng() % weights.n_elem;
  return nodeOver(begin, begin + rng() % (weights.n_elem - begin), weights);
}

// Searches ranges of n positions one after another as a growing tree does,
// each with a splitter that has searched the ranges before and with a fresh
// one, and expects the same split, to the bit. The next range is mostly a
// child of the split just found (sharing its begin or its end with it), else
// a random range. search(splitter, begin, end, minLeafSize) returns the node
// it searched; makeSplitter() makes a fresh splitter.
template <typename Rng, typename MakeSplitter, typename Search>
void expectSearchesAgreeWithFreshOnes(Rng& rng, std::size_t n, int steps, MakeSplitter makeSplitter,
                                      Search search) {
  auto kept = makeSplitter();
  std::size_t begin = 0, end = n - 1;
  for (int step = 0; step < steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step) + ", range [" + std::to_string(begin) + ", " +
                 std::to_string(end) + "]");
    const std::size_t minLeafSize = rng() % 3;
    const UnivariateSplitCandidate got = search(*kept, begin, end, minLeafSize);
    auto fresh = makeSplitter();
    const UnivariateSplitCandidate want = search(*fresh, begin, end, minLeafSize);
    EXPECT_EQ(got.threshold, want.threshold);
    EXPECT_EQ(got.rightBegin, want.rightBegin);
    EXPECT_EQ(got.gain, want.gain);
    EXPECT_EQ(got.leftScore, want.leftScore);
    EXPECT_EQ(got.rightScore, want.rightScore);
    if (got.rightBegin > got.begin && rng() % 4) {
      if (rng() % 2) {
        end = got.leftEnd;
      } else {
        begin = got.rightBegin;
      }
    } else {
      begin = rng() % n;
      end = begin + rng() % (n - begin);
    }
  }
}
