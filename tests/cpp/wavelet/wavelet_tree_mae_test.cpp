/*
 * Checks the tree's range sums, quantiles, weighted medians and mean absolute errors against
 * hand-worked tables, against direct scans of random inputs, and bit for bit between two routes to
 * one answer. In the random tests the fixture fills values, weights and distinct, the test builds
 * a tree from them, and a BruteRange built for each drawn range answers the same questions by
 * scanning. Positions l and r are both inclusive, and a rank is an index into the sorted distinct
 * values of the whole input. Refused ranges are expected to give zero, -1 or default statistics.
 * The last test drives the tree's nodes directly, without the class around them.
 */
#include "wavelet/wavelet_tree_mae.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/criterion.h"
#include "support/expect_throw.h"

namespace {

WaveletTreeMAE makeTree(const std::vector<float>& values, const std::vector<float>& weights) {
  return WaveletTreeMAE(arma::Row<float>(values), arma::Row<float>(weights));
}

// EXPECT_DOUBLE_EQ accepts a difference of up to 4 units in the last place, which suits expected
// values written as quotients such as 2.0 / 7.0. Where the exact bits matter, the tests use
// expectIdenticalStats instead.
void expectSameStats(const MedianQuantileStats& got, const MedianQuantileStats& want) {
  EXPECT_DOUBLE_EQ(got.median, want.median);
  EXPECT_DOUBLE_EQ(got.sumWyBelow, want.sumWyBelow);
  EXPECT_DOUBLE_EQ(got.sumWy, want.sumWy);
  EXPECT_EQ(got.lowerIndex, want.lowerIndex);
  EXPECT_EQ(got.count, want.count);
  EXPECT_DOUBLE_EQ(got.meanAbsError, want.meanAbsError);
}

// ---------------------------------------------------------------------------
// Worked examples: fields are median, sumWyBelow, sumWy, lowerIndex, count, meanAbsError.

struct WorkedCase {
  std::string name;
  std::vector<float> values;
  std::vector<float> weights;
  int l;
  int r;
  // An empty {} in the table expects default statistics, the answer for ranges that are refused or
  // carry no weight.
  MedianQuantileStats expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name on failure
// instead of the raw bytes of the struct.
void PrintTo(const WorkedCase& c, std::ostream* os) { *os << c.name; }

class WorkedMedian : public ::testing::TestWithParam<WorkedCase> {};

TEST_P(WorkedMedian, QuantileStatsForMedian) {
  const WorkedCase& c = GetParam();
  expectSameStats(makeTree(c.values, c.weights).quantileStatsForMedian(c.l, c.r), c.expected);
}

const std::vector<float> kOneToFour{1, 2, 3, 4};
const std::vector<float> kUnit4{1, 1, 1, 1};

// In exactHalfMidpoint the total is 4, and the weight below 3 is 2, exactly half, so the median is
// (3 + 2) / 2 = 2.5. The values below it sum to 3, two elements lie below so lowerIndex is 1, and
// the error is (1.5 + 0.5 + 0.5 + 1.5) / 4 = 1. In heavyMiddle half the total is 3.5, and the
// cumulative weight goes from 1 to 6 at value 2, which is then the median itself. Its error is (1
// + 0 + 1) / 7.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkedMedian,
    ::testing::Values(
        // weight below 3 is exactly half: midpoint of 3 and 2
        WorkedCase{"exactHalfMidpoint", kOneToFour, kUnit4, 0, 3, {2.5, 3, 10, 1, 4, 1.0}},
        WorkedCase{"exactHalfInSubRange", kOneToFour, kUnit4, 1, 2, {2.5, 2, 5, 0, 2, 0.5}},
        WorkedCase{"heavyMiddle", {3, 1, 2}, {1, 1, 5}, 0, 2, {2, 1, 14, 0, 3, 2.0 / 7.0}},
        WorkedCase{"lowerMedian", {1, 2}, {1, 2}, 0, 1, {2, 1, 5, 0, 2, 1.0 / 3.0}},
        WorkedCase{"allEqual", {5, 5, 5}, {1, 1, 1}, 0, 2, {5, 0, 15, 0, 3, 0}},
        // a weightless value still counts as the next smaller value present
        WorkedCase{"weightlessNeighbour", {1, 2, 3}, {1, 0, 1}, 0, 2, {2.5, 1, 4, 1, 3, 1.0}},
        WorkedCase{"weightlessTie", {1, 3, 3}, {1, 0, 1}, 0, 2, {2, 1, 4, 0, 3, 1.0}},
        WorkedCase{"zeroWeights", {1, 2}, {0, 0}, 0, 1, {}}, WorkedCase{"noValues", {}, {}, 0, 0, {}},
        WorkedCase{"reversedRange", {1, 2, 3}, {1, 1, 1}, 2, 1, {}},
        WorkedCase{"negativeStart", {1, 2, 3}, {1, 1, 1}, -1, 0, {}},
        WorkedCase{"pastTheEnd", {1, 2, 3}, {1, 1, 1}, 0, 3, {}}),
    [](const auto& info) { return info.param.name; });

TEST(WaveletTreeMAE, RankLookups) {
  // ranks: 1 -> 0, 3 -> 1, 7 -> 2; get_compressed_rank compares in float
  const WaveletTreeMAE tree = makeTree({3, 7, 1, 3}, {1, 1, 1, 1});
  // x is a double so that one entry can serve both the float lookup and the two double lookups.
  struct Lookup {
    double x;
    int compressed, strictlyBelow, atOrBelow;
  };
  // 3 + 1e-9 rounds to 3 as a float, so the compressed rank stays 1, while the double lookups see
  // a number above 3 and count rank 1 as strictly below. An absent value gets the rank of the next
  // larger one (2 gives 1), and 7.5, above all values, gets 3, one past the last rank.
  for (const Lookup& q : {Lookup{0, 0, -1, -1}, Lookup{1, 0, -1, 0}, Lookup{2, 1, 0, 0}, Lookup{3, 1, 0, 1},
                          Lookup{3 + 1e-9, 1, 1, 1}, Lookup{7.5, 3, 2, 2}}) {
    SCOPED_TRACE(q.x);
    EXPECT_EQ(tree.get_compressed_rank(static_cast<float>(q.x)), q.compressed);
    EXPECT_EQ(tree.last_rank_strict_lt(q.x), q.strictlyBelow);
    EXPECT_EQ(tree.last_rank_le(q.x), q.atOrBelow);
  }
}

// With no positions at all, even the range (0, 0) lies outside the input. Sums and errors come
// back as 0, rank searches as -1, and a quantile signals that it has no answer by a count of 0.
TEST(WaveletTreeMAE, NoValuesAnswersEverythingWithZero) {
  const WaveletTreeMAE tree = makeTree({}, {});
  EXPECT_FALSE(tree.range_ok(0, 0));
  EXPECT_EQ(tree.get_compressed_rank(1), 0);
  EXPECT_EQ(tree.last_rank_strict_lt(1), -1);
  EXPECT_EQ(tree.last_rank_le(1), -1);
  EXPECT_EQ(tree.sumW(0, 0), 0);
  EXPECT_EQ(tree.sumWLE(0, 0, 0), 0);
  EXPECT_EQ(tree.weightedMedianRank(0, 0, 0), -1);
  EXPECT_EQ(tree.mean_abs_error(0, 0, 1), 0);
  EXPECT_EQ(tree.quantile(0, 0, 0).count, 0);
  EXPECT_EQ(tree.mae_from_quantile(0, 0, 0), 0);
}

// The two zeros compare equal and so form one rank, whose stored value is the one that came first,
// here -0.0f. Comparing the median with 0 passes for either sign, so signbit is needed to tell
// which was kept.
TEST(WaveletTreeMAE, SignedZerosShareTheFirstSeenRank) {
  const WaveletTreeMAE tree = makeTree({-0.0f, 0.0f, 1}, {1, 1, 1});
  EXPECT_EQ(tree.get_compressed_rank(0.0f), 0);
  EXPECT_EQ(tree.get_compressed_rank(1), 1);
  const MedianQuantileStats stats = tree.quantileStatsForMedian(0, 1);
  EXPECT_EQ(stats.median, 0);
  EXPECT_TRUE(std::signbit(stats.median));
}

struct BadInput {
  std::string name;
  std::vector<float> values;
  std::vector<float> weights;
  std::string message;
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

const char* const kLengthMismatch = "WaveletTreeMAE: weights length must match arr length";

class RefusedInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(RefusedInput, ThrowsInvalidArgument) {
  const BadInput& c = GetParam();
  expectThrowWithMessage<std::invalid_argument>([&] { makeTree(c.values, c.weights); }, c.message);
}

// The length check is expected in both directions, also when there are no values but one weight.
// The NaN case has matching lengths, so it gets past that check and reaches the one on values.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedInput,
    ::testing::Values(BadInput{"shortWeights", {1, 2}, {1}, kLengthMismatch},
                      BadInput{"longWeights", {}, {1}, kLengthMismatch},
                      BadInput{"nanValue", {1, NAN, 3}, {1, 1, 1}, "WaveletTreeMAE: values must not be NaN"}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Brute-force references over random inputs.

// Answers for one range of (value, weight) pairs by scanning it directly.
// Ranks refer to the distinct values of the whole input.
class BruteRange {
 public:
  // Copies the elements of positions l to r, both inclusive and not checked, so the caller must
  // pass a valid range.
  BruteRange(const std::vector<float>& values, const std::vector<float>& weights,
             const std::vector<float>& distinct, int l, int r)
      : distinct_(distinct) {
    for (int i = l; i <= r; ++i) {
      pairs_.push_back({values[i], weights[i]});
      // Ties merge into one entry. A value of weight 0 still gets an entry, which lets
      // weightedMedian use it as the next smaller value present.
      weightByValue_[values[i]] += weights[i];
    }
    // The sort is not stable, so tied elements may swap. That leaves kthValue unchanged but can
    // change the order in which weights are added, one reason sums are compared with a tolerance.
    std::sort(pairs_.begin(), pairs_.end(), [](const Pair& a, const Pair& b) { return a.value < b.value; });
  }

  double weight() const {
    return sumsWhere([](float) { return true; }).w;
  }
  double weightedSum() const {
    return sumsWhere([](float) { return true; }).wy;
  }
  double weightAtOrBelowRank(int a) const { return sumsAtOrBelowRank(a).w; }
  double wyAtOrBelowRank(int a) const { return sumsAtOrBelowRank(a).wy; }
  int countBelow(double x) const {
    return sumsWhere([x](float v) { return v < x; }).count;
  }
  double wyBelow(double x) const {
    return sumsWhere([x](float v) { return v < x; }).wy;
  }

  // Finds the first rank whose cumulative weight is strictly above t, or -1 if t reaches the
  // total. With weights 1, 2, 1 on ranks 0 to 2, t = 1 gives rank 1, t = 0.5 gives rank 0 and t =
  // 4 gives -1.
  int medianRank(double t) const {
    for (int a = 0; a < static_cast<int>(distinct_.size()); ++a) {
      if (weightAtOrBelowRank(a) > t) return a;
    }
    return -1;
  }

  // k counts from 0 in sorted order with ties kept apart, and must be below the length of the
  // range.
  float kthValue(int k) const { return pairs_[k].value; }

  // Divides by the total weight, so callers must first make sure it is positive; a weightless
  // range would give 0 / 0.
  double meanAbsError(double m) const {
    double deviation = 0;
    for (const Pair& p : pairs_) deviation += static_cast<double>(p.weight) * std::abs(p.value - m);
    return deviation / weight();
  }

  // The smallest value whose cumulative weight exceeds half the total, or
  // the midpoint with the next smaller value present on an exact half split;
  // also the number of elements below that value.
  std::pair<double, int> weightedMedian() const {
    const double half = 0.5 * weight();
    double below = 0;
    const float* previous = nullptr;
    // The map yields values in ascending order, and pointers to its keys stay valid between steps.
    // For values 1, 2, 3 with weights 1, 0, 1, half is 1: the cumulative weight is 1 at both 1 and
    // 2, then 2 at 3. There below equals half and previous is 2, so the result is 2.5 with two
    // elements below 3.
    for (const auto& [value, w] : weightByValue_) {
      if (below + w > half) {
        // Earlier steps did not exceed half, so below is at most half here. The small margin
        // absorbs rounding in the sums, and previous is null when the very first value already
        // carries more than half.
        const bool exactHalf = previous && std::abs(below - half) <= 1e-12;
        return {exactHalf ? (value + static_cast<double>(*previous)) * 0.5 : value, countBelow(value)};
      }
      below += w;
      previous = &value;
    }
    // Reached when the total weight is 0, since nothing then exceeds half. ADD_FAILURE records the
    // failure without leaving the function, so a result is still needed.
    ADD_FAILURE() << "no weighted median found";
    return {0, 0};
  }

  // Both projections follow the sorted order of pairs_, so entry i of the values belongs to entry
  // i of the weights.
  std::vector<float> rangeValues() const { return project(&Pair::value); }
  std::vector<float> rangeWeights() const { return project(&Pair::weight); }

 private:
  struct Pair {
    float value;
    float weight;
  };
  struct Sums {
    int count = 0;
    double w = 0;
    double wy = 0;
  };

  template <typename Pred>
  Sums sumsWhere(Pred pred) const {
    Sums s;
    for (const Pair& p : pairs_) {
      if (!pred(p.value)) continue;
      ++s.count;
      s.w += p.weight;
      // The cast makes the product a double; multiplying two floats could round before the sum
      // sees it.
      s.wy += static_cast<double>(p.weight) * p.value;
    }
    return s;
  }
  Sums sumsAtOrBelowRank(int a) const {
    // A negative rank must leave before the conversion to size_t below, which would turn it into a
    // huge number and select the last value.
    if (a < 0) return {};
    // Ranks past the end are clamped to the last value and so cover the whole range. The distinct
    // values must not be empty.
    const float bound = distinct_[std::min<std::size_t>(a, distinct_.size() - 1)];
    return sumsWhere([bound](float v) { return v <= bound; });
  }
  std::vector<float> project(float Pair::*field) const {
    std::vector<float> out;
    for (const Pair& p : pairs_) out.push_back(p.*field);
    return out;
  }

  // Held by reference, so the caller's vector must outlive this object.
  const std::vector<float>& distinct_;
  std::vector<Pair> pairs_;
  std::map<float, double> weightByValue_;
};

// Multiples of 0.25 are exact in binary, so cumulative weights of Quarters, like those of Unit,
// carry no rounding error. The median test relies on this to place thresholds exactly on them.
enum class Weights { Unit, Quarters, RandomFloat, AllZero };

struct RandomCase {
  std::string name;
  int n;
  // An upper limit: elements are drawn from a pool of this size with repetition, so 64 draws from
  // 64 values can still hold ties. It may be 0 only if n is 0 too, as there would be nothing to
  // draw from.
  int numDistinct;
  Weights weights;
  // Repeats the same data from run to run with one standard library. The distributions are
  // implementation-defined, so another library may produce other inputs from the same seed.
  unsigned seed;
};

void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }

class RandomRanges : public ::testing::TestWithParam<RandomCase> {
 protected:
  void SetUp() override {
    const RandomCase& c = GetParam();
    rng.seed(c.seed);
    // The set drops duplicates, so the loop below draws until it holds numDistinct different
    // values.
    std::set<float> pool;
    std::uniform_real_distribution<float> anyValue(-50, 50);
    while (static_cast<int>(pool.size()) < c.numDistinct) pool.insert(anyValue(rng));
    const std::vector<float> poolValues(pool.begin(), pool.end());
    // An integer distribution needs its lower bound not above its upper one, and size() - 1 would
    // wrap around for an empty pool.
    std::uniform_int_distribution<std::size_t> pick(0, poolValues.empty() ? 0 : poolValues.size() - 1);
    std::uniform_int_distribution<int> quarters(0, 12);  // 0 .. 3 in steps of 0.25, zeros included
    std::uniform_real_distribution<float> anyWeight(0.01f, 3);
    for (int i = 0; i < c.n; ++i) {
      values.push_back(poolValues[pick(rng)]);
      switch (c.weights) {
        case Weights::Unit:
          weights.push_back(1);
          break;
        case Weights::Quarters:
          weights.push_back(0.25f * quarters(rng));
          break;
        case Weights::RandomFloat:
          weights.push_back(anyWeight(rng));
          break;
        case Weights::AllZero:
          weights.push_back(0);
          break;
      }
    }
    // Rebuilt from the values actually drawn, since some of the pool may never be picked. Ranks
    // must index exactly the values that the tree has seen.
    const std::set<float> present(values.begin(), values.end());
    distinct.assign(present.begin(), present.end());
  }

