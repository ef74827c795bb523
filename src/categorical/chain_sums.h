#pragma once
// Target sums of a chain's open node (every sample whose category is not
// split off yet) and of each category, kept exact: a candidate's two sides
// are scored from them, and a split takes its category's sums out of the
// node's, in time independent of the node's samples.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "categorical/coded_categories.h"

/// Scores of the sample lists a chain's search would score, to the bit, from
/// sums no addition of which rounds. Rows are those of CodedCategories, the
/// empty row among them; every list scored is non-empty and the caller gives
/// its weight.
template <typename T>
class ChainSums {
 public:
  virtual ~ChainSums() = default;
  /// The open node's score.
  virtual T nodeScore(T weight) = 0;
  /// The score of the samples of row.
  virtual T presentScore(std::size_t row, T weight) = 0;
  /// The score of the open node without the samples of row.
  virtual T absentScore(std::size_t row, T weight) = 0;
  /// Takes the samples of row out of the open node.
  virtual void peel(std::size_t row) = 0;
  /// An order of the rows in which two rows are equivalent only when their
  /// samples' statistics are alike enough that both score alike on every
  /// node: of two such rows the one of the smaller code always wins, and the
  /// other need not be tried while it is there. By default no two are.
  virtual bool statsBefore(std::size_t a, std::size_t b) const { return a < b; }
};

/// ChainSums of statistics that add up over samples, `width` of them per
/// sample (class weights, moments): score(stats, weight) scores a list whose
/// sums are stats[0 .. width-1].
template <typename T, typename Score>
class AdditiveChainSums final : public ChainSums<T> {
 public:
  /// add(s, sums) adds the statistics of sample s to sums[0 .. width-1].
  template <typename Add>
  AdditiveChainSums(const CodedCategories& categories, std::size_t width, Add add, Score score)
      : width(width),
        rows(rowSumsSize(categories, width), T(0)),
        node(width, T(0)),
        absent(width),
        score(std::move(score)) {
    // In sample order, which reads the statistics in memory order.
    for (unsigned long s = 0; s < categories.numSamples(); ++s) {
      add(s, node.data());
      const unsigned long row = categories.rowOfSample(s);
      if (row != CodedCategories::kNoRow) add(s, &rows[row * width]);
    }
  }

  T nodeScore(T weight) override { return score(node.data(), weight); }
  T presentScore(std::size_t row, T weight) override { return score(&rows[row * width], weight); }
  T absentScore(std::size_t row, T weight) override {
    for (std::size_t k = 0; k < width; ++k) absent[k] = node[k] - rows[row * width + k];
    return score(absent.data(), weight);
  }
  void peel(std::size_t row) override {
    for (std::size_t k = 0; k < width; ++k) node[k] -= rows[row * width + k];
  }
  /// Sums equal to the bit score alike, whatever the node.
  bool statsBefore(std::size_t a, std::size_t b) const override {
    static_assert(sizeof(T) == sizeof(std::uint64_t));
    for (std::size_t k = 0; k < width; ++k) {
      std::uint64_t x, y;
      std::memcpy(&x, &rows[a * width + k], sizeof x);
      std::memcpy(&y, &rows[b * width + k], sizeof y);
      if (x != y) return x < y;
    }
    return false;
  }

 private:
  static std::size_t rowSumsSize(const CodedCategories& categories, std::size_t width) {
    if (width != 0 && categories.numRows() + 1 > std::vector<T>().max_size() / width)
      throw std::length_error("the sums of the categories exceed the largest vector");
    return (categories.numRows() + 1) * width;
  }

  std::size_t width;
  std::vector<T> rows;    // [r * width + k]: statistic k of row r
  std::vector<T> node;    // of the open node
  std::vector<T> absent;  // scratch: of one candidate's side without its category
  Score score;
};
