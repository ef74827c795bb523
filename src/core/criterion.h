#pragma once
// Impurity functions: sufficient statistics of a set of samples in, the
// node's impurity out. Lower is better. All are pure and never throw on data.

#include <vector>

/// Weighted median and the weighted mean absolute deviation about it.
struct AbsoluteErrorStats {
  double median = 0;
  double meanAbsError = 0;
  double totalWeight = 0;  // sum of the weights that were read
};

struct Criterion {
  /// Entropy in bits of per-class weight sums; 0 when total <= 0 or counts
  /// is empty. Entries <= 0 contribute nothing.
  static double entropy(const std::vector<double>& counts, double total);

  /// Gini impurity 1 - sum (c_k / total)^2; 0 when total <= 0, 1 for empty counts.
  static double gini(const std::vector<double>& counts, double total);

  /// Weighted variance from moments {sum w*y, sum w*y^2}; 0 when total <= 0.
  /// Not clamped: rounding can leave a tiny negative value.
  static double squaredError(const std::vector<double>& moments, double total);

  /// Lower weighted median (the midpoint of the two middle values when the
  /// weight below splits exactly in half, within 1e-12) and the mean absolute
  /// deviation about it. All zeros for empty input or mismatched lengths;
  /// median and error 0 when a weight is negative or the total is not positive.
  static AbsoluteErrorStats absoluteError(const std::vector<float>& values,
                                          const std::vector<float>& weights);

  /// G^2 / (H + lambda) from {G, H}; no guard on the denominator.
  static double gainAndHessian(const std::vector<float>& gradHess, double lambda);
};
