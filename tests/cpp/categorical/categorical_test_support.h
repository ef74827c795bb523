#pragma once
// Data and checks shared by the multi-feature tests.

#include <functional>
#include <string>

#include <armadillo>
#include <gtest/gtest.h>

namespace categorical_test {

// Three one-hot rows A, B, C over six samples: s0, s1 have A, s2, s3 have B,
// s4, s5 have C.
inline arma::Mat<float> threeCategories() {
  return {{1, 1, 0, 0, 0, 0},   // A
          {0, 0, 1, 1, 0, 0},   // B
          {0, 0, 0, 0, 1, 1}};  // C
}

// Labels of the worked example: A pure class 0, B pure class 1, C mixed.
inline arma::Row<unsigned long> threeCategoryLabels() { return {0, 0, 1, 1, 0, 1}; }

// Runs call and expects exception type E with exactly this message.
template <typename E>
void expectThrowMessage(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "expected an exception with message: " << message;
  } catch (const E& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

}  // namespace categorical_test
