/*
 * Turns Python arguments into the inputs of the bin merge, runs it and hands back the ends of the
 * merged bins. The two names are resolved first, then the arrays are converted, then the optional
 * row data is matched against the criterion. A bad name therefore raises before any candidate data
 * is converted here. Only the merge itself runs without the interpreter lock.
 */
#include "binding/merge_py.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "binding/arrays.h"
#include "binding/criterion_names.h"
#include "binding/given_arguments.h"
#include "merge/bin_merge.h"
#include "merge/run_costs.h"

namespace rvz_binding {

namespace {

Trend trendOf(const std::string& name) {
  const std::pair<const char*, Trend> trends[] = {
      {"none", Trend::None}, {"ascending", Trend::Ascending}, {"descending", Trend::Descending},
      {"peak", Trend::Peak}, {"valley", Trend::Valley},       {"auto", Trend::Auto}};
  // The match is exact and case-sensitive: "peak" gives Trend::Peak, while "Peak" falls through to
  // the error.
  for (const auto& [known, trend] : trends)
    if (name == known) return trend;
  throw std::invalid_argument(
      "trend must be 'none', 'ascending', 'descending', 'peak', 'valley' or 'auto' (got '" +
      quotedName(name) + "')");
}

// The merge's criteria by their exact names, "gini", "entropy",
// "squared_error" and "absolute_error"; any other name is refused, listing them.
MergeCriterion mergeCriterion(const std::string& criterion) {
  if (criterion == "gini") return MergeCriterion::Gini;
  if (criterion == "entropy") return MergeCriterion::Entropy;
  if (criterion == "squared_error") return MergeCriterion::SquaredError;
  if (criterion == "absolute_error") return MergeCriterion::AbsoluteError;
  throw std::invalid_argument(
      "criterion must be 'gini', 'entropy', 'squared_error' or 'absolute_error' (got '" +
      quotedName(criterion) + "')");
}

// The rows behind the candidates: all three arrays for absolute error, none otherwise.
void readRows(MergeCriterion criterion, const py::object& y, const py::object& sampleWeight,
              const py::object& counts, CandidateBins& bins) {
  const bool given[] = {!y.is_none(), !sampleWeight.is_none(), !counts.is_none()};
  // Row data given for another criterion is refused rather than ignored, even if just one of the
  // three is not None.
  if (criterion != MergeCriterion::AbsoluteError) {
    if (given[0] || given[1] || given[2])
      throw std::invalid_argument("y, sample_weight and counts are read for 'absolute_error' only");
    return;
  }
  // All or nothing: y and counts without sample_weight throws here, before bins is touched.
  if (!(given[0] && given[1] && given[2]))
    throw std::invalid_argument("'absolute_error' needs y, sample_weight and counts");
  bins.y = toFloatRow(y, "y");
  bins.rowWeight = toFloatRow(sampleWeight, "sample_weight");
  bins.counts = toCountVector(counts, "counts");
}

py::object mergeBinsPy(const std::string& criterionName, const DoubleArray& weight, const DoubleArray& stats,
                       const std::string& trend, std::size_t maxBins, double minBinWeight, double minEvents,
                       double minNonEvents, std::size_t eventClass, const py::object& y,
                       const py::object& sampleWeight, const py::object& counts) {
  const MergeCriterion criterion = mergeCriterion(criterionName);
  // Filled by position, and the last three values are all doubles, so a swapped pair would still
  // compile.
  const MergeConstraints constraints{trendOf(trend), maxBins, minBinWeight, minEvents, minNonEvents};
  CandidateBins bins;
  bins.weight = toDoubleColumn(weight, "weight");
  bins.stats = toDoubleMatrix(stats, "stats");
  bins.eventClass = eventClass;
  readRows(criterion, y, sampleWeight, counts, bins);

  // Declared outside the block so that the result outlives the release of the lock.
  std::vector<std::size_t> ends;
  {
    // Nothing in this block may touch a Python object. The lock is taken back when the scope ends,
    // also by an exception, so the array below is built with it held.
    py::gil_scoped_release release;
    ends = mergeBins(runTable(criterion, bins), constraints);
  }
  if (ends.empty()) return py::none();
  return toArray(std::vector<std::uint64_t>(ends.begin(), ends.end()));
}

}  // namespace

void registerMergeBins(py::module_& module) {
  // Each of the twelve parameters of mergeBinsPy needs its py::arg, in the same order, since
  // defConverting pairs names by position and throws on a different count. The kw_only marker is
  // not counted.
  defConverting(module, "merge_bins", &mergeBinsPy, py::arg("criterion"), py::arg("weight"), py::arg("stats"),
                py::kw_only(), py::arg("trend") = "none", py::arg("max_bins") = 0,
                py::arg("min_bin_weight") = 0.0, py::arg("min_events") = 0.0, py::arg("min_non_events") = 0.0,
                py::arg("event_class") = 1, py::arg("y") = py::none(), py::arg("sample_weight") = py::none(),
                py::arg("counts") = py::none(),
                "The least-cost partition of candidate bins into runs under the constraints: the ends of the "
                "merged bins, or None when no partition satisfies them.");
}

}  // namespace rvz_binding
