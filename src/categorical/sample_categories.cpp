/*
 * Both builders walk the samples in order, append each one's rows to the flat list and then push
 * the list's length. begin thus gains one offset per sample after its initial 0, even for a sample
 * with no rows, and of() returns the span between two neighbouring offsets.
 */
#include "categorical/sample_categories.h"

#include <stdexcept>

SampleCategories SampleCategories::ofIndicators(const arma::Mat<float>& X,
                                                const std::vector<unsigned long>& rows) {
  // Checked once here rather than on each of the n_rows x n_cols reads below.
  if (X.n_cols > 0 && !rows.empty() && rows.back() >= X.n_rows)
    throw std::out_of_range("Mat::operator(): index out of bounds");
  SampleCategories out;
  out.rows = X.n_rows;
  out.begin.reserve(X.n_cols + 1);
  out.list.reserve(X.n_cols);  // indicators of one variable: about one per sample
  for (arma::uword column = 0; column < X.n_cols; ++column) {
    const float* values = X.colptr(column);
    for (const unsigned long f : rows)
      if (values[f] >= 0.5f) out.list.push_back(f);
    out.begin.push_back(out.list.size());
  }
  return out;
}

SampleCategories SampleCategories::ofOneEach(const std::vector<unsigned long>& rowOf, std::size_t numRows) {
  SampleCategories out;
  out.rows = numRows;
  out.begin.reserve(rowOf.size() + 1);
  out.list.reserve(rowOf.size());
  // With rowOf {2, 5, 0} and numRows 3, the 5 is dropped: list becomes {2, 0} and begin {0, 1, 1,
  // 2}, so sample 1 has an empty span.
  for (const unsigned long row : rowOf) {
    if (row < numRows) out.list.push_back(row);
    out.begin.push_back(out.list.size());
  }
  return out;
}

std::pair<const unsigned long*, const unsigned long*> SampleCategories::of(unsigned long s) const {
  if (s >= numSamples()) throw std::out_of_range("Mat::operator(): index out of bounds");
  return {list.data() + begin[s], list.data() + begin[s + 1]};
}
