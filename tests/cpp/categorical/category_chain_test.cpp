// The parts of a chain of codes: the categories numbered by the codes
// present, and the sums it scores its nodes from, which must give, to the
// bit, the scores of the sample lists the splitter scores, node after node
// as categories are split off, and be refused where a sum could round.

#include <gtest/gtest.h>

#include <algorithm>
#include <armadillo>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "categorical/categorical_classification_splitter.h"
#include "categorical/categorical_regression_splitter.h"
#include "categorical/coded_categories.h"
#include "categorical/exact_sums.h"

namespace {

TEST(CodedCategories, NumberThePresentCodesInOrderWithTheirSamples) {
  // Codes of one, two and three 16-bit digits, each sorted on its own.
  const unsigned long long big = 1ULL << 40;
  const arma::Row<long long> codes{
      70000, 3, -1, static_cast<long long>(big + 5), 3, 70000, 0, 65536, static_cast<long long>(big), -1, 3};
  const CodedCategories categories = CodedCategories::of(codes, big + 10);
  std::map<unsigned long, std::vector<unsigned long>> expected;
  for (arma::uword s = 0; s < codes.n_elem; ++s)
    if (codes(s) >= 0) expected[static_cast<unsigned long>(codes(s))].push_back(s);
  ASSERT_EQ(categories.numRows(), expected.size());
  std::size_t row = 0;
  for (const auto& [code, samples] : expected) {
    EXPECT_EQ(categories.code(row), code);
    EXPECT_EQ(categories.rowOf(code), row);
    const auto [first, last] = categories.members(row);
    EXPECT_EQ(std::vector<unsigned long>(first, last), samples) << code;
    ++row;
  }
  const auto [first, last] = categories.members(categories.numRows());
  EXPECT_EQ(first, last);  // the empty row
  EXPECT_EQ(categories.rowOf(4), categories.numRows());
  EXPECT_EQ(categories.firstUnseen(0), 1u);
  EXPECT_EQ(categories.firstUnseen(3), 4u);
  EXPECT_EQ(categories.firstUnseen(big + 5), big + 6);
  EXPECT_EQ(categories.firstUnseen(big + 10), big + 10);  // none left
}

TEST(ExactSums, HoldWhenTheTermsShareAPowerOfTwoAndTheirMagnitudesStayWithin53Bits) {
  struct Case {
    std::string name;
    std::vector<double> terms;
    bool exact;
  };
  const double tenth = 0.1f;  // 13421773 * 2^-27
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {"none", {}, true},
      {"whole of both signs", {1, 2, 3, -7}, true},
      {"halves and quarters", {0.5, 0.25, 3.75}, true},
      {"just below 2^53", {0x1p52, 0x1p52 - 1}, true},
      {"2^53 and one", {0x1p52, 0x1p52, 1}, false},
      {"magnitudes count, not the sum", {0x1p52, -0x1p52, 0x1p52, 1}, false},
      {"a large power of two alone", {0x1p60, 0x1p61}, true},
      {"tenths as floats", std::vector<double>(1000, tenth), true},
      {"far apart scales", {1e-30, 1}, false},
      {"subnormal steps", {0x1p-1074, 0x1p-1073}, true},
      {"signed zeros", {-0.0, 0.0, 2}, true},
      {"infinite", {1, inf}, false},
      {"not a number", {std::nan("")}, false},
  };
  for (const Case& c : cases) {
    ExactSums sums;
    for (const double term : c.terms) sums.add(term);
    EXPECT_EQ(sums.exact(), c.exact) << c.name;
    if (!c.exact) continue;
    // Exact sums do not depend on the order of their terms.
    const double forward = std::accumulate(c.terms.begin(), c.terms.end(), 0.0);
    EXPECT_EQ(forward, std::accumulate(c.terms.rbegin(), c.terms.rend(), 0.0)) << c.name;
  }
}

// Weights that sum exactly: whole ones, halves, or tiny ones two of which
// differ by 2^-43, so that a weight below the median falls short of half the
// total by less than the tolerance of a half split.
enum class Weights { Whole, Halves, Tiny };

// Codes of scattered categories of every size from 1 up, some samples of
// none, some codes of no sample; weights with zeros among them; labels of
// three classes and targets in halves, with many ties.
struct CodedData {
  arma::Row<long long> codes;
  arma::Row<unsigned long> labels;
  arma::Row<float> targets, weights;
};

CodedData draw(std::mt19937& rng, arma::uword n, Weights weights) {
  CodedData data{arma::Row<long long>(n), arma::Row<unsigned long>(n), arma::Row<float>(n),
                 arma::Row<float>(n)};
  std::geometric_distribution<long long> code(0.05);
  std::uniform_int_distribution<int> small(0, 6);
  for (arma::uword s = 0; s < n; ++s) {
    data.codes(s) = s % 11 == 0 ? -1 : 3 * code(rng) % 101;
    data.labels(s) = static_cast<unsigned long>(small(rng) % 3);
    data.targets(s) = static_cast<float>(small(rng) + data.codes(s) % 4) / 2;
    const int w = small(rng) % 4;
    if (weights == Weights::Tiny)
      data.weights(s) = w == 0 ? 0.0f : w == 1 ? 0x1p-20f + 0x1p-43f : 0x1p-20f;
    else
      data.weights(s) = static_cast<float>(w) / (weights == Weights::Halves ? 2.0f : 1.0f);
  }
  return data;
}

