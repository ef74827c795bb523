#include "tree/bin_merge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

constexpr double kUnreachable = std::numeric_limits<double>::infinity();

/// How a bin's rate must compare with the rate of the bin before it.
enum class Step { Any, Rising, Falling };

/// The parts of a trend: a partition is a run of bins of the first part,
/// then a run of the second (if any); the first bin is of the first part.
struct Plan {
  std::array<Step, 2> steps;
  int numParts;
  int risingPart;  // the part that wins an equal cost
};

Plan planOf(Trend trend) {
  switch (trend) {
    case Trend::Ascending:
      return {{Step::Rising, Step::Rising}, 1, 0};
    case Trend::Descending:
      return {{Step::Falling, Step::Falling}, 1, 0};
    case Trend::Peak:
      return {{Step::Rising, Step::Falling}, 2, 0};
    case Trend::Valley:
      return {{Step::Falling, Step::Rising}, 2, 1};
    default:
      return {{Step::Any, Step::Any}, 1, 0};
  }
}

/// A run seen from one of its ends: the other end, the run's rate and cost
/// (kept here, so that a sweep reads its runs in the order it takes them).
struct Link {
  double rate;
  double cost;
  std::int32_t other;
};

/// The runs that may be merged bins, by boundary: those ending at i (their
/// starts) and those starting at i (their ends), each list in ascending rate
/// order when sorted is set, else in position order.
class Neighbours {
 public:
  Neighbours(const RunTable& runs, const MergeConstraints& constraints, bool sorted)
      : predFirst(runs.size() + 2, 0), succFirst(runs.size() + 2, 0) {
    const std::size_t m = runs.size();
    const auto allowed = [&](const RunStats& run) {
      return run.weight > 0 && run.weight >= constraints.minBinWeight &&
             (!runs.classification() ||
              (run.events >= constraints.minEvents && run.nonEvents >= constraints.minNonEvents));
    };
    // Counted first, so that both lists are laid out once without growing.
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = i + 1; j <= m; ++j)
        if (allowed(runs.at(i, j))) {
          ++predFirst[j + 1];
          ++succFirst[i + 1];
        }
    for (std::size_t b = 0; b <= m; ++b) {
      predFirst[b + 1] += predFirst[b];
      succFirst[b + 1] += succFirst[b];
    }
    preds.resize(predFirst[m + 1]);
    succs.resize(succFirst[m + 1]);
    std::vector<std::size_t> predNext(predFirst.begin(), predFirst.end() - 1);
    std::vector<std::size_t> succNext(succFirst.begin(), succFirst.end() - 1);
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = i + 1; j <= m; ++j) {
        const RunStats& run = runs.at(i, j);
        if (!allowed(run)) continue;
        preds[predNext[j]++] = {run.rate, run.cost, static_cast<std::int32_t>(i)};
        succs[succNext[i]++] = {run.rate, run.cost, static_cast<std::int32_t>(j)};
      }
    if (!sorted) return;
    // Stable: equal rates stay in position order, which the sweeps do not
    // rely on (the running best orders by cost and start) but keeps runs repeatable.
    const auto byRate = [](const Link& a, const Link& b) { return a.rate < b.rate; };
    for (std::size_t b = 0; b <= m; ++b) {
      std::stable_sort(preds.begin() + predFirst[b], preds.begin() + predFirst[b + 1], byRate);
      std::stable_sort(succs.begin() + succFirst[b], succs.begin() + succFirst[b + 1], byRate);
    }
  }

  /// The number of candidates.
  std::size_t size() const { return predFirst.size() - 2; }
  const Link* predsOf(std::size_t i) const { return preds.data() + predFirst[i]; }
  std::size_t numPreds(std::size_t i) const { return predFirst[i + 1] - predFirst[i]; }
  const Link* succsOf(std::size_t i) const { return succs.data() + succFirst[i]; }
  std::size_t numSuccs(std::size_t i) const { return succFirst[i + 1] - succFirst[i]; }

 private:
  std::vector<std::size_t> predFirst, succFirst;  // [b]: where boundary b's list starts
  std::vector<Link> preds, succs;
};

