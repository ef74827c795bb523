// Times training and routing of one feature against class labels on a
// million samples. Prints the times; asserts nothing.
//
// Data: float32 values on a grid of 0.01 in [0, 100) (about 10^4 distinct
// values, so many ties), about 5% NaN, labels a step function of the value
// (class 0 below 30, 1 below 70, 2 above) with 10% of them replaced at random.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

#include <armadillo>

#include "univariate/univariate_classification_discretizer.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename D>
void run(const char* name, const arma::Mat<float>& X, const arma::Row<unsigned long>& y, double minGainSplit) {
  arma::Col<unsigned long long> features{0};
  D d;
  const auto start = std::chrono::steady_clock::now();
  d.Train(X, features, y, 3, 1, minGainSplit, 0, 0, arma::Row<float>());
  const double train = secondsSince(start);

  arma::Row<unsigned long> out;
  const auto routeStart = std::chrono::steady_clock::now();
  d.transform(X, out);
  const double route = secondsSince(routeStart);
  std::printf("%-8s minGainSplit %-6g train %.3f s  transform %.3f s  leaves %zu\n", name, minGainSplit, train,
              route, d.getNumLeaves());
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<int> grid(0, 9999);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<unsigned long> anyClass(0, 2);

  arma::Mat<float> X(1, n);
  arma::Row<unsigned long> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float value = static_cast<float>(grid(rng)) / 100.0f;
    y[i] = unit(rng) < 0.1 ? anyClass(rng) : (value < 30 ? 0 : value < 70 ? 1 : 2);
    X(0, i) = unit(rng) < 0.05 ? std::numeric_limits<float>::quiet_NaN() : value;
  }
  std::printf("%zu samples, 3 classes, no tree limits\n", n);
  for (double minGainSplit : {1e-7, 0.0}) {
    run<UnivariateClassificationDiscretizer<GiniSplitter>>("gini", X, y, minGainSplit);
    run<UnivariateClassificationDiscretizer<EntropySplitter>>("entropy", X, y, minGainSplit);
  }
  return 0;
}
