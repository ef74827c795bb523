#include "merge/bin_merge.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "merge/allowed_runs.h"
#include "merge/bin_constraints.h"

namespace {

constexpr double kUnreachable = std::numeric_limits<double>::infinity();

/// The best prefix found so far for the bins a sweep writes: its cost, the
/// start and slot of its last bin, and that bin's phase.
struct Best {
  double cost = kUnreachable;
  std::int32_t start = std::numeric_limits<std::int32_t>::max();
  std::int32_t slot = 0;
  int phase = 0;
};

/// Per phase, by slot: the least costs of the prefixes whose last bin is that
/// run, and the back-pointers of one bin count (the bin before: its index
/// among the runs ending where it ends, * 2 + its phase).
template <typename Back>
struct Layer {
  std::array<double*, 2> cost{};
  std::array<Back*, 2> back{};
};

struct Solution {
  double cost = kUnreachable;
  std::vector<std::size_t> ends;
};

/// Back: an unsigned type holding 2 m - 1.
template <typename Back>
class MergeDp {
 public:
  MergeDp(const AllowedRuns& allowed, const TrendPhases& plan, std::size_t maxBins)
      : allowed(allowed),
        plan(plan),
        m(allowed.size()),
        tableSize(allowed.numRuns()),
        layers(maxBins == 0 ? 1 : std::min(maxBins, m)),
        counted(maxBins != 0),
        costs((counted ? 2 : 1) * static_cast<std::size_t>(plan.numPhases) * tableSize, kUnreachable),
        // Left uninitialised: a back-pointer is read only along a path of bins the sweeps wrote.
        backs(new Back[layers * static_cast<std::size_t>(plan.numPhases) * tableSize]),
        prefixBest(m + 1) {}

  Solution solve() {
    Best best;
    std::size_t bestLayer = 0;
    if (!counted) {
      // One table: the sweep of boundary i reads the bins ending at i and
      // writes bins ending after it, all of whose predecessors end at most at i.
      const Layer<Back> table = layer(0, 0);
      for (std::size_t i = 0; i < m; ++i) sweepBoundary(i, table, table);
      best = bestEnd(table);
    } else {
      for (std::size_t k = 0; k < layers; ++k) {
        const Layer<Back> out = layer(k % 2, k), in = layer((k + 1) % 2, k == 0 ? 0 : k - 1);
        // The first bin starts at 0; a bin of count k + 1 > 1 follows one of
        // count k and overwrites every bin of the slot's count k - 1 but those
        // starting at 0, which it cannot be.
        if (k == 0) sweepBoundary(0, in, out);
        for (std::size_t i = 1; k > 0 && i < m; ++i) sweepBoundary(i, in, out);
        const AllowedRun* firstBins = allowed.succsOf(0);
        for (int phase = 0; k > 1 && phase < plan.numPhases; ++phase)
          for (std::size_t s = 0; s < allowed.numSuccs(0); ++s)
            out.cost[phase][firstBins[s].slot] = kUnreachable;
        const Best candidate = bestEnd(out);
        if (candidate.cost < best.cost) {  // strictly: on an equal total the fewer bins stay
          best = candidate;
          bestLayer = k;
        }
      }
    }
    if (!(best.cost < kUnreachable)) return {};

    Solution solution{best.cost, {m}};
    std::size_t k = bestLayer, slot = static_cast<std::size_t>(best.slot);
    int phase = best.phase;
    for (std::size_t start = static_cast<std::size_t>(best.start); start > 0;) {
      solution.ends.push_back(start);
      const Back back = layer(0, k).back[phase][slot];
      slot = static_cast<std::size_t>(allowed.predsOf(start)[back / 2].slot);
      phase = static_cast<int>(back % 2);
      start = static_cast<std::size_t>(allowed.predsOf(start)[back / 2].other);
      if (counted) --k;
    }
    std::reverse(solution.ends.begin(), solution.ends.end());
    return solution;
  }

 private:
  // Lower cost, then the earlier start, then the rising phase.
  bool better(double cost, std::int32_t start, int phase, const Best& best) const {
    if (cost != best.cost) return cost < best.cost;
    if (start != best.start) return start < best.start;
    return phase == plan.risingPhase && best.phase != plan.risingPhase;
  }

  // The best last bin [i, m) of a table, by the order of better.
  Best bestEnd(const Layer<Back>& table) const {
    Best best;
    const AllowedRun* lastBins = allowed.predsOf(m);
    for (int phase = 0; phase < plan.numPhases; ++phase)
      for (std::size_t q = 0; q < allowed.numPreds(m); ++q) {
        const AllowedRun& bin = lastBins[q];
        const double cost = table.cost[phase][bin.slot];
        if (better(cost, bin.other, phase, best)) best = {cost, bin.other, bin.slot, phase};
      }
    return best;
  }

