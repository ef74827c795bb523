#pragma once
// Columns of a strided matrix (a row-major NumPy array, say) copied out as
// contiguous float32 columns, several at once. Copying one column of a
// row-major matrix reads every cache line the matrix spans, however few bytes
// of each it keeps; copying many columns in one pass reads each line once for
// all of them.

#include <cstddef>

/// Writes columns [0, numColumns) of the numRows-row matrix whose element (r, c)
/// lies rowStride * r + columnStride * c bytes after `first` (strides may be
/// negative; every element aligned for T) to out, column c at out + c * numRows.
/// Elements become float as NumPy's astype(float32) makes them: rounded to
/// nearest, beyond the float range to infinity, NaN kept.
template <typename T>
void copyColumnsAsFloat(const char* first, std::ptrdiff_t rowStride, std::ptrdiff_t columnStride,
                        std::size_t numRows, std::size_t numColumns, float* out) {
  // Row by row: a row's elements are read together, and each column's output
  // is written in order (tiling the rows or grouping the columns measured slower).
  for (std::size_t r = 0; r < numRows; ++r) {
    const char* row = first + rowStride * static_cast<std::ptrdiff_t>(r);
    for (std::size_t c = 0; c < numColumns; ++c)
      out[c * numRows + r] = static_cast<float>(
          *reinterpret_cast<const T*>(row + columnStride * static_cast<std::ptrdiff_t>(c)));
  }
}
