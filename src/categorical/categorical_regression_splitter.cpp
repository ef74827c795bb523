#include "categorical/categorical_regression_splitter.h"

#include <stdexcept>

#include "core/criterion.h"

namespace {

[[noreturn]] void rejectCriterion() {
  throw std::invalid_argument("CategoricalRegressionSplitter requires SquaredError or AbsoluteError");
}

}  // namespace

CategoricalRegressionSplitter::CategoricalRegressionSplitter(const arma::Mat<float>& X,
                                                             const arma::Row<float>& weights,
                                                             const std::vector<unsigned long>& featureIndices,
                                                             const arma::Row<float>& y, SplitCriterion criterion)
    : CategoricalSplitter(X, weights, featureIndices), y(y), criterion(criterion) {
  if (criterion != SplitCriterion::SquaredError && criterion != SplitCriterion::AbsoluteError) rejectCriterion();
}

std::vector<float> CategoricalRegressionSplitter::wsForSamples(const std::vector<unsigned long>& samples) const {
  std::vector<float> ws;
  ws.reserve(samples.size());
  for (const unsigned long s : samples) ws.push_back(weights(s));
  return ws;
}

std::vector<float> CategoricalRegressionSplitter::ysForSamples(const std::vector<unsigned long>& samples) const {
  std::vector<float> ys;
  ys.reserve(samples.size());
  for (const unsigned long s : samples) ys.push_back(y(s));
  return ys;
}

std::vector<double> CategoricalRegressionSplitter::statsForSamples(const std::vector<unsigned long>& samples) {
  switch (criterion) {
    case SplitCriterion::SquaredError: {
      std::vector<double> moments{0.0, 0.0};
      for (const unsigned long s : samples) {
        const double w = weights(s);
        const double target = y(s);
        moments[0] += w * target;
        moments[1] += (target * w) * target;
      }
      return moments;
    }
    case SplitCriterion::AbsoluteError:
      return {};
    default:
      rejectCriterion();
  }
}

float CategoricalRegressionSplitter::predict(const std::vector<unsigned long>& samples) {
  const double total = totalWeight(samples);
  switch (criterion) {
    case SplitCriterion::SquaredError: {
      const std::vector<double> moments = statsForSamples(samples);
      return total > 0 ? static_cast<float>(moments[0] / total) : 0.0f;
    }
    case SplitCriterion::AbsoluteError:
      return static_cast<float>(Criterion::absoluteError(ysForSamples(samples), wsForSamples(samples)).median);
    default:
      rejectCriterion();
  }
}

double CategoricalRegressionSplitter::score(const std::vector<unsigned long>& samples) {
  if (samples.empty()) return 0;
  const double total = totalWeight(samples);
  if (total <= 0) return 0;
  switch (criterion) {
    case SplitCriterion::SquaredError:
      return varianceOf(statsForSamples(samples), total);
    case SplitCriterion::AbsoluteError:
      return Criterion::absoluteError(ysForSamples(samples), wsForSamples(samples)).meanAbsError;
    default:
      rejectCriterion();
  }
}

double CategoricalRegressionSplitter::varianceOf(const std::vector<double>& moments, double total) {
  return total <= 0 ? 0 : Criterion::squaredError(moments, total);
}

void CategoricalRegressionSplitter::scoreCandidates(const CategoricalSplitCandidate& node, std::size_t minLeafSize,
                                                    std::vector<SplitSides<double>>& sides) {
  if (criterion != SplitCriterion::SquaredError) {
    CategoricalSplitter::scoreCandidates(node, minLeafSize, sides);
    return;
  }
  // Moments {sum w*y, sum w*y^2} of side `side` of feature position p at [2 * (2 * p + side)].
  std::vector<double> sums(4 * node.features.size(), 0.0);
  sumSides(
      node, sides, [&](unsigned long s) { return static_cast<double>(y(s)); },
      [&](std::size_t p, int side, double target, double w) {
        sums[2 * (2 * p + side)] += w * target;
        sums[2 * (2 * p + side) + 1] += (target * w) * target;
      });
  std::vector<double> moments(2);
  for (std::size_t p = 0; p < sides.size(); ++p) {
    for (int side = 0; side < 2; ++side) {
      if (sides[p].count[side] == 0) continue;  // an empty list scores 0
      moments.assign(sums.begin() + 2 * (2 * p + side), sums.begin() + 2 * (2 * p + side) + 2);
      sides[p].score[side] = varianceOf(moments, sides[p].weight[side]);
    }
  }
}
