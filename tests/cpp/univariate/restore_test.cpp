// Models rebuilt from the saved parts of a trained one: the same routing and
// statistics, no member lists, and nothing changed by a refused state.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "training_helpers.h"

namespace {

// Values and labels pair up by position. 1, 3 and 5 occur twice, and one value is NaN and one
// infinite. Label 2 occurs once, at the second 5, so three classes are needed.
const std::vector<float> kValues{3, 1, NAN, 4, 1, 5, 9, 2, 6, INFINITY, 5, 3};
const std::vector<unsigned long> kLabels{0, 0, 1, 1, 0, 1, 1, 0, 1, 0, 2, 0};

GiniDiscretizer trainedGini() {
  GiniDiscretizer d;
  trainOnRow(d, kValues, kLabels, 3);
  return d;
}

arma::Row<unsigned long> routed(const GiniDiscretizer& d) {
  arma::Row<unsigned long> bins;
  // The probes include values absent from training: 0 lies below the smallest finite value, 3.5
  // between 3 and 4, 100 above the largest finite one, 9.
  d.transform(arma::Mat<float>(arma::Row<float>{0, 1, 1.5, 2, 3.5, 8, 100, NAN, -INFINITY}), bins);
  return bins;
}

TEST(UnivariateRestore, RebuildsRoutingAndStatisticsWithoutMembers) {
  const GiniDiscretizer trained = trainedGini();
  GiniDiscretizer restored;
  restored.restore(trained.bins(), trained.featureIndex, trained.thresholds, trained.binPredictions, 3);

  TrainedBins<double> expected = trained.bins();
  // Empties each member list but keeps their number, so the expected bins still have one entry per
  // bin.
  expected.binSampleIndices.assign(expected.binSampleIndices.size(), {});
  EXPECT_TRUE(restored.bins() == expected);
  EXPECT_EQ(restored.treeState, TreeState::Processed);
  EXPECT_EQ(restored.nanStats, trained.nanStats);
  EXPECT_EQ(restored.nanCount, trained.nanCount);
  EXPECT_TRUE(arma::all(routed(restored) == routed(trained)));
}

TEST(UnivariateRestore, DroppingMembersLeavesTheRestoredModel) {
  GiniDiscretizer dropped = trainedGini();
  GiniDiscretizer restored;
  restored.restore(dropped.bins(), dropped.featureIndex, dropped.thresholds, dropped.binPredictions, 3);
  // The restore above ran while the members were still there, so two different ways of losing them
  // must end in equal snapshots.
  dropped.dropMembers();
  EXPECT_EQ(snapshot(dropped), snapshot(restored));
  EXPECT_TRUE(dropped.leaves.empty());
}

TEST(UnivariateRestore, RefusedStateChangesNothing) {
  GiniDiscretizer d = trainedGini();
  // Taken once before both refusals and compared after them, so a partial write by either one
  // shows.
  const auto before = snapshot(d);
  std::vector<double> unordered = d.thresholds;
  std::swap(unordered[0], unordered[1]);
  expectThrowWithMessage<std::invalid_argument>(
      [&] { d.restore(d.bins(), 0, unordered, d.binPredictions, 3); },
      "thresholds must be strictly increasing");
  expectThrowWithMessage<std::invalid_argument>(
      [&] { d.restore(d.bins(), 0, d.thresholds, d.binPredictions, 2); },
      "bin_stats must have 2 columns, got 3");
  EXPECT_EQ(snapshot(d), before);
}

}  // namespace
