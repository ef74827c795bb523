// The exact merge against a brute force over every partition of small random
// candidate sets, its documented tie rule on hand-made run tables, and the
// refusals of bad input.
#include "merge/bin_merge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/criterion.h"
#include "merge/run_costs.h"
#include "wavelet/wavelet_tree_mae.h"

namespace {

using Ends = std::vector<std::size_t>;

// The names become part of the test names, where letters, digits and underscores are what
// GoogleTest accepts.
const char* criterionName(MergeCriterion criterion) {
  switch (criterion) {
    case MergeCriterion::Gini:
      return "Gini";
    case MergeCriterion::Entropy:
      return "Entropy";
    case MergeCriterion::SquaredError:
      return "SquaredError";
    default:
      return "AbsoluteError";
  }
}

// Indexed by the enumerator's value, so the list must keep the order in which Trend declares its
// members.
const char* trendName(Trend trend) {
  const char* names[] = {"None", "Ascending", "Descending", "Peak", "Valley", "Auto"};
  return names[static_cast<int>(trend)];
}

bool isClassification(MergeCriterion criterion) {
  return criterion == MergeCriterion::Gini || criterion == MergeCriterion::Entropy;
}

// ---------------------------------------------------------------------------
// Random candidates: duplicated neighbours and empty candidates on purpose,
// whole or fractional weights, targets with many ties.

struct Draw {
  // The test fills this struct by position, generator first and then the flag. Each draw advances
  // the generator, so changing the order or number of draws changes the candidates that follow.
  std::mt19937_64 rng;
  bool whole;
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool chance(double p) { return uniform(0, 1) < p; }
  // Whole weights from 0 to 4 are summed without rounding, which makes exact ties between
  // partitions likely; fractional ones mostly give a single optimum.
  double weight() { return whole ? integer(0, 4) : uniform(0, 3); }
};

CandidateBins randomCandidates(MergeCriterion criterion, std::size_t m, std::size_t numClasses, Draw& draw) {
  CandidateBins bins;
  bins.weight.zeros(m);
  bins.eventClass = draw.integer(0, 1);
  if (isClassification(criterion)) {
    bins.stats.zeros(m, numClasses);
    for (std::size_t k = 0; k < m; ++k) {
      // About a quarter of the candidates repeat their predecessor. Of the rest, about one in ten
      // keeps its zero row and is an empty candidate.
      if (k > 0 && draw.chance(0.25)) {
        bins.stats.row(k) = bins.stats.row(k - 1);
      } else if (!draw.chance(0.1)) {
        for (std::size_t c = 0; c < numClasses; ++c) bins.stats(k, c) = draw.weight();
      }
      for (std::size_t c = 0; c < numClasses; ++c) bins.weight[k] += bins.stats(k, c);
    }
    // Classification needs no row data, so the counts, targets and row weights stay empty.
    return bins;
  }
  std::vector<float> y, w;
  bins.stats.zeros(m, 2);
  for (std::size_t k = 0; k < m; ++k) {
    const bool repeat = k > 0 && draw.chance(0.25);
    // A repeated candidate needs as many rows as the one before it; otherwise 0 to 3 are drawn, 0
    // making an empty candidate.
    const std::size_t rows = repeat ? bins.counts.back() : draw.integer(0, 3);
    const std::size_t first = y.size();
    for (std::size_t r = 0; r < rows; ++r) {
      // y grows by one per pass, so the index moves along with r. If the previous candidate has
      // rows 4 and 5 and y has 6 entries, this gives 4 and then 5. Without a repeat the value can
      // wrap around, but then it is not used.
      const std::size_t from = y.size() - rows;  // the previous candidate's row r
      y.push_back(repeat       ? y[from]
                  : draw.whole ? draw.integer(0, 5)
                               : static_cast<float>(draw.uniform(-2, 2)));
      // Row weights are above 0, so a regression candidate has no weight exactly when it has no
      // rows.
      w.push_back(repeat       ? w[from]
                  : draw.whole ? draw.integer(1, 3)
                               : static_cast<float>(draw.uniform(0.1, 2)));
    }
    bins.counts.push_back(rows);
    double weight = 0, sum = 0, squares = 0;
    for (std::size_t r = first; r < y.size(); ++r) {
      weight += w[r];
      sum += static_cast<double>(w[r]) * y[r];
    }
    // An empty candidate takes mean 0 rather than 0 / 0; a NaN would spread into its statistics.
    const double mean = weight > 0 ? sum / weight : 0;
    // Needs the finished mean, hence a second pass over the candidate's rows.
    for (std::size_t r = first; r < y.size(); ++r) squares += w[r] * (y[r] - mean) * (y[r] - mean);
    bins.weight[k] = weight;
    bins.stats(k, 0) = sum;
    bins.stats(k, 1) = squares;
  }
  // The rows lie in candidate order, and `counts` is what tells where one candidate ends and the
  // next begins.
  bins.y = arma::Row<float>(y);
  bins.rowWeight = arma::Row<float>(w);
  return bins;
}

// ---------------------------------------------------------------------------
// The brute force: every run computed on its own from its candidates, left to
// right as documented, and every partition tried.

RunStats runFromScratch(MergeCriterion criterion, const CandidateBins& bins, const WaveletTreeMAE* medians,
                        std::size_t i, std::size_t j) {
  RunStats run;
  if (isClassification(criterion)) {
    std::vector<double> classes(bins.stats.n_cols, 0.0);
    for (std::size_t k = i; k < j; ++k) {
      run.weight += bins.weight[k];
      // Summed per candidate first and added to the run afterwards: floating-point sums depend on
      // grouping, and the result is compared with a minimum.
      double others = 0;
      for (std::size_t c = 0; c < classes.size(); ++c) {
        classes[c] += bins.stats(k, c);
        if (c != bins.eventClass) others += bins.stats(k, c);
      }
      run.nonEvents += others;
    }
    run.events = classes[bins.eventClass];
    run.rate = run.weight > 0 ? run.events / run.weight : 0;
    // Impurity times weight, so that the costs of separate runs can be added up to the cost of a
    // partition.
    run.cost = run.weight * (criterion == MergeCriterion::Gini ? Criterion::gini(classes, run.weight)
                                                               : Criterion::entropy(classes, run.weight));
    return run;
  }
  double sum = 0;
  std::size_t firstRow = 0, endRow = 0;
  // Counts the rows before candidate i and the rows inside the run; the next statement turns the
  // second count into an exclusive end. With counts {2, 3, 1}, i = 1 and j = 3 this gives 2 and 4,
  // so the rows are [2, 6).
  for (std::size_t k = 0; k < j; ++k) (k < i ? firstRow : endRow) += bins.counts[k];
  endRow += firstRow;
  for (std::size_t k = i; k < j; ++k) {
    const double w = bins.weight[k], s = bins.stats(k, 0);
    // Empty candidates and an empty run so far have no mean, so the term between means is left out
    // instead of dividing by 0.
    const bool both = run.weight > 0 && w > 0;
    const double d = both ? sum / run.weight - s / w : 0;
    // The spread of a union is the two spreads plus a term for the distance between the means.
    // Targets {1, 3} and {5} with weight 1 have spreads 2 and 0 and means 2 and 5: 2 + 0 + (2 * 1
    // / 3) * 9 = 8, which is the spread of {1, 3, 5} about 3. It must run before the weight and
    // sum below take in the new candidate.
    run.cost = (run.cost + bins.stats(k, 1)) + (both ? (run.weight * w / (run.weight + w)) * d * d : 0);
    run.weight += w;
    sum += s;
  }
  run.rate = run.weight > 0 ? sum / run.weight : 0;
  // The tree is passed for the absolute error alone, where its result replaces the squared cost.
  // It takes the last row inclusively, hence endRow - 1, which would wrap for a run without rows
  // at the start. Multiplying by the weight turns the mean deviation into a total.
  if (medians)
    run.cost = endRow > firstRow
                   ? medians->quantileStatsForMedian(firstRow, endRow - 1).meanAbsError * run.weight
                   : 0;
  return run;
}

// Both comparisons are strict, so two neighbouring bins of equal rate break every trend except
// None.
bool ratesFollow(Trend trend, const std::vector<double>& rates) {
  const auto rising = [&](std::size_t t) { return rates[t] < rates[t + 1]; };
  const auto falling = [&](std::size_t t) { return rates[t] > rates[t + 1]; };
  // Takes as many steps as the first phase allows, then as many as the second, and succeeds if
  // that reaches the last rate. For 0.1, 0.3, 0.2 one step rises and one falls, so a peak is
  // found. Either phase may be empty, and a single rate always passes.
  const auto twoPhases = [&](auto first, auto second) {
    std::size_t t = 0;
    while (t + 1 < rates.size() && first(t)) ++t;
    while (t + 1 < rates.size() && second(t)) ++t;
    return t + 1 >= rates.size();
  };
  switch (trend) {
    case Trend::None:
      return true;
    case Trend::Ascending:
      // The second phase adds nothing here, as the first stops at a step that does not rise.
      return twoPhases(rising, rising);
    case Trend::Descending:
      return twoPhases(falling, falling);
    case Trend::Peak:
      return twoPhases(rising, falling);
    default:  // Valley
      return twoPhases(falling, rising);
  }
}

// A count of 0 with infinite cost means that no partition is feasible.
struct BruteForce {
  double cost = std::numeric_limits<double>::infinity();
  int numOptimal = 0;  // partitions of that cost
  Ends ends;
};

/// runs[i][j]: the run [i, j) computed from scratch.
using ScratchRuns = std::vector<std::vector<RunStats>>;

// The cost of a partition summed from the left, or infinity if it breaks a constraint.
double partitionCost(const ScratchRuns& runs, const Ends& ends, const MergeConstraints& limits, Trend trend,
                     bool classification) {
  if (limits.maxBins != 0 && ends.size() > limits.maxBins) return std::numeric_limits<double>::infinity();
  double total = 0;
  std::vector<double> rates;
  std::size_t start = 0;
  for (const std::size_t end : ends) {
    const RunStats& run = runs[start][end];
    // Weight above 0 is required even with no minimum set, so empty candidates cannot form a bin
    // of their own. Regression skips the event minimums, as its runs carry no event weights.
    const bool enough =
        run.weight > 0 && run.weight >= limits.minBinWeight &&
        (!classification || (run.events >= limits.minEvents && run.nonEvents >= limits.minNonEvents));
    if (!enough) return std::numeric_limits<double>::infinity();
    total += run.cost;
    rates.push_back(run.rate);
    start = end;
  }
  return ratesFollow(trend, rates) ? total : std::numeric_limits<double>::infinity();
}

BruteForce bruteForce(const ScratchRuns& runs, const MergeConstraints& limits, Trend trend,
                      bool classification) {
  // The table has one more row than there are candidates because boundaries run from 0 to m.
  const std::size_t m = runs.size() - 1;
  BruteForce best;
  // Bit b - 1 decides whether a bin ends at boundary b. With m = 4, cuts = 5 (binary 101) gives
  // the ends 1, 3 and 4. That makes 2^(m-1) partitions, at most 1024 for the 11 candidates used
  // here.
  for (std::uint32_t cuts = 0; cuts < (1u << (m - 1)); ++cuts) {
    Ends ends;
    for (std::size_t b = 1; b < m; ++b)
      if (cuts >> (b - 1) & 1u) ends.push_back(b);
    ends.push_back(m);
    const double cost = partitionCost(runs, ends, limits, trend, classification);
    // The test for infinity is needed because the best cost starts at infinity, so an infeasible
    // partition would otherwise count as a tie.
    if (!(cost <= best.cost) || std::isinf(cost)) continue;
    // A strictly lower cost restarts the count at 0 before the increment below; on a tie the ends
    // of the first partition found are kept.
    if (cost < best.cost) best = {cost, 0, ends};
    ++best.numOptimal;
  }
  return best;
}

// ---------------------------------------------------------------------------
// The table of random cases.

enum class Limits { Free, MaxBins, MinWeight, MinEventsAndMaxBins };

struct RandomCase {
  MergeCriterion criterion;
  Trend trend;
  Limits limits;
  bool wholeWeights;
};

std::string caseName(const testing::TestParamInfo<RandomCase>& info) {
  // Must follow the order of the enumerators in Limits.
  const char* limits[] = {"Free", "MaxBins", "MinWeight", "MinEventsAndMaxBins"};
  return std::string(criterionName(info.param.criterion)) + "_" + trendName(info.param.trend) + "_" +
         limits[static_cast<int>(info.param.limits)] + (info.param.wholeWeights ? "_Whole" : "_Fractional");
}

// 4 criteria, 6 trends, 4 kinds of limits and 2 kinds of weights make 192 cases.
std::vector<RandomCase> randomCases() {
  std::vector<RandomCase> cases;
  for (const MergeCriterion criterion : {MergeCriterion::Gini, MergeCriterion::Entropy,
                                         MergeCriterion::SquaredError, MergeCriterion::AbsoluteError})
    for (const Trend trend :
         {Trend::None, Trend::Ascending, Trend::Descending, Trend::Peak, Trend::Valley, Trend::Auto})
      for (const Limits limits :
           {Limits::Free, Limits::MaxBins, Limits::MinWeight, Limits::MinEventsAndMaxBins})
        for (const bool whole : {true, false}) cases.push_back({criterion, trend, limits, whole});
  return cases;
}

class MergeAgainstBruteForce : public testing::TestWithParam<RandomCase> {};

TEST_P(MergeAgainstBruteForce, SameOptimumAndTheUniqueOptimalPartition) {
  const RandomCase& param = GetParam();
  const bool classification = isClassification(param.criterion);
  int numUnique = 0;
  for (std::uint64_t seed = 0; seed < 40; ++seed) {
    // The seed depends on the kind of limits but not on criterion or trend, so a failure can be
    // reproduced from the traced seed and the case name.
    Draw draw{std::mt19937_64(seed * 7919 + static_cast<std::uint64_t>(param.limits)), param.wholeWeights};
    // Runs from 1 to 11 candidates, small enough to try all partitions.
    const std::size_t m = 1 + seed % 11;
    // A trend is defined for two classes; without one, three classes are tried as well. Regression
    // ignores the number.
    const CandidateBins bins = randomCandidates(param.criterion, m, param.trend == Trend::None ? 3 : 2, draw);
    const double total = arma::accu(bins.weight);
    MergeConstraints limits;
    limits.trend = param.trend;
    if (param.limits == Limits::MaxBins || param.limits == Limits::MinEventsAndMaxBins)
      limits.maxBins = 1 + seed % 4;
    // Up to 40 percent of the total, so the limit ranges from harmless to allowing two bins at
    // most.
    if (param.limits == Limits::MinWeight) limits.minBinWeight = total * draw.uniform(0, 0.4);
    if (param.limits == Limits::MinEventsAndMaxBins) {
      // Event minimums are refused for regression, so it gets a minimum weight of a fifth of the
      // total instead.
      if (classification) {
        limits.minEvents = draw.whole ? 2 : draw.uniform(0, 2);
        limits.minNonEvents = draw.whole ? 1 : draw.uniform(0, 2);
      } else {
        limits.minBinWeight = total / 5;
      }
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + ", m " + std::to_string(m));

    // Stays null for the other criteria, which tells runFromScratch to keep the cost it computed
    // itself.
    std::unique_ptr<WaveletTreeMAE> medians;
    if (param.criterion == MergeCriterion::AbsoluteError)
      medians = std::make_unique<WaveletTreeMAE>(bins.y, bins.rowWeight);
    ScratchRuns runs(m + 1, std::vector<RunStats>(m + 1));
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = i + 1; j <= m; ++j)
        runs[i][j] = runFromScratch(param.criterion, bins, medians.get(), i, j);

    // Auto: the lower optimum of the two trends, Ascending on equal ones.
    Trend followed = param.trend;
    BruteForce expected;
    if (param.trend == Trend::Auto) {
      const BruteForce ascending = bruteForce(runs, limits, Trend::Ascending, classification);
      const BruteForce descending = bruteForce(runs, limits, Trend::Descending, classification);
      // Strictly lower, so Ascending is kept on equal costs, also when both trends are infeasible
      // and cost infinity.
      followed = descending.cost < ascending.cost ? Trend::Descending : Trend::Ascending;
      expected = followed == Trend::Descending ? descending : ascending;
    } else {
      expected = bruteForce(runs, limits, param.trend, classification);
    }

    const Ends ends = mergeBins(runTable(param.criterion, bins), limits);
    // An infeasible case must give an empty answer; it has no cost to compare, so the loop goes on
    // with the next seed.
    if (expected.numOptimal == 0) {
      EXPECT_TRUE(ends.empty());
      continue;
    }
    ASSERT_FALSE(ends.empty());
    // Both costs are summed from the same scratch table in the same order, so exact equality is
    // fair: a difference means a worse or infeasible partition. The trend checked is the one the
    // brute force settled on for Auto.
    EXPECT_EQ(partitionCost(runs, ends, limits, followed, classification), expected.cost);
    // With several optimal partitions the brute force keeps an arbitrary one, so the ends are
    // compared when there is a single optimum.
    if (expected.numOptimal == 1) {
      EXPECT_EQ(ends, expected.ends);
      ++numUnique;
    }
  }
  // Fails if none of the 40 seeds had a single optimum, as the comparison of the ends would then
  // never have run.
  EXPECT_GT(numUnique, 0) << "no case with a unique optimum: the table checks costs only";
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeAgainstBruteForce, testing::ValuesIn(randomCases()), caseName);

}  // namespace
