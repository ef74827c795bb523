#include "binding/arrays.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "binding/given_arguments.h"

namespace rvz_binding {

namespace {

// Copies a 1-D array of any strides into a row or column of the core's type.
template <typename Vec, typename T>
Vec copyVector(const ReadableArray<T>& source) {
  const auto view = source.template unchecked<1>();
  const auto n = static_cast<arma::uword>(view.shape(0));
  // Every entry is written below: Armadillo's types are sized without clearing them first.
  Vec out = [&] {
    if constexpr (arma::is_arma_type<Vec>::value)
      return Vec(n, arma::fill::none);
    else
      return Vec(n);
  }();
  for (py::ssize_t i = 0; i < view.shape(0); ++i) out[static_cast<arma::uword>(i)] = view(i);
  return out;
}

// A 1-D array whose elements lie one after the other, read in place; any other one copied.
template <typename T>
arma::Row<T> viewOrCopy(const ReadableArray<T>& source) {
  const py::ssize_t n = source.shape(0);
  if (n == 0 || (n > 1 && source.strides(0) != static_cast<py::ssize_t>(sizeof(T))))
    return copyVector<arma::Row<T>>(source);
  return arma::Row<T>(const_cast<T*>(source.data()), static_cast<arma::uword>(n), false, true);
}

// The array itself, once it has ndim dimensions; a null one (NumPy could not cast) has none.
template <typename T>
const ReadableArray<T>& withDimensions(const ReadableArray<T>& array, const char* name, int ndim) {
  if (!array || array.ndim() != ndim)
    throw std::invalid_argument(std::string(name) + " must be a " + std::to_string(ndim) + "D numpy array");
  return array;
}

}  // namespace

FeatureRows toFeatureRows(const FloatArray& X, std::vector<std::size_t> features) {
  const auto view = X.unchecked<2>();
  // One column lying contiguous (X of one column, or a column-major X) is read in place.
  if (features.size() == 1 && features[0] < static_cast<std::size_t>(view.shape(1)) && view.shape(0) >= 1 &&
      (view.shape(0) == 1 || X.strides(0) == static_cast<py::ssize_t>(sizeof(float))))
    return FeatureRows::viewing(std::move(features), static_cast<std::size_t>(view.shape(1)),
                                X.data(0, static_cast<py::ssize_t>(features[0])),
                                static_cast<std::size_t>(view.shape(0)));
  FeatureRows rows(std::move(features), static_cast<std::size_t>(view.shape(1)),
                   static_cast<std::size_t>(view.shape(0)));
  const std::vector<std::size_t>& held = rows.features();
  float* dst = rows.values.memptr();
  // Consecutive columns of rows stored with consecutive elements (a C-ordered
  // X, say) are copied a row at a time, a loop the compiler vectorises.
  const bool consecutive = !held.empty() && held.back() - held.front() + 1 == held.size() &&
                           X.strides(1) == static_cast<py::ssize_t>(sizeof(float));
  if (consecutive) {
    // Rows that follow each other without a gap are one block.
    const bool block = X.strides(0) == static_cast<py::ssize_t>(held.size() * sizeof(float));
    const py::ssize_t numCopies = block ? std::min<py::ssize_t>(view.shape(0), 1) : view.shape(0);
    const std::size_t length = block ? held.size() * static_cast<std::size_t>(view.shape(0)) : held.size();
    for (py::ssize_t s = 0; s < numCopies; ++s) {
      const float* row = &view(s, static_cast<py::ssize_t>(held.front()));
      dst = std::copy(row, row + length, dst);
    }
    return rows;
  }
  for (py::ssize_t s = 0; s < view.shape(0); ++s)
    for (const std::size_t f : held) *dst++ = view(s, static_cast<py::ssize_t>(f));
  return rows;
}

arma::Col<unsigned long long> toFeatureColumn(const IndexArray& features) {
  return copyVector<arma::Col<unsigned long long>>(features);
}

arma::Row<unsigned long> toLabelRow(const IndexArray& y) { return viewOrCopy(y); }

arma::Row<float> toTargetRow(const FloatArray& y) { return viewOrCopy(y); }

arma::Row<long long> toCodeRow(const CodeArray& codes) { return copyVector<arma::Row<long long>>(codes); }

arma::vec toDoubleColumn(const DoubleArray& values, const char* name) {
  return copyVector<arma::vec>(withDimensions(values, name, 1));
}

arma::mat toDoubleMatrix(const DoubleArray& values, const char* name) {
  const auto view = withDimensions(values, name, 2).unchecked<2>();
  arma::mat out(static_cast<arma::uword>(view.shape(0)), static_cast<arma::uword>(view.shape(1)));
  for (py::ssize_t i = 0; i < view.shape(0); ++i)
    for (py::ssize_t j = 0; j < view.shape(1); ++j)
      out(static_cast<arma::uword>(i), static_cast<arma::uword>(j)) = view(i, j);
  return out;
}

arma::Row<float> toFloatRow(const py::object& values, const char* name) {
  return copyVector<arma::Row<float>>(withDimensions(convertArgument<FloatArray>(values, name), name, 1));
}

std::vector<std::uint64_t> toCountVector(const py::object& counts, const char* name) {
  return copyVector<std::vector<std::uint64_t>>(
      withDimensions(convertArgument<IndexArray>(counts, name), name, 1));
}

arma::Row<float> toWeightRow(const py::object& sampleWeight, std::size_t numSamples, const char* countName) {
  if (sampleWeight.is_none()) return arma::Row<float>();
  const FloatArray weights = FloatArray::ensure(sampleWeight);  // clears NumPy's error on failure
  if (!weights || weights.ndim() != 1) throw std::invalid_argument("sample_weights must be a 1D numpy array");
  if (static_cast<std::size_t>(weights.shape(0)) != numSamples)
    throw std::invalid_argument(std::string("sample_weights length must match ") + countName);
  // The caller's own array, not a cast copy of it, outlives the call.
  if (weights.ptr() == sampleWeight.ptr()) return viewOrCopy(weights);
  return copyVector<arma::Row<float>>(weights);
}

IndexArray toIndexArray(const arma::Row<unsigned long>& bins) {
  IndexArray out(static_cast<py::ssize_t>(bins.n_elem));
  std::copy(bins.begin(), bins.end(), out.mutable_data());
  return out;
}

py::list toArrayList(const std::vector<std::vector<unsigned long>>& lists) {
  py::list out;
  for (const auto& indices : lists) out.append(toArray(indices));
  return out;
}

py::list toFloatList(const std::vector<double>& values) {
  py::list out;
  for (const double v : values) out.append(py::float_(v));
  return out;
}

}  // namespace rvz_binding
