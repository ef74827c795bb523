#include "univariate/missing_values.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "core/criterion.h"

namespace missing_values {

namespace {

template <typename Index>
struct IndexedValue {
  float value;
  Index index;
};

template <typename Index>
FiniteFirstOrder sortFiniteFirst(const arma::Row<float>& values) {
  const std::size_t n = values.n_elem;
  const float* data = values.memptr();

  // Sorting (value, index) pairs keeps the sort in contiguous memory, and
  // hands the values on in order, sparing the caller a gather in random order.
  std::vector<IndexedValue<Index>> finite;
  std::vector<unsigned long long> nonFinite;
  finite.reserve(n);
  nonFinite.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (is_finite(data[i]))
      finite.push_back({data[i], static_cast<Index>(i)});
    else
      nonFinite.push_back(i);
  }
  // A stable radix sort: a few linear passes instead of n log n comparisons,
  // and equal values keep ascending index.
  Criterion::sortByValue(finite, [](const IndexedValue<Index>& item) { return item.value; });

  FiniteFirstOrder sorted{arma::Col<unsigned long long>(n, arma::fill::none), finite.size(),
                          arma::Row<float>(finite.size(), arma::fill::none)};
  std::size_t k = 0;
  for (const IndexedValue<Index>& item : finite) {
    sorted.finiteValues[k] = item.value;
    sorted.order[k++] = item.index;
  }
  for (const unsigned long long i : nonFinite) sorted.order[k++] = i;
  return sorted;
}

}  // namespace

std::pair<arma::Col<unsigned long long>, std::size_t> sort_index_finite_first(
    const arma::Row<float>& values) {
  FiniteFirstOrder sorted = sort_finite_first(values);
  return {std::move(sorted.order), sorted.numFinite};
}

FiniteFirstOrder sort_finite_first(const arma::Row<float>& values) {
  // Half the memory traffic with 32-bit indices, whenever they suffice.
  if (values.n_elem <= std::numeric_limits<std::uint32_t>::max()) return sortFiniteFirst<std::uint32_t>(values);
  return sortFiniteFirst<unsigned long long>(values);
}

}  // namespace missing_values
