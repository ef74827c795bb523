#include "univariate/label_change_index.h"

#include <algorithm>

#include "univariate/missing_values.h"

LabelChangeIndex::LabelChangeIndex(const arma::Row<float>& values, const arma::Row<float>& weights,
                                   const arma::Mat<unsigned long>& labels, std::size_t numClasses,
                                   bool weightsWhole)
    : values(&values), numPositions(values.n_elem) {
  const std::size_t n = numPositions;
  if (!weightsWhole || numClasses < 2 || weights.n_elem != n || labels.n_elem != n) return;
  for (std::size_t k = 0; k < n; ++k)
    if (!missing_values::is_finite(values[k]) || !(weights[k] >= 0)) return;

  prefix.assign((numClasses - 1) * (n + 1), 0.0);
  for (std::size_t c = 0; c + 1 < numClasses; ++c) {
    double* classPrefix = &prefix[c * (n + 1)];
    for (std::size_t k = 0; k < n; ++k)
      classPrefix[k + 1] = classPrefix[k] + (labels[k] == c ? weights[k] : 0.0);
  }

  // Stretches of equal values, one after the other: a threshold at the start
  // of stretch s is skipped by the search when stretches s-1 and s carry one
  // label between them and s weighs something.
  bool previousOneLabel = false;
  unsigned long previousLabel = 0;
  for (std::size_t start = 0; start < n;) {
    std::size_t stop = start + 1;
    while (stop < n && !separates(stop)) ++stop;
    bool oneLabel = true, weighs = false;
    for (std::size_t k = start; k < stop; ++k) {
      oneLabel &= labels[k] == labels[start];
      weighs |= weights[k] > 0;
    }
    const bool skipped = previousOneLabel && oneLabel && labels[start] == previousLabel && weighs;
    if (start > 0 && !skipped) changes.push_back(start);
    previousOneLabel = oneLabel;
    previousLabel = labels[start];
    start = stop;
  }
  usable = true;
}
