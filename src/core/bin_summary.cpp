/*
 * Turns the bin of each row into per-bin tables. fillRowBins inverts member lists into one bin per
 * row, and the two summarise functions use such bins as indices without testing them, so bins not
 * known to be in range must pass requireBinsBelow first. Both take their zeroed tables from
 * emptySummary, which bounds the size before it allocates.
 */
#include "core/bin_summary.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

double weightOf(const float* weights, std::size_t i) {
  return weights ? static_cast<double>(weights[i]) : 1.0;
}

// Zero bins pass, as the divisor is raised to 1. With 3 bins, statsPerBin may reach 1431655765,
// the whole part of 2^32 / 3.
BinSummary emptySummary(std::size_t numBins, std::size_t statsPerBin) {
  // Divided rather than multiplied, so that no product wraps around.
  if (numBins > kMaxSummaryValues || statsPerBin > kMaxSummaryValues / std::max<std::size_t>(numBins, 1))
    throw std::invalid_argument("a bin summary holds at most " + std::to_string(kMaxSummaryValues) +
                                " values, and " + std::to_string(numBins) + " bins times " +
                                std::to_string(statsPerBin) +
                                " statistics per bin (num_classes, or 2 for real targets) are more");
  return {std::vector<std::int64_t>(numBins, 0), std::vector<double>(numBins, 0.0),
          std::vector<double>(numBins * statsPerBin, 0.0), statsPerBin};
}

}  // namespace

// A row in no list keeps what bins held before, and a row in two lists ends with the higher bin.
// The throw comes midway, after earlier entries were written.
void fillRowBins(const std::vector<std::vector<unsigned long>>& members, std::int64_t* bins,
                 std::size_t numRows) {
  for (std::size_t b = 0; b < members.size(); ++b)
    for (const unsigned long row : members[b]) {
      if (row >= numRows)
        throw std::invalid_argument("a bin holds row " + std::to_string(row) + " of " +
                                    std::to_string(numRows) + " rows");
      bins[row] = static_cast<std::int64_t>(b);
    }
}

void requireBinsBelow(const std::int64_t* bins, std::size_t numRows, std::size_t numBins) {
  for (std::size_t i = 0; i < numRows; ++i)
    if (bins[i] < 0 || static_cast<std::size_t>(bins[i]) >= numBins)
      throw std::invalid_argument("bins must be in [0, n_bins): row " + std::to_string(i) + " has bin " +
                                  std::to_string(bins[i]));
}

BinSummary summariseClassBins(const std::int64_t* bins, std::size_t numRows, std::size_t numBins,
                              const unsigned long* labels, std::size_t numClasses, const float* weights) {
  BinSummary out = emptySummary(numBins, numClasses);
  for (std::size_t i = 0; i < numRows; ++i) {
    const auto b = static_cast<std::size_t>(bins[i]);
    const double w = weightOf(weights, i);
    ++out.counts[b];
    out.weights[b] += w;
    // With 3 classes, a row of bin 2 and label 1 adds its weight to stats[7].
    out.stats[b * numClasses + labels[i]] += w;
  }
  return out;
}

BinSummary summariseTargetBins(const std::int64_t* bins, std::size_t numRows, std::size_t numBins,
                               const float* targets, const float* weights) {
  BinSummary out = emptySummary(numBins, 2);
  for (std::size_t i = 0; i < numRows; ++i) {
    const auto b = static_cast<std::size_t>(bins[i]);
    const double w = weightOf(weights, i);
    ++out.counts[b];
    out.weights[b] += w;
    out.stats[2 * b] += w * static_cast<double>(targets[i]);
  }
  // A bin without weight keeps mean 0, so no division by zero puts a NaN into the second pass.
  std::vector<double> means(numBins, 0.0);
  for (std::size_t b = 0; b < numBins; ++b)
    if (out.weights[b] > 0) means[b] = out.stats[2 * b] / out.weights[b];
  // Deviations need the finished means, hence a second pass over the rows. Targets 1 and 4 with
  // weights 2 and 1 have sum 6 and mean 2, so the spread is 2 * 1 + 1 * 4 = 6.
  for (std::size_t i = 0; i < numRows; ++i) {
    const auto b = static_cast<std::size_t>(bins[i]);
    const double deviation = static_cast<double>(targets[i]) - means[b];
    out.stats[2 * b + 1] += weightOf(weights, i) * (deviation * deviation);
  }
  return out;
}
