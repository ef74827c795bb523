/*
 * Tabulates the two-class entropy curve once, on first use, as chords that later lookups
 * interpolate along.
 */
#include "univariate/binary_entropy_bound.h"

#include <cmath>

namespace {

double entropyOfShare(double q) {
  // The first chord starts at q = 0, where 0 * log2(0) would be 0 * -inf, a NaN; the limit is 0.
  if (q <= 0) return 0.0;
  return -q * std::log2(q) - (1 - q) * std::log2(1 - q);
}

}  // namespace

const BinaryEntropyBound& BinaryEntropyBound::instance() {
  static const BinaryEntropyBound table;
  return table;
}

BinaryEntropyBound::BinaryEntropyBound() {
  const double step = 1.0 / (2 * kSegments);  // a power of two: every point is exact
  for (std::size_t i = 0; i < kSegments; ++i) {
    const double base = entropyOfShare(static_cast<double>(i) * step);
    chords[i] = {base, entropyOfShare(static_cast<double>(i + 1) * step) - base};
  }
  chords[kSegments] = {entropyOfShare(0.5), 0.0};
}
