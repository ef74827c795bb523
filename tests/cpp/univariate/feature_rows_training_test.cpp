// Training on the held rows of a wide matrix must give the model, and the
// errors, of training on the full matrix.

#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "core/feature_rows.h"
#include "training_helpers.h"

namespace {

// Five features by 300 samples of few distinct values, with NaN and inf.
arma::Mat<float> wideMatrix() {
  std::mt19937 rng(5);
  arma::Mat<float> X(5, 300);
  for (float& v : X) {
    const unsigned r = rng() % 23;
    v = r == 0 ? NAN : r == 1 ? INFINITY : static_cast<float>(r % 9);
  }
  return X;
}

FeatureRows heldRowsOf(const arma::Mat<float>& X, const arma::Col<unsigned long long>& features) {
  FeatureRows rows(UnivariateDiscretizer<double, float>::trainedFeatures(features), X.n_rows, X.n_cols);
  for (std::size_t r = 0; r < rows.features().size(); ++r) rows.values.row(r) = X.row(rows.features()[r]);
  return rows;
}

template <typename D, typename Train>
void expectSameModelAndErrors(Train train) {
  const arma::Mat<float> X = wideMatrix();
  for (const arma::Col<unsigned long long>& features :
       {arma::Col<unsigned long long>{3, 1}, arma::Col<unsigned long long>{0}, arma::Col<unsigned long long>{5},
        arma::Col<unsigned long long>()}) {
    D full, held;
    std::string fullError = "none", heldError = "none";
    try {
      train(full, X, features);
    } catch (const std::exception& e) {
      fullError = e.what();
    }
    try {
      train(held, heldRowsOf(X, features), features);
    } catch (const std::exception& e) {
      heldError = e.what();
    }
    EXPECT_EQ(heldError, fullError);
    EXPECT_EQ(snapshot(held), snapshot(full));
  }
}

TEST(TrainOnHeldRows, GivesTheModelAndErrorsOfTheFullMatrix) {
  arma::Row<unsigned long> labels(300);
  arma::Row<float> targets(300), weights(300);
  for (arma::uword s = 0; s < 300; ++s) {
    labels[s] = (s * 7) % 3;
    targets[s] = static_cast<float>((s * 13) % 10) / 4;
    weights[s] = static_cast<float>(1 + s % 3);
  }
  expectSameModelAndErrors<GiniDiscretizer>([&](auto& d, const auto& X, arma::Col<unsigned long long> features) {
    d.Train(X, features, labels, 3, 1, 0.0, 0, 0, weights);
  });
  expectSameModelAndErrors<AbsoluteErrorDiscretizer>(
      [&](auto& d, const auto& X, arma::Col<unsigned long long> features) {
        d.Train(X, features, targets, 2, 0.0, 0, 8, arma::Row<float>());
      });
}

}  // namespace
