/*
 * Copies a range of columns of a float matrix into a new float32 array with one column per row.
 * The entry function checks shape, range and dtype, then picks the template instance matching the
 * dtype; that instance allocates the output under the interpreter lock and releases it for the
 * copy.
 */
#include "binding/column_copies_py.h"

#include <pybind11/numpy.h>

#include <cstddef>
#include <stdexcept>

#include "binding/arrays.h"
#include "binding/given_arguments.h"
#include "core/column_copies.h"

namespace rvz_binding {

namespace {

template <typename T>
py::array_t<float> copyColumns(const py::array& X, std::size_t start, std::size_t stop) {
  // An unaligned buffer (a joblib file, say) becomes an aligned copy; any other X is read where it is.
  const ReadableArray<T> values = ReadableArray<T>::ensure(X);
  if (!values) throw py::error_already_set();
  const auto numRows = static_cast<std::size_t>(values.shape(0));
  py::array_t<float> out({stop - start, numRows});
  if (out.size() == 0) return out;  // an empty X may have no buffer to offset
  float* dst = out.mutable_data();
  // NumPy strides count bytes, hence the char pointer: in a C-ordered float64 X, start 3 lies 3 *
  // 8 = 24 bytes in. The signed product also suits a negative stride.
  const char* first =
      reinterpret_cast<const char*>(values.data()) + values.strides(1) * static_cast<py::ssize_t>(start);
  {
    // Both pointers were taken under the lock, and values and out keep their buffers alive during
    // the copy.
    py::gil_scoped_release release;
    copyColumnsAsFloat<T>(first, values.strides(0), values.strides(1), numRows, stop - start, dst);
  }
  return out;
}

py::array_t<float> float32Columns(const py::array& X, std::size_t start, std::size_t stop) {
  if (X.ndim() != 2) throw std::invalid_argument("X must be a 2D numpy array");
  // Testing start > stop first keeps the unsigned stop - start from wrapping; equal bounds pass
  // and give an array of no rows.
  if (start > stop || stop > static_cast<std::size_t>(X.shape(1)))
    throw std::invalid_argument("columns [start, stop) must lie within X's columns");
  // The dtype is compared before converting because the forced cast in copyColumns would otherwise
  // accept integers or swapped byte order silently.
  if (X.dtype().equal(py::dtype::of<float>())) return copyColumns<float>(X, start, stop);
  if (X.dtype().equal(py::dtype::of<double>())) return copyColumns<double>(X, start, stop);
  throw std::invalid_argument("X must hold float32 or float64 values in native byte order");
}

}  // namespace

void registerFloat32Columns(py::module_& module) {
  defConverting(
      module, "float32_columns", &float32Columns, py::arg("X"), py::arg("start"), py::arg("stop"),
      "Columns [start, stop) of a 2-D float32 or float64 X as a new C-ordered float32 array of shape "
      "(stop - start, X.shape[0]), one column per row, converted as astype(numpy.float32) converts; "
      "read without the interpreter lock.");
}

}  // namespace rvz_binding
