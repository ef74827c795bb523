#include "univariate/missing_values.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "core/radix_passes.h"

namespace missing_values {

namespace {

template <typename Index>
struct IndexedValue {
  float value;
  Index index;
};

}  // namespace

template <typename Index>
FiniteFirstOrder<Index> sort_finite_first(const arma::Row<float>& values) {
  using Item = IndexedValue<Index>;
  const std::size_t n = values.n_elem;
  if (n > std::numeric_limits<Index>::max())
    throw std::length_error("too many values for the sort's indices");
  const float* data = values.memptr();

  FiniteFirstOrder<Index> sorted;
  sorted.order = scratch::Array<Index>(n);
  Index* const order = sorted.order.data();
  scratch::Array<Item> items(n);
  const auto keyOf = [](const Item& item) { return radix::keyOf(item.value); };
  // One pass in index order: the finite values as (value, index) pairs, which
  // keep the sort in contiguous memory and hand the values on in order, each
  // key handed to addKey; the other indices from the back of order, reversed
  // into ascending order after it.
  const auto collect = [&](auto addKey) {
    std::size_t numFinite = 0, back = n;
    for (std::size_t i = 0; i < n; ++i) {
      const float value = data[i];
      if (is_finite(value)) {
        items[numFinite++] = {value, static_cast<Index>(i)};
        addKey(radix::keyOf(value));
      } else {
        order[--back] = static_cast<Index>(i);
      }
    }
    std::reverse(order + numFinite, order + n);
    sorted.numFinite = numFinite;
    sorted.finiteValues = scratch::Array<float>(numFinite);
  };
  const auto put = [&](std::size_t at, const Item& item) {
    sorted.finiteValues[at] = item.value;
    order[at] = item.index;
  };

  if (n < radix::kShortInput) {
    collect([](std::uint32_t) {});
    const std::size_t numFinite = sorted.numFinite;
    std::stable_sort(items.data(), items.data() + numFinite,
                     [&](const Item& a, const Item& b) { return keyOf(a) < keyOf(b); });
    for (std::size_t i = 0; i < numFinite; ++i) put(i, items[i]);
    return sorted;
  }
  // A stable radix sort: a few linear passes instead of n log n comparisons.
  radix::withDigitCounts<Index>(n, [&](auto& counts) {
    collect([&](std::uint32_t key) { counts.add(key); });
    const std::size_t numFinite = sorted.numFinite;
    if (numFinite == 0) return;
    scratch::Array<Item> spare(numFinite);
    const Item* const inOrder = radix::sortByKey(items.data(), spare.data(), numFinite, counts, keyOf);
    for (std::size_t i = 0; i < numFinite; ++i) put(i, inOrder[i]);
  });
  return sorted;
}

template FiniteFirstOrder<std::uint32_t> sort_finite_first(const arma::Row<float>&);
template FiniteFirstOrder<unsigned long long> sort_finite_first(const arma::Row<float>&);

std::pair<arma::Col<unsigned long long>, std::size_t> sort_index_finite_first(
    const arma::Row<float>& values) {
  const FiniteFirstOrder<unsigned long long> sorted = sort_finite_first<unsigned long long>(values);
  return {arma::Col<unsigned long long>(sorted.order.data(), values.n_elem), sorted.numFinite};
}

}  // namespace missing_values
