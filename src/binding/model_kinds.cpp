/*
 * Builds the untrained discretizer for each kind: univariate kinds pick a splitter type by
 * criterion, while categorical kinds have one type that takes the criterion as a constructor
 * argument.
 */
#include "binding/model_kinds.h"

namespace rvz_binding {

UnivariateClassificationKind::Held makeHeld(UnivariateClassificationKind, SplitCriterion criterion) {
  if (criterion == SplitCriterion::Gini) return UnivariateClassificationDiscretizer<GiniSplitter>();
  // Reached for every criterion but Gini, so callers must pass one the kind accepts, as
  // Kind::Target::parse returns.
  return UnivariateClassificationDiscretizer<EntropySplitter>();
}

UnivariateRegressionKind::Held makeHeld(UnivariateRegressionKind, SplitCriterion criterion) {
  if (criterion == SplitCriterion::SquaredError)
    return UnivariateRegressionDiscretizer<SquaredErrorSplitter>();
  return UnivariateRegressionDiscretizer<AbsoluteErrorSplitter>();
}

CategoricalClassificationKind::Held makeHeld(CategoricalClassificationKind, SplitCriterion criterion) {
  return CategoricalClassificationDiscretizer(criterion);
}

CategoricalRegressionKind::Held makeHeld(CategoricalRegressionKind, SplitCriterion criterion) {
  return CategoricalRegressionDiscretizer(criterion);
}

}  // namespace rvz_binding
