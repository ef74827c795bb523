#include "core/criterion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

double Criterion::entropy(const std::vector<double>& counts, double total) {
  if (total <= 0 || counts.empty()) return 0;
  double result = 0.0;
  for (const double c : counts) {
    if (c <= 0) continue;
    const double p = c / total;
    result -= p * std::log2(p);
  }
  return result;
}

double Criterion::gini(const std::vector<double>& counts, double total) {
  if (total <= 0) return 0;
  if (counts.empty()) return 1.0;
  double sumSquares = 0.0;
  for (const double c : counts) {
    const double p = c / total;
    sumSquares += p * p;
  }
  return 1.0 - sumSquares;
}

double Criterion::squaredError(const std::vector<double>& moments, double total) {
  if (total <= 0) return 0;
  const double mean = moments[0] / total;
  return (moments[1] - 2 * mean * moments[0] + mean * (total * mean)) / total;
}

AbsoluteErrorStats Criterion::absoluteError(const std::vector<float>& values,
                                            const std::vector<float>& weights) {
  AbsoluteErrorStats stats;
  if (values.empty() || weights.size() != values.size()) return stats;

  std::vector<std::pair<double, double>> pairs;  // (value, weight)
  pairs.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (weights[i] < 0) return stats;  // median and error stay 0
    pairs.emplace_back(values[i], weights[i]);
    stats.totalWeight += weights[i];
  }
  if (stats.totalWeight <= 0) return stats;

  std::sort(pairs.begin(), pairs.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  const double total = stats.totalWeight;
  const double half = 0.5 * total;
  double sumAll = 0;
  for (const auto& [v, w] : pairs) sumAll += v * w;

  // First j whose cumulative weight exceeds half; C and P are the weight and
  // weighted value sum before it.
  const std::size_t n = pairs.size();
  std::size_t j = 0;
  double before = 0, weightedBefore = 0;
  while (j < n && !(before + pairs[j].second > half)) {
    before += pairs[j].second;
    weightedBefore += pairs[j].first * pairs[j].second;
    ++j;
  }
  if (j == n) {  // only through rounding: the total was summed in input order
    j = n - 1;
    before = total - pairs[j].second;
    weightedBefore = sumAll - pairs[j].first * pairs[j].second;
  }

  // On an exact half split of the weight below the median value, the median is
  // the midpoint with the next smaller value present. Equal values may stand
  // before j in any order (zero-weight ones included), so the weight below the
  // value and the partner are found by value, not by position.
  double median = pairs[j].first;
  std::size_t firstEqual = j;
  double weightBelow = before;
  while (firstEqual > 0 && pairs[firstEqual - 1].first == median) weightBelow -= pairs[--firstEqual].second;
  if (firstEqual > 0 && std::abs(weightBelow - half) <= 1e-12)
    median = (pairs[firstEqual - 1].first + median) / 2;

  stats.median = median;
  stats.meanAbsError =
      ((sumAll - weightedBefore) - (total - before) * median + (before * median - weightedBefore)) /
      total;
  return stats;
}

double Criterion::gainAndHessian(const std::vector<float>& gradHess, double lambda) {
  const double g = gradHess[0];
  const double h = gradHess[1];
  return g * g / (h + lambda);
}
