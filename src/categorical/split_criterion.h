#pragma once
// Impurity criterion of the multi-feature discretizers, chosen at construction.

#include <cstdint>

/// The values are fixed: the Python layer and stored settings rely on them.
/// Classification accepts Entropy and Gini; regression SquaredError and AbsoluteError.
enum class SplitCriterion : std::int32_t {
  Entropy = 0,
  Gini = 1,
  SquaredError = 2,
  AbsoluteError = 4,
};
