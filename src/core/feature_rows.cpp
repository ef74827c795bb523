/*
 * Keeps the wanted features sorted and distinct, so that a feature's position in held is also its
 * row in values and rowOf can find it by binary search.
 */
#include "core/feature_rows.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

FeatureRows::FeatureRows(std::vector<std::size_t> wanted, std::size_t numFeatures, std::size_t numSamples)
    : held(std::move(wanted)), fullRows(numFeatures) {
  const auto beyondMatrix = [numFeatures](std::size_t f) { return f >= numFeatures; };
  held.erase(std::remove_if(held.begin(), held.end(), beyondMatrix), held.end());
  // Sorting comes first because unique drops only adjacent repeats: {4, 1, 4, 9} with 6 features
  // loses the 9, then becomes {1, 4}.
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  values.set_size(held.size(), numSamples);
}

FeatureRows FeatureRows::viewing(std::vector<std::size_t> wanted, std::size_t numFeatures,
                                 const float* values, std::size_t numSamples) {
  // Zero samples, since the matrix made here is replaced by the view below.
  FeatureRows rows(std::move(wanted), numFeatures, 0);
  if (rows.held.size() > 1) throw std::invalid_argument("a view holds at most one feature");
  // Strict: the view never reallocates, so it never leaves the caller's memory.
  rows.values = arma::Mat<float>(const_cast<float*>(values), rows.held.size(), numSamples, false, true);
  return rows;
}

arma::uword FeatureRows::rowOf(std::size_t f) const {
  const auto at = std::lower_bound(held.begin(), held.end(), f);
  return at != held.end() && *at == f ? static_cast<arma::uword>(at - held.begin()) : values.n_rows;
}
