#pragma once
// Saved states: the plain dict a trained engine model is exported to and
// rebuilt from. A state may come from a damaged file or a hostile sender, so
// the reader accepts exactly the documented fields and types and refuses
// anything else with std::invalid_argument (ValueError) naming the field;
// value checks (lengths, orders, ranges) follow in the core's restore.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "binding/arrays.h"
#include "core/trained_bins.h"

namespace rvz_binding {

namespace py = pybind11;

/// Version of the saved-state layout; states of other versions are refused.
constexpr std::size_t kFormatVersion = 1;

/// Reads one saved state.
class SavedStateReader {
 public:
  /// state must be a dict whose keys are exactly "format_version", "kind",
  /// "criterion" and the given fields, with format_version kFormatVersion
  /// and kind `kind`.
  SavedStateReader(const py::handle& state, const std::string& kind, const std::vector<std::string>& fields);

  std::string text(const char* key) const;
  /// A Python or NumPy integer >= 0.
  std::size_t count(const char* key) const;
  /// The length of a 1-dimensional NumPy array of dtype T, nothing copied.
  template <typename T>
  std::size_t length(const char* key) const;
  /// A 1-dimensional NumPy array of dtype T, copied.
  template <typename T>
  std::vector<T> vector(const char* key) const;
  /// The per-bin state: counts, weights and statistics of numTreeBins tree
  /// bins ("bin_stats", 2-dimensional float64) and of the missing-value bin.
  /// Checks the lengths of those arrays and of "predictions" first, so that
  /// nothing is copied for a state whose arrays disagree.
  TrainedBins<double> bins(std::size_t numTreeBins) const;

 private:
  /// A new reference to the field: it outlives whatever the dict does next.
  py::object field(const char* key) const;
  /// The length of the array under key, or nullopt when the field is no
  /// array of at least one dimension (its typed read refuses it then).
  std::optional<std::size_t> lengthOf(const char* key) const;
  void requireBinLengths(std::size_t numTreeBins) const;
  /// The array under key once its dtype, dimensions and strides are checked.
  template <typename T>
  py::array checkedArray(const char* key, py::ssize_t ndim) const;
  template <typename T>
  ReadableArray<T> array(const char* key, py::ssize_t ndim) const;

  py::dict state;
};

/// Writes one saved state: the header fields, then whatever the caller adds.
py::dict savedStateHeader(const std::string& kind, const std::string& criterion);
/// Adds the per-bin state of numTreeBins tree bins (the last bin is the
/// missing-value bin) under the names SavedStateReader::bins reads.
void addBins(py::dict& state, const TrainedBins<double>& bins, std::size_t numTreeBins);

}  // namespace rvz_binding
