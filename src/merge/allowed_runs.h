#pragma once
// The runs of candidates that may be merged bins, seen from each boundary,
// laid out for the sweeps of the exact merge.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "merge/bin_constraints.h"
#include "merge/run_table.h"

/// A run seen from one of its ends: the other end, the run's rate and cost,
/// and its slot, the index of its cost and back-pointer in the tables. Seen
/// from its start, also how many runs ending there have a lower rate (below)
/// and a higher one (above): those it may follow rising, or falling.
struct AllowedRun {
  double rate;
  double cost;
  std::int32_t other;
  std::int32_t slot;
  std::int32_t below;
  std::int32_t above;
};

/// The runs that may be merged bins, by boundary: those ending at i (their
/// starts), in ascending rate order when sorted is set, else in position
/// order, and those starting at i (their ends), in position order. The lists
/// of runs ending at 1, 2, ..., m follow each other, and a run's slot is its
/// index there: a sweep reads the prefixes of its predecessors side by side.
class AllowedRuns {
 public:
  /// Lays out the runs of the table that may be bins (mayBeBin), sorted and
  /// counted by mayFollow when sorted is set (below and above stay 0 otherwise).
  /// Time O(m^2 log m); memory 64 bytes per allowed run and, while built,
  /// 4 m (m + 1) bytes.
  AllowedRuns(const RunTable& runs, const MergeConstraints& constraints, bool sorted);

  /// The number of candidates, and of runs that may be bins.
  std::size_t size() const { return predFirst.size() - 2; }
  std::size_t numRuns() const { return preds.size(); }
  /// The runs ending at boundary i (1 <= i <= m), and those starting there (i < m).
  const AllowedRun* predsOf(std::size_t i) const { return preds.data() + predFirst[i]; }
  std::size_t numPreds(std::size_t i) const { return predFirst[i + 1] - predFirst[i]; }
  const AllowedRun* succsOf(std::size_t i) const { return succs.data() + succFirst[i]; }
  std::size_t numSuccs(std::size_t i) const { return succFirst[i + 1] - succFirst[i]; }

 private:
  std::vector<std::size_t> predFirst, succFirst;  // [b]: where boundary b's list starts
  std::vector<AllowedRun> preds, succs;
};
