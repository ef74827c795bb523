#include "binding/saved_state.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "binding/arrays.h"

namespace rvz_binding {

namespace {

const char* const kHeader[] = {"format_version", "kind", "criterion"};

std::string dtypeName(const py::dtype& dtype) { return py::str(py::handle(dtype)).cast<std::string>(); }

}  // namespace

SavedStateReader::SavedStateReader(const py::handle& given, const std::string& kind,
                                   const std::vector<std::string>& fields) {
  if (!py::isinstance<py::dict>(given)) throw std::invalid_argument("a saved state must be a dict");
  state = py::reinterpret_borrow<py::dict>(given);
  std::vector<std::string> expected(std::begin(kHeader), std::end(kHeader));
  expected.insert(expected.end(), fields.begin(), fields.end());
  for (const auto& item : state) {
    if (!py::isinstance<py::str>(item.first)) throw std::invalid_argument("saved state keys must be strings");
    const std::string key = item.first.cast<std::string>();
    if (std::find(expected.begin(), expected.end(), key) == expected.end())
      throw std::invalid_argument("saved state has an unexpected field '" + key + "'");
  }
  for (const std::string& key : expected)
    if (!state.contains(key)) throw std::invalid_argument("saved state has no field '" + key + "'");
  if (count("format_version") != kFormatVersion)
    throw std::invalid_argument("format_version " + std::to_string(count("format_version")) +
                                " is not supported (this version reads " + std::to_string(kFormatVersion) +
                                ")");
  if (text("kind") != kind)
    throw std::invalid_argument("kind must be '" + kind + "' for this model, got '" + text("kind") + "'");
}

py::handle SavedStateReader::field(const char* key) const { return state[key]; }

std::string SavedStateReader::text(const char* key) const {
  const py::handle value = field(key);
  if (!py::isinstance<py::str>(value)) throw std::invalid_argument(std::string(key) + " must be a str");
  return value.cast<std::string>();
}

std::size_t SavedStateReader::count(const char* key) const {
  const py::handle value = field(key);
  // operator.index accepts Python and NumPy integers and refuses floats and bools' look-alikes alike.
  PyObject* index = PyNumber_Index(value.ptr());
  if (index == nullptr || py::isinstance<py::bool_>(value)) {
    PyErr_Clear();
    Py_XDECREF(index);
    throw std::invalid_argument(std::string(key) + " must be an integer");
  }
  const unsigned long long n = PyLong_AsUnsignedLongLong(index);
  Py_DECREF(index);
  if (PyErr_Occurred()) {
    PyErr_Clear();
    throw std::invalid_argument(std::string(key) + " must be an integer from 0 to 2**64 - 1");
  }
  return static_cast<std::size_t>(n);
}

template <typename T>
ReadableArray<T> SavedStateReader::array(const char* key, py::ssize_t ndim) const {
  const py::handle value = field(key);
  const py::dtype wanted = py::dtype::of<T>();
  if (!py::isinstance<py::array>(value))
    throw std::invalid_argument(std::string(key) + " must be a numpy array of dtype " + dtypeName(wanted));
  const auto given = py::reinterpret_borrow<py::array>(value);
  // equal() also refuses the same type in the other byte order.
  if (!given.dtype().equal(wanted))
    throw std::invalid_argument(std::string(key) + " must have dtype " + dtypeName(wanted) + ", got " +
                                dtypeName(given.dtype()));
  if (given.ndim() != ndim)
    throw std::invalid_argument(std::string(key) + " must have " + std::to_string(ndim) +
                                " dimension(s), got " + std::to_string(given.ndim()));
  return ReadableArray<T>::ensure(value);  // the same dtype, copied only when not aligned
}

template <typename T>
std::vector<T> SavedStateReader::vector(const char* key) const {
  const auto view = array<T>(key, 1).template unchecked<1>();
  std::vector<T> out(static_cast<std::size_t>(view.shape(0)));
  for (py::ssize_t i = 0; i < view.shape(0); ++i) out[static_cast<std::size_t>(i)] = view(i);
  return out;
}

template std::vector<double> SavedStateReader::vector(const char*) const;
template std::vector<float> SavedStateReader::vector(const char*) const;
template std::vector<std::uint64_t> SavedStateReader::vector(const char*) const;

TrainedBins<double> SavedStateReader::bins(std::size_t numTreeBins) const {
  TrainedBins<double> bins;
  const std::vector<std::uint64_t> counts = vector<std::uint64_t>("bin_counts");
  bins.leafSampleCounts.assign(counts.begin(), counts.end());
  bins.leafNodeWeights = vector<double>("bin_weights");
  const auto stats = array<double>("bin_stats", 2).unchecked<2>();
  if (static_cast<std::size_t>(stats.shape(0)) != numTreeBins)
    throw std::invalid_argument("bin_stats must have " + std::to_string(numTreeBins) + " rows, got " +
                                std::to_string(stats.shape(0)));
  for (py::ssize_t b = 0; b < stats.shape(0); ++b) {
    std::vector<double>& row = bins.leafStats.emplace_back(static_cast<std::size_t>(stats.shape(1)));
    for (py::ssize_t s = 0; s < stats.shape(1); ++s) row[static_cast<std::size_t>(s)] = stats(b, s);
  }
  bins.leafStats.push_back(vector<double>("missing_stats"));
  return bins;
}

py::dict savedStateHeader(const std::string& kind, const std::string& criterion) {
  py::dict state;
  state["format_version"] = kFormatVersion;
  state["kind"] = kind;
  state["criterion"] = criterion;
  return state;
}

void addBins(py::dict& state, const TrainedBins<double>& bins, std::size_t numTreeBins) {
  state["bin_counts"] =
      toArray(std::vector<std::uint64_t>(bins.leafSampleCounts.begin(), bins.leafSampleCounts.end()));
  state["bin_weights"] = toArray(bins.leafNodeWeights);
  const std::size_t width = numTreeBins == 0 ? 0 : bins.leafStats[0].size();
  py::array_t<double> stats({static_cast<py::ssize_t>(numTreeBins), static_cast<py::ssize_t>(width)});
  auto out = stats.mutable_unchecked<2>();
  for (std::size_t b = 0; b < numTreeBins; ++b)
    for (std::size_t s = 0; s < width; ++s) out(b, s) = bins.leafStats[b][s];
  state["bin_stats"] = stats;
  state["missing_stats"] = toArray(bins.leafStats[numTreeBins]);
}

}  // namespace rvz_binding
