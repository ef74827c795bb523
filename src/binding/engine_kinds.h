#pragma once
// The four kinds of model the engine module offers: which core discretizer
// each criterion selects, and how a trained one is saved and restored.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "binding/arrays.h"
#include "binding/criterion_names.h"
#include "binding/saved_state.h"
#include "categorical/categorical_classification_discretizer.h"
#include "categorical/categorical_regression_discretizer.h"
#include "univariate/univariate_classification_discretizer.h"
#include "univariate/univariate_regression_discretizer.h"

namespace rvz_binding {

/// The canonical name a saved state records for a criterion.
std::string criterionName(SplitCriterion criterion);

/// A field of a saved state besides its header: its name, and the NumPy dtype
/// of its array ("" for a number).
struct StateField {
  std::string name;
  std::string dtype;
};

/// Saved fields of one-feature models besides the per-bin state.
struct UnivariateLayout {
  static std::vector<StateField> fields() { return {{"feature", ""}, {"thresholds", "float64"}}; }

  template <typename D>
  static std::size_t numTreeBins(const D& d) {
    return d.thresholds.size();
  }
  template <typename D>
  static void save(const D& d, py::dict& state) {
    state["feature"] = d.featureIndex;
    state["thresholds"] = toArray(d.thresholds);
  }
  /// Calls restore(bins, feature, thresholds) of the held discretizer's kind.
  template <typename Restore>
  static void load(const SavedStateReader& saved, Restore restore) {
    // Every length is checked before anything is copied.
    TrainedBins<double> bins = saved.bins(saved.length<double>("thresholds"));
    std::vector<double> thresholds = saved.vector<double>("thresholds");
    restore(std::move(bins), saved.count("feature"), std::move(thresholds));
  }
};

/// Saved fields of indicator-group models besides the per-bin state.
struct CategoricalLayout {
  static std::vector<StateField> fields() { return {{"features", "uint64"}, {"split_features", "uint64"}}; }

  template <typename D>
  static std::size_t numTreeBins(const D& d) {
    return d.numLeaves;
  }
  template <typename D>
  static void save(const D& d, py::dict& state) {
    state["features"] = toArray(std::vector<std::uint64_t>(d.featureIndices.begin(), d.featureIndices.end()));
    const std::vector<unsigned long> splits = d.splitFeatures();
    state["split_features"] = toArray(std::vector<std::uint64_t>(splits.begin(), splits.end()));
  }
  template <typename Restore>
  static void load(const SavedStateReader& saved, Restore restore) {
    TrainedBins<double> bins = saved.bins(saved.length<std::uint64_t>("split_features") + 1);
    const std::vector<std::uint64_t> features = saved.vector<std::uint64_t>("features");
    const std::vector<std::uint64_t> splits = saved.vector<std::uint64_t>("split_features");
    restore(std::move(bins), std::vector<unsigned long>(features.begin(), features.end()),
            std::vector<unsigned long>(splits.begin(), splits.end()));
  }
};

/// Class labels: the predictions are labels and the state records num_classes
/// (the width of every bin's class weights).
struct ClassificationTarget {
  using Label = unsigned long;
  static SplitCriterion parse(std::string name) { return classificationCriterion(std::move(name)); }
  static std::vector<StateField> fields() { return {{"num_classes", ""}, {"predictions", "uint64"}}; }

  template <typename D>
  static void save(const D& d, std::size_t numTreeBins, py::dict& state) {
    state["num_classes"] = d.leafStats.back().size();
    state["predictions"] =
        toArray(std::vector<std::uint64_t>(d.binPredictions.begin(), d.binPredictions.begin() + numTreeBins));
  }
  template <typename D, typename... Model>
  static void restore(D& d, const SavedStateReader& saved, TrainedBins<double> bins, Model&&... model) {
    const std::size_t numClasses = saved.count("num_classes");
    std::vector<std::uint64_t> labels = saved.vector<std::uint64_t>("predictions");
    d.restore(std::move(bins), std::forward<Model>(model)...,
              std::vector<unsigned long>(labels.begin(), labels.end()), numClasses);
  }
};

/// Real targets: the predictions are float32 estimates.
struct RegressionTarget {
  using Label = float;
  static SplitCriterion parse(std::string name) { return regressionCriterion(std::move(name)); }
  static std::vector<StateField> fields() { return {{"predictions", "float32"}}; }

  template <typename D>
  static void save(const D& d, std::size_t numTreeBins, py::dict& state) {
    state["predictions"] =
        toArray(std::vector<float>(d.binPredictions.begin(), d.binPredictions.begin() + numTreeBins));
  }
  template <typename D, typename... Model>
  static void restore(D& d, const SavedStateReader& saved, TrainedBins<double> bins, Model&&... model) {
    d.restore(std::move(bins), std::forward<Model>(model)..., saved.vector<float>("predictions"));
  }
};

/// One kind of model: Held is a variant of the core discretizers its
/// criteria select, made by make(criterion).
template <typename Held_, typename Layout_, typename Target_>
struct EngineKind {
  using Held = Held_;
  using Layout = Layout_;
  using Target = Target_;
};

using UnivariateClassificationKind =
    EngineKind<std::variant<UnivariateClassificationDiscretizer<GiniSplitter>,
                            UnivariateClassificationDiscretizer<EntropySplitter>>,
               UnivariateLayout, ClassificationTarget>;
using UnivariateRegressionKind =
    EngineKind<std::variant<UnivariateRegressionDiscretizer<SquaredErrorSplitter>,
                            UnivariateRegressionDiscretizer<AbsoluteErrorSplitter>>,
               UnivariateLayout, RegressionTarget>;
using CategoricalClassificationKind =
    EngineKind<std::variant<CategoricalClassificationDiscretizer>, CategoricalLayout, ClassificationTarget>;
using CategoricalRegressionKind =
    EngineKind<std::variant<CategoricalRegressionDiscretizer>, CategoricalLayout, RegressionTarget>;

/// A new, untrained discretizer of a kind for a criterion the kind accepts.
UnivariateClassificationKind::Held makeHeld(UnivariateClassificationKind, SplitCriterion criterion);
UnivariateRegressionKind::Held makeHeld(UnivariateRegressionKind, SplitCriterion criterion);
CategoricalClassificationKind::Held makeHeld(CategoricalClassificationKind, SplitCriterion criterion);
CategoricalRegressionKind::Held makeHeld(CategoricalRegressionKind, SplitCriterion criterion);

/// The kind's name in saved states.
const char* kindName(UnivariateClassificationKind);
const char* kindName(UnivariateRegressionKind);
const char* kindName(CategoricalClassificationKind);
const char* kindName(CategoricalRegressionKind);

}  // namespace rvz_binding
