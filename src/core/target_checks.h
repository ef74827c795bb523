#pragma once
// Target checks shared by the training drivers. Each throws
// std::invalid_argument naming the first offending entry.

#include <armadillo>

/// Every class label must index a class-count vector of numClasses entries.
void requireLabelsBelow(const arma::Row<unsigned long>& y, unsigned long numClasses);

/// Absolute error orders the targets, which NaN makes impossible.
void requireNoNaNTargets(const arma::Row<float>& y);
