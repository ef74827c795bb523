/*
 * Sums training rows into their bins for Python and packs the result as a dict of NumPy arrays. An
 * argument of zero classes selects real targets, otherwise class labels; each path yields a typed
 * row, and the shared template pairs it with weights, checks the lengths and sums. Conversions and
 * the building of the dict touch Python objects and so hold the interpreter lock, while the
 * checking of bins and the summing run without it.
 */
#include "binding/bin_summary_py.h"

#include <stdexcept>
#include <utility>

#include "binding/arrays.h"
#include "binding/given_arguments.h"
#include "core/target_checks.h"

namespace rvz_binding {

namespace {

using ContiguousBins = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// Target selects the summariseRows overload: unsigned long rows go to the class sums, float rows
// to the target sums.
template <typename Target>
py::dict summariseBinsOf(const ContiguousBins& bins, std::size_t numBins, const arma::Row<Target>& y,
                         std::size_t numClasses, const py::object& sampleWeight) {
  const auto numRows = static_cast<std::size_t>(bins.shape(0));
  if (y.n_elem != numRows) throw std::invalid_argument("y length must match bins.shape[0]");
  // This row may read sampleWeight's own buffer, so it must not outlive the call.
  const arma::Row<float> weights = toWeightRow(sampleWeight, numRows, "bins.shape[0]");
  BinSummary summary;
  {
    // Only raw buffers and Armadillo rows are used in this scope. The summary is declared outside
    // it because the dict can be built only once the lock is held again, which also happens when a
    // check throws.
    py::gil_scoped_release release;
    requireBinsBelow(bins.data(), numRows, numBins);
    summary = summariseRows(bins.data(), numBins, y, numClasses, weights);
  }
  return toSummaryDict(summary);
}

py::dict summariseBinsPy(const ContiguousBins& bins, std::size_t numBins, const py::object& y,
                         const py::object& sampleWeight, std::size_t numClasses) {
  if (bins.ndim() != 1) throw std::invalid_argument("bins must be a 1D numpy array");
  if (numClasses == 0) return summariseBinsOf(bins, numBins, toFloatRow(y, "y"), 0, sampleWeight);
  const IndexArray labels = convertArgument<IndexArray>(y, "y");
  if (labels.ndim() != 1) throw std::invalid_argument("y must be a 1D numpy array");
  // The row may point into the buffer of labels, which therefore has to stay in scope until the
  // summary is done.
  const arma::Row<unsigned long> row = toLabelRow(labels);
  requireLabelsBelow(row, numClasses);
  return summariseBinsOf(bins, numBins, row, numClasses, sampleWeight);
}

}  // namespace

py::dict toSummaryDict(const BinSummary& summary) {
  // The flat stats are copied in C order, so they must hold bins times statsPerBin values: with 3
  // bins of 2 statistics, bin 2 starts at index 4.
  py::array_t<double> stats({summary.weights.size(), summary.statsPerBin});
  std::copy(summary.stats.begin(), summary.stats.end(), stats.mutable_data());
  py::dict out;
  out["count"] = toArray(summary.counts);
  out["weight"] = toArray(summary.weights);
  out["stats"] = std::move(stats);
  return out;
}

BinSummary summariseRows(const std::int64_t* bins, std::size_t numBins,
                         const arma::Row<unsigned long>& labels, std::size_t numClasses,
                         const arma::Row<float>& weights) {
  return summariseClassBins(bins, labels.n_elem, numBins, labels.memptr(), numClasses, weights.memptr());
}

// The unnamed class count keeps both overloads callable with the same arguments.
BinSummary summariseRows(const std::int64_t* bins, std::size_t numBins, const arma::Row<float>& targets,
                         std::size_t, const arma::Row<float>& weights) {
  return summariseTargetBins(bins, targets.n_elem, numBins, targets.memptr(), weights.memptr());
}

void registerSummariseBins(py::module_& module) {
  defConverting(
      module, "summarise_bins", &summariseBinsPy, py::arg("bins"), py::arg("n_bins"), py::arg("y"),
      py::arg("sample_weight") = py::none(), py::arg("num_classes") = 0,
      "Per-bin count, weight and statistics of rows in bins [0, n_bins), summed in row order: class "
      "weights against num_classes class labels, else the sum of w*y and of w*(y - bin mean)^2.");
}

}  // namespace rvz_binding
