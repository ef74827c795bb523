#pragma once
// Target checks shared by the training drivers. Each throws
// std::invalid_argument naming the first offending entry.

#include <armadillo>

/// Every class label must index a class-count vector of numClasses entries.
void requireLabelsBelow(const arma::Row<unsigned long>& y, unsigned long numClasses);

/// The class count the statistics need: one past the largest label (1 for no
/// labels), at most numClasses. A class above every label present has zero
/// weight everywhere and changes no impurity, prediction or output; sizing
/// class vectors by numClasses instead would make the cost of a model follow
/// the argument rather than the data.
unsigned long classesPresent(const arma::Row<unsigned long>& y, unsigned long numClasses);

/// Absolute error orders the targets, which NaN makes impossible.
void requireNoNaNTargets(const arma::Row<float>& y);
