#pragma once
// A lower bound on the entropy of two classes that costs a division and a
// table read instead of two logarithms, so that a split search can rule most
// thresholds out before scoring them.

#include <algorithm>
#include <cstddef>

/// The entropy in bits H(q) = -q log2 q - (1 - q) log2 (1 - q) is concave,
/// so the chords between its values at the points i / (2 kSegments) lie below
/// it. H(q) = H(1 - q): the table covers the lighter class's share q in
/// [0, 1/2] only, at twice the resolution.
class BinaryEntropyBound {
 public:
  static constexpr std::size_t kSegments = 2048;

  /// The table, built on the first call; read only, so threads share it.
  static const BinaryEntropyBound& instance();

  /// At most the entropy in bits of two classes weighing first and
  /// total - first, up to the roundings of the table and of this arithmetic
  /// (some 1e-15); 0 when total is 0. Needs 0 <= first <= total, both exact
  /// (as whole-number sums below 2^53 are), so that total - first is the
  /// other class's weight and the lighter one's share is at most 1/2.
  double below(double first, double total) const { return onChord(position(first, total)); }

  /// The two steps of below apart, so that a loop over many sides can take
  /// the divisions of the first in vector registers: where the lighter
  /// class's share falls among the chords, in [0, kSegments] ...
  static double position(double first, double total) {
    const double lighter = std::min(first, total - first);
    // Division is correctly rounded, so lighter <= total / 2 gives a share <= 1/2.
    const double share = total > 0 ? lighter / total : 0.0;
    return share * (2 * kSegments);
  }
  /// ... and the chord's value there.
  double onChord(double position) const {
    // An int: the conversions both ways are then single instructions.
    const int i = static_cast<int>(position);
    return chords[i].base + (position - static_cast<double>(i)) * chords[i].rise;
  }

 private:
  BinaryEntropyBound();

  /// H at the chord's left end and its rise to the right end.
  struct Chord {
    double base, rise;
  };
  /// One more than kSegments: share 1/2 exactly lands on the last, flat one.
  Chord chords[kSegments + 1];
};
