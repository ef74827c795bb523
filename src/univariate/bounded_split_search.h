#pragma once
// The thresholds of a node worth scoring, found by branch and bound. A side's
// weighted impurity (its weight times its impurity) never falls as the side
// gains samples: it is the least total loss of one constant prediction
// (absolute error about the median, squared error about the mean; Gini and
// entropy likewise), and a superset's least loss is at least its subset's. So
// for every threshold between the candidates lo and hi, whose left side
// holds at least what lo's does and whose right side at least what hi's
// does, the gain is at most the one lo's left side and hi's right side give
// together: two side scores bound the whole stretch. Stretches whose bound
// lies below the best gain found by more than the scores' rounding can hold
// no winner and are never scored one by one.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

class BoundedSplitSearch {
 public:
  /// A threshold scored one by one: its first position on the right and its
  /// sides' scores.
  struct Scored {
    std::size_t firstRight;
    double leftScore, rightScore;
  };

  /// Scores the thresholds among candidates (first positions on the right,
  /// ascending) that may hold the best gain. leftScore(j) and rightScore(j)
  /// score the sides of threshold j and gain(j, leftScore, rightScore) is its
  /// gain, as the split search computes them. bound(lo, hi, leftOfLo,
  /// rightOfHi, floor) bounds the gains of the candidates lo..hi (indices),
  /// given the left side's score at lo and the right side's at hi: at most
  /// the gain of those two sides together, less what it can prove besides,
  /// which it may leave unproved once the bound is below floor (the stretch
  /// is then dropped).
  /// margin bounds the rounding of a bound and of a gain against the true
  /// ones, together. Afterwards scored() holds, ascending, every threshold
  /// whose gain can reach the best: offered in order, they give the split a
  /// scan of every candidate gives. NaN scores or bounds are never dropped.
  template <typename Candidates, typename LeftScore, typename RightScore, typename Gain, typename Bound>
  void run(const Candidates& candidates, double margin, LeftScore leftScore, RightScore rightScore, Gain gain,
           Bound bound);

  const std::vector<Scored>& scored() const { return scoredThresholds; }

  /// Stretches of at most this many candidates are scored one by one: below
  /// it, a bound costs about as much as the scores it may save.
  static constexpr std::size_t kScoreAll = 8;

 private:
  /// The candidates [lo, hi], the left side's score at lo, the right side's
  /// at hi, and the bound on their gains.
  struct Stretch {
    std::size_t lo, hi;
    double leftOfLo, rightOfHi, bound;
    /// The order of the heap: NaN bounds first, as if infinite, since they
    /// can never be dropped and must not break the order.
    double key() const { return std::isnan(bound) ? std::numeric_limits<double>::infinity() : bound; }
  };

  std::vector<Stretch> heap;  // best bound first; capacity kept between nodes
  std::vector<Scored> scoredThresholds;
};

template <typename Candidates, typename LeftScore, typename RightScore, typename Gain, typename Bound>
void BoundedSplitSearch::run(const Candidates& candidates, double margin, LeftScore leftScore,
                             RightScore rightScore, Gain gain, Bound bound) {
  heap.clear();
  scoredThresholds.clear();
  if (candidates.empty()) return;
  const auto byBound = [](const Stretch& a, const Stretch& b) { return a.key() < b.key(); };
  double best = -std::numeric_limits<double>::infinity();
  // A stretch is dropped once its bound lies below the best by more than the margin.
  const auto drops = [&](double stretchBound) { return stretchBound + margin < best; };
  const auto push = [&](std::size_t lo, std::size_t hi, double leftOfLo, double rightOfHi) {
    const double stretchBound = bound(lo, hi, leftOfLo, rightOfHi, best - margin);
    if (drops(stretchBound)) return;
    heap.push_back({lo, hi, leftOfLo, rightOfHi, stretchBound});
    std::push_heap(heap.begin(), heap.end(), byBound);
  };
  const std::size_t last = candidates.size() - 1;
  push(0, last, leftScore(candidates[0]), rightScore(candidates[last]));

  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), byBound);
    const Stretch s = heap.back();
    heap.pop_back();
    // Every stretch left bounds no higher: none can reach the best.
    if (drops(s.bound)) break;
    if (s.hi - s.lo < kScoreAll) {
      for (std::size_t i = s.lo; i <= s.hi; ++i) {
        const std::size_t j = candidates[i];
        const double left = i == s.lo ? s.leftOfLo : leftScore(j);
        const double right = i == s.hi ? s.rightOfHi : rightScore(j);
        scoredThresholds.push_back({j, left, right});
        best = std::max(best, gain(j, left, right));  // a NaN gain leaves best
      }
      continue;
    }
    const std::size_t mid = s.lo + (s.hi - s.lo) / 2;
    push(s.lo, mid, s.leftOfLo, rightScore(candidates[mid]));
    push(mid + 1, s.hi, leftScore(candidates[mid + 1]), s.rightOfHi);
  }
  std::sort(scoredThresholds.begin(), scoredThresholds.end(),
            [](const Scored& a, const Scored& b) { return a.firstRight < b.firstRight; });
}
