#pragma once
// A ceiling on the gains of a block of squared-error thresholds, found with a
// few divisions instead of the four per threshold that scoring them takes: the
// split search skips the blocks whose ceiling lies below the best gain so far.

#include "univariate/squared_error_scores.h"

namespace squared_error_bound {

/// A value that no gain of b's thresholds exceeds, as squared_error_scores::score
/// would compute them from b's moments and weights (rounding included); +inf
/// when the block gives no such value cheaply: it is empty, a side weighs
/// nothing or next to nothing at an end of the block, or its magnitudes are
/// out of range. Valid only for moments accumulated from finite targets and
/// finite, non-negative weights, with the node's sum of w*y^2 times its weight
/// below 1e290 (ceilingApplies).
double gainCeiling(const SquaredErrorBlock& b);

/// Whether gainCeiling holds for the thresholds of a node of these moments and
/// weight, its samples' weights all finite and non-negative.
bool ceilingApplies(double sum, double sumSquares, double weight);

}  // namespace squared_error_bound
