#pragma once
// The saved format of each kind of model: the fields its state holds besides
// the header and the per-bin state, how a trained model writes them, and the
// arguments of the core's restore they are read back into.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "binding/arrays.h"
#include "binding/model_kinds.h"
#include "binding/saved_state.h"

namespace rvz_binding {

/// A field of a saved state besides its header: its name, and the NumPy dtype
/// of its array ("" for a number).
struct StateField {
  std::string name;
  std::string dtype;
};

/// The saved routing of a kind's models, by what they route by.
template <typename Routing>
struct SavedRouting;

template <>
struct SavedRouting<OneFeature> {
  static std::vector<StateField> fields() { return {{"feature", ""}, {"thresholds", "float64"}}; }

  template <typename D>
  static std::size_t numTreeBins(const D& d) {
    return d.thresholds.size();
  }
  static std::size_t numTreeBins(const SavedStateReader& saved) { return saved.length<double>("thresholds"); }
  template <typename D>
  static void write(const D& d, py::dict& state) {
    state["feature"] = d.featureIndex;
    state["thresholds"] = toArray(d.thresholds);
  }
  /// The routing arguments of the core's restore: feature, thresholds.
  static std::tuple<std::size_t, std::vector<double>> read(const SavedStateReader& saved) {
    return {saved.count("feature"), saved.vector<double>("thresholds")};
  }
};

template <>
struct SavedRouting<IndicatorGroup> {
  static std::vector<StateField> fields() { return {{"features", "uint64"}, {"split_features", "uint64"}}; }

  template <typename D>
  static std::size_t numTreeBins(const D& d) {
    return d.numLeaves;
  }
  static std::size_t numTreeBins(const SavedStateReader& saved) {
    return saved.length<std::uint64_t>("split_features") + 1;
  }
  template <typename D>
  static void write(const D& d, py::dict& state) {
    // Straight into the array: a model of codes lists every category claimed, which may be many.
    py::array_t<std::uint64_t> features(static_cast<py::ssize_t>(d.featureIndices.size()));
    std::copy(d.featureIndices.begin(), d.featureIndices.end(), features.mutable_data());
    state["features"] = std::move(features);
    const std::vector<unsigned long> splits = d.splitFeatures();
    state["split_features"] = toArray(std::vector<std::uint64_t>(splits.begin(), splits.end()));
  }
  /// The routing arguments of the core's restore: features, split features.
  static std::tuple<std::vector<unsigned long>, std::vector<unsigned long>> read(
      const SavedStateReader& saved) {
    const std::vector<std::uint64_t> features = saved.vector<std::uint64_t>("features");
    const std::vector<std::uint64_t> splits = saved.vector<std::uint64_t>("split_features");
    return {std::vector<unsigned long>(features.begin(), features.end()),
            std::vector<unsigned long>(splits.begin(), splits.end())};
  }
};

/// The saved predictions of a kind's models, by their targets.
template <typename Target>
struct SavedPredictions;

/// Class labels: the state also records num_classes, the width of every
/// bin's class weights.
template <>
struct SavedPredictions<ClassLabels> {
  static std::vector<StateField> fields() { return {{"num_classes", ""}, {"predictions", "uint64"}}; }

  template <typename D>
  static void write(const D& d, std::size_t numTreeBins, py::dict& state) {
    state["num_classes"] = d.leafStats.back().size();
    state["predictions"] =
        toArray(std::vector<std::uint64_t>(d.binPredictions.begin(), d.binPredictions.begin() + numTreeBins));
  }
  /// The prediction arguments of the core's restore: labels, class count.
  static std::tuple<std::vector<unsigned long>, std::size_t> read(const SavedStateReader& saved) {
    const std::size_t numClasses = saved.count("num_classes");
    const std::vector<std::uint64_t> labels = saved.vector<std::uint64_t>("predictions");
    return {std::vector<unsigned long>(labels.begin(), labels.end()), numClasses};
  }
};

template <>
struct SavedPredictions<RealTargets> {
  static std::vector<StateField> fields() { return {{"predictions", "float32"}}; }

  template <typename D>
  static void write(const D& d, std::size_t numTreeBins, py::dict& state) {
    state["predictions"] =
        toArray(std::vector<float>(d.binPredictions.begin(), d.binPredictions.begin() + numTreeBins));
  }
  /// The prediction argument of the core's restore: the estimates.
  static std::tuple<std::vector<float>> read(const SavedStateReader& saved) {
    return {saved.vector<float>("predictions")};
  }
};

/// The kind's name in saved states.
const char* kindName(UnivariateClassificationKind);
const char* kindName(UnivariateRegressionKind);
const char* kindName(CategoricalClassificationKind);
const char* kindName(CategoricalRegressionKind);

}  // namespace rvz_binding
