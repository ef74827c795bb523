#include "univariate/label_change_index.h"

#include <cstdint>

#include "univariate/missing_values.h"

LabelChangeIndex::LabelChangeIndex(const arma::Row<float>& values, const arma::Row<float>& weights,
                                   const arma::Mat<unsigned long>& labels, std::size_t numClasses,
                                   bool weightsWhole)
    : values(&values), numPositions(values.n_elem) {
  const std::size_t n = numPositions;
  if (!weightsWhole || numClasses < 2 || numClasses > kMaxClasses || n == 0 || weights.n_elem != n ||
      labels.n_elem != n)
    return;
  // Every entry is written below: sized without clearing them first.
  prefix = scratch::Array<double>((numClasses - 1) * (n + 1));
  changes = scratch::Array<std::size_t>(n);  // only the pages written are ever touched
  if (numClasses == 2)
    build<2>(weights.memptr(), labels.memptr());
  else
    build<3>(weights.memptr(), labels.memptr());
}

template <std::size_t K>
void LabelChangeIndex::build(const float* weights, const unsigned long* labels) {
  const std::size_t n = numPositions;
  // One pass over stretches of equal values: a threshold at the start of
  // stretch s is skipped by the search when stretches s-1 and s carry one
  // label between them and s weighs something, which is decided when s ends.
  // Labels change at random along noisy data, so the decision is taken
  // without a branch: the start is written, and kept or not.
  struct Stretch {
    std::size_t start = 0;
    bool oneLabel = false;
    unsigned long label = 0;
    bool weighs = false;
  };
  Stretch previous, current{0, true, labels[0], false};
  const auto close = [&] {
    const bool skipped =
        previous.oneLabel & current.oneLabel & (current.label == previous.label) & current.weighs;
    changes[numChanges] = current.start;
    numChanges += (current.start > 0) & !skipped;
    previous = current;
  };
  // Whole weights whose magnitudes sum below 2^53 (weightsWhole) have exact
  // sums in any type that holds them: integers, whose additions follow each
  // other faster than those of doubles. A weight past that bound would mean
  // the caller's promise was wrong; no index is kept then.
  constexpr float kExactBelow = 9007199254740992.0f;  // 2^53
  std::int64_t before[K - 1] = {};
  for (std::size_t k = 0; k < n; ++k) {
    const float w = weights[k];
    const unsigned long label = labels[k];
    if (!missing_values::is_finite((*values)[k]) || !(w >= 0) || !(w < kExactBelow)) {
      *this = LabelChangeIndex();
      return;
    }
    const auto whole = static_cast<std::int64_t>(w);
    for (std::size_t c = 0; c + 1 < K; ++c) {
      prefix[c * (n + 1) + k] = static_cast<double>(before[c]);
      before[c] += label == c ? whole : 0;
    }
    if (k > 0 && separates(k)) {
      close();
      current = {k, true, label, false};
    }
    current.oneLabel &= label == current.label;
    current.weighs |= w > 0;
  }
  for (std::size_t c = 0; c + 1 < K; ++c) prefix[c * (n + 1) + n] = static_cast<double>(before[c]);
  close();
  usable = true;
}
