#pragma once
// The additive statistics of real targets under squared error.

#include <array>
#include <vector>

/// One sample's share {w*y, (w*y)*y} of the moments.
inline std::array<double, 2> targetShare(double target, double weight) {
  const double weighted = weight * target;
  return {weighted, weighted * target};
}

/// Adds one sample's share to moments[0] = sum w*y and moments[1] = sum
/// w*y^2. A negative weight takes the share out again with exactly the
/// rounding of a subtraction.
inline void addTargetMoments(double* moments, double target, double weight) {
  const std::array<double, 2> share = targetShare(target, weight);
  moments[0] += share[0];
  moments[1] += share[1];
}

/// The same for moments held in a vector of two entries.
inline void addTargetMoments(std::vector<double>& moments, double target, double weight) {
  addTargetMoments(moments.data(), target, weight);
}
