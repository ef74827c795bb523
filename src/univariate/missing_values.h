#pragma once
// Missing values of one feature: NaN, +inf and -inf never enter the tree.
// They are sorted behind the finite values and later routed to a bin of
// their own.

#include <armadillo>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "core/scratch_memory.h"

namespace missing_values {

/// True for every finite float; false for NaN, +inf and -inf.
inline bool is_finite(float value) {
  // The comparison is unordered for NaN, so NaN fails as well.
  return std::fabs(static_cast<double>(value)) <= std::numeric_limits<double>::max();
}

/// A permutation of the indices of values: first the finite values in
/// ascending value order (equal values, -0 and +0 among them, in ascending
/// index order), then the non-finite ones in ascending index order. The
/// second member is the number of finite values.
std::pair<arma::Col<unsigned long long>, std::size_t> sort_index_finite_first(const arma::Row<float>& values);

/// The permutation and count of sort_index_finite_first, with the finite
/// values in that order: finiteValues[i] = values(order[i]) for i < numFinite.
/// Both live in scratch memory, for the training that reads them.
template <typename Index>
struct FiniteFirstOrder {
  scratch::Array<Index> order;
  std::size_t numFinite = 0;
  scratch::Array<float> finiteValues;
};

/// The sort for Index std::uint32_t or unsigned long long, which must hold
/// values.n_elem (std::length_error otherwise): narrow indices halve the
/// memory the sort moves.
template <typename Index>
FiniteFirstOrder<Index> sort_finite_first(const arma::Row<float>& values);

}  // namespace missing_values
