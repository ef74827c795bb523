#pragma once
// The thresholds a split of one node may take, once the leaf limits are
// applied: the samples lie in feature order, so each side's count and weight
// grow with the threshold on its side and the allowed ones are one range.

#include <cstddef>

/// Thresholds named by their first position on the right, first .. last;
/// none when first > last.
struct ThresholdRange {
  std::size_t first = 1;
  std::size_t last = 0;

  bool empty() const { return first > last; }
};