std::vector<unsigned long> without(const std::vector<unsigned long>& node,
                                   const std::vector<unsigned long>& members) {
  std::vector<unsigned long> rest;
  std::set_difference(node.begin(), node.end(), members.begin(), members.end(), std::back_inserter(rest));
  return rest;
}

// Scores the open node, every row's samples and the node without them from
// the sums and from the lists, then splits a random row off, until none is left.
template <typename Splitter>
void expectTheScoresOfTheLists(Splitter& splitter, const CodedCategories& categories, std::mt19937& rng) {
  const std::unique_ptr<ChainSums<double>> sums = splitter.chainSums(categories);
  ASSERT_NE(sums, nullptr);
  const std::size_t emptyRow = categories.numRows();
  std::vector<std::size_t> open(emptyRow + 1);
  std::iota(open.begin(), open.end(), std::size_t{0});
  std::vector<unsigned long> node(categories.numSamples());
  std::iota(node.begin(), node.end(), 0UL);
  while (true) {
    if (!node.empty()) {
      EXPECT_EQ(sums->nodeScore(splitter.totalWeight(node)), splitter.score(node));
    }
    for (const std::size_t row : open) {
      const auto [first, last] = categories.members(row);
      const std::vector<unsigned long> members(first, last), rest = without(node, members);
      if (!members.empty()) {
        EXPECT_EQ(sums->presentScore(row, splitter.totalWeight(members)), splitter.score(members)) << row;
      }
      if (!rest.empty()) {
        EXPECT_EQ(sums->absentScore(row, splitter.totalWeight(rest)), splitter.score(rest)) << row;
      }
    }
    if (open.size() == 1) return;  // the empty row alone
    const std::size_t at = rng() % (open.size() - 1), row = open[at];
    const auto [first, last] = categories.members(row);
    node = without(node, std::vector<unsigned long>(first, last));
    sums->peel(row);
    open.erase(open.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

TEST(ChainSums, ScoreEveryNodeAndSideAsTheSplitterScoresTheirLists) {
  std::mt19937 rng(17);
  // Many small nodes, where equal targets and half splits meet the median often, and a few long ones.
  for (int round = 0; round < 90; ++round) {
    const CodedData data =
        draw(rng, round < 80 ? 4 + round % 40 : 300 + 100 * (round % 3), static_cast<Weights>(round % 3));
    for (const SplitCriterion criterion : {SplitCriterion::Gini, SplitCriterion::Entropy,
                                           SplitCriterion::SquaredError, SplitCriterion::AbsoluteError}) {
      CodedCategories categories = CodedCategories::of(data.codes, 400);
      const std::vector<unsigned long> rows = categories.allRows();
      IndicatorSamples samples(categories.takeListed(), "codes.n_elem");
      if (criterion == SplitCriterion::Gini || criterion == SplitCriterion::Entropy) {
        CategoricalClassificationSplitter splitter(std::move(samples), data.weights, rows, data.labels, 3,
                                                   criterion);
        expectTheScoresOfTheLists(splitter, categories, rng);
      } else {
        CategoricalRegressionSplitter splitter(std::move(samples), data.weights, rows, data.targets,
                                               criterion);
        expectTheScoresOfTheLists(splitter, categories, rng);
      }
    }
  }
}

TEST(ChainSums, AreRefusedWhereASumCouldRound) {
  struct Case {
    std::string name;
    SplitCriterion criterion;
    std::function<void(CodedData&)> change;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"whole weights", SplitCriterion::Gini, [](CodedData&) {}, true},
      {"weights of wide scales", SplitCriterion::Entropy, [](CodedData& d) { d.weights(3) = 1e-20f; }, false},
      {"whole targets", SplitCriterion::SquaredError, [](CodedData&) {}, true},
      {"a target of many digits", SplitCriterion::SquaredError, [](CodedData& d) { d.targets(5) = 0.1f; },
       false},
      {"targets in halves", SplitCriterion::AbsoluteError, [](CodedData&) {}, true},
      {"a tiny target", SplitCriterion::AbsoluteError, [](CodedData& d) { d.targets(7) = 1e-30f; }, false},
      {"a negative weight", SplitCriterion::AbsoluteError, [](CodedData& d) { d.weights(2) = -1; }, false},
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    CodedData data = draw(rng, 200, Weights::Whole);
    c.change(data);
    CodedCategories categories = CodedCategories::of(data.codes, 400);
    const std::vector<unsigned long> rows = categories.allRows();
    IndicatorSamples samples(categories.takeListed(), "codes.n_elem");
    std::unique_ptr<ChainSums<double>> sums;
    if (c.criterion == SplitCriterion::Gini || c.criterion == SplitCriterion::Entropy) {
      CategoricalClassificationSplitter splitter(std::move(samples), data.weights, rows, data.labels, 3,
                                                 c.criterion);
      sums = splitter.chainSums(categories);
    } else {
      CategoricalRegressionSplitter splitter(std::move(samples), data.weights, rows, data.targets,
                                             c.criterion);
      sums = splitter.chainSums(categories);
    }
    EXPECT_EQ(sums != nullptr, c.kept) << c.name;
  }
}

}  // namespace
