#pragma once
// The four kinds of model both modules offer: the core discretizers each
// kind holds, the criteria it accepts and the targets it trains against.

#include <string>
#include <utility>
#include <variant>

#include "binding/criterion_names.h"
#include "categorical/categorical_classification_discretizer.h"
#include "categorical/categorical_regression_discretizer.h"
#include "univariate/univariate_classification_discretizer.h"
#include "univariate/univariate_regression_discretizer.h"

namespace rvz_binding {

/// What a kind's models route by: one feature's thresholds, or a chain of
/// indicator features.
struct OneFeature {};
struct IndicatorGroup {};

/// Class labels: the Gini and entropy criteria; predictions are labels.
struct ClassLabels {
  using Label = unsigned long;
  static SplitCriterion parse(std::string name) { return classificationCriterion(std::move(name)); }
};

/// Real targets: squared and absolute error; predictions are float32 estimates.
struct RealTargets {
  using Label = float;
  static SplitCriterion parse(std::string name) { return regressionCriterion(std::move(name)); }
};

/// One kind of model: Held is a variant of the core discretizers its
/// criteria select (made by makeHeld), Routing and Target the tags above.
template <typename Held_, typename Routing_, typename Target_>
struct ModelKind {
  using Held = Held_;
  using Routing = Routing_;
  using Target = Target_;
};

using UnivariateClassificationKind =
    ModelKind<std::variant<UnivariateClassificationDiscretizer<GiniSplitter>,
                           UnivariateClassificationDiscretizer<EntropySplitter>>,
              OneFeature, ClassLabels>;
using UnivariateRegressionKind =
    ModelKind<std::variant<UnivariateRegressionDiscretizer<SquaredErrorSplitter>,
                           UnivariateRegressionDiscretizer<AbsoluteErrorSplitter>>,
              OneFeature, RealTargets>;
using CategoricalClassificationKind =
    ModelKind<std::variant<CategoricalClassificationDiscretizer>, IndicatorGroup, ClassLabels>;
using CategoricalRegressionKind =
    ModelKind<std::variant<CategoricalRegressionDiscretizer>, IndicatorGroup, RealTargets>;

/// A new, untrained discretizer of a kind for a criterion the kind accepts.
UnivariateClassificationKind::Held makeHeld(UnivariateClassificationKind, SplitCriterion criterion);
UnivariateRegressionKind::Held makeHeld(UnivariateRegressionKind, SplitCriterion criterion);
CategoricalClassificationKind::Held makeHeld(CategoricalClassificationKind, SplitCriterion criterion);
CategoricalRegressionKind::Held makeHeld(CategoricalRegressionKind, SplitCriterion criterion);

/// makeHeld for a criterion name, refused (std::invalid_argument) unless the kind accepts it.
template <typename Kind>
typename Kind::Held makeHeld(Kind kind, std::string criterion) {
  return makeHeld(kind, Kind::Target::parse(std::move(criterion)));
}

}  // namespace rvz_binding
