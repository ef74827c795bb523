#pragma once
// Sums over the samples that lack a category, for every category of a node
// at once. A sample of an indicator group has one category at most, so each
// value goes to nearly every position: done a block of positions at a time
// in vector registers, with the sample's own positions masked, rather than as
// a load and a store per position and sample.

#include <cstddef>

/// For each sample i < numSamples in order and each of its numQuantities
/// values (1 to 3) values[i * numQuantities + k], adds the value to
/// sums[k * numPositions + p] for every position p < numPositions that the
/// sample does not hold: its positions are held[firstHeld[i]] ..
/// held[firstHeld[i + 1]] (exclusive). Each sum takes its terms in sample
/// order, one addition each, so it has the bits of a plain loop over the
/// samples. Uses the widest vectors the processor offers.
void addToOtherPositions(const double* values, std::size_t numQuantities, const std::size_t* firstHeld,
                         const std::size_t* held, std::size_t numSamples, double* sums,
                         std::size_t numPositions);
