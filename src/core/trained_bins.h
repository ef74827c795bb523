#pragma once
// The trained state every discretizer shares, in one place: training fills it,
// saved models are read from and written into it, tests compare it whole.

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <vector>

/// How far a discretizer's tree has come. The numbers are those the state has
/// always been described with: 0 nothing grown, 1 grown, 2 leaves turned into bins.
enum class TreeState : std::int32_t { Empty = 0, Grown = 1, Processed = 2 };

/// Per-bin state of a trained discretizer. T is the type of every statistic and
/// weight sum. Every vector has one entry per tree leaf, in bin order, then one
/// for the missing-value bin (the NaN routing bin), which the two tree kinds
/// fill differently:
/// - one feature: it holds the training samples whose value is NaN or infinite,
///   with their count, weight and statistics, and receives such values when routing;
/// - indicator groups: it receives, when routing, the samples with no active
///   trained indicator; in training such samples land in the rest bin, so this
///   bin has no members, count and weight 0 and zero statistics.
/// A model restored from a saved state has the counts, weights and statistics
/// of its training but no member lists (binSampleIndices holds empty lists).
template <typename T>
struct TrainedBins {
  /// 1 once leaf processing has filled the state below, else 0.
  std::int32_t trained = 0;
  /// Per bin, the training sample indices (columns of X) it holds.
  std::vector<std::vector<unsigned long>> binSampleIndices;
  std::vector<std::size_t> leafSampleCounts;
  std::vector<T> leafNodeWeights;
  /// Per bin, the splitter's target statistics of its samples.
  std::vector<std::vector<T>> leafStats;
  /// Leaves of the grown tree, the missing-value bin not counted.
  std::size_t numLeaves = 0;

  /// Releases every member list, keeping one empty list per bin, as a
  /// restored model has them.
  void dropMembers() {
    for (std::vector<unsigned long>& members : binSampleIndices) std::vector<unsigned long>().swap(members);
  }

  auto fields() const {
    return std::tie(trained, binSampleIndices, leafSampleCounts, leafNodeWeights, leafStats, numLeaves);
  }
};

template <typename T>
bool operator==(const TrainedBins<T>& a, const TrainedBins<T>& b) {
  return a.fields() == b.fields();
}
template <typename T>
bool operator!=(const TrainedBins<T>& a, const TrainedBins<T>& b) {
  return !(a == b);
}
