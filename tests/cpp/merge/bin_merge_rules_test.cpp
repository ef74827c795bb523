// The exact merge's documented tie rule on hand-made run tables whose costs
// are whole numbers, its empty answer when nothing is feasible, and the
// refusals of bad constraints.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "merge/bin_merge.h"
#include "merge/run_costs.h"
#include "support/expect_throw.h"

namespace {

using Ends = std::vector<std::size_t>;

// Covers the half-open range of candidates [i, j); the weight is not listed because handMadeRuns
// sets it to 1.
struct HandRun {
  std::size_t i, j;
  double cost, rate;
};

// Every run of m candidates costs 10 (weight 1, rate 0) but the ones given.
RunTable handMadeRuns(std::size_t m, const std::vector<HandRun>& given, std::size_t numClasses = 2) {
  // With m = 0 both loops are skipped, which gives the table without candidates for the refusal
  // test.
  RunTable table(m, numClasses);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = i + 1; j <= m; ++j) table.at(i, j) = {10, 1, 0, 1, 1};
  // The overriding entries come after the default fill. A partition that uses an unlisted run
  // costs at least 10, while the listed optima cost 2 to 4, so the listed partitions alone
  // compete.
  for (const HandRun& run : given) table.at(run.i, run.j) = {run.cost, 1, run.rate, 1, 1};
  return table;
}

// `expected` lists where the bins end: {1, 2, 4} stands for [0,1), [1,2), [2,4). A maxBins of 0
// sets no limit.
struct TieCase {
  const char* name;
  std::size_t m;
  Trend trend;
  std::size_t maxBins;
  std::vector<HandRun> runs;
  Ends expected;
};

// {[0,1),[1,2),[2,4)} and {[0,3),[3,4)} both cost 3.
const std::vector<HandRun> kLastStartOrFewerBins = {
    {0, 1, 1, 0}, {1, 2, 1, 0}, {2, 4, 1, 0}, {0, 3, 2, 0}, {3, 4, 1, 0}};
// {[0,1),[1,2),[2,4)} and {[0,2),[2,4)} both cost 3.
const std::vector<HandRun> kSameLastBin = {{0, 1, 1, 0}, {1, 2, 1, 0}, {2, 4, 1, 0}, {0, 2, 2, 0}};
// Two partitions of cost 4 in 4 bins meeting at [3,4): {[0,2),[2,3),[3,4),
// [4,5)}, rates 0.1 0.2 0.3, rising to it, and {[0,1),[1,3),[3,4),[4,5)},
// rates 0.7 0.5 0.3, falling to it. The last bin's rate makes both a peak
// (below 0.3) or both a valley (above). The rising prefix starts its bin
// before [3,4) later, so that the earliest start alone would take the other.
std::vector<HandRun> meetingAtTheThirdBoundary(double lastRate) {
  // Both partitions share [3,4) and [4,5); the other four runs cover [0,3) in two ways that cost 2
  // each. A purely rising or falling sequence counts as a peak and as a valley, since either phase
  // may be empty.
  return {{0, 2, 1, 0.1},      {2, 3, 1, 0.2}, {3, 4, 1, 0.3},
          {4, 5, 1, lastRate}, {0, 1, 1, 0.7}, {1, 3, 1, 0.5}};
}
// {[0,1),[1,3)} ascending and {[0,2),[2,3)} descending, both cost 2.
const std::vector<HandRun> kTrendTie = {{0, 1, 1, 0.1}, {1, 3, 1, 0.2}, {0, 2, 1, 0.6}, {2, 3, 1, 0.3}};

class MergeTies : public testing::TestWithParam<TieCase> {};

TEST_P(MergeTies, FollowTheDocumentedRule) {
  const TieCase& tie = GetParam();
  MergeConstraints constraints;
  constraints.trend = tie.trend;
  constraints.maxBins = tie.maxBins;
  EXPECT_EQ(mergeBins(handMadeRuns(tie.m, tie.runs), constraints), tie.expected);
}

// Without a bin limit the earlier start of the last bin wins, 2 against 3, although that partition
// has more bins. Setting maxBins to 4 rules out neither partition but makes fewer bins the first
// criterion, so {3, 4} wins. With the last bin shared, the comparison moves one bin to the left:
// [0,2) starts before [1,2), which gives {2, 4}.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeTies,
    testing::Values(
        TieCase{"EarliestStartOfTheLastBin", 4, Trend::None, 0, kLastStartOrFewerBins, {1, 2, 4}},
        TieCase{"FewestBinsFirstWithMaxBins", 4, Trend::None, 4, kLastStartOrFewerBins, {3, 4}},
        TieCase{"ThenEarliestStartBinByBin", 4, Trend::None, 0, kSameLastBin, {2, 4}},
        TieCase{"PeakKeepsTheRisingPrefix", 5, Trend::Peak, 0, meetingAtTheThirdBoundary(0.05), {2, 3, 4, 5}},
        TieCase{"PeakKeepsTheRisingPrefixWithMaxBins",
                5,
                Trend::Peak,
                4,
                meetingAtTheThirdBoundary(0.05),
                {2, 3, 4, 5}},
        TieCase{
            "ValleyKeepsTheRisingPrefix", 5, Trend::Valley, 0, meetingAtTheThirdBoundary(0.4), {2, 3, 4, 5}},
        TieCase{"AutoTakesAscendingOnEqualCosts", 3, Trend::Auto, 0, kTrendTie, {1, 3}},
        TieCase{"DescendingAloneTakesTheOther", 3, Trend::Descending, 0, kTrendTie, {2, 3}}),
    [](const testing::TestParamInfo<TieCase>& info) { return std::string(info.param.name); });

