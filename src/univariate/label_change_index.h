#pragma once
// Where a split search against class labels must look. Along a stretch of
// one label the weighted Gini or entropy of the two sides is least at one of
// the stretch's ends (see Splitter::walkThresholds), so of the thresholds
// inside a node only those next to a change of label, and the node's first
// and last, can be its best split. With whole weights every sum of class
// weights is exact, so the sides' class weights at any threshold follow from
// prefix sums: a node's search then costs its label changes, not its samples.

#include <algorithm>
#include <armadillo>
#include <cstddef>

#include "core/scratch_memory.h"
#include "univariate/threshold_range.h"
#include "univariate/threshold_separation.h"

/// Built once over the samples of a splitter (values ascending, all finite;
/// whole, non-negative weights; at most kMaxClasses classes); otherwise
/// `usable` is false and nothing is kept.
class LabelChangeIndex {
 public:
  static constexpr std::size_t kMaxClasses = 3;

  LabelChangeIndex() = default;
  LabelChangeIndex(const arma::Row<float>& values, const arma::Row<float>& weights,
                   const arma::Mat<unsigned long>& labels, std::size_t numClasses, bool weightsWhole);

  bool usable = false;

  /// Weight of the samples of class c at positions [0, k), for c below
  /// numClasses - 1 (the last class is the rest of the total weight).
  double classWeightBefore(std::size_t c, std::size_t k) const { return prefix[c * (numPositions + 1) + k]; }

  /// Calls consider(j), in ascending j, for the thresholds a search of a node
  /// whose thresholds may lie in allowed scores: the threshold before
  /// position j, j a first position of a value (no threshold separates equal
  /// values), that is the node's first or last admissible one or ends a
  /// stretch in which the label changes or no sample weighs.
  template <typename Consider>
  void forEachCandidate(const ThresholdRange& allowed, Consider consider) const;

  /// The thresholds forEachCandidate visits, as a sequence to index: count of
  /// them (0 when none), the first, the inner ones, the last.
  struct Candidates {
    std::size_t count = 0;
    std::size_t first = 0, last = 0;
    const std::size_t* inner = nullptr;  // count - 2 of them when count > 1
    std::size_t operator[](std::size_t k) const {
      return k == 0 ? first : k + 1 < count ? inner[k - 1] : last;
    }
  };
  Candidates candidates(const ThresholdRange& allowed) const;
  /// The most candidates of any node.
  std::size_t maxCandidates() const { return numChanges + 2; }

 private:
  /// Whether a threshold may separate positions j-1 and j, as the splitter decides.
  bool separates(std::size_t j) const { return separatesNeighbours(values->memptr(), j); }

  const arma::Row<float>* values = nullptr;
  std::size_t numPositions = 0;
  scratch::Array<double> prefix;
  /// Ascending first positions of the values whose threshold no run of one
  /// label spans: the label changes across it, or the value's samples carry
  /// no weight; numChanges of them.
  scratch::Array<std::size_t> changes;
  std::size_t numChanges = 0;

  /// The constructor's pass for K classes.
  template <std::size_t K>
  void build(const float* weights, const unsigned long* labels);
};

template <typename Consider>
void LabelChangeIndex::forEachCandidate(const ThresholdRange& allowed, Consider consider) const {
  const Candidates c = candidates(allowed);
  if (c.count == 0) return;
  consider(c.first);
  if (c.count == 1) return;
  for (std::size_t k = 0; k + 2 < c.count; ++k) consider(c.inner[k]);
  consider(c.last);
}

inline LabelChangeIndex::Candidates LabelChangeIndex::candidates(const ThresholdRange& allowed) const {
  Candidates c;
  if (allowed.empty()) return c;
  const std::size_t hi = allowed.last;
  c.first = allowed.first;
  while (c.first <= hi && !separates(c.first)) ++c.first;
  if (c.first > hi) return c;
  c.last = hi;
  while (c.last > c.first && !separates(c.last)) --c.last;
  if (c.last == c.first) {
    c.count = 1;
    return c;
  }
  const std::size_t* const listed = changes.data() + numChanges;
  c.inner = std::upper_bound(changes.data(), listed, c.first);
  c.count = static_cast<std::size_t>(std::lower_bound(c.inner, listed, c.last) - c.inner) + 2;
  return c;
}
