#pragma once
// Criterion names as the Python functions and constructors read them.

#include <string>

#include "categorical/split_criterion.h"

namespace rvz_binding {

/// name as a refusal message quotes it: as given, but NUL bytes and bytes that
/// are not UTF-8 written as \xNN.
std::string quotedName(const std::string& name);

/// Trims leading and trailing isspace characters and lower-cases the rest.
std::string normalizeCriterion(std::string criterion);

/// "gini" gives Gini; "entropy" and "log_loss" give Entropy; any other
/// normalised name throws std::invalid_argument quoting it, NUL bytes and
/// bytes that are not UTF-8 written as \xNN.
SplitCriterion classificationCriterion(std::string criterion);

/// "squared_error" and "mse" give SquaredError; "absolute_error" and "mae" give
/// AbsoluteError; any other normalised name throws std::invalid_argument,
/// quoting it as above.
SplitCriterion regressionCriterion(std::string criterion);

/// The canonical name of a criterion, the one a saved state records.
std::string criterionName(SplitCriterion criterion);

}  // namespace rvz_binding
