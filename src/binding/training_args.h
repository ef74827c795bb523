#pragma once
// The arguments of a training call, checked and converted the same way for
// both modules' classes: a failure here leaves the called object untouched.

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "binding/arrays.h"
#include "core/feature_rows.h"

namespace rvz_binding {

/// Targets and weights of one training call, one of each per sample.
template <typename Target>
struct TargetsAndWeights {
  arma::Row<Target> y;
  arma::Row<float> weights;
};

/// Arguments of one Train call, checked and converted in the order the
/// Python interface promises; a failure here leaves the discretizer untouched.
template <typename Target>
struct TrainingData : TargetsAndWeights<Target> {
  arma::Col<unsigned long long> features;
};

inline void requireMatrix(const FloatArray& X) {
  if (X.ndim() != 2)
    throw std::invalid_argument("X must be a 2D numpy array with shape (N_samples, N_features)");
}

/// y (1-dimensional, numSamples entries) and sample_weight (see toWeightRow)
/// converted; errors name the sample count as countName.
template <typename Target, typename YArray>
TargetsAndWeights<Target> prepareTargets(const YArray& y, const py::object& sampleWeight,
                                         std::size_t numSamples, const char* countName) {
  TargetsAndWeights<Target> data;
  if (y.ndim() != 1) throw std::invalid_argument("y must be a 1D numpy array");
  if constexpr (std::is_same_v<Target, float>)
    data.y = toTargetRow(y);
  else
    data.y = toLabelRow(y);
  if (data.y.n_elem != numSamples)
    throw std::invalid_argument(std::string("y length must match ") + countName);
  data.weights = toWeightRow(sampleWeight, numSamples, countName);
  return data;
}

template <typename Target, typename YArray>
TrainingData<Target> prepareTraining(const FloatArray& X, const IndexArray& features, const YArray& y,
                                     const py::object& sampleWeight) {
  TrainingData<Target> data;
  requireMatrix(X);  // X itself is converted by trainingRows, once the model kind is known
  if (features.ndim() != 1) throw std::invalid_argument("features must be a 1D numpy array");
  data.features = toFeatureColumn(features);
  static_cast<TargetsAndWeights<Target>&>(data) =
      prepareTargets<Target>(y, sampleWeight, static_cast<std::size_t>(X.shape(0)), "X.shape[0]");
  return data;
}

/// Arguments of one training call on category codes, checked and converted
/// as prepareTraining does, with the codes in X's place.
template <typename Target>
struct CodesData : TargetsAndWeights<Target> {
  arma::Row<long long> codes;
};

/// The largest category count accepted: the model lists every category's
/// index (8 bytes each), so 2^32 of them already take 32 GiB, and a larger
/// count can only be a mistake, refused before anything is sized by it.
constexpr std::size_t kMaxNumCategories = std::size_t(1) << 32;

template <typename Target, typename YArray>
CodesData<Target> prepareCodes(const CodeArray& codes, std::size_t numCategories, const YArray& y,
                               const py::object& sampleWeight) {
  CodesData<Target> data;
  if (codes.ndim() != 1) throw std::invalid_argument("codes must be a 1D numpy array");
  if (numCategories == 0) throw std::invalid_argument("num_categories must be >= 1");
  if (numCategories > kMaxNumCategories)
    throw std::invalid_argument("num_categories must be <= " + std::to_string(kMaxNumCategories) + ", got " +
                                std::to_string(numCategories));
  data.codes = toCodeRow(codes);
  static_cast<TargetsAndWeights<Target>&>(data) =
      prepareTargets<Target>(y, sampleWeight, data.codes.n_elem, "codes.shape[0]");
  return data;
}

/// The columns of X (checked by prepareTraining) that a Train call of d
/// reads, converted into rows of the core's layout; no other column is
/// copied, so that training on some columns of a wide X costs what those
/// columns cost.
template <typename D>
FeatureRows trainingRows(const D&, const FloatArray& X, const arma::Col<unsigned long long>& features) {
  return toFeatureRows(X, D::trainedFeatures(features));
}

/// The largest class count accepted. Every tree node keeps a dense vector of
/// numClasses doubles and one of 2^32 already takes 32 GiB, so a larger count
/// can only be a mistake. It is refused before the core allocates anything for
/// it: asking for such vectors fails at best and exhausts memory at worst.
constexpr std::size_t kMaxNumClasses = std::size_t(1) << 32;

inline void requireClassCount(std::size_t numClasses) {
  if (numClasses > kMaxNumClasses)
    throw std::invalid_argument("numClasses must be <= " + std::to_string(kMaxNumClasses));
}

/// A limit on the training weight of every leaf (0 for none) is a finite
/// weight, not negative. The weights it is held against are finite and not
/// negative already (engine_checks.h), so a side's weight grows with its
/// samples, as the split searches require.
inline void requireLeafWeight(double minLeafWeight) {
  if (!std::isfinite(minLeafWeight) || minLeafWeight < 0)
    throw std::invalid_argument("min_leaf_weight must be finite and >= 0, got " +
                                py::repr(py::float_(minLeafWeight)).cast<std::string>());
}

}  // namespace rvz_binding
