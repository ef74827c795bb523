/*
 * Checks the candidate bins of one column, then fills the table of every run by fixing a start and
 * adding one candidate at a time to running sums. Gini and entropy take the impurity of the class
 * sums; the two regression criteria share one loop, where absolute error replaces the squared cost
 * with a lookup about the weighted median. The checks come first because the loops index weights,
 * statistics and rows without testing bounds.
 */
#include "merge/run_costs.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/criterion.h"
#include "wavelet/wavelet_tree_mae.h"

namespace {

// Decides both how the columns of stats are read and which builder fills the table.
bool classification(MergeCriterion criterion) {
  return criterion == MergeCriterion::Gini || criterion == MergeCriterion::Entropy;
}

void checkRows(const CandidateBins& bins) {
  const std::size_t m = bins.weight.n_elem;
  if (bins.counts.size() != m)
    throw std::invalid_argument("counts must have one entry per candidate bin (" + std::to_string(m) +
                                "), got " + std::to_string(bins.counts.size()));
  if (bins.y.n_elem != bins.rowWeight.n_elem)
    throw std::invalid_argument("y and sample_weight must have the same length");
  // Compared one count at a time, so that no sum of counts can wrap around.
  std::uint64_t left = bins.y.n_elem;
  for (const std::uint64_t count : bins.counts) {
    // Counts {3, 4} for 5 rows leave 2 after the first, and 4 > 2 throws before the unsigned
    // subtraction could wrap.
    if (count > left) throw std::invalid_argument("counts must sum to the length of y");
    left -= count;
  }
  if (left != 0) throw std::invalid_argument("counts must sum to the length of y");
  if (!bins.y.is_finite()) throw std::invalid_argument("y must be finite");
  if (!bins.rowWeight.is_finite() || arma::any(bins.rowWeight < 0.0f))
    throw std::invalid_argument("sample_weight must be finite and not negative");
}

void checkCandidates(MergeCriterion criterion, const CandidateBins& bins) {
  const std::size_t m = bins.weight.n_elem;
  if (m == 0) throw std::invalid_argument("at least one candidate bin is required");
  // Tested before any RunTable exists, since its constructor allocates m * m records at once.
  if (m > kMaxMergeCandidates)
    throw std::invalid_argument("at most " + std::to_string(kMaxMergeCandidates) +
                                " candidate bins can be merged, got " + std::to_string(m));
  if (bins.stats.n_rows != m)
    throw std::invalid_argument("stats must have one row per candidate bin (" + std::to_string(m) +
                                "), got " + std::to_string(bins.stats.n_rows));
  if (!bins.weight.is_finite() || arma::any(bins.weight < 0.0))
    throw std::invalid_argument("weight must be finite and not negative");
  if (!bins.stats.is_finite()) throw std::invalid_argument("stats must be finite");
  if (classification(criterion)) {
    if (bins.stats.n_cols < 2)
      throw std::invalid_argument("stats must have a column per class, at least 2, got " +
                                  std::to_string(bins.stats.n_cols));
    if (bins.eventClass >= bins.stats.n_cols)
      throw std::invalid_argument("event_class must be below the number of classes (" +
                                  std::to_string(bins.stats.n_cols) + ")");
    if (arma::any(arma::vectorise(bins.stats) < 0.0))
      throw std::invalid_argument("class weights in stats must not be negative");
    // The class criteria stop here, so y, rowWeight and counts are not checked for them.
    return;
  }
  if (bins.stats.n_cols != 2)
    throw std::invalid_argument("stats must have 2 columns, sum of w*y and sum of w*(y - mean)^2, got " +
                                std::to_string(bins.stats.n_cols));
  if (criterion == MergeCriterion::AbsoluteError) checkRows(bins);
}

RunTable classificationRuns(MergeCriterion criterion, const CandidateBins& bins) {
  const std::size_t m = bins.weight.n_elem, numClasses = bins.stats.n_cols, event = bins.eventClass;
  // Each candidate's other classes are added up first and join a run as one term. Adding them
  // class by class to the run's total could round differently from the summation order the header
  // promises.
  std::vector<double> nonEventsOf(m, 0.0);
  for (std::size_t k = 0; k < m; ++k)
    for (std::size_t c = 0; c < numClasses; ++c)
      if (c != event) nonEventsOf[k] += bins.stats(k, c);

  RunTable table(m, numClasses);
  std::vector<double> classSums(numClasses);
  for (std::size_t i = 0; i < m; ++i) {
    // Sums restart at each start instead of being differences of prefix totals, which would bring
    // in cancellation errors.
    std::fill(classSums.begin(), classSums.end(), 0.0);
    double weight = 0, nonEvents = 0;
    for (std::size_t j = i; j < m; ++j) {
      weight += bins.weight[j];
      for (std::size_t c = 0; c < numClasses; ++c) classSums[c] += bins.stats(j, c);
      nonEvents += nonEventsOf[j];
      const double impurity = criterion == MergeCriterion::Gini ? Criterion::gini(classSums, weight)
                                                                : Criterion::entropy(classSums, weight);
      const double events = classSums[event];
      // The end is exclusive, so the run whose last candidate is j is stored under j + 1. An event
      // weight of 2 in a total of 8 gives a rate of 0.25.
      table.at(i, j + 1) = {weight * impurity, weight, weight > 0 ? events / weight : 0.0, events, nonEvents};
    }
  }
  return table;
}

// Both regression criteria share the weights and rates; medians is the
// index over the rows for absolute error, null for squared error.
RunTable regressionRuns(const CandidateBins& bins, const WaveletTreeMAE* medians) {
  const std::size_t m = bins.weight.n_elem;
  // Row offsets by candidate: counts {3, 0, 2} give {0, 3, 3, 5}, so candidate 1 spans rows 3 to 3
  // and is empty. They stay 0 for squared error, which does not read them.
  std::vector<std::size_t> firstRow(m + 1, 0);
  if (medians)
    for (std::size_t k = 0; k < m; ++k) firstRow[k + 1] = firstRow[k] + bins.counts[k];

  // A class count of 0 is what marks the table as regression for classification().
  RunTable table(m, 0);
  for (std::size_t i = 0; i < m; ++i) {
    double weight = 0, sum = 0, squares = 0;
    for (std::size_t j = i; j < m; ++j) {
      const double addedWeight = bins.weight[j], addedSum = bins.stats(j, 0);
      // Chan's pairwise update: no cancellation between large sums of squares.
      const double spread = weight > 0 && addedWeight > 0 ? sum / weight - addedSum / addedWeight : 0.0;
      // Weights 2 and 2 with means 1 and 3 add (2 * 2 / 4) * 4 = 4. The first candidate with
      // weight adds 0 here, as there is no earlier mean to differ from.
      const double between = weight > 0 && addedWeight > 0
                                 ? (weight * addedWeight / (weight + addedWeight)) * spread * spread
                                 : 0.0;
      // Weight and sum are updated after this, because spread and between need them as they were
      // before candidate j.
      squares = (squares + bins.stats(j, 1)) + between;
      weight += addedWeight;
      sum += addedSum;
      double cost = squares;
      if (medians) {
        const std::size_t first = firstRow[i], last = firstRow[j + 1];
        // The query takes an inclusive last row, hence last - 1; an empty run has no such row and
        // costs 0. The mean deviation times the weight is a total, so costs of separate bins can
        // be added.
        cost = last > first
                   ? medians->quantileStatsForMedian(static_cast<int>(first), static_cast<int>(last - 1))
                             .meanAbsError *
                         weight
                   : 0.0;
      }
      table.at(i, j + 1) = {cost, weight, weight > 0 ? sum / weight : 0.0, 0.0, 0.0};
    }
  }
  return table;
}

}  // namespace

RunTable runTable(MergeCriterion criterion, const CandidateBins& bins) {
  checkCandidates(criterion, bins);
  if (classification(criterion)) return classificationRuns(criterion, bins);
  if (criterion == MergeCriterion::SquaredError) return regressionRuns(bins, nullptr);
  // Built once for the whole column and only borrowed by regressionRuns, so it must outlive that
  // call.
  const WaveletTreeMAE medians(bins.y, bins.rowWeight);
  return regressionRuns(bins, &medians);
}
