#pragma once
// Shared by the test folders whose discretizers read FeatureRows: the rows of
// a full matrix handed over as a caller converting only those would.

#include <armadillo>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/feature_rows.h"
#include "tree/tree_limits.h"

/// The rows `wanted` of X, copied as FeatureRows of a matrix of X.n_rows rows.
inline FeatureRows heldRowsOf(const arma::Mat<float>& X, std::vector<std::size_t> wanted) {
  FeatureRows rows(std::move(wanted), X.n_rows, X.n_cols);
  for (std::size_t r = 0; r < rows.features().size(); ++r) rows.values.row(r) = X.row(rows.features()[r]);
  return rows;
}

/// Trains d on the full matrix X through the loose limit arguments of its
/// Train, as the interface takes them; numClasses is given for labels only.
template <typename D, typename Y, typename... NumClasses>
void trainUnder(D& d, const arma::Mat<float>& X, arma::Col<unsigned long long>& features, const Y& y,
                const TreeLimits& limits, const arma::Row<float>& weights, NumClasses... numClasses) {
  d.Train(X, features, y, numClasses..., limits.minLeafSize, limits.minGainSplit, limits.maxDepth,
          limits.maxLeafNodes, weights);
}

/// Trains d on held rows, whose Train takes the limits as one value.
template <typename D, typename Y, typename... NumClasses>
void trainUnder(D& d, const FeatureRows& X, arma::Col<unsigned long long>& features, const Y& y,
                const TreeLimits& limits, const arma::Row<float>& weights, NumClasses... numClasses) {
  d.Train(X, features, y, numClasses..., limits, weights);
}
