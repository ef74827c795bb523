/*
 * Rejects limits the merge cannot apply before it filters any run, and turns a trend into the one
 * or two rate steps its sweeps follow.
 */
#include "merge/bin_constraints.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

void checkConstraints(const RunTable& runs, const MergeConstraints& constraints) {
  if (runs.size() == 0) throw std::invalid_argument("at least one candidate bin is required");
  const std::pair<double, const char*> minimums[] = {{constraints.minBinWeight, "min_bin_weight"},
                                                     {constraints.minEvents, "min_events"},
                                                     {constraints.minNonEvents, "min_non_events"}};
  // NaN needs the finite test: it is not below 0, and as a minimum it would make mayBeBin refuse
  // every run.
  for (const auto& [value, name] : minimums)
    if (!std::isfinite(value) || value < 0)
      throw std::invalid_argument(std::string(name) + " must be finite and not negative");
  // mayBeBin skips both minimums for a regression table, so a positive one would be silently
  // ignored.
  if (!runs.classification() && (constraints.minEvents > 0 || constraints.minNonEvents > 0))
    throw std::invalid_argument("min_events and min_non_events apply to classification only");
  if (constraints.trend != Trend::None && runs.numClasses() > 2)
    throw std::invalid_argument("a trend needs 2 classes, got " + std::to_string(runs.numClasses()));
}

TrendPhases phasesOf(Trend trend) {
  switch (trend) {
    case Trend::Ascending:
      return {{RateStep::Rising, RateStep::Rising}, 1, 0};
    case Trend::Descending:
      return {{RateStep::Falling, RateStep::Falling}, 1, 0};
    case Trend::Peak:
      return {{RateStep::Rising, RateStep::Falling}, 2, 0};
    case Trend::Valley:
      return {{RateStep::Falling, RateStep::Rising}, 2, 1};
    // None lands here, and Auto would too, unconstrained, so mergeBins solves Auto as its two
    // directions instead.
    default:
      return {{RateStep::Any, RateStep::Any}, 1, 0};
  }
}
