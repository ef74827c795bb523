#pragma once
// The limits the merged bins obey, each as a small test the merge asks of a
// run: may it be a bin at all, and may it follow the bin before it.

#include <array>
#include <cstddef>

#include "merge/run_table.h"

/// How the rates of the merged bins must run from left to right.
enum class Trend {
  None,
  Ascending,   // strictly increasing
  Descending,  // strictly decreasing
  Peak,        // strictly increasing, then strictly decreasing (either phase may be empty)
  Valley,      // strictly decreasing, then strictly increasing
  Auto,        // the lower cost of Ascending and Descending, Ascending on equal costs
};

/// What every merged bin must satisfy; all optional.
struct MergeConstraints {
  Trend trend = Trend::None;
  std::size_t maxBins = 0;  // at most this many merged bins; 0 for no limit
  double minBinWeight = 0;  // every bin's weight >= it (and > 0 in any case)
  double minEvents = 0;     // classification: every bin's event weight >= it
  double minNonEvents = 0;  // classification: every bin's non-event weight >= it
};

/// Throws std::invalid_argument when the table is empty, when minBinWeight,
/// minEvents or minNonEvents is not finite or is negative, when minEvents or
/// minNonEvents is set for a regression table, or when a trend is asked for
/// more than 2 classes.
void checkConstraints(const RunTable& runs, const MergeConstraints& constraints);

/// May the run be a merged bin: weight > 0 and at least minBinWeight, and
/// for classes at least minEvents and minNonEvents. Asked of every run, so inline.
inline bool mayBeBin(const RunStats& run, const MergeConstraints& constraints, bool classification) {
  return run.weight > 0 && run.weight >= constraints.minBinWeight &&
         (!classification ||
          (run.events >= constraints.minEvents && run.nonEvents >= constraints.minNonEvents));
}

/// How a bin's rate must compare with the rate of the bin before it.
enum class RateStep { Any, Rising, Falling };

/// May a bin of rate `rate` follow one of rate `before` under step: any,
/// strictly higher, or strictly lower.
constexpr bool mayFollow(RateStep step, double before, double rate) {
  switch (step) {
    case RateStep::Rising:
      return before < rate;
    case RateStep::Falling:
      return rate < before;
    default:
      return true;
  }
}

/// A trend as phases: a partition is a run of bins of the first phase, then
/// a run of the second (if any); the first bin is of the first phase, and
/// every other bin makes its phase's step from the bin before it.
struct TrendPhases {
  std::array<RateStep, 2> steps;
  int numPhases;
  int risingPhase;  // the phase that wins an equal cost
};

/// The phases of any trend but Auto, which is solved as Ascending and as Descending.
TrendPhases phasesOf(Trend trend);