  // The costs of one slot and the back-pointers of one bin count.
  Layer<Back> layer(std::size_t costSlot, std::size_t layerIndex) {
    Layer<Back> table;
    const std::size_t phases = static_cast<std::size_t>(plan.numPhases);
    for (std::size_t phase = 0; phase < phases; ++phase) {
      table.cost[phase] = costs.data() + (costSlot * phases + phase) * tableSize;
      table.back[phase] = backs.get() + (layerIndex * phases + phase) * tableSize;
    }
    return table;
  }

  // Writes every bin [i, j) of each phase, its prefix read from in.
  void sweepBoundary(std::size_t i, const Layer<Back>& in, const Layer<Back>& out) {
    const AllowedRun* succs = allowed.succsOf(i);
    const std::size_t numSuccs = allowed.numSuccs(i);
    if (i == 0) {  // the first bin: nothing before it, and of the first phase
      for (std::size_t s = 0; s < numSuccs; ++s)
        out.cost[0][succs[s].slot] = 0.0 + succs[s].cost;  // a total summed from 0, as for any prefix
      return;
    }
    const AllowedRun* preds = allowed.predsOf(i);
    const std::size_t numPreds = allowed.numPreds(i);
    const std::int32_t firstSlot = numPreds > 0 ? preds[0].slot : 0;
    for (int phase = 0; phase < plan.numPhases; ++phase) {
      const RateStep step = plan.steps[phase];
      const bool falling = step == RateStep::Falling;
      // prefixBest[q]: the best of the first q predecessors in the order a bin
      // of this phase may follow them (falling: descending rate). A bin reads
      // it at its count of those, with no comparison of rates left to branch on.
      Best best;
      prefixBest[0] = best;
      for (std::size_t q = 0; q < numPreds; ++q) {
        const AllowedRun& pred = preds[falling ? numPreds - 1 - q : q];
        // A bin of the second phase may follow a bin of either phase.
        for (int from = 0; from <= phase; ++from) {
          // Mostly false once a few predecessors are in: the full order is rarely needed.
          const double cost = in.cost[from][pred.slot];
          if (cost <= best.cost && better(cost, pred.other, from, best))
            best = {cost, pred.other, pred.slot, from};
        }
        prefixBest[q + 1] = best;
      }
      for (std::size_t s = 0; s < numSuccs; ++s) {
        const AllowedRun& succ = succs[s];
        const std::size_t count = step == RateStep::Any ? numPreds
                                  : falling             ? static_cast<std::size_t>(succ.above)
                                                        : static_cast<std::size_t>(succ.below);
        const Best& before = prefixBest[count];
        out.cost[phase][succ.slot] = before.cost + succ.cost;
        out.back[phase][succ.slot] = static_cast<Back>((before.slot - firstSlot) * 2 + before.phase);
      }
    }
  }

  const AllowedRuns& allowed;
  const TrendPhases plan;
  const std::size_t m, tableSize, layers;
  const bool counted;
  std::vector<double> costs;      // one slot (two with a bin count) per phase
  std::unique_ptr<Back[]> backs;  // per bin count and phase
  std::vector<Best> prefixBest;   // a sweep's scratch, m + 1 entries
};

Solution solve(const AllowedRuns& allowed, Trend trend, std::size_t maxBins) {
  // The narrower back-pointers halve the largest table where they can.
  if (allowed.size() <= std::numeric_limits<std::uint16_t>::max() / 2)
    return MergeDp<std::uint16_t>(allowed, phasesOf(trend), maxBins).solve();
  return MergeDp<std::uint32_t>(allowed, phasesOf(trend), maxBins).solve();
}

}  // namespace

std::vector<std::size_t> mergeBins(const RunTable& runs, const MergeConstraints& constraints) {
  checkConstraints(runs, constraints);
  const AllowedRuns allowed(runs, constraints, constraints.trend != Trend::None);
  if (constraints.trend != Trend::Auto) return solve(allowed, constraints.trend, constraints.maxBins).ends;
  Solution ascending = solve(allowed, Trend::Ascending, constraints.maxBins);
  Solution descending = solve(allowed, Trend::Descending, constraints.maxBins);
  return descending.cost < ascending.cost ? std::move(descending.ends) : std::move(ascending.ends);
}
