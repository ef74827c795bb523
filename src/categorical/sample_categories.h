#pragma once
// Which categories each sample has, listed per sample: what the indicator
// splitter reads instead of a column of indicators, whether the samples came
// as an indicator matrix or with one category each.

#include <armadillo>
#include <cstddef>
#include <utility>
#include <vector>

/// Per sample, the indicator rows (categories) it has, ascending, in one flat
/// list: memory grows with the samples and the categories they have, never
/// with samples times rows.
class SampleCategories {
 public:
  /// Lists, for every column of X (features by samples), the rows among
  /// `rows` (ascending, each once) whose value is >= 0.5f; NaN is not.
  /// numRows() is X.n_rows. Throws std::out_of_range when X has columns and
  /// a row of `rows` is not below X.n_rows.
  static SampleCategories ofIndicators(const arma::Mat<float>& X, const std::vector<unsigned long>& rows);

  /// Gives sample s the row rowOf[s] when it is below numRows and none
  /// otherwise: the lists ofIndicators makes of a matrix of numRows rows with
  /// one indicator set per sample at most.
  static SampleCategories ofOneEach(const std::vector<unsigned long>& rowOf, std::size_t numRows);

  std::size_t numSamples() const { return begin.size() - 1; }
  /// Rows of the indicator matrix the lists index: every listed row is below it.
  std::size_t numRows() const { return rows; }

  /// The categories of sample s, ascending. Throws std::out_of_range unless
  /// s < numSamples().
  std::pair<const unsigned long*, const unsigned long*> of(unsigned long s) const;

 private:
  std::vector<std::size_t> begin{0};  // per sample, then one past the last: offsets into list
  std::vector<unsigned long> list;
  std::size_t rows = 0;
};
