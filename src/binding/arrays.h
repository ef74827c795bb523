#pragma once
// Every crossing of the Python boundary. Conversions copy, but for the one
// contiguous float32 column of X, and the contiguous targets and weights of a
// training, that a call reads in place: the core never keeps a pointer into a
// caller's array past the call and no result shares memory with a
// discretizer. Array parameters arrive through pybind11's array_t with forced
// casting, so any dtype NumPy can cast, any memory order and any strides are
// accepted; the dimension checks happen before each conversion.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <armadillo>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/feature_rows.h"

namespace rvz_binding {

namespace py = pybind11;

/// Arrays as the conversions read them: cast to the element type and, where
/// the caller's buffer is not aligned for it (a joblib file or a network
/// buffer, say), copied to one that is, since the element reads assume it.
template <typename T>
using ReadableArray = py::array_t<T, py::array::forcecast | py::detail::npy_api::NPY_ARRAY_ALIGNED_>;
using FloatArray = ReadableArray<float>;
using DoubleArray = ReadableArray<double>;
using IndexArray = ReadableArray<std::uint64_t>;
using CodeArray = ReadableArray<std::int64_t>;

/// The given features (columns) of a samples-by-features X (2 dimensions,
/// checked by the caller) as FeatureRows, in the core's features-by-samples
/// layout: copied, or viewed in place when one column is wanted and its
/// values lie one after the other (X then stays alive, as it does through
/// the call that converts it); the other columns are not read.
FeatureRows toFeatureRows(const FloatArray& X, std::vector<std::size_t> features);

/// A 1-dimensional array copied into a column or row of the core's types.
arma::Col<unsigned long long> toFeatureColumn(const IndexArray& features);
/// Labels or real targets as a row of the core's types: read in place when
/// their elements lie one after the other (y then stays alive and unchanged
/// while the row is used, as it does through the call that converts it),
/// else copied.
arma::Row<unsigned long> toLabelRow(const IndexArray& y);
arma::Row<float> toTargetRow(const FloatArray& y);
/// Category codes (any integer NumPy casts to int64: -1 for none) copied into
/// the core's row; the core checks their range.
arma::Row<long long> toCodeRow(const CodeArray& codes);

/// Arrays of exactly one or two dimensions, copied; std::invalid_argument
/// naming the argument ("<name> must be a 1D numpy array") otherwise.
arma::vec toDoubleColumn(const DoubleArray& values, const char* name);
arma::mat toDoubleMatrix(const DoubleArray& values, const char* name);
/// The same for an argument given as any object NumPy can cast to the type
/// (counts as NumPy casts, unchecked: -1 becomes 2^64 - 1); py::type_error
/// naming the argument and what was given when NumPy cannot cast it.
arma::Row<float> toFloatRow(const py::object& values, const char* name);
std::vector<std::uint64_t> toCountVector(const py::object& counts, const char* name);

/// None gives an empty row, which the core reads as all ones; anything else is
/// cast to float32 by NumPy and must be 1-dimensional with numSamples entries
/// (std::invalid_argument otherwise, naming the sample count as countName,
/// "X.shape[0]" say). A contiguous float32 array is read in place, as toLabelRow
/// reads y: sampleWeight then stays alive and unchanged while the row is used.
arma::Row<float> toWeightRow(const py::object& sampleWeight, std::size_t numSamples, const char* countName);

/// New owning 1-D arrays and lists built from the trained state.
IndexArray toIndexArray(const arma::Row<unsigned long>& bins);
template <typename T>
py::array_t<T> toArray(const std::vector<T>& values) {
  py::array_t<T> out(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}
py::list toArrayList(const std::vector<std::vector<unsigned long>>& lists);
py::list toFloatList(const std::vector<double>& values);

}  // namespace rvz_binding
