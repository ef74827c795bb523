#pragma once
// Some rows of a features-by-samples matrix: the ones routing reads. A caller
// routing new samples copies only these, not every feature of its matrix.

#include <armadillo>
#include <cstddef>
#include <vector>

/// Row r of `values` holds feature features()[r] of a full matrix with
/// numFeatures() rows and values.n_cols samples. The held features are the
/// requested ones that the full matrix has, ascending and distinct.
class FeatureRows {
 public:
  /// Values to fill: wanted features below numFeatures, each once, by numSamples.
  FeatureRows(std::vector<std::size_t> wanted, std::size_t numFeatures, std::size_t numSamples);

  /// The rows of the wanted features, which must come to at most one, read in
  /// place from values, numSamples of them one after the other: nothing is
  /// copied, so the caller keeps values alive and unchanged while the rows
  /// are used. std::invalid_argument when more than one feature is held.
  static FeatureRows viewing(std::vector<std::size_t> wanted, std::size_t numFeatures, const float* values,
                             std::size_t numSamples);

  arma::Mat<float> values;

  const std::vector<std::size_t>& features() const { return held; }
  std::size_t numFeatures() const { return fullRows; }

  /// The row of `values` holding feature f; values.n_rows when f is not held
  /// (the full matrix lacks it, or it was not wanted), so that a
  /// bounds-checked read there fails as reading a row the full matrix lacks does.
  arma::uword rowOf(std::size_t f) const;

 private:
  std::vector<std::size_t> held;
  std::size_t fullRows;
};
