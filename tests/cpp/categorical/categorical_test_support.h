#pragma once
// Data and checks shared by the multi-feature tests.

#include <gtest/gtest.h>

#include <armadillo>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "support/expect_throw.h"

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

// A random training set over numRows indicator rows and n samples: a cell is
// NaN with chance 1/6, 1 with chance 1/3, else 0, so samples often have
// several or no active indicators. Labels are below numClasses; weights and
// targets come from the given draws.
struct RandomSamples {
  arma::Mat<float> X;
  arma::Row<unsigned long> labels;
  arma::Row<float> targets;
  arma::Row<float> weights;
};

inline RandomSamples randomSamples(
    std::mt19937& rng, arma::uword numRows, arma::uword n, unsigned long numClasses,
    const std::function<float()>& weight, const std::function<float()>& target = [] { return 0.0f; }) {
  std::uniform_int_distribution<int> cell(0, 5);
  std::uniform_int_distribution<unsigned long> label(0, numClasses - 1);
  RandomSamples data{arma::Mat<float>(numRows, n), arma::Row<unsigned long>(n), arma::Row<float>(n),
                     arma::Row<float>(n)};
  for (arma::uword s = 0; s < n; ++s) {
    for (arma::uword f = 0; f < numRows; ++f) {
      const int c = cell(rng);
      data.X(f, s) = c == 0 ? std::numeric_limits<float>::quiet_NaN() : (c < 3 ? 1.0f : 0.0f);
    }
    data.labels(s) = label(rng);
    data.targets(s) = target();
    data.weights(s) = weight();
  }
  return data;
}

}  // namespace categorical_test
