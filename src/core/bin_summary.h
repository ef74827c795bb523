#pragma once
// What a column's bins hold of the training rows: per bin the row count, the
// weight and the target statistics, summed in row order, so that any caller
// summing the same rows the same way (NumPy's bincount, say) gets the same bits.

#include <cstddef>
#include <cstdint>
#include <vector>

/// Per-bin sums over training rows. statsPerBin values per bin, bin-major:
/// the class weights for class labels; for real targets the sum of w*y and the
/// sum of w*(y - m)^2, m the bin's weighted mean (0 for a bin without weight).
struct BinSummary {
  std::vector<std::int64_t> counts;
  std::vector<double> weights;
  std::vector<double> stats;
  std::size_t statsPerBin = 0;
};

/// The most values a summary's statistics may hold, numBins times
/// statsPerBin: 2^32 doubles already take 32 GiB, so a larger table can only
/// be a mistake, and its size is refused before anything is allocated (the
/// product of a larger request may even wrap around to a small one).
constexpr std::size_t kMaxSummaryValues = std::size_t(1) << 32;

/// Writes into bins, numRows entries, the bin of each row from the rows each bin
/// holds (every row in exactly one list, as a trained discretizer's member
/// lists are). Throws std::invalid_argument for a row index not below numRows.
void fillRowBins(const std::vector<std::vector<unsigned long>>& members, std::int64_t* bins,
                 std::size_t numRows);

/// The rows' bins, checked: std::invalid_argument unless every bin is in [0, numBins).
void requireBinsBelow(const std::int64_t* bins, std::size_t numRows, std::size_t numBins);

/// Sums of n rows of bins[i] (each below numBins, checked by the caller), class
/// labels[i] (each below numClasses, checked by the caller) and weights[i]
/// (nullptr: all ones). std::invalid_argument, before anything is allocated,
/// when numBins, numClasses or their product exceeds kMaxSummaryValues.
BinSummary summariseClassBins(const std::int64_t* bins, std::size_t numRows, std::size_t numBins,
                              const unsigned long* labels, std::size_t numClasses, const float* weights);

/// The same for real targets: two passes, the means of the first fixing the
/// spreads of the second. Two statistics per bin, refused as above.
BinSummary summariseTargetBins(const std::int64_t* bins, std::size_t numRows, std::size_t numBins,
                               const float* targets, const float* weights);
