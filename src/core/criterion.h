#pragma once
// Impurity functions: sufficient statistics of a set of samples in, the
// node's impurity out. Lower is better. None throws on data; all are pure but
// sortByValue, which puts values in the absolute error's order in place.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/radix_passes.h"

/// Weighted median and the weighted mean absolute deviation about it.
struct AbsoluteErrorStats {
  double median = 0;
  double meanAbsError = 0;
  double totalWeight = 0;  // sum of the weights that were read
};

/// One value and its weight, as the absolute-error criterion reads them.
struct WeightedValue {
  float value;
  float weight;
};

struct Criterion {
  /// How close to half the total the weight below the median must be for the
  /// median to be the midpoint of two values. Every weighted median (this
  /// criterion and the wavelet tree) uses it, so that they agree to the bit.
  static constexpr double kHalfSplitTolerance = 1e-12;

  /// The prediction of a class histogram: the heaviest class, the lowest label
  /// on ties; 0 for an empty histogram.
  static unsigned long majorityClass(const std::vector<double>& classWeights);

  /// Entropy in bits of per-class weight sums; 0 when total <= 0 or counts
  /// is empty. Entries <= 0 contribute nothing.
  static double entropy(const std::vector<double>& counts, double total);

  /// Gini impurity 1 - sum (c_k / total)^2; 0 when total <= 0, 1 for empty counts.
  static double gini(const std::vector<double>& counts, double total);

  /// Weighted variance from moments {sum w*y, sum w*y^2}; 0 when total <= 0.
  /// Not clamped: rounding can leave a tiny negative value.
  static double squaredError(const std::vector<double>& moments, double total);
  /// The same from the two moments apart. Written without a branch, so that a
  /// loop scoring many thresholds vectorises: the division by a non-positive
  /// total is taken by 1 instead, and its result dropped.
  static double squaredError(double sum, double sumSquares, double total);

  /// Lower weighted median (the midpoint of the two middle values when the
  /// weight below splits exactly in half, within 1e-12) and the mean absolute
  /// deviation about it. All zeros for empty input or mismatched lengths;
  /// median and error 0 when a weight is negative or the total is not positive.
  /// The pairs are ordered by sortByValue, so equal values are summed in
  /// input order.
  static AbsoluteErrorStats absoluteError(const std::vector<float>& values,
                                          const std::vector<float>& weights);

  /// The order absoluteError sorts its pairs into: ascending by the float
  /// valueOf(item), equal values (-0 and +0 among them) keeping their input
  /// order; NaN above +inf, or below -inf when its sign is set. Every caller
  /// that orders values for absoluteErrorOfSorted uses it, so that ties, which
  /// fix the order of the sums, come out alike. Linear time for long inputs.
  template <typename Item, typename ValueOf>
  static void sortByValue(std::vector<Item>& items, ValueOf valueOf);

  /// Median and mean absolute deviation of the n pairs at sorted, already in
  /// ascending value order, none with a negative weight, whose weights the
  /// caller summed to total > 0 (half of it decides the median).
  /// absoluteError is sortByValue followed by this step, so pairs in the
  /// order that sort gives, with the same total, give the same bits.
  /// totalWeight is total; no pairs give median and error 0.
  static AbsoluteErrorStats absoluteErrorOfSorted(const WeightedValue* sorted, std::size_t n, double total);

  /// G^2 / (H + lambda) from {G, H}; no guard on the denominator.
  static double gainAndHessian(const std::vector<float>& gradHess, double lambda);
};

// Defined here: the split searches call them twice per candidate threshold.
inline double Criterion::entropy(const std::vector<double>& counts, double total) {
  if (total <= 0 || counts.empty()) return 0;
  double result = 0.0;
  for (const double c : counts) {
    if (c <= 0) continue;
    const double p = c / total;
    result -= p * std::log2(p);
  }
  return result;
}

inline double Criterion::gini(const std::vector<double>& counts, double total) {
  if (total <= 0) return 0;
  if (counts.empty()) return 1.0;
  double sumSquares = 0.0;
  for (const double c : counts) {
    const double p = c / total;
    sumSquares += p * p;
  }
  return 1.0 - sumSquares;
}

inline double Criterion::squaredError(const std::vector<double>& moments, double total) {
  return squaredError(moments[0], moments[1], total);
}

inline double Criterion::squaredError(double sum, double sumSquares, double total) {
  const bool empty = total <= 0;  // false for a NaN total, which makes a NaN error
  const double divisor = empty ? 1.0 : total;
  const double mean = sum / divisor;
  const double error = (sumSquares - 2 * mean * sum + mean * (divisor * mean)) / divisor;
  return empty ? 0.0 : error;
}

template <typename Item, typename ValueOf>
void Criterion::sortByValue(std::vector<Item>& items, ValueOf valueOf) {
  const auto keyOf = [&](const Item& item) { return radix::keyOf(valueOf(item)); };
  const std::size_t n = items.size();
  if (n < radix::kShortInput) {
    std::stable_sort(items.begin(), items.end(),
                     [&](const Item& a, const Item& b) { return keyOf(a) < keyOf(b); });
    return;
  }
  radix::withDigitCounts<std::size_t>(n, [&](auto& counts) {
    for (const Item& item : items) counts.add(keyOf(item));
    std::vector<Item> spare(n);
    if (radix::sortByKey(items.data(), spare.data(), n, counts, keyOf) != items.data()) items.swap(spare);
  });
}
