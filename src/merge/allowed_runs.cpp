#include "merge/allowed_runs.h"

#include <algorithm>

AllowedRuns::AllowedRuns(const RunTable& runs, const MergeConstraints& constraints, bool sorted)
    : predFirst(runs.size() + 2, 0), succFirst(runs.size() + 2, 0) {
  const std::size_t m = runs.size();
  const bool classification = runs.classification();
  const auto allowed = [&](const RunStats& run) { return mayBeBin(run, constraints, classification); };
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
      preds[predNext[j]++] = {run.rate, run.cost, static_cast<std::int32_t>(i), 0, 0, 0};
      succs[succNext[i]++] = {run.rate, run.cost, static_cast<std::int32_t>(j), 0, 0, 0};
    }
  // Stable: equal rates stay in position order, which the sweeps do not
  // rely on (the running best orders by cost and start) but keeps runs repeatable.
  const auto byRate = [](const AllowedRun& a, const AllowedRun& b) { return a.rate < b.rate; };
  if (sorted)
    for (std::size_t b = 1; b <= m; ++b)
      std::stable_sort(preds.begin() + predFirst[b], preds.begin() + predFirst[b + 1], byRate);
  std::vector<std::int32_t> slotOf(m * (m + 1));  // [start * (m + 1) + end]
  for (std::size_t j = 1; j <= m; ++j)
    for (std::size_t p = predFirst[j]; p < predFirst[j + 1]; ++p) {
      preds[p].slot = static_cast<std::int32_t>(p);
      slotOf[static_cast<std::size_t>(preds[p].other) * (m + 1) + j] = static_cast<std::int32_t>(p);
    }
  for (std::size_t i = 0; i < m; ++i) {
    const auto first = preds.begin() + predFirst[i], last = preds.begin() + predFirst[i + 1];
    for (std::size_t s = succFirst[i]; s < succFirst[i + 1]; ++s) {
      AllowedRun& succ = succs[s];
      succ.slot = slotOf[i * (m + 1) + static_cast<std::size_t>(succ.other)];
      if (!sorted) continue;
      // In ascending rate order, the runs a rising bin may follow come first
      // and those a falling bin may follow last.
      const auto risingAfter = [&](const AllowedRun& pred) {
        return mayFollow(RateStep::Rising, pred.rate, succ.rate);
      };
      const auto notFallingAfter = [&](const AllowedRun& pred) {
        return !mayFollow(RateStep::Falling, pred.rate, succ.rate);
      };
      succ.below = static_cast<std::int32_t>(std::partition_point(first, last, risingAfter) - first);
      succ.above = static_cast<std::int32_t>(last - std::partition_point(first, last, notFallingAfter));
    }
  }
}
