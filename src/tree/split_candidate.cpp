#include "tree/split_candidate.h"

#include <cmath>

namespace {

// -1 for a NaN with the sign bit set, +1 for one without, 0 for a number.
int nanClass(double x) {
  if (!std::isnan(x)) return 0;
  return std::signbit(x) ? -1 : 1;
}

}  // namespace

bool gainLess(double a, double b) {
  const int ca = nanClass(a);
  const int cb = nanClass(b);
  if (ca != 0 || cb != 0) return ca < cb;
  return a < b;
}

bool operator<(const UnivariateSplitCandidate& a, const UnivariateSplitCandidate& b) {
  return gainLess(a.gain, b.gain);
}

bool operator<(const CategoricalSplitCandidate& a, const CategoricalSplitCandidate& b) {
  return gainLess(a.gain, b.gain);
}
