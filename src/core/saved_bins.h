#pragma once
// Checks shared by every model rebuilt from a saved state. A saved state may
// come from a damaged file or a hostile sender, so nothing of it is trusted
// before these checks pass. Messages name the fields of the saved format.

#include <cstddef>
#include <vector>

#include "core/trained_bins.h"

/// How many statistics a model keeps for each tree bin and for its
/// missing-value bin (they differ under absolute error).
struct StatsShape {
  std::size_t treeBin = 0;
  std::size_t missingBin = 0;
};

/// Throws std::invalid_argument "<field> must have <expected> <unit>, got
/// <length>" unless the two agree.
void requireSavedLength(const char* field, std::size_t length, std::size_t expected,
                        const char* unit = "entries");

/// Checks the per-bin state of a saved model with numTreeBins tree bins:
/// numTreeBins + 1 counts ("bin_counts"), weights ("bin_weights") and
/// statistics, those of each tree bin ("bin_stats") and of the missing-value
/// bin ("missing_stats") of the widths in shape. Throws std::invalid_argument.
void checkSavedBins(const TrainedBins<double>& bins, std::size_t numTreeBins, const StatsShape& shape);

/// Checks that a saved model has one prediction per tree bin ("predictions")
/// and, for class labels, that each is below numClasses.
void checkSavedPredictions(const std::vector<unsigned long>& predictions, std::size_t numTreeBins,
                           std::size_t numClasses);
void checkSavedPredictions(const std::vector<float>& predictions, std::size_t numTreeBins);

/// The checked bins of a saved model as a trained state: numLeaves set,
/// member lists empty (they are not saved), trained.
TrainedBins<double> restoredBins(TrainedBins<double> bins, std::size_t numTreeBins);
