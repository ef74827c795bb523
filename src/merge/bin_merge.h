#pragma once
// The exact merge of candidate bins: the partition of m candidates in value
// order into runs of consecutive candidates ("merged bins") of least total
// cost under constraints on the bins' rates, number, weights and events.

#include <cstddef>
#include <vector>

#include "merge/bin_constraints.h"
#include "merge/run_table.h"

/// The least-cost partition of the runs' m candidates under the constraints,
/// as the exclusive ends of its merged bins, ascending, the last one m; an
/// empty vector when no partition satisfies them. The total cost of a
/// partition is the sum of its bins' costs taken from left to right, and the
/// minimum is exact to the bit (rounding is monotone, so the best prefix
/// stays the best with one more bin added).
///
/// Ties: with maxBins set, the fewest bins win an equal total. Then, from the
/// last bin back, each bin is preceded by the bin that starts earliest among
/// those whose best prefix has the least cost, and for Peak and Valley, at
/// the same start, by the prefix still rising (Peak: its first phase;
/// Valley: its second). The comparisons are those of the prefix costs, so of
/// two partitions whose totals round to the same value but whose prefixes
/// differ, the one with the lower prefix is kept; with exact costs (whole
/// numbers, say) it is the rule above. Auto: Ascending on equal totals.
///
/// Method: best[j][i] = least cost of the candidates [0, j) whose last bin is
/// [i, j), computed boundary by boundary; with maxBins, one such table per
/// bin count. With a trend, the runs ending at each boundary are sorted by
/// rate once, and each run starting there counts once how many of them have
/// a lower rate and how many a higher one. A sweep of a boundary then keeps
/// the running best of its predecessors in rate order (descending for a
/// falling bin) and reads it at each following bin's count: O(m) per
/// boundary, no comparison of rates in the sweeps. Peak and Valley keep a
/// table for each phase, a bin of the second phase following a bin of either
/// phase whose rate is on the right side of its own.
/// Time O(m^2 log m + L m^2), L = min(maxBins, m), or 1 without a limit;
/// Auto twice that. Memory, besides the run table, with R <= m (m + 1) / 2
/// runs allowed as bins and P phases (2 for Peak and Valley, else 1): P R
/// doubles of costs (twice that with maxBins), P L R back-pointers of 16 bits
/// (32 from m = 32768 on), 64 bytes per run for the runs seen from either end
/// and 4 m (m + 1) bytes while they are built; m = 256, maxBins = 20, Peak:
/// about 6 MB.
///
/// Throws std::invalid_argument for an empty table or constraints it cannot
/// take, as checkConstraints says.
std::vector<std::size_t> mergeBins(const RunTable& runs, const MergeConstraints& constraints);
