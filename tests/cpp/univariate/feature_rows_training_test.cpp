// Training on the held rows of a wide matrix must give the model, and the
// errors, of training on the full matrix.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "support/expect_throw.h"
#include "support/held_rows.h"
#include "training_helpers.h"

namespace {

// Five features by 300 samples of few distinct values, with NaN and inf.
arma::Mat<float> wideMatrix() {
  std::mt19937 rng(5);
  arma::Mat<float> X(5, 300);
  for (float& v : X) {
    const unsigned r = rng() % 23;
    // Draws 2 to 22 give the finite values 0 to 8, so ties are common, while NaN and infinity each
    // take about one entry in 23.
    v = r == 0 ? NAN : r == 1 ? INFINITY : static_cast<float>(r % 9);
  }
  return X;
}

// Trains two fresh objects per feature list, one on all rows and one on the held rows, so a list
// that fails must fail with the same text and leave the same snapshot in both.
template <typename D, typename Train>
void expectSameModelAndErrors(Train train) {
  const arma::Mat<float> X = wideMatrix();
  // Covers rows out of ascending order, a single row, index 5 (one past the last of the five rows)
  // and an empty list.
  for (const arma::Col<unsigned long long>& features :
       {arma::Col<unsigned long long>{3, 1}, arma::Col<unsigned long long>{0},
        arma::Col<unsigned long long>{5}, arma::Col<unsigned long long>()}) {
    D full, held;
    const std::string fullError = thrownMessage([&] { train(full, X, features); });
    // Picking the rows happens inside the lambda, so an error raised there is compared too.
    const std::string heldError = thrownMessage([&] {
      train(held, heldRowsOf(X, UnivariateDiscretizer<double, float>::trainedFeatures(features)), features);
    });
    EXPECT_EQ(heldError, fullError);
    EXPECT_EQ(snapshot(held), snapshot(full));
  }
}

TEST(TrainOnHeldRows, GivesTheModelAndErrorsOfTheFullMatrix) {
  arma::Row<unsigned long> labels(300);
  arma::Row<float> targets(300), weights(300);
  for (arma::uword s = 0; s < 300; ++s) {
    // For example, sample 5 gets label 35 % 3 = 2, target 5 / 4 = 1.25 and weight 3.
    labels[s] = (s * 7) % 3;
    targets[s] = static_cast<float>((s * 13) % 10) / 4;
    weights[s] = static_cast<float>(1 + s % 3);
  }
  expectSameModelAndErrors<GiniDiscretizer>(
      [&](auto& d, const auto& X, arma::Col<unsigned long long> features) {
        trainUnder(d, X, features, labels, {1, 0.0, 0, 0}, weights, 3ul);
      });
  expectSameModelAndErrors<AbsoluteErrorDiscretizer>(
      [&](auto& d, const auto& X, arma::Col<unsigned long long> features) {
        trainUnder(d, X, features, targets, {2, 0.0, 0, 8}, arma::Row<float>());
      });
}

}  // namespace
