#pragma once
// The targets and weights of a feature's finite samples, gathered into the
// feature's sorted order for the splitter. The reads land at random in the
// targets and weights, so the gather reads as little as it can: weights that
// are all 1 are written rather than read, class labels below 256 are read
// from a copy of one byte each, which the fastest caches hold, and other
// weights are read beside their targets, from a copy of the pairs: one random
// read per sample instead of two.

#include <algorithm>
#include <armadillo>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "core/scratch_memory.h"

namespace sorted_samples {

namespace detail {

/// How far ahead a gather asks for the sample it reads later: many random
/// reads are then on their way at once.
inline constexpr std::size_t kAhead = 16;

/// out[i] = source[order[i]] for i < n.
template <typename Source, typename L, typename Index>
void gather(const Source* source, const Index* order, std::size_t n, L* out) {
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(source + order[i + kAhead]);
    out[i] = static_cast<L>(source[order[i]]);
  }
}

/// Whether every weight is exactly 1 (empty weights stand for all ones).
inline bool unitWeights(const arma::Row<float>& weights, std::size_t numSamples) {
  if (weights.is_empty()) return true;
  return weights.n_elem == numSamples &&
         std::all_of(weights.begin(), weights.end(), [](float w) { return w == 1.0f; });
}

/// A target and its weight side by side, the target narrowed where it fits.
template <typename L>
struct Pair {
  std::conditional_t<std::is_integral_v<L>, std::uint32_t, L> target;
  float weight;
};

}  // namespace detail

/// targets[i] = y[order[i]] and sortedWeights[i] = weights[order[i]] (1 for
/// empty weights) for the numFinite first positions of order, whose entries
/// are below y.n_elem. Throws std::invalid_argument, as soon as it meets one,
/// for an index past non-empty weights.
template <typename L, typename Index>
void gatherInOrder(const Index* order, std::size_t numFinite, const arma::Row<L>& y,
                   const arma::Row<float>& weights, L* targets, float* sortedWeights) {
  const std::size_t n = y.n_elem;
  if (detail::unitWeights(weights, n)) {
    std::fill_n(sortedWeights, numFinite, 1.0f);
    if constexpr (std::is_integral_v<L>) {
      scratch::Array<std::uint8_t> narrow(n);
      bool fits = true;
      for (std::size_t j = 0; j < n; ++j) {
        fits &= y[j] <= 0xFF;
        narrow[j] = static_cast<std::uint8_t>(y[j]);
      }
      if (fits) return detail::gather(narrow.data(), order, numFinite, targets);
    }
    return detail::gather(y.memptr(), order, numFinite, targets);
  }
  if (weights.n_elem == n) {
    scratch::Array<detail::Pair<L>> pairs(n);
    bool fits = true;
    for (std::size_t j = 0; j < n; ++j) {
      if constexpr (std::is_integral_v<L>) fits &= y[j] <= 0xFFFFFFFF;
      pairs[j] = {static_cast<decltype(pairs[j].target)>(y[j]), weights[j]};
    }
    if (fits) {
      for (std::size_t i = 0; i < numFinite; ++i) {
        if (i + detail::kAhead < numFinite) __builtin_prefetch(pairs.data() + order[i + detail::kAhead]);
        const detail::Pair<L>& pair = pairs[order[i]];
        targets[i] = static_cast<L>(pair.target);
        sortedWeights[i] = pair.weight;
      }
      return;
    }
  }
  for (std::size_t i = 0; i < numFinite; ++i) {
    if (i + detail::kAhead < numFinite) {
      const Index ahead = order[i + detail::kAhead];
      __builtin_prefetch(y.memptr() + ahead);
      if (ahead < weights.n_elem) __builtin_prefetch(weights.memptr() + ahead);
    }
    const Index j = order[i];
    targets[i] = y[j];
    if (j >= weights.n_elem)
      throw std::invalid_argument("sample_weights index out of range for training sample order");
    sortedWeights[i] = weights[j];
  }
}

}  // namespace sorted_samples
