/*
 * Compares the vector lengths of a saved model with the sizes its bin count implies, throwing at
 * the first mismatch, then fills in the fields that are not saved. The checks only read their
 * arguments; restoredBins checks nothing itself, so they have to run before it.
 */
#include "core/saved_bins.h"

#include <stdexcept>
#include <string>

void requireSavedLength(const char* field, std::size_t length, std::size_t expected, const char* unit) {
  if (length != expected)
    throw std::invalid_argument(std::string(field) + " must have " + std::to_string(expected) + " " + unit +
                                ", got " + std::to_string(length));
}

void checkSavedBins(const TrainedBins<double>& bins, std::size_t numTreeBins, const StatsShape& shape) {
  requireSavedLength("bin_counts", bins.leafSampleCounts.size(), numTreeBins + 1);
  requireSavedLength("bin_weights", bins.leafNodeWeights.size(), numTreeBins + 1);
  // Must precede the loop and the missing-value check below, which index leafStats up to
  // numTreeBins: with 3 tree bins, entries 0 to 2 are tree bins and entry 3 is the missing-value
  // bin.
  requireSavedLength("bin_stats", bins.leafStats.size(), numTreeBins + 1);
  for (std::size_t b = 0; b < numTreeBins; ++b)
    requireSavedLength("bin_stats", bins.leafStats[b].size(), shape.treeBin, "columns");
  requireSavedLength("missing_stats", bins.leafStats[numTreeBins].size(), shape.missingBin);
}

void checkSavedPredictions(const std::vector<unsigned long>& predictions, std::size_t numTreeBins,
                           std::size_t numClasses) {
  requireSavedLength("predictions", predictions.size(), numTreeBins);
  // Labels are unsigned, so the upper bound suffices: with numClasses 3, label 2 passes and 3
  // throws.
  for (std::size_t b = 0; b < predictions.size(); ++b)
    if (predictions[b] >= numClasses)
      throw std::invalid_argument("predictions[" + std::to_string(b) +
                                  "] = " + std::to_string(predictions[b]) +
                                  " is not a class below num_classes (" + std::to_string(numClasses) + ")");
}

void checkSavedPredictions(const std::vector<float>& predictions, std::size_t numTreeBins) {
  requireSavedLength("predictions", predictions.size(), numTreeBins);
}

TrainedBins<double> restoredBins(TrainedBins<double> bins, std::size_t numTreeBins) {
  // Replaces whatever lists came in with empty ones, one per bin plus the missing-value bin.
  bins.binSampleIndices.assign(numTreeBins + 1, {});
  bins.numLeaves = numTreeBins;
  bins.trained = 1;
  return bins;
}
