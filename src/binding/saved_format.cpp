/*
 * Gives each model kind, selected by overload on its tag type, its name in saved states; renaming
 * one makes states already saved unreadable.
 */
#include "binding/saved_format.h"

namespace rvz_binding {

const char* kindName(UnivariateClassificationKind) { return "univariate_classification"; }
const char* kindName(UnivariateRegressionKind) { return "univariate_regression"; }
const char* kindName(CategoricalClassificationKind) { return "categorical_classification"; }
const char* kindName(CategoricalRegressionKind) { return "categorical_regression"; }

}  // namespace rvz_binding