/// The best prefix found so far for the bins a sweep writes.
struct Best {
  double cost = kUnreachable;
  std::int32_t start = std::numeric_limits<std::int32_t>::max();
  int part = 0;
};

/// The runs [start, end) of m candidates, 0 <= start < end <= m, packed by
/// end: the runs ending at one boundary lie side by side.
std::size_t packed(std::size_t end, std::size_t start) { return end * (end - 1) / 2 + start; }

/// Per part: the least costs of the prefixes by their last bin, packed, and
/// the back-pointers of one bin count (start * 2 + part of the bin before).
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
  MergeDp(const Neighbours& neighbours, const Plan& plan, std::size_t maxBins)
      : neighbours(neighbours),
        plan(plan),
        m(neighbours.size()),
        tableSize(packed(m + 1, 0)),
        layers(maxBins == 0 ? 1 : std::min(maxBins, m)),
        counted(maxBins != 0),
        costs((counted ? 2 : 1) * static_cast<std::size_t>(plan.numParts) * tableSize, kUnreachable),
        // Left uninitialised: a back-pointer is read only along a path of bins the sweeps wrote.
        backs(new Back[layers * static_cast<std::size_t>(plan.numParts) * tableSize]) {}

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
        for (int part = 0; k > 1 && part < plan.numParts; ++part)
          for (std::size_t end = 1; end <= m; ++end) out.cost[part][packed(end, 0)] = kUnreachable;
        const Best candidate = bestEnd(out);
        if (candidate.cost < best.cost) {  // strictly: on an equal total the fewer bins stay
          best = candidate;
          bestLayer = k;
        }
      }
    }
    if (!(best.cost < kUnreachable)) return {};

    Solution solution{best.cost, {m}};
    std::size_t end = m, k = bestLayer, start = static_cast<std::size_t>(best.start);
    int part = best.part;
    while (start > 0) {
      solution.ends.push_back(start);
      const Back back = layer(0, k).back[part][packed(end, start)];
      end = start;
      start = back / 2;
      part = static_cast<int>(back % 2);
      if (counted) --k;
    }
    std::reverse(solution.ends.begin(), solution.ends.end());
    return solution;
  }

 private:
  // Lower cost, then the earlier start, then the rising part.
  bool better(double cost, std::int32_t start, int part, const Best& best) const {
    if (cost != best.cost) return cost < best.cost;
    if (start != best.start) return start < best.start;
    return part == plan.risingPart && best.part != plan.risingPart;
  }

  // The best last bin [i, m) of a table, by the order of better.
  Best bestEnd(const Layer<Back>& table) const {
    Best best;
    for (int part = 0; part < plan.numParts; ++part)
      for (std::size_t i = 0; i < m; ++i) {
        const double cost = table.cost[part][packed(m, i)];
        if (better(cost, static_cast<std::int32_t>(i), part, best))
          best = {cost, static_cast<std::int32_t>(i), part};
      }
    return best;
  }

  // The costs of one slot and the back-pointers of one bin count.
  Layer<Back> layer(std::size_t costSlot, std::size_t layerIndex) {
    Layer<Back> table;
    const std::size_t parts = static_cast<std::size_t>(plan.numParts);
    for (std::size_t part = 0; part < parts; ++part) {
      table.cost[part] = costs.data() + (costSlot * parts + part) * tableSize;
      table.back[part] = backs.get() + (layerIndex * parts + part) * tableSize;
    }
    return table;
  }

  // Writes every bin [i, j) of each part, its prefix read from in.
  void sweepBoundary(std::size_t i, const Layer<Back>& in, const Layer<Back>& out) {
    const Link* succs = neighbours.succsOf(i);
    const std::size_t numSuccs = neighbours.numSuccs(i);
    if (i == 0) {  // the first bin: nothing before it, and of the first part
      for (std::size_t s = 0; s < numSuccs; ++s) {
        const std::size_t j = static_cast<std::size_t>(succs[s].other);
        out.cost[0][packed(j, 0)] = 0.0 + succs[s].cost;  // a total summed from 0, as for any prefix
      }
      return;
    }
    const Link* preds = neighbours.predsOf(i);
    const std::size_t numPreds = neighbours.numPreds(i);
    const std::size_t endingHere = packed(i, 0);
    for (int part = 0; part < plan.numParts; ++part) {
      const Step step = plan.steps[part];
      const bool falling = step == Step::Falling;
      Best best;
      std::size_t admitted = 0;
      for (std::size_t s = 0; s < numSuccs; ++s) {
        // Falling: bins by descending rate, predecessors of higher rates first.
        const Link& succ = succs[falling ? numSuccs - 1 - s : s];
        for (; admitted < numPreds; ++admitted) {
          const Link& pred = preds[falling ? numPreds - 1 - admitted : admitted];
          if (step != Step::Any && !(falling ? pred.rate > succ.rate : pred.rate < succ.rate)) break;
          // A bin of the second part may follow a bin of either part.
          for (int from = 0; from <= part; ++from) {
            const double cost = in.cost[from][endingHere + static_cast<std::size_t>(pred.other)];
            if (better(cost, pred.other, from, best)) best = {cost, pred.other, from};
          }
        }
        const std::size_t j = static_cast<std::size_t>(succ.other);
        out.cost[part][packed(j, i)] = best.cost + succ.cost;
        out.back[part][packed(j, i)] = static_cast<Back>(best.start * 2 + best.part);
      }
    }
  }

  const Neighbours& neighbours;
  const Plan plan;
  const std::size_t m, tableSize, layers;
  const bool counted;
  std::vector<double> costs;      // one slot (two with a bin count) per part
  std::unique_ptr<Back[]> backs;  // per bin count and part
};

