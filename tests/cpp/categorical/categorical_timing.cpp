// Times training of both multi-feature discretizers under all four criteria on
// one-hot columns of a categorical variable whose level drives the target.
// Prints, asserts nothing.  Usage: categorical_timing [samples] [levels] [criteria]
// where criteria is a subset of "gesa" (gini, entropy, squared, absolute).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <armadillo>

#include "categorical/categorical_classification_discretizer.h"
#include "categorical/categorical_regression_discretizer.h"

namespace {

struct Data {
  arma::Mat<float> X;  // one row per level, one column per sample
  arma::Row<unsigned long> labels;
  arma::Row<float> targets;
};

// Levels have unequal frequencies; each level has its own class mix and mean.
Data makeData(arma::uword n, arma::uword levels, unsigned long numClasses) {
  std::mt19937 rng(42);
  std::vector<double> frequency(levels);
  for (arma::uword l = 0; l < levels; ++l) frequency[l] = 1.0 + (l % 7);
  std::discrete_distribution<arma::uword> level(frequency.begin(), frequency.end());
  std::uniform_real_distribution<double> unit(0, 1);
  std::normal_distribution<float> noise(0, 1);

  std::vector<unsigned long> mainClass(levels);
  std::vector<float> mean(levels);
  for (arma::uword l = 0; l < levels; ++l) {
    mainClass[l] = l % numClasses;
    mean[l] = static_cast<float>(l % 11) - 5.0f;
  }

  Data data{arma::Mat<float>(levels, n, arma::fill::zeros), arma::Row<unsigned long>(n), arma::Row<float>(n)};
  for (arma::uword s = 0; s < n; ++s) {
    const arma::uword l = level(rng);
    data.X(l, s) = 1;
    // 70 % the level's class, otherwise a random one.
    data.labels(s) = unit(rng) < 0.7 ? mainClass[l] : static_cast<unsigned long>(rng() % numClasses);
    data.targets(s) = mean[l] + noise(rng);
  }
  return data;
}

template <typename TrainCall>
void timeTraining(const char* name, const InnerDiscretizerBase<double>& d, TrainCall train) {
  const auto start = std::chrono::steady_clock::now();
  train();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-14s %8.3f s  %zu leaves\n", name, seconds, d.getNumLeaves());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const arma::uword n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  const arma::uword levels = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 50;
  const std::string criteria = argc > 3 ? argv[3] : "gesa";
  const unsigned long numClasses = 3;
  const Data data = makeData(n, levels, numClasses);
  arma::Col<unsigned long long> features = arma::regspace<arma::Col<unsigned long long>>(0, levels - 1);
  const arma::Row<float> noWeights;
  std::printf("%llu samples, %llu indicator features\n", static_cast<unsigned long long>(n),
              static_cast<unsigned long long>(levels));

  const auto classify = [&](const char* name, SplitCriterion criterion) {
    CategoricalClassificationDiscretizer d(criterion);
    timeTraining(name, d, [&] { d.Train(data.X, features, data.labels, numClasses, 1, 1e-7, 0, 0, noWeights); });
  };
  const auto regress = [&](const char* name, SplitCriterion criterion) {
    CategoricalRegressionDiscretizer d(criterion);
    timeTraining(name, d, [&] { d.Train(data.X, features, data.targets, 1, 1e-7, 0, 0, noWeights); });
  };
  if (criteria.find('g') != std::string::npos) classify("gini", SplitCriterion::Gini);
  if (criteria.find('e') != std::string::npos) classify("entropy", SplitCriterion::Entropy);
  if (criteria.find('s') != std::string::npos) regress("squared_error", SplitCriterion::SquaredError);
  if (criteria.find('a') != std::string::npos) regress("absolute_error", SplitCriterion::AbsoluteError);
  return 0;
}
