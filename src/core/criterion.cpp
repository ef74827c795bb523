#include "core/criterion.h"

#include <cmath>
#include <cstddef>

AbsoluteErrorStats Criterion::absoluteError(const std::vector<float>& values,
                                            const std::vector<float>& weights) {
  AbsoluteErrorStats stats;
  if (values.empty() || weights.size() != values.size()) return stats;

  std::vector<WeightedValue> pairs;
  pairs.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (weights[i] < 0) return stats;  // median and error stay 0
    pairs.push_back({values[i], weights[i]});
    stats.totalWeight += weights[i];
  }
  if (stats.totalWeight <= 0) return stats;

  // Equal values stay in input order: a caller that orders a superset once
  // and filters it gets the very same sequence.
  sortByValue(pairs, [](const WeightedValue& pair) { return pair.value; });
  return absoluteErrorOfSorted(pairs.data(), pairs.size(), stats.totalWeight);
}

AbsoluteErrorStats Criterion::absoluteErrorOfSorted(const WeightedValue* sorted, std::size_t n,
                                                    double total) {
  AbsoluteErrorStats stats;
  stats.totalWeight = total;
  if (n == 0) return stats;

  // Floats widen to double exactly, so every product and sum is taken in double.
  const auto value = [&](std::size_t i) { return static_cast<double>(sorted[i].value); };
  const auto weight = [&](std::size_t i) { return static_cast<double>(sorted[i].weight); };
  const double half = 0.5 * total;

  // j: the first pair whose cumulative weight exceeds half; before and
  // weightedBefore are the weight and weighted value sum ahead of it; sumAll
  // runs on over all pairs.
  std::size_t j = 0;
  double before = 0, weightedBefore = 0, sumAll = 0;
  for (; j < n && !(before + weight(j) > half); ++j) {
    before += weight(j);
    weightedBefore += value(j) * weight(j);
    sumAll += value(j) * weight(j);
  }
  for (std::size_t i = j; i < n; ++i) sumAll += value(i) * weight(i);
  if (j == n) {  // only through rounding: the caller summed the total in its own order
    j = n - 1;
    before = total - weight(j);
    weightedBefore = sumAll - value(j) * weight(j);
  }

  // On an exact half split of the weight below the median value, the median is
  // the midpoint with the next smaller value present. Equal values may stand
  // before j (zero-weight ones included), so the weight below the value and
  // the partner are found by value, not by position.
  double median = value(j);
  std::size_t firstEqual = j;
  double weightBelow = before;
  while (firstEqual > 0 && value(firstEqual - 1) == median) weightBelow -= weight(--firstEqual);
  if (firstEqual > 0 && std::abs(weightBelow - half) <= kHalfSplitTolerance)
    median = (value(firstEqual - 1) + median) / 2;

  stats.median = median;
  stats.meanAbsError =
      ((sumAll - weightedBefore) - (total - before) * median + (before * median - weightedBefore)) / total;
  return stats;
}

double Criterion::gainAndHessian(const std::vector<float>& gradHess, double lambda) {
  const double g = gradHess[0];
  const double h = gradHess[1];
  return g * g / (h + lambda);
}

unsigned long Criterion::majorityClass(const std::vector<double>& classWeights) {
  unsigned long best = 0;
  for (std::size_t k = 1; k < classWeights.size(); ++k)
    if (classWeights[k] > classWeights[best]) best = k;
  return best;
}
