#include "univariate/missing_values.h"

#include <algorithm>
#include <vector>

namespace missing_values {

std::pair<arma::Col<unsigned long long>, std::size_t> sort_index_finite_first(
    const arma::Row<float>& values) {
  FiniteFirstOrder sorted = sort_finite_first(values);
  return {std::move(sorted.order), sorted.numFinite};
}

FiniteFirstOrder sort_finite_first(const arma::Row<float>& values) {
  const std::size_t n = values.n_elem;
  const float* data = values.memptr();

  // Sorting (value, index) pairs keeps the comparisons in contiguous memory:
  // about a fifth faster than an index sort that looks each value up, on a
  // million distinct values.
  std::vector<std::pair<float, unsigned long long>> finite;
  std::vector<unsigned long long> nonFinite;
  finite.reserve(n);
  nonFinite.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (is_finite(data[i]))
      finite.emplace_back(data[i], i);
    else
      nonFinite.push_back(i);
  }
  std::sort(finite.begin(), finite.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  // The sorted pairs hold the values already: handing them on spares the
  // caller a gather in random order.
  FiniteFirstOrder sorted{arma::Col<unsigned long long>(n, arma::fill::none), finite.size(),
                          arma::Row<float>(finite.size(), arma::fill::none)};
  std::size_t k = 0;
  for (const auto& [value, index] : finite) {
    sorted.finiteValues[k] = value;
    sorted.order[k++] = index;
  }
  for (const unsigned long long i : nonFinite) sorted.order[k++] = i;
  return sorted;
}

}  // namespace missing_values