  // Random valid ranges, short ones over-represented.
  std::vector<std::pair<int, int>> ranges(int howMany) {
    std::vector<std::pair<int, int>> out;
    const int n = static_cast<int>(values.size());
    // Without positions the distribution below would have the invalid bounds 0 and -1.
    if (n == 0) return out;
    std::uniform_int_distribution<int> position(0, n - 1);
    std::uniform_int_distribution<int> shortLength(0, 3);
    for (int i = 0; i < howMany; ++i) {
      const int l = position(rng);
      // Odd rounds give 1 to 4 positions, cut off at the last one. Even rounds draw any end, and
      // one that falls before l is raised to l, giving a single position.
      const int r = i % 2 ? std::min(n - 1, l + shortLength(rng)) : std::max(l, position(rng));
      out.emplace_back(l, r);
    }
    // The whole input is added at the end, so howMany + 1 ranges are returned.
    out.emplace_back(0, n - 1);
    return out;
  }

  // Seeded in SetUp and then shared by ranges() and the test bodies, so an added or removed draw
  // changes all the random data that follows it.
  std::mt19937 rng;
  std::vector<float> values, weights, distinct;
};

// Relative for large values with a floor of 1e-9, so that an expected 0 still allows some
// rounding. An expected 99 allows 1e-7.
double tolerance(double expected) { return 1e-9 * (1 + std::abs(expected)); }

TEST_P(RandomRanges, SumsMatchBruteForce) {
  const WaveletTreeMAE tree = makeTree(values, weights);
  const int numDistinct = static_cast<int>(distinct.size());
  for (const auto& [l, r] : ranges(200)) {
    SCOPED_TRACE("range [" + std::to_string(l) + ", " + std::to_string(r) + "]");
    const BruteRange brute(values, weights, distinct, l, r);
    EXPECT_NEAR(tree.sumW(l, r), brute.weight(), tolerance(brute.weight()));
    EXPECT_NEAR(tree.sum_all(l, r), brute.weightedSum(), tolerance(brute.weightedSum()));
    // Runs one rank past each end: -1 must select nothing, and numDistinct must select the whole
    // range.
    for (int a = -1; a <= numDistinct; ++a) {
      EXPECT_NEAR(tree.sumWLE(l, r, a), brute.weightAtOrBelowRank(a), tolerance(brute.weight()));
      EXPECT_NEAR(tree.sumWyLE(l, r, a), brute.wyAtOrBelowRank(a), tolerance(brute.weightedSum()));
    }
  }
  const int n = static_cast<int>(values.size());
  // Covers a start before the input, an end past it, a reversed range and a start past the end.
  // This stands outside the loop above so that it also runs for the empty input, for which
  // ranges() returns nothing and {0, n} is position 0 of no elements.
  for (const auto& [l, r] : {std::pair{-1, 0}, std::pair{0, n}, std::pair{1, 0}, std::pair{n, n}}) {
    EXPECT_FALSE(tree.range_ok(l, r));
    EXPECT_EQ(tree.sumW(l, r), 0);
    EXPECT_EQ(tree.sum_all(l, r), 0);
    EXPECT_EQ(tree.sumWLE(l, r, numDistinct), 0);
    EXPECT_EQ(tree.sumWyLE(l, r, numDistinct), 0);
    EXPECT_EQ(tree.weightedMedianRank(l, r, 0), -1);
    EXPECT_EQ(tree.mean_abs_error(l, r, 0), 0);
  }
}

TEST_P(RandomRanges, QuantilesMatchBruteForce) {
  const WaveletTreeMAE tree = makeTree(values, weights);
  for (const auto& [l, r] : ranges(100)) {
    SCOPED_TRACE("range [" + std::to_string(l) + ", " + std::to_string(r) + "]");
    const BruteRange brute(values, weights, distinct, l, r);
    const int length = r - l + 1;
    for (int k = 0; k < length; ++k) {
      const QuantileResult q = tree.quantile(l, r, k);
      const float value = brute.kthValue(k);
      // The k-th value comes from the input, so lower_bound lands exactly on it and gives its
      // rank.
      const auto rankOfValue = std::lower_bound(distinct.begin(), distinct.end(), value);
      const int rank = static_cast<int>(rankOfValue - distinct.begin());
      EXPECT_EQ(q.value, value);
      // The sum is by rank and so takes in all ties of the value, not just the first k + 1
      // elements. For values 2, 2, 5 of weight 1, k = 0 expects 4, not 2.
      EXPECT_NEAR(q.sumWyUpTo, brute.wyAtOrBelowRank(rank), tolerance(brute.weightedSum()));
      EXPECT_EQ(q.k, k);
      EXPECT_EQ(q.count, length);
      // The brute-force mean would divide by 0 for a weightless range, where the tree answers 0.
      const double mae = brute.weight() > 0 ? brute.meanAbsError(value) : 0;
      EXPECT_NEAR(tree.mae_from_quantile(l, r, k), mae, tolerance(mae));
    }
    // Valid k run from 0 to length - 1; the neighbours on both sides must give a count of 0.
    EXPECT_EQ(tree.quantile(l, r, length).count, 0);
    EXPECT_EQ(tree.quantile(l, r, -1).count, 0);
  }
}

TEST_P(RandomRanges, MedianAndMeanAbsErrorMatchBruteForce) {
  const WaveletTreeMAE tree = makeTree(values, weights);
  std::uniform_real_distribution<double> unit(0, 1);
  for (const auto& [l, r] : ranges(200)) {
    SCOPED_TRACE("range [" + std::to_string(l) + ", " + std::to_string(r) + "]");
    const BruteRange brute(values, weights, distinct, l, r);
    const double total = brute.weight();
    const MedianQuantileStats stats = tree.quantileStatsForMedian(l, r);
    // Weights here are never negative, so a total of 0 means that each weight in the range is 0.
    // It has no median, and the brute-force functions below could not handle it.
    if (total <= 0) {
      expectSameStats(stats, {});
      EXPECT_EQ(tree.mean_abs_error(l, r, 1), 0);
      continue;
    }

    // Random thresholds and, where the sums are exact (weights in quarters),
    // thresholds on both sides of every cumulative weight.
    const bool exactSums = GetParam().weights != Weights::RandomFloat;
    for (int a = 0; a < static_cast<int>(distinct.size()); ++a) {
      std::vector<double> thresholds{unit(rng) * total};
      const double cumulative = brute.weightAtOrBelowRank(a);
      if (exactSums && cumulative < total) {
        // The rank search wants a cumulative weight strictly above t. If rank a brings it to 2, t
        // = 2 must move on to a later rank, while the nearest double below 2 must still stop at a,
        // or earlier if a adds no weight. RandomFloat is left out since rounding could tip such a
        // close comparison either way.
        thresholds.insert(thresholds.end(), {cumulative, std::nextafter(cumulative, 0.0)});
      }
      for (const double t : thresholds) {
        if (t < 0) continue;
        EXPECT_EQ(tree.weightedMedianRank(l, r, t), brute.medianRank(t)) << "t = " << t;
      }
    }

    const auto [median, countBelow] = brute.weightedMedian();
    EXPECT_EQ(stats.median, median);
    // The index, in sorted order, of the last element below the median's upper value: 2 elements
    // below give 1. With none below it stays at 0 instead of becoming -1.
    EXPECT_EQ(stats.lowerIndex, std::max(countBelow, 1) - 1);
    EXPECT_EQ(stats.count, r - l + 1);
    EXPECT_NEAR(stats.sumWy, brute.weightedSum(), tolerance(brute.weightedSum()));
    // For a midpoint median this equals the sum below the upper of the two values, as no value of
    // the range lies between them.
    EXPECT_NEAR(stats.sumWyBelow, brute.wyBelow(median), tolerance(brute.weightedSum()));
    EXPECT_NEAR(stats.meanAbsError, brute.meanAbsError(median), tolerance(brute.meanAbsError(median)));
    // Gathered in one walk, the sums still add up in the order of the single
    // descents, so the error is the same to the bit (a median that is a value;
    // a midpoint may make those descents take another path).
    if (std::binary_search(distinct.begin(), distinct.end(), static_cast<float>(median))) {
      EXPECT_EQ(stats.meanAbsError, tree.mean_abs_error(l, r, median));
      EXPECT_EQ(stats.sumWyBelow, tree.sumWyLE(l, r, tree.last_rank_strict_lt(median)));
    }

    // The impurity functions use the same rule; with every weight positive
    // the order of tied values cannot matter to them.
    const std::vector<float> rangeWeights = brute.rangeWeights();
    if (std::all_of(rangeWeights.begin(), rangeWeights.end(), [](float w) { return w > 0; })) {
      const AbsoluteErrorStats direct = Criterion::absoluteError(brute.rangeValues(), rangeWeights);
      EXPECT_EQ(stats.median, direct.median);
      EXPECT_NEAR(stats.meanAbsError, direct.meanAbsError, tolerance(direct.meanAbsError));
    }

    // Deviation about points that are not necessarily values of the range.
    const double lowest = brute.kthValue(0), highest = brute.kthValue(r - l);
    // Takes points below, on, between and above the values. Outside the range all deviations have
    // one sign; inside it the elements split into two sides.
    for (const double m : {lowest - 1, lowest, (lowest + highest) / 2, highest, highest + 1,
                           lowest + unit(rng) * (highest - lowest)}) {
      EXPECT_NEAR(tree.mean_abs_error(l, r, m), brute.meanAbsError(m), tolerance(brute.meanAbsError(m)))
          << "m = " << m;
    }
  }
}

// Copies the representation through memcpy, the well-defined way to read it. Comparing the bits
// tells 0.0 from -0.0, which == does not, and lets a NaN match the same NaN.
std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// A walk along the path of the range before must give what a plain walk
// gives, to the bit: the split search compares these errors for equality.
void expectIdenticalStats(const MedianQuantileStats& got, const MedianQuantileStats& want) {
  EXPECT_EQ(bits(got.median), bits(want.median));
  EXPECT_EQ(bits(got.sumWyBelow), bits(want.sumWyBelow));
  EXPECT_EQ(bits(got.sumWy), bits(want.sumWy));
  EXPECT_EQ(got.lowerIndex, want.lowerIndex);
  EXPECT_EQ(got.count, want.count);
  EXPECT_EQ(bits(got.meanAbsError), bits(want.meanAbsError));
}

TEST_P(RandomRanges, WalksAlongTheLastPathMatchThePlainWalk) {
  const WaveletTreeMAE tree = makeTree(values, weights);
  const int n = static_cast<int>(values.size());
  if (n == 0) return;
  // As the split search scans a node: the left side grows by one position at
  // its end and the right side loses its first, mostly one threshold at a
  // time, sometimes several (thresholds inside ties are skipped), in every
  // third scan mostly several, so that walks off the path run long; now and
  // then an unrelated range goes through the same path.
  MedianWalkPath leftPath, rightPath;
  std::uniform_int_distribution<int> position(0, n - 1);
  std::uniform_int_distribution<int> step(0, 9);
  for (int scan = 0; scan < 30; ++scan) {
    const int a = position(rng), b = position(rng);
    const int begin = std::min(a, b), end = std::max(a, b);
    const bool jumpy = scan % 3 == 0;
    // j is the first position of the right side, and its bounds keep both sides non-empty: the
    // node [4, 6] gives [4, 4] with [5, 6], then [4, 5] with [6, 6]. A plain scan jumps by 2 or 3
    // about once in ten steps, a jumpy one about nine times in ten.
    for (int j = begin + 1; j <= end; j += (step(rng) == 0) != jumpy ? 2 + step(rng) % 2 : 1) {
      SCOPED_TRACE("node [" + std::to_string(begin) + ", " + std::to_string(end) +
                   "], j = " + std::to_string(j));
      expectIdenticalStats(tree.quantileStatsForMedian(begin, j - 1, leftPath),
                           tree.quantileStatsForMedian(begin, j - 1));
      expectIdenticalStats(tree.quantileStatsForMedian(j, end, rightPath),
                           tree.quantileStatsForMedian(j, end));
      // About one time in ten a single unrelated position goes through rightPath, and the next
      // right side must still come out as in the plain walk.
      if (step(rng) == 0) {
        const int l = position(rng);
        expectIdenticalStats(tree.quantileStatsForMedian(l, l, rightPath), tree.quantileStatsForMedian(l, l));
      }
    }
  }
}

// Where every weight is 1 the tree stores no weight sums. The same values
// followed by one more of weight 2 make a tree that stores them, and every
// range without that last position holds the same elements in the same order
// in both: both must answer alike, to the bit, walking along a path as well.
TEST(WaveletTreeMAE, UnitWeightsAnswerAsStoredWeightsDo) {
  std::mt19937 rng(21);
  std::uniform_int_distribution<int> pick(0, 15);
  std::vector<float> values;
  // Gives multiples of 0.5 from -3 to 4.5, where a pick of 6 is the zero. At most 16 different
  // values over 90 positions force ties, and the sums of such values are exact.
  for (int i = 0; i < 90; ++i) values.push_back(0.5f * pick(rng) - 3);  // ties, and a zero
  const std::vector<float> ones(values.size(), 1.0f);
  std::vector<float> moreValues = values, moreWeights = ones;
  moreValues.push_back(values[0]);  // no new rank: the nodes keep their ranges
  moreWeights.push_back(2.0f);
  const WaveletTreeMAE unit = makeTree(values, ones), stored = makeTree(moreValues, moreWeights);
  const int n = static_cast<int>(values.size());
  // Each tree walks along a path of its own, passed by reference so that it carries over from one
  // range to the next.
  const auto expectAlike = [&](int l, int r, MedianWalkPath& unitPath, MedianWalkPath& storedPath) {
    SCOPED_TRACE("range [" + std::to_string(l) + ", " + std::to_string(r) + "]");
    expectIdenticalStats(unit.quantileStatsForMedian(l, r), stored.quantileStatsForMedian(l, r));
    expectIdenticalStats(unit.quantileStatsForMedian(l, r, unitPath),
                         stored.quantileStatsForMedian(l, r, storedPath));
    EXPECT_EQ(bits(unit.sumW(l, r)), bits(stored.sumW(l, r)));
    EXPECT_EQ(bits(unit.sum_all(l, r)), bits(stored.sum_all(l, r)));
    // k is the middle offset within the range, so it is valid as a quantile index: l = 3, r = 8
    // gives 5 - 3 = 2. The rank may lie above the highest one present, on which both trees must
    // agree as well.
    const int rank = pick(rng), k = (l + r) / 2 - l;
    EXPECT_EQ(bits(unit.sumWLE(l, r, rank)), bits(stored.sumWLE(l, r, rank)));
    EXPECT_EQ(bits(unit.sumWyLE(l, r, rank)), bits(stored.sumWyLE(l, r, rank)));
    EXPECT_EQ(unit.weightedMedianRank(l, r, 0.5 * k), stored.weightedMedianRank(l, r, 0.5 * k));
    EXPECT_EQ(bits(unit.mae_from_quantile(l, r, k)), bits(stored.mae_from_quantile(l, r, k)));
  };
  // Ranges growing at their end, then losing their first position, as the
  // two sides of a split scan do.
  MedianWalkPath unitPath, storedPath;
  // Visits all 4095 ranges with the end moving, and the loops below visit them again with the
  // start moving. The order matters because the paths carry state from one range to the next.
  for (int l = 0; l < n; ++l)
    for (int r = l; r < n; ++r) expectAlike(l, r, unitPath, storedPath);
  for (int r = n - 1; r >= 0; --r)
    for (int l = 0; l <= r; ++l) expectAlike(l, r, unitPath, storedPath);
}

// The shapes run from empty and single-valued inputs, over heavy ties, to mostly different values.
// The noValues case draws no ranges but still exercises the refused ones and building an empty
// tree.
INSTANTIATE_TEST_SUITE_P(Shapes, RandomRanges,
                         ::testing::Values(RandomCase{"noValues", 0, 0, Weights::Unit, 1},
                                           RandomCase{"oneValue", 1, 1, Weights::Unit, 2},
                                           RandomCase{"singleDistinct", 30, 1, Weights::Quarters, 3},
                                           RandomCase{"fewDistinctManyTies", 40, 3, Weights::Quarters, 4},
                                           RandomCase{"unitWeights", 50, 10, Weights::Unit, 5},
                                           RandomCase{"oddDistinctCount", 60, 17, Weights::Quarters, 6},
                                           RandomCase{"allDistinct", 64, 64, Weights::RandomFloat, 7},
                                           RandomCase{"manyDistinct", 150, 120, Weights::RandomFloat, 8},
                                           RandomCase{"unitWeightsAllDistinct", 200, 200, Weights::Unit, 10},
                                           RandomCase{"quartersManyDistinct", 200, 150, Weights::Quarters,
                                                      11},
                                           RandomCase{"allWeightsZero", 20, 5, Weights::AllZero, 9}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Node descents on their own, including children that receive no elements.

TEST(WNodeDescents, MatchBruteForce) {
  std::mt19937 rng(11);
  // hi is the highest rank. With hi = 1 every element has rank 0 and rank 1 stays empty; with hi =
  // 15 ranks 8 to 15 do. With m = 0 the whole tree holds nothing.
  for (const int hi : {0, 1, 6, 15}) {
    for (const int m : {0, 1, 9, 25}) {
      SCOPED_TRACE("hi " + std::to_string(hi) + ", m " + std::to_string(m));
      // Ranks only in the lower half of [0, hi], so some subtrees stay empty.
      std::uniform_int_distribution<int> rank(0, hi / 2);
      // Whole weights and values ending in .5 keep the brute-force sums exact.
      std::uniform_int_distribution<int> weight(0, 4);
      std::vector<float> valueOfRank;
      for (int k = 0; k <= hi; ++k) valueOfRank.push_back(k + 0.5f);
      std::vector<int> ranks;
      std::vector<WNode::Item> items, scratch(m);
      for (int i = 0; i < m; ++i) {
        ranks.push_back(rank(rng));
        items.push_back({valueOfRank[ranks.back()], static_cast<float>(weight(rng))});
      }
      // build gets a mutable pointer to items, so the copy keeps the elements in input order for
      // the brute-force scan.
      const std::vector<WNode::Item> original = items;
      // Handed to build, so it must outlive the use of node. Nothing here deletes the node: the
      // resource releases its memory in one go at the end of each round.
      std::pmr::monotonic_buffer_resource memory;
      const WNode& node =
          *WNode::build(items.data(), scratch.data(), items.size(), 0, hi, valueOfRank.data(), memory);
      EXPECT_EQ(node.size(), m);
      for (int l = -1; l <= m; ++l) {
        for (int r = l - 1; r <= m; ++r) {
          for (int a = -1; a <= hi + 1; ++a) {
            int count = 0;
            double w = 0, wy = 0;
            // The conditions on l and r stop the loop at once for a refused range, so its expected
            // results are all 0. With m = 9, the range (7, 9) expects a count of 0, not the 2
            // positions that do exist.
            for (int i = std::max(l, 0); l >= 0 && r < m && i <= r; ++i) {
              if (ranks[i] > a) continue;
              ++count;
              w += original[i].w;
              wy += static_cast<double>(original[i].w) * original[i].value;
            }
            EXPECT_EQ(node.countLE(l, r, a), count) << l << " " << r << " " << a;
            EXPECT_DOUBLE_EQ(node.sumWLE(l, r, a), w) << l << " " << r << " " << a;
            EXPECT_NEAR(node.sumWyLE(l, r, a), wy, 1e-9) << l << " " << r << " " << a;
          }
        }
      }
    }
  }
}

}  // namespace