// The weight matrix has one row per candidate and one column per class.
struct InfeasibleCase {
  const char* name;
  arma::mat classWeights;
  MergeConstraints constraints;
};

class MergeInfeasible : public testing::TestWithParam<InfeasibleCase> {};

TEST_P(MergeInfeasible, GivesNoPartition) {
  CandidateBins bins;
  bins.stats = GetParam().classWeights;
  // Sums across the classes, so that a candidate's weight agrees with its class weights.
  bins.weight = arma::sum(bins.stats, 1);
  EXPECT_TRUE(mergeBins(runTable(MergeCriterion::Gini, bins), GetParam().constraints).empty());
}

// Any minimum may be invalid on purpose, as the refusal cases pass NaN, infinity and negative
// values through here. The cases built this way also carry a limit of two bins.
MergeConstraints withMinimums(double weight, double events, double nonEvents, Trend trend = Trend::None) {
  MergeConstraints constraints;
  constraints.minBinWeight = weight;
  constraints.minEvents = events;
  constraints.minNonEvents = nonEvents;
  constraints.trend = trend;
  constraints.maxBins = 2;
  return constraints;
}

// The matrix {{1, 2}, {3, 1}} weighs 7 in total, with 4 in column 0 and 3 in column 1. Each
// minimum lies half a unit above its total, so even one bin over everything fails. The event cases
// rely on column 1 being the default event class. Without any weight no bin is valid, even with
// minimums of 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeInfeasible,
    testing::Values(
        InfeasibleCase{"MinBinWeightAboveTheTotal", {{1, 2}, {3, 1}}, withMinimums(7.5, 0, 0)},
        InfeasibleCase{"MinEventsAboveTheTotal", {{1, 2}, {3, 1}}, withMinimums(0, 3.5, 0, Trend::Peak)},
        InfeasibleCase{"MinNonEventsAboveTheTotal", {{1, 2}, {3, 1}}, withMinimums(0, 0, 4.5)},
        InfeasibleCase{"NoWeightAnywhere", {{0, 0}, {0, 0}, {0, 0}}, withMinimums(0, 0, 0, Trend::Auto)}),
    [](const testing::TestParamInfo<InfeasibleCase>& info) { return std::string(info.param.name); });

TEST(MergeBins, OneCandidateIsOneBin) {
  CandidateBins bins;
  bins.stats = {{2, 1}};
  // The minimums 3, 1 and 2 are met exactly, so they are inclusive. A single bin has no neighbour
  // to compare with and therefore satisfies the valley trend.
  bins.weight = {3};
  EXPECT_EQ(mergeBins(runTable(MergeCriterion::Entropy, bins), withMinimums(3, 1, 2, Trend::Valley)),
            Ends{1});
}

// A numClasses of 0 marks a regression table, for which event minimums make no sense.
struct ConstraintError {
  const char* name;
  std::size_t numCandidates, numClasses;
  MergeConstraints constraints;
  std::string message;
};

class MergeRefuses : public testing::TestWithParam<ConstraintError> {};

TEST_P(MergeRefuses, BadConstraintsWithTheirMessage) {
  const ConstraintError& error = GetParam();
  // Built outside the checked call, so that an exception from the table itself cannot pass for the
  // expected refusal.
  const RunTable runs = handMadeRuns(error.numCandidates, {}, error.numClasses);
  expectThrowWithMessage<std::invalid_argument>([&] { mergeBins(runs, error.constraints); }, error.message);
}

MergeConstraints withTrend(Trend trend) {
  MergeConstraints constraints;
  constraints.trend = trend;
  return constraints;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// NaN needs the finiteness check because it also fails a test for being below 0. Infinity would
// otherwise be a valid minimum that nothing reaches. The trend cases show that the message reports
// the actual number of classes.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeRefuses,
    testing::Values(ConstraintError{"NoCandidate", 0, 2, {}, "at least one candidate bin is required"},
                    ConstraintError{"MinBinWeightNaN", 3, 2, withMinimums(kNaN, 0, 0),
                                    "min_bin_weight must be finite and not negative"},
                    ConstraintError{"MinBinWeightNegative", 3, 2, withMinimums(-1, 0, 0),
                                    "min_bin_weight must be finite and not negative"},
                    ConstraintError{"MinEventsInfinite", 3, 2, withMinimums(0, kInf, 0),
                                    "min_events must be finite and not negative"},
                    ConstraintError{"MinNonEventsNegative", 3, 2, withMinimums(0, 0, -0.5),
                                    "min_non_events must be finite and not negative"},
                    ConstraintError{"MinEventsForRegression", 3, 0, withMinimums(0, 1, 0),
                                    "min_events and min_non_events apply to classification only"},
                    ConstraintError{"TrendWithThreeClasses", 3, 3, withTrend(Trend::Peak),
                                    "a trend needs 2 classes, got 3"},
                    ConstraintError{"AutoWithFourClasses", 3, 4, withTrend(Trend::Auto),
                                    "a trend needs 2 classes, got 4"}),
    [](const testing::TestParamInfo<ConstraintError>& info) { return std::string(info.param.name); });

}  // namespace
