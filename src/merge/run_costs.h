#pragma once
// The run table of one column for each criterion the merge of candidate bins
// minimises: every run's cost as a single bin, its weight, rate and class
// weights, built once so that the merge reads each run in O(1).

#include <armadillo>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "merge/run_table.h"

enum class MergeCriterion { Gini, Entropy, SquaredError, AbsoluteError };

/// The most candidates a merge takes: its tables grow with the square of their
/// number (about 0.5 GB at this many), so more is refused rather than let run
/// the machine out of memory.
constexpr std::size_t kMaxMergeCandidates = 2048;

/// The m candidate bins of one column, in value order.
struct CandidateBins {
  arma::vec weight;  // total weight of each candidate
  /// m x c. Gini and entropy: the class weights (c >= 2 classes). Squared and
  /// absolute error: c = 2 columns, sum of w*y and sum of w*(y - mean)^2.
  arma::mat stats;
  std::size_t eventClass = 1;  // classification: the class whose rate a trend follows
  /// Absolute error only: the rows' targets and weights, candidate by
  /// candidate (counts[k] rows for candidate k). Not read otherwise.
  arma::Row<float> y;
  arma::Row<float> rowWeight;
  std::vector<std::uint64_t> counts;
};

/// Statistics of every run [i, j) of the candidates. Run [i, j + 1) is run
/// [i, j) plus candidate j, every sum taken left to right, so that a caller
/// summing the same way reproduces the table to the bit:
/// - weight: sum of the weights; events: sum of stats(k, eventClass);
///   nonEvents: sum over candidates of their other classes, each candidate's
///   summed in class order; rate: events / weight (classification) or
///   sum w*y / weight (regression), 0 when the weight is not > 0;
/// - Gini (entropy): weight * Criterion::gini (entropy, in bits) of the
///   class sums, with the weight as their total;
/// - squared error: SS = (SS_a + SS_b) + (W_a * W_b / (W_a + W_b)) * d * d,
///   d = mean_a - mean_b, the last term left out when W_a or W_b is not > 0;
/// - absolute error: weight * the mean absolute deviation of the run's rows
///   about their weighted median (WaveletTreeMAE::quantileStatsForMedian);
///   0 for a run without rows.
/// Time O(m^2 c), absolute error O(m^2 log n + n log n) for n rows; memory
/// as RunTable's.
/// Throws std::invalid_argument when there is no candidate or more than
/// kMaxMergeCandidates, when stats does
/// not have m rows and the criterion's columns, when eventClass is not below
/// the number of classes, when a weight or class weight is not finite or is
/// negative, when a statistic is not finite, and, for absolute error, when
/// counts does not have m entries summing to the number of rows, y and
/// rowWeight differ in length, a target is not finite, or a row weight is
/// not finite or is negative.
RunTable runTable(MergeCriterion criterion, const CandidateBins& bins);
