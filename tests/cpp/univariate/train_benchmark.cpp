// Times training and routing of one feature for every criterion. Prints the
// times; asserts nothing.
//
// Usage: univariate_train_benchmark [numSamples ...]   (default 100000 1000000)
//
// Data: float32 values on a grid of 0.01 in [0, 100) (about 10^4 distinct
// values, so many ties), about 5% NaN. Class labels are a step function of
// the value (class 0 below 30, 1 below 70, 2 above) with 10% of them replaced
// at random; real targets are the step 0 / 10 / 30 plus normal noise of
// standard deviation 3, so nearly every target is distinct. Each criterion is
// timed without limits (minGainSplit 1e-7 and 0) and with maxLeafNodes 32.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include <armadillo>

#include "univariate/univariate_classification_discretizer.h"
#include "univariate/univariate_regression_discretizer.h"

namespace {

struct Data {
  arma::Mat<float> X;
  arma::Row<unsigned long> labels;
  arma::Row<float> targets;
};

Data makeData(std::size_t n) {
  std::mt19937_64 rng(42);
  std::mt19937_64 noiseRng(43);  // apart, so values and labels stay those of earlier runs
  std::uniform_int_distribution<int> grid(0, 9999);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<unsigned long> anyClass(0, 2);
  std::normal_distribution<float> noise(0.0f, 3.0f);

  Data d{arma::Mat<float>(1, n), arma::Row<unsigned long>(n), arma::Row<float>(n)};
  for (std::size_t i = 0; i < n; ++i) {
    const float value = static_cast<float>(grid(rng)) / 100.0f;
    const unsigned long step = value < 30 ? 0 : value < 70 ? 1 : 2;
    d.labels[i] = unit(rng) < 0.1 ? anyClass(rng) : step;
    d.targets[i] = (step == 0 ? 0.0f : step == 1 ? 10.0f : 30.0f) + noise(noiseRng);
    d.X(0, i) = unit(rng) < 0.05 ? std::numeric_limits<float>::quiet_NaN() : value;
  }
  return d;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Config {
  double minGainSplit;
  unsigned long maxLeafNodes;
};

template <typename D>
void report(const char* name, D& d, const Config& config, const arma::Mat<float>& X, double train) {
  arma::Row<unsigned long> out;
  const auto routeStart = std::chrono::steady_clock::now();
  d.transform(X, out);
  const double route = secondsSince(routeStart);
  std::printf("  %-14s minGainSplit %-5g maxLeafNodes %-3lu train %7.3f s  transform %.3f s  leaves %zu\n", name,
              config.minGainSplit, config.maxLeafNodes, train, route, d.getNumLeaves());
}

template <typename D>
void runClassification(const char* name, const Data& data, const Config& config) {
  arma::Col<unsigned long long> features{0};
  D d;
  const auto start = std::chrono::steady_clock::now();
  d.Train(data.X, features, data.labels, 3, 1, config.minGainSplit, 0, config.maxLeafNodes, arma::Row<float>());
  report(name, d, config, data.X, secondsSince(start));
}

template <typename D>
void runRegression(const char* name, const Data& data, const Config& config) {
  arma::Col<unsigned long long> features{0};
  D d;
  const auto start = std::chrono::steady_clock::now();
  d.Train(data.X, features, data.targets, 1, config.minGainSplit, 0, config.maxLeafNodes, arma::Row<float>());
  report(name, d, config, data.X, secondsSince(start));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {100000, 1000000};

  for (const std::size_t n : sizes) {
    const Data data = makeData(n);
    std::printf("%zu samples\n", n);
    for (const Config& config : {Config{1e-7, 0}, Config{0, 0}, Config{1e-7, 32}}) {
      runClassification<UnivariateClassificationDiscretizer<GiniSplitter>>("gini", data, config);
      runClassification<UnivariateClassificationDiscretizer<EntropySplitter>>("entropy", data, config);
      runRegression<UnivariateRegressionDiscretizer<SquaredErrorSplitter>>("squared_error", data, config);
      runRegression<UnivariateRegressionDiscretizer<AbsoluteErrorSplitter>>("absolute_error", data, config);
    }
  }
  return 0;
}
