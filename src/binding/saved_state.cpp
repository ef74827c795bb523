/*
 * Converts a trained model's per-bin state to a Python dict and back. Constructing the reader
 * settles the key set, the format version and the kind, so later reads can rely on their field
 * being present. Array reads pass through checkedArray, and bins() compares lengths before it
 * copies anything. savedStateHeader and addBins write the names and dtypes the reader asks for, so
 * a change on one side needs the same change on the other.
 */
#include "binding/saved_state.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "binding/arrays.h"
#include "core/saved_bins.h"

namespace rvz_binding {

namespace {

// savedStateHeader must write exactly these keys, since the constructor refuses a state that lacks
// one.
const char* const kHeader[] = {"format_version", "kind", "criterion"};

// The text is NumPy's own, such as "float64", or ">f8" for big-endian data on a little-endian
// machine, so a byte-order mismatch shows in the error.
std::string dtypeName(const py::dtype& dtype) { return py::str(py::handle(dtype)).cast<std::string>(); }

}  // namespace

SavedStateReader::SavedStateReader(const py::handle& given, const std::string& kind,
                                   const std::vector<std::string>& fields) {
  if (!py::isinstance<py::dict>(given)) throw std::invalid_argument("a saved state must be a dict");
  // A plain copy of the entries: a dict subclass's own lookups (which may make
  // a new object at every call) are never asked, and every field read below
  // is the one the checks saw.
  state = py::reinterpret_steal<py::dict>(PyDict_Copy(given.ptr()));
  // PyDict_Copy returns null with a Python error set when it fails; this passes that error on.
  if (!state) throw py::error_already_set();
  std::vector<std::string> expected(std::begin(kHeader), std::end(kHeader));
  expected.insert(expected.end(), fields.begin(), fields.end());
  for (const auto& item : state) {
    // Checked before the cast, which would otherwise fail with pybind11's own exception instead of
    // std::invalid_argument.
    if (!py::isinstance<py::str>(item.first)) throw std::invalid_argument("saved state keys must be strings");
    const std::string key = item.first.cast<std::string>();
    // Refusing unknown keys here and absent ones in the next loop makes the key set match exactly.
    if (std::find(expected.begin(), expected.end(), key) == expected.end())
      throw std::invalid_argument("saved state has an unexpected field '" + key + "'");
  }
  for (const std::string& key : expected)
    if (!state.contains(key)) throw std::invalid_argument("saved state has no field '" + key + "'");
  // The version is compared before the kind, so a state of another layout is reported as such.
  // count() also refuses True and 1.0 as versions.
  if (count("format_version") != kFormatVersion)
    throw std::invalid_argument("format_version " + std::to_string(count("format_version")) +
                                " is not supported (this version reads " + std::to_string(kFormatVersion) +
                                ")");
  if (text("kind") != kind)
    throw std::invalid_argument("kind must be '" + kind + "' for this model, got '" + text("kind") + "'");
}

py::object SavedStateReader::field(const char* key) const { return state[key]; }

std::optional<std::size_t> SavedStateReader::lengthOf(const char* key) const {
  const py::object value = field(key);
  if (!py::isinstance<py::array>(value)) return std::nullopt;
  const auto given = py::reinterpret_borrow<py::array>(value);
  if (given.ndim() < 1) return std::nullopt;
  return static_cast<std::size_t>(given.shape(0));
}

void SavedStateReader::requireBinLengths(std::size_t numTreeBins) const {
  // With 4 tree bins, counts and weights need 5 entries, the last for missing values, while
  // bin_stats needs 4 rows and predictions 4 entries. The fifth bin's statistics are stored apart,
  // in missing_stats.
  const struct {
    const char* key;
    std::size_t expected;
    const char* unit;
  } lengths[] = {{"bin_counts", numTreeBins + 1, "entries"},
                 {"bin_weights", numTreeBins + 1, "entries"},
                 {"bin_stats", numTreeBins, "rows"},
                 {"predictions", numTreeBins, "entries"}};
  for (const auto& expected : lengths)
    if (const std::optional<std::size_t> length = lengthOf(expected.key))
      requireSavedLength(expected.key, *length, expected.expected, expected.unit);
}

std::string SavedStateReader::text(const char* key) const {
  const py::object value = field(key);
  if (!py::isinstance<py::str>(value)) throw std::invalid_argument(std::string(key) + " must be a str");
  return value.cast<std::string>();
}

std::size_t SavedStateReader::count(const char* key) const {
  const py::object value = field(key);
  // operator.index accepts Python and NumPy integers and refuses floats and bools' look-alikes alike.
  PyObject* index = PyNumber_Index(value.ptr());
  // Python's bool is a subclass of int, so PyNumber_Index accepts True and the type needs its own
  // test. In that case index is a live reference, otherwise null; Py_XDECREF handles both.
  if (index == nullptr || py::isinstance<py::bool_>(value)) {
    PyErr_Clear();
    Py_XDECREF(index);
    throw std::invalid_argument(std::string(key) + " must be an integer");
  }
  // On failure this returns the largest unsigned value, which is also the valid count 2**64 - 1,
  // so only PyErr_Occurred tells them apart. Both -1 and 2**64 fail here.
  const unsigned long long n = PyLong_AsUnsignedLongLong(index);
  Py_DECREF(index);
  if (PyErr_Occurred()) {
    PyErr_Clear();
    throw std::invalid_argument(std::string(key) + " must be an integer from 0 to 2**64 - 1");
  }
  return static_cast<std::size_t>(n);
}

// The number of dimensions is checked before the strides are walked. Empty arrays and dimensions
// of length 1 may have a zero stride, because no element is repeated there.
template <typename T>
py::array SavedStateReader::checkedArray(const char* key, py::ssize_t ndim) const {
  const py::object value = field(key);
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
  // A saved array holds each of its elements: a zero stride would let a few
  // bytes claim any size, and the copy below would allocate it.
  for (py::ssize_t d = 0; d < ndim && given.size() > 0; ++d)
    if (given.shape(d) > 1 && given.strides(d) == 0)
      throw std::invalid_argument(std::string(key) +
                                  " must hold each of its elements (it has a zero stride)");
  return given;
}

template <typename T>
ReadableArray<T> SavedStateReader::array(const char* key, py::ssize_t ndim) const {
  // The same dtype: copied only when not aligned.
  return ReadableArray<T>::ensure(checkedArray<T>(key, ndim));
}

template <typename T>
std::size_t SavedStateReader::length(const char* key) const {
  return static_cast<std::size_t>(checkedArray<T>(key, 1).shape(0));
}

// The template is defined in this source file, so other files can link only against the types
// instantiated here; a field of a new dtype needs its own line.
template std::size_t SavedStateReader::length<double>(const char*) const;
template std::size_t SavedStateReader::length<std::uint64_t>(const char*) const;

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
  // Must come before the first vector() call: the lengths are read from the array shapes alone, so
  // a mismatch costs no copy.
  requireBinLengths(numTreeBins);
  TrainedBins<double> bins;
  const std::vector<std::uint64_t> counts = vector<std::uint64_t>("bin_counts");
  bins.leafSampleCounts.assign(counts.begin(), counts.end());
  bins.leafNodeWeights = vector<double>("bin_weights");
  const auto stats = array<double>("bin_stats", 2).unchecked<2>();  // of numTreeBins rows, checked above
  for (py::ssize_t b = 0; b < stats.shape(0); ++b) {
    std::vector<double>& row = bins.leafStats.emplace_back(static_cast<std::size_t>(stats.shape(1)));
    for (py::ssize_t s = 0; s < stats.shape(1); ++s) row[static_cast<std::size_t>(s)] = stats(b, s);
  }
  // Appended last so that the missing-value bin sits at index numTreeBins, the same place it has
  // in the counts and weights.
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

// bins must hold numTreeBins + 1 rows of statistics, since the rows are indexed without bounds
// checks.
void addBins(py::dict& state, const TrainedBins<double>& bins, std::size_t numTreeBins) {
  state["bin_counts"] =
      toArray(std::vector<std::uint64_t>(bins.leafSampleCounts.begin(), bins.leafSampleCounts.end()));
  state["bin_weights"] = toArray(bins.leafNodeWeights);
  // With no tree bins, leafStats[0] would be the missing-value row, so the width is set to 0 and
  // the array has shape (0, 0). Three bins of two statistics give (3, 2).
  const std::size_t width = numTreeBins == 0 ? 0 : bins.leafStats[0].size();
  py::array_t<double> stats({static_cast<py::ssize_t>(numTreeBins), static_cast<py::ssize_t>(width)});
  auto out = stats.mutable_unchecked<2>();
  // The new array starts uninitialized, and these loops fill every element; each tree bin's row
  // must be as wide as the first.
  for (std::size_t b = 0; b < numTreeBins; ++b)
    for (std::size_t s = 0; s < width; ++s) out(b, s) = bins.leafStats[b][s];
  state["bin_stats"] = stats;
  state["missing_stats"] = toArray(bins.leafStats[numTreeBins]);
}

}  // namespace rvz_binding
