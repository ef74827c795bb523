#pragma once
// The additive statistics of real targets under squared error.

#include <vector>

/// Adds one sample's share {w*y, (w*y)*y} to moments {sum w*y, sum w*y^2},
/// which must hold two entries. A negative weight takes the share out again
/// with exactly the rounding of a subtraction.
inline void addTargetMoments(std::vector<double>& moments, double target, double weight) {
  const double weighted = weight * target;
  moments[0] += weighted;
  moments[1] += weighted * target;
}
