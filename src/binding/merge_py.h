#pragma once
// The exact merge of candidate bins as the private module's merge_bins.

#include <pybind11/pybind11.h>

namespace rvz_binding {

/// Adds merge_bins(criterion, weight, stats, *, trend, max_bins,
/// min_bin_weight, min_events, min_non_events, event_class, y, sample_weight,
/// counts) to module: the ends of the merged bins as a uint64 array, or None
/// when no partition satisfies the constraints. Bad arguments raise
/// ValueError (or TypeError where pybind11 cannot convert them).
void registerMergeBins(pybind11::module_& module);

}  // namespace rvz_binding
