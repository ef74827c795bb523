/*
 * Maps each kind of model to its discretizer and its saved name. The kinds are empty tag types
 * passed only to select an overload at compile time.
 */
#include "binding/engine_kinds.h"

namespace rvz_binding {

std::string criterionName(SplitCriterion criterion) {
  switch (criterion) {
    case SplitCriterion::Gini:
      return "gini";
    case SplitCriterion::Entropy:
      return "entropy";
    case SplitCriterion::SquaredError:
      return "squared_error";
    case SplitCriterion::AbsoluteError:
      return "absolute_error";
  }
  return "unknown";
}

// The criterion becomes part of the held type here. Anything but Gini yields the entropy splitter,
// so the caller must pass a criterion this kind accepts.
UnivariateClassificationKind::Held makeHeld(UnivariateClassificationKind, SplitCriterion criterion) {
  if (criterion == SplitCriterion::Gini) return UnivariateClassificationDiscretizer<GiniSplitter>();
  return UnivariateClassificationDiscretizer<EntropySplitter>();
}

UnivariateRegressionKind::Held makeHeld(UnivariateRegressionKind, SplitCriterion criterion) {
  if (criterion == SplitCriterion::SquaredError) return UnivariateRegressionDiscretizer<SquaredErrorSplitter>();
  return UnivariateRegressionDiscretizer<AbsoluteErrorSplitter>();
}

// Categorical kinds have a single held type and carry the criterion as a runtime value.
CategoricalClassificationKind::Held makeHeld(CategoricalClassificationKind, SplitCriterion criterion) {
  return CategoricalClassificationDiscretizer(criterion);
}

CategoricalRegressionKind::Held makeHeld(CategoricalRegressionKind, SplitCriterion criterion) {
  return CategoricalRegressionDiscretizer(criterion);
}

const char* kindName(UnivariateClassificationKind) { return "univariate_classification"; }
const char* kindName(UnivariateRegressionKind) { return "univariate_regression"; }
const char* kindName(CategoricalClassificationKind) { return "categorical_classification"; }
const char* kindName(CategoricalRegressionKind) { return "categorical_regression"; }

}  // namespace rvz_binding
