/*
 * Checks that strided matrix data is copied column after column into a dense float buffer. The
 * source is described by a byte pointer to its first element, a byte step between rows and one
 * between columns, so views and reversed views need no copy of their own beforehand.
 */
#include "core/column_copies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace {

TEST(ColumnCopies, CopiesEveryColumnOfARowMajorMatrixContiguously) {
  // 3 rows x 4 columns, row-major; columns 1..2 of it (a view starting one element in).
  const std::vector<float> matrix{0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23};
  std::vector<float> out(6, -1);
  // The row step is the full width of 4 floats although 2 columns are taken, so the read skips the
  // columns outside the view.
  copyColumnsAsFloat<float>(reinterpret_cast<const char*>(&matrix[1]), 4 * sizeof(float), sizeof(float), 3, 2,
                            out.data());
  EXPECT_EQ(out, (std::vector<float>{1, 11, 21, 2, 12, 22}));
}

TEST(ColumnCopies, FollowsNegativeAndWideStrides) {
  // Rows read bottom up, every other column: as X[::-1, ::2] of the matrix above.
  const std::vector<float> matrix{0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23};
  std::vector<float> out(6, -1);
  // Starts at the last row (element 8) and steps back 4 floats per row: 20, 10, 0, then two
  // elements to the right 22, 12, 2.
  copyColumnsAsFloat<float>(reinterpret_cast<const char*>(&matrix[8]), -4 * std::ptrdiff_t{sizeof(float)},
                            2 * sizeof(float), 3, 2, out.data());
  EXPECT_EQ(out, (std::vector<float>{20, 10, 0, 22, 12, 2}));
}

TEST(ColumnCopies, NarrowsDoublesAsACastToFloatDoes) {
  const double inf = std::numeric_limits<double>::infinity();
  const double largest = std::numeric_limits<float>::max();
  const std::vector<double> column{0.1, -1e300, 1e300, largest, -inf, std::nan(""), 1e-50, -0.0};
  std::vector<float> out(column.size());
  // The column step may be 0 here because a single column is copied.
  copyColumnsAsFloat<double>(reinterpret_cast<const char*>(column.data()), sizeof(double), 0, column.size(),
                             1, out.data());
  EXPECT_EQ(out[0], 0.1f);
  EXPECT_EQ(out[1], -std::numeric_limits<float>::infinity());
  EXPECT_EQ(out[2], std::numeric_limits<float>::infinity());
  EXPECT_EQ(out[3], std::numeric_limits<float>::max());
  EXPECT_EQ(out[4], -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(out[5]));
  // 1e-50 is smaller than the smallest subnormal float, so it becomes zero.
  EXPECT_EQ(out[6], 0.0f);
  // -0.0 == 0.0 holds, so the sign bit has to be tested to see that it survived.
  EXPECT_TRUE(std::signbit(out[7]));
}

}  // namespace
