#pragma once
// Checks the engine makes of its arguments beyond the ones both modules share
// (training_args.h): each names the argument and what is wrong with it before
// the core is called. The public module leaves these cases to the core, whose
// own errors (an index error for a column X lacks, say) its callers expect.

#include <armadillo>
#include <cstddef>
#include <vector>

#include "binding/arrays.h"

namespace rvz_binding {

/// Training reads `read`, the entries of features in their order (a one-feature
/// model: features[0] alone); std::invalid_argument unless each is a column
/// of X, or when a one-feature model finds no entry to read.
void requireTrainingColumns(const FloatArray& X, const std::vector<std::size_t>& read, bool oneFeature);

/// Routing reads the columns `routed` of X; std::invalid_argument unless X has each.
void requireRoutedColumns(const FloatArray& X, const std::vector<std::size_t>& routed);

/// std::invalid_argument naming the first weight that is not finite or is
/// negative (empty weights, all ones, pass).
void requireUsableWeights(const arma::Row<float>& weights);

/// What a training says when squared error meets a bin that weighs nothing
/// (WeightlessNodeError): its rows' weights are 0, or vanish in the sums
/// beside far larger weights of other rows.
inline constexpr const char* kWeightlessBin =
    "sample_weight leaves a bin without weight: its rows weigh 0, or their weights vanish in the sums beside "
    "far larger ones, and squared error cannot predict the mean of such a bin";

}  // namespace rvz_binding