Solution solve(const Neighbours& neighbours, Trend trend, std::size_t maxBins) {
  // The narrower back-pointers halve the largest table where they can.
  if (neighbours.size() <= std::numeric_limits<std::uint16_t>::max() / 2)
    return MergeDp<std::uint16_t>(neighbours, planOf(trend), maxBins).solve();
  return MergeDp<std::uint32_t>(neighbours, planOf(trend), maxBins).solve();
}

void checkConstraints(const RunTable& runs, const MergeConstraints& constraints) {
  if (runs.size() == 0) throw std::invalid_argument("at least one candidate bin is required");
  const std::pair<double, const char*> minimums[] = {{constraints.minBinWeight, "min_bin_weight"},
                                                     {constraints.minEvents, "min_events"},
                                                     {constraints.minNonEvents, "min_non_events"}};
  for (const auto& [value, name] : minimums)
    if (!std::isfinite(value) || value < 0)
      throw std::invalid_argument(std::string(name) + " must be finite and not negative");
  if (!runs.classification() && (constraints.minEvents > 0 || constraints.minNonEvents > 0))
    throw std::invalid_argument("min_events and min_non_events apply to classification only");
  if (constraints.trend != Trend::None && runs.numClasses() > 2)
    throw std::invalid_argument("a trend needs 2 classes, got " + std::to_string(runs.numClasses()));
}

}  // namespace

std::vector<std::size_t> mergeBins(const RunTable& runs, const MergeConstraints& constraints) {
  checkConstraints(runs, constraints);
  const Neighbours neighbours(runs, constraints, constraints.trend != Trend::None);
  if (constraints.trend != Trend::Auto) return solve(neighbours, constraints.trend, constraints.maxBins).ends;
  Solution ascending = solve(neighbours, Trend::Ascending, constraints.maxBins);
  Solution descending = solve(neighbours, Trend::Descending, constraints.maxBins);
  return descending.cost < ascending.cost ? std::move(descending.ends) : std::move(ascending.ends);
}
