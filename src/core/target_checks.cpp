#include "core/target_checks.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

void requireLabelsBelow(const arma::Row<unsigned long>& y, unsigned long numClasses) {
  // The largest label first, in a loop without exits that the compiler
  // vectorises; only a failing check looks for the first offending label.
  unsigned long largest = 0;
  for (const unsigned long label : y) largest = std::max(largest, label);
  if (y.is_empty() || largest < numClasses) return;
  const unsigned long label =
      *std::find_if(y.begin(), y.end(), [&](unsigned long l) { return l >= numClasses; });
  throw std::invalid_argument("class label " + std::to_string(label) + " is not below numClasses (" +
                              std::to_string(numClasses) + ")");
}

unsigned long classesPresent(const arma::Row<unsigned long>& y, unsigned long numClasses) {
  const unsigned long largest = y.is_empty() ? 0 : y.max();
  return std::min(numClasses, largest + 1);
}

void requireNoNaNTargets(const arma::Row<float>& y) {
  for (arma::uword i = 0; i < y.n_elem; ++i) {
    if (std::isnan(y[i]))
      throw std::invalid_argument("y must not contain NaN with absolute_error (y[" + std::to_string(i) +
                                  "] is NaN)");
  }
}
