#pragma once
// Shared by the test folders whose discretizers read FeatureRows: the rows of
// a full matrix handed over as a caller converting only those would.

#include <armadillo>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/feature_rows.h"

/// The rows `wanted` of X, copied as FeatureRows of a matrix of X.n_rows rows.
inline FeatureRows heldRowsOf(const arma::Mat<float>& X, std::vector<std::size_t> wanted) {
  FeatureRows rows(std::move(wanted), X.n_rows, X.n_cols);
  for (std::size_t r = 0; r < rows.features().size(); ++r) rows.values.row(r) = X.row(rows.features()[r]);
  return rows;
}
