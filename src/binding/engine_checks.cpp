/*
 * Refuses columns that X lacks and unusable weights with std::invalid_argument, stopping at the
 * first offender. Both column checks read X.shape(1), so X must already be known to have two
 * dimensions.
 */
#include "binding/engine_checks.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

namespace rvz_binding {

namespace {

std::string columnsOf(const FloatArray& X) {
  return "X has " + std::to_string(X.shape(1)) + (X.shape(1) == 1 ? " column" : " columns");
}

}  // namespace

void requireTrainingColumns(const FloatArray& X, const std::vector<std::size_t>& read, bool oneFeature) {
  if (oneFeature && read.empty())
    throw std::invalid_argument("features must not be empty: its first entry is the column of X to bin");
  const auto numColumns = static_cast<std::size_t>(X.shape(1));
  // The message gives the position as well as the value: entries {0, 5} against three columns
  // report that features[1] is 5.
  for (std::size_t i = 0; i < read.size(); ++i)
    if (read[i] >= numColumns)
      throw std::invalid_argument("features[" + std::to_string(i) + "] is " + std::to_string(read[i]) +
                                  ", but " + columnsOf(X));
}

void requireRoutedColumns(const FloatArray& X, const std::vector<std::size_t>& routed) {
  const auto numColumns = static_cast<std::size_t>(X.shape(1));
  for (const std::size_t column : routed)
    if (column >= numColumns)
      throw std::invalid_argument(columnsOf(X) + ", but the model reads column " + std::to_string(column));
}

void requireUsableWeights(const arma::Row<float>& weights) {
  // NaN compares false with 0, so the sign test alone would let it through.
  for (arma::uword i = 0; i < weights.n_elem; ++i)
    if (!std::isfinite(weights[i]) || weights[i] < 0.0f) {
      std::ostringstream message;
      // A stream keeps tiny values legible: -1e-9 prints as -1e-09, where std::to_string's six
      // fixed decimals would show -0.000000.
      message << "sample_weight must be finite and not negative, got " << weights[i] << " at sample_weight["
              << i << "]";
      throw std::invalid_argument(message.str());
    }
}

}  // namespace rvz_binding
