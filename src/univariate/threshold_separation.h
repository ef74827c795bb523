#pragma once
// Which neighbouring feature values a threshold may separate: one rule for
// every split search, so that the fast classification path and the scan of
// every threshold admit the same thresholds.

#include <cstddef>

/// Whether a threshold may separate positions j-1 and j of ascending values:
/// values closer than 1e-7, added in float, stay together. In float on
/// purpose: above magnitude 2 the tolerance vanishes in rounding.
inline bool separatesNeighbours(const float* values, std::size_t j) {
  return values[j - 1] + 1e-7f < values[j];
}
