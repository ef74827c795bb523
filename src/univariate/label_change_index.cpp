#include "univariate/label_change_index.h"

#include "univariate/missing_values.h"

LabelChangeIndex::LabelChangeIndex(const arma::Row<float>& values, const arma::Row<float>& weights,
                                   const arma::Mat<unsigned long>& labels, std::size_t numClasses,
                                   bool weightsWhole)
    : values(&values), numPositions(values.n_elem) {
  const std::size_t n = numPositions;
  if (!weightsWhole || numClasses < 2 || numClasses > kMaxClasses || n == 0 || weights.n_elem != n ||
      labels.n_elem != n)
    return;
  // Every entry is written below: sized without clearing it first.
  prefix = scratch::Array<double>((numClasses - 1) * (n + 1));
  changes.reserve(n);  // only the pages written are ever touched

  // One pass over stretches of equal values: a threshold at the start of
  // stretch s is skipped by the search when stretches s-1 and s carry one
  // label between them and s weighs something, which is decided when s ends.
  struct Stretch {
    std::size_t start = 0;
    bool oneLabel = false;
    unsigned long label = 0;
    bool weighs = false;
  };
  Stretch previous, current{0, true, labels[0], false};
  const auto close = [&] {
    const bool skipped =
        previous.oneLabel && current.oneLabel && current.label == previous.label && current.weighs;
    if (current.start > 0 && !skipped) changes.push_back(current.start);
    previous = current;
  };
  double before[kMaxClasses - 1] = {};
  for (std::size_t k = 0; k < n; ++k) {
    const float w = weights[k];
    const unsigned long label = labels[k];
    if (!missing_values::is_finite(values[k]) || !(w >= 0)) {
      *this = LabelChangeIndex();
      return;
    }
    for (std::size_t c = 0; c + 1 < numClasses; ++c) {
      prefix[c * (n + 1) + k] = before[c];
      before[c] += label == c ? w : 0.0;
    }
    if (k > 0 && separates(k)) {
      close();
      current = {k, true, label, false};
    }
    current.oneLabel &= label == current.label;
    current.weighs |= w > 0;
  }
  for (std::size_t c = 0; c + 1 < numClasses; ++c) prefix[c * (n + 1) + n] = before[c];
  close();
  usable = true;
}
