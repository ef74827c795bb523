// The run tables mean what they say (costs against direct computations from
// the rows) and refuse malformed candidates with their messages.
#include "merge/run_costs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/criterion.h"
#include "support/expect_throw.h"

namespace {

// Three candidates of 2, 0 and 3 rows.
CandidateBins regressionCandidates() {
  // Rows lie candidate after candidate, so counts alone says which rows belong to which. Column 0
  // of stats is the sum of w*y and column 1 the sum of w*(y - mean)^2 around that candidate's own
  // mean.
  CandidateBins bins;
  bins.y = {1.5f, 4.0f, -2.0f, 0.5f, 7.25f};
  bins.rowWeight = {1.0f, 0.5f, 2.0f, 1.25f, 3.0f};
  bins.counts = {2, 0, 3};
  bins.weight.zeros(3);
  bins.stats.zeros(3, 2);
  // This index is not reset between candidates, so each one starts where the last ended: rows 0
  // and 1, then none, then rows 2 to 4.
  std::size_t row = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t first = row;
    for (; row < first + bins.counts[k]; ++row) {
      bins.weight[k] += bins.rowWeight[row];
      // The cast makes the product a double; two floats could round before the sum is taken.
      bins.stats(k, 0) += static_cast<double>(bins.rowWeight[row]) * bins.y[row];
    }
    // Candidate 1 has weight 0; without the test its mean would be 0/0, a NaN.
    const double mean = bins.weight[k] > 0 ? bins.stats(k, 0) / bins.weight[k] : 0;
    // A second pass over the same rows is needed because the mean is known only after the first.
    for (std::size_t r = first; r < row; ++r)
      bins.stats(k, 1) += bins.rowWeight[r] * (bins.y[r] - mean) * (bins.y[r] - mean);
  }
  return bins;
}

// Three candidates over three classes, with the class weights in the columns of stats; candidate 1
// is empty.
CandidateBins classCandidates() {
  CandidateBins bins;
  bins.stats = {{1, 3, 0.5}, {0, 0, 0}, {2.5, 1, 4}};
  // Summing along each row gives the weights 4.5, 0 and 7.5, so weight agrees with stats.
  bins.weight = arma::sum(bins.stats, 1);
  // Column 2 counts as the event, which gives 0.5 + 0 + 4 = 4.5 events over all candidates.
  bins.eventClass = 2;
  return bins;
}

// Checks all six non-empty ranges of candidates [i, j), recomputing each one from its rows instead
// of from the per-candidate sums.
TEST(RunTable, RegressionCostsAreThoseOfTheRows) {
  const CandidateBins bins = regressionCandidates();
  const RunTable squared = runTable(MergeCriterion::SquaredError, bins);
  const RunTable absolute = runTable(MergeCriterion::AbsoluteError, bins);
  // Running totals of counts: run [i, j) owns the rows from firstRow[i] up to, but not including,
  // firstRow[j]. The repeated 2 makes run [1, 2) empty.
  const std::size_t firstRow[] = {0, 2, 2, 5};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = i + 1; j <= 3; ++j) {
      SCOPED_TRACE("run [" + std::to_string(i) + ", " + std::to_string(j) + ")");
      std::vector<float> y(bins.y.begin() + firstRow[i], bins.y.begin() + firstRow[j]);
      std::vector<float> w(bins.rowWeight.begin() + firstRow[i], bins.rowWeight.begin() + firstRow[j]);
      double weight = 0, sum = 0, squares = 0;
      for (std::size_t r = 0; r < y.size(); ++r) {
        weight += w[r];
        sum += static_cast<double>(w[r]) * y[r];
      }
      // A merged run has its own mean. For [0, 3) it is 21.875 / 7.75, about 2.82, so the squared
      // deviations held per candidate do not simply add up to the run's cost.
      const double mean = weight > 0 ? sum / weight : 0;
      for (std::size_t r = 0; r < y.size(); ++r) squares += w[r] * (y[r] - mean) * (y[r] - mean);
      EXPECT_DOUBLE_EQ(squared.at(i, j).weight, weight);
      EXPECT_DOUBLE_EQ(squared.at(i, j).rate, mean);
      // The tolerance grows with the cost, while the added 1 keeps it above zero when the cost is
      // 0.
      EXPECT_NEAR(squared.at(i, j).cost, squares, 1e-12 * (1 + squares));
      // The criterion returns a mean error, and multiplying by the run's weight turns it into the
      // total that the table stores as cost.
      EXPECT_NEAR(absolute.at(i, j).cost, Criterion::absoluteError(y, w).meanAbsError * weight, 1e-12);
      // The rate stays the weighted mean under absolute error too; it does not become a median.
      EXPECT_EQ(absolute.at(i, j).rate, squared.at(i, j).rate);
    }
  EXPECT_EQ(squared.at(1, 2).weight, 0);  // the candidate without rows
  EXPECT_EQ(squared.at(1, 2).cost, 0);
  EXPECT_EQ(absolute.at(1, 2).cost, 0);
}

