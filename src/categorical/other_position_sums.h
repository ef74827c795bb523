#pragma once
// Sums over the samples that lack a category, for every category of a node
// at once. A sample of an indicator group has one category at most, so each
// value goes to nearly every position: done a block of positions at a time
// in vector registers, with the sample's own positions masked, rather than as
// a load and a store per position and sample.

#include <cstddef>
#include <utility>
#include <vector>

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

namespace other_position_sums {

using Version = void (*)(const double* values, std::size_t numQuantities, const std::size_t* firstHeld,
                         const std::size_t* held, std::size_t numSamples, double* sums,
                         std::size_t numPositions);

/// The versions addToOtherPositions chooses from that this processor runs,
/// by vector width in bits, narrowest first: for tests, since each must give
/// the bits of the plain loop.
std::vector<std::pair<unsigned, Version>> supportedVersions();

}  // namespace other_position_sums
