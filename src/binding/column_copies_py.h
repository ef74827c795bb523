#pragma once
// Contiguous float32 columns of a 2-D float array for Python, as the private
// module's float32_columns.

#include <pybind11/pybind11.h>

namespace rvz_binding {

/// Adds float32_columns(X, start, stop) to module: columns [start, stop) of a
/// 2-D float32 or float64 X of any memory order and strides, as a new
/// C-ordered float32 array of shape (stop - start, X.shape[0]), one column
/// per row, converted as astype(numpy.float32) converts. Any other X, or
/// columns outside X, raise ValueError.
void registerFloat32Columns(pybind11::module_& module);

}  // namespace rvz_binding