// Uses the run of all three candidates, whose class totals are 3.5, 4 and 4.5 out of a weight of
// 12.
TEST(RunTable, ClassCostsRatesAndEvents) {
  const CandidateBins bins = classCandidates();
  const RunTable gini = runTable(MergeCriterion::Gini, bins);
  const RunTable entropy = runTable(MergeCriterion::Entropy, bins);
  const RunStats& all = gini.at(0, 3);
  EXPECT_EQ(all.weight, 12);
  EXPECT_EQ(all.events, 4.5);
  EXPECT_EQ(all.nonEvents, 7.5);
  EXPECT_DOUBLE_EQ(all.rate, 4.5 / 12);
  // Gini impurity times the run's weight: 12 * (1 - 48.5 / 144), about 7.96.
  EXPECT_DOUBLE_EQ(all.cost, 12 * (1 - (3.5 * 3.5 + 4 * 4 + 4.5 * 4.5) / 144));
  const double p[] = {3.5 / 12, 4.0 / 12, 4.5 / 12};
  // Entropy is in bits and is also scaled by the weight, about 18.93 here.
  EXPECT_DOUBLE_EQ(entropy.at(0, 3).cost,
                   -12 * (p[0] * std::log2(p[0]) + p[1] * std::log2(p[1]) + p[2] * std::log2(p[2])));
  EXPECT_EQ(gini.at(1, 2).weight, 0);  // an empty candidate: no rate, no cost
  EXPECT_EQ(gini.at(1, 2).rate, 0);
  EXPECT_EQ(gini.at(1, 2).cost, 0);
  EXPECT_EQ(gini.numClasses(), 3);
}

// One way to spoil a valid input: spoil edits a fresh set of candidates, and message is the full
// text expected. The name becomes part of the test's name, so it must be unique and limited to
// letters, digits and underscores.
struct CandidateError {
  const char* name;
  MergeCriterion criterion;
  std::function<void(CandidateBins&)> spoil;
  std::string message;
};

class RunTableRefuses : public testing::TestWithParam<CandidateError> {};

TEST_P(RunTableRefuses, MalformedCandidatesWithTheirMessage) {
  const CandidateError& error = GetParam();
  // The criterion decides which valid set to start from, because stats holds class weights for
  // Gini and entropy but two regression sums for the other criteria.
  const bool classes = error.criterion == MergeCriterion::Gini || error.criterion == MergeCriterion::Entropy;
  CandidateBins bins = classes ? classCandidates() : regressionCandidates();
  // Only the local copy is changed, so no case can affect another.
  error.spoil(bins);
  expectThrowWithMessage<std::invalid_argument>([&] { runTable(error.criterion, bins); }, error.message);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const auto kGini = MergeCriterion::Gini;
const auto kAbsolute = MergeCriterion::AbsoluteError;

// The messages also pin down which check comes first. OneClass leaves eventClass at 2 with a
// single column, yet the column count must be reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunTableRefuses,
    testing::Values(
        CandidateError{"NoCandidate", kGini,
                       [](CandidateBins& b) {
                         // Both are emptied, so that their row counts still agree and the missing
                         // candidates are what gets reported.
                         b.weight.reset();
                         b.stats.reset();
                       },
                       "at least one candidate bin is required"},
        CandidateError{"TooManyCandidates", kGini,
                       [](CandidateBins& b) {
                         // One above the limit, again with matching row counts, so the size is the
                         // only complaint expected.
                         b.weight.ones(kMaxMergeCandidates + 1);
                         b.stats.ones(kMaxMergeCandidates + 1, 2);
                       },
                       "at most 2048 candidate bins can be merged, got 2049"},
        CandidateError{"StatsRows", kGini, [](CandidateBins& b) { b.stats.shed_row(1); },
                       "stats must have one row per candidate bin (3), got 2"},
        CandidateError{"NegativeWeight", kGini, [](CandidateBins& b) { b.weight[1] = -1; },
                       "weight must be finite and not negative"},
        CandidateError{"NaNWeight", kAbsolute, [](CandidateBins& b) { b.weight[0] = kNaN; },
                       "weight must be finite and not negative"},
        CandidateError{"InfiniteStat", MergeCriterion::SquaredError,
                       [](CandidateBins& b) { b.stats(2, 1) = std::numeric_limits<double>::infinity(); },
                       "stats must be finite"},
        CandidateError{"OneClass", MergeCriterion::Entropy, [](CandidateBins& b) { b.stats.shed_cols(1, 2); },
                       "stats must have a column per class, at least 2, got 1"},
        CandidateError{"EventClass", kGini, [](CandidateBins& b) { b.eventClass = 3; },
                       "event_class must be below the number of classes (3)"},
        CandidateError{"NegativeClassWeight", kGini, [](CandidateBins& b) { b.stats(0, 1) = -0.5; },
                       "class weights in stats must not be negative"},
        CandidateError{"RegressionColumns", MergeCriterion::SquaredError,
                       [](CandidateBins& b) { b.stats.insert_cols(2, 1); },
                       "stats must have 2 columns, sum of w*y and sum of w*(y - mean)^2, got 3"},
        CandidateError{"CountsLength", kAbsolute, [](CandidateBins& b) { b.counts.pop_back(); },
                       "counts must have one entry per candidate bin (3), got 2"},
        CandidateError{"RowLengths", kAbsolute, [](CandidateBins& b) { b.rowWeight.shed_col(0); },
                       "y and sample_weight must have the same length"},
        CandidateError{"CountsShort", kAbsolute, [](CandidateBins& b) { b.counts[2] = 2; },
                       "counts must sum to the length of y"},
        CandidateError{"CountsWrapAround", kAbsolute,
                       [](CandidateBins& b) {
                         // In 64-bit unsigned arithmetic 2 + (2^64 - 1) + 4 wraps around to 5,
                         // exactly the length of y, so comparing a plain sum would accept these
                         // counts.
                         b.counts = {2, std::numeric_limits<std::uint64_t>::max(), 4};
                       },
                       "counts must sum to the length of y"},
        CandidateError{"NaNTarget", kAbsolute, [](CandidateBins& b) { b.y[3] = kNaN; }, "y must be finite"},
        CandidateError{"NegativeRowWeight", kAbsolute, [](CandidateBins& b) { b.rowWeight[4] = -1; },
                       "sample_weight must be finite and not negative"}),
    [](const testing::TestParamInfo<CandidateError>& info) { return std::string(info.param.name); });

}  // namespace
