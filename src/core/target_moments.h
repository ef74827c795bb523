#pragma once
// The additive statistics of real targets under squared error.

#include <vector>

/// Adds one sample's share {w*y, (w*y)*y} to moments[0] = sum w*y and
/// moments[1] = sum w*y^2. A negative weight takes the share out again with
/// exactly the rounding of a subtraction.
inline void addTargetMoments(double* moments, double target, double weight) {
  const double weighted = weight * target;
  moments[0] += weighted;
  moments[1] += weighted * target;
}

/// The same for moments held in a vector of two entries.
inline void addTargetMoments(std::vector<double>& moments, double target, double weight) {
  addTargetMoments(moments.data(), target, weight);
}
