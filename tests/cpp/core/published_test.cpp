// Readers on several threads take the current model while writers train and
// publish new ones: every reader routes by one whole model. Run under
// ThreadSanitizer too (the tsan build of the tests).

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/published.h"
#include "univariate/univariate_classification_discretizer.h"

namespace {

using Model = UnivariateClassificationDiscretizer<GiniSplitter>;

std::shared_ptr<const Model> trainedOn(const arma::Row<unsigned long>& labels) {
  auto model = std::make_shared<Model>();
  arma::Col<unsigned long long> features{0};
  const arma::Mat<float> X = arma::regspace<arma::Row<float>>(0, 199);
  model->Train(X, features, labels, 2, 1, 0, 0, 0, arma::Row<float>());
  return model;
}

arma::Row<unsigned long> route(const Model& model) {
  arma::Row<unsigned long> bins;
  model.transform(arma::Mat<float>(arma::regspace<arma::Row<float>>(-0.5, 200)), bins);
  return bins;
}

TEST(Published, ReadersSeeWholeModelsWhileWritersPublish) {
  // Two label patterns that give different cut points.
  arma::Row<unsigned long> first(200), second(200);
  for (arma::uword i = 0; i < 200; ++i) {
    first[i] = (i / 50) % 2;
    second[i] = (i / 30) % 2;
  }
  const std::vector<arma::Row<unsigned long>> expected{route(*trainedOn(first)), route(*trainedOn(second))};
  ASSERT_FALSE(arma::all(expected[0] == expected[1]));

  Published<Model> published;
  EXPECT_EQ(published.get(), nullptr);
  published.publish(trainedOn(first));
  std::atomic<int> mixed{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w)
    threads.emplace_back([&, w] {
      for (int round = 0; round < 40; ++round) published.publish(trainedOn((round + w) % 2 ? first : second));
    });
  for (int r = 0; r < 4; ++r)
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        const arma::Row<unsigned long> bins = route(*published.get());
        if (!arma::all(bins == expected[0]) && !arma::all(bins == expected[1])) ++mixed;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mixed, 0);
}

}  // namespace
