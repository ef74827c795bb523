#pragma once
// Per-bin sums of training rows for Python: what a trained engine's rows
// hold, and the function summarise_bins for bins the caller makes.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <armadillo>
#include <cstddef>
#include <cstdint>

#include "core/bin_summary.h"

namespace rvz_binding {

namespace py = pybind11;

/// {"count": int64, "weight": float64, "stats": float64 (bins, stats per bin)}.
py::dict toSummaryDict(const BinSummary& summary);

/// The summary of the rows' bins against class labels (numClasses of them)
/// or real targets; weights one per row. Runs without the interpreter lock
/// when the caller released it.
BinSummary summariseRows(const std::int64_t* bins, std::size_t numBins,
                         const arma::Row<unsigned long>& labels, std::size_t numClasses,
                         const arma::Row<float>& weights);
BinSummary summariseRows(const std::int64_t* bins, std::size_t numBins, const arma::Row<float>& targets,
                         std::size_t numClasses, const arma::Row<float>& weights);

/// Adds summarise_bins to the module.
void registerSummariseBins(py::module_& module);

}  // namespace rvz_binding
