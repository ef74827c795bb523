/*
 * Checks the state and the guard that concrete discretizers inherit, using a stub whose training
 * writes fixed results. Outputs have to be refused until Train has run. After that, the fields
 * written through the derived interface must be the ones read through the base reference.
 */
#include "core/discretizer_base.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/expect_throw.h"

namespace {

// Smallest concrete discretizer: routes everything to bin 0.
class FixedDiscretizer : public ClassificationDiscretizer {
 public:
  void Train(const arma::Mat<float>&, arma::Col<unsigned long long>&, const arma::Row<unsigned long>&,
             unsigned long, unsigned long, double, unsigned long, unsigned long,
             const arma::Row<float>&) override {
    // Ignores its arguments and fills the inherited fields directly: two bins, the second empty.
    // Setting `trained` is what lets requireTrained pass from here on.
    binSampleIndices = {{0, 1}, {}};
    leafSampleCounts = {2, 0};
    leafNodeWeights = {2.0, 0.0};
    leafStats = {{1, 1}, {0, 0}};
    numLeaves = 1;
    trained = 1;
  }
  void transform(const arma::Mat<float>& X, arma::Row<unsigned long>& out) const override {
    // The guard comes before the output is touched, so a refused call leaves `out` as it was.
    requireTrained();
    // One entry per column, since samples are stored as columns.
    out.zeros(X.n_cols);
  }
  std::size_t routeToBin(const std::vector<float>&) const override {
    requireTrained();
    return 0;
  }
};

void expectUntrainedError(const std::function<void()>& call) {
  expectThrowWithMessage<std::runtime_error>(call,
                                             "Cannot use discretizer outputs without first training it");
}

TEST(InnerDiscretizerBase, NewObjectRefusesOutputs) {
  FixedDiscretizer d;
  EXPECT_EQ(d.getNumLeaves(), 0u);
  EXPECT_EQ(d.trained, 0);
  arma::Row<unsigned long> out;
  expectUntrainedError([&] { d.transform(arma::Mat<float>(1, 3), out); });
  expectUntrainedError([&] { d.routeToBin({1.0f}); });
  expectUntrainedError([&] { d.requireTrained(); });
  // The refused transform must not have sized or filled the output.
  EXPECT_TRUE(out.is_empty());
}

TEST(InnerDiscretizerBase, TrainThroughInterfaceSharesOneState) {
  FixedDiscretizer d;
  ClassificationDiscretizer& trainer = d;
  arma::Col<unsigned long long> features{0};
  trainer.Train(arma::Mat<float>(1, 2), features, arma::Row<unsigned long>(2), 2, 1, 0, 0, 0,
                arma::Row<float>());
  // Read through the base type: had the derived interface its own copy of a field, the values
  // written by Train would not show up here.
  const InnerDiscretizerBase<double>& base = d;
  EXPECT_NO_THROW(base.requireTrained());
  EXPECT_EQ(base.getNumLeaves(), 1u);
  d.numLeaves = 10;  // writable without any check, as the Python property is
  EXPECT_EQ(base.getNumLeaves(), 10u);
  EXPECT_EQ(base.routeToBin({3.0f}), 0u);
}

}  // namespace
