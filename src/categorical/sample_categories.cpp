#include "categorical/sample_categories.h"

#include <stdexcept>
#include <string>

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

SampleCategories SampleCategories::ofCodes(const arma::Row<long long>& codes, std::size_t numCategories) {
  if (numCategories == 0) throw std::invalid_argument("numCategories must be >= 1");
  SampleCategories out;
  out.rows = numCategories;
  out.begin.reserve(codes.n_elem + 1);
  out.list.reserve(codes.n_elem);
  for (arma::uword s = 0; s < codes.n_elem; ++s) {
    const long long code = codes[s];
    // Compared as signed first, so that no negative code passes as a large category.
    if (code < -1 || (code >= 0 && static_cast<unsigned long long>(code) >= numCategories))
      throw std::invalid_argument("codes[" + std::to_string(s) + "] is " + std::to_string(code) +
                                  ": a code is -1 (no category) or below numCategories (" +
                                  std::to_string(numCategories) + ")");
    if (code >= 0) out.list.push_back(static_cast<unsigned long>(code));
    out.begin.push_back(out.list.size());
  }
  return out;
}

std::pair<const unsigned long*, const unsigned long*> SampleCategories::of(unsigned long s) const {
  if (s >= numSamples()) throw std::out_of_range("Mat::operator(): index out of bounds");
  return {list.data() + begin[s], list.data() + begin[s + 1]};
}
