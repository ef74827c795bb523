// Scratch memory: what a thread gives back is handed out again to its next
// request that fits, the caches of all threads keep a bounded amount, and a
// thread that ends keeps nothing. The threaded cases run under
// ThreadSanitizer too (the tsan build of the tests).

#include "core/scratch_memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "univariate/univariate_regression_discretizer.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(ScratchMemory, HandsAGivenBackBlockToTheNextRequestThatFitsIt) {
  scratch::releaseThreadCache();
  void* first = scratch::allocate(3 * kMiB);
  scratch::deallocate(first, 3 * kMiB);
  // Smaller, but at least half its size: the same block.
  void* again = scratch::allocate(2 * kMiB);
  EXPECT_EQ(again, first);
  // Past the block, or far smaller than it: another block.
  void* larger = scratch::allocate(4 * kMiB);
  void* smaller = scratch::allocate(kMiB / 2);
  EXPECT_NE(larger, first);
  EXPECT_NE(smaller, first);
  for (void* p : {larger, smaller}) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
  scratch::deallocate(smaller, kMiB / 2);
  scratch::deallocate(larger, 4 * kMiB);
  scratch::deallocate(again, 2 * kMiB);
  scratch::releaseThreadCache();
  EXPECT_EQ(scratch::keptBytes(), 0u);
}

TEST(ScratchMemory, LeavesSmallRequestsToTheHeap) {
  scratch::releaseThreadCache();
  std::vector<void*> blocks;
  for (const std::size_t bytes : {std::size_t{0}, std::size_t{1}, scratch::kCachedFrom - 1})
    blocks.push_back(scratch::allocate(bytes));
  scratch::deallocate(blocks[0], 0);
  scratch::deallocate(blocks[1], 1);
  scratch::deallocate(blocks[2], scratch::kCachedFrom - 1);
  EXPECT_EQ(scratch::keptBytes(), 0u);
}

TEST(ScratchMemory, KeepsAtMostItsBoundAndTheNewestBlocks) {
  scratch::releaseThreadCache();
  // Twice the bound in blocks held at once, then given back oldest first.
  const std::size_t blockBytes = 8 * kMiB;
  std::vector<void*> blocks;
  for (std::size_t held = 0; held < 2 * scratch::kKeptAtMost; held += blockBytes)
    blocks.push_back(scratch::allocate(blockBytes));
  for (void* p : blocks) scratch::deallocate(p, blockBytes);
  EXPECT_LE(scratch::keptBytes(), scratch::kKeptAtMost);
  EXPECT_GT(scratch::keptBytes(), scratch::kKeptAtMost / 2);
  // The newest block given back is among those kept.
  void* again = scratch::allocate(blockBytes);
  bool kept = false;
  for (void* p : blocks) kept |= p == again;
  EXPECT_TRUE(kept);
  scratch::deallocate(again, blockBytes);
  scratch::releaseThreadCache();
  EXPECT_EQ(scratch::keptBytes(), 0u);
}

TEST(ScratchMemory, AThreadThatEndsKeepsNothing) {
  scratch::releaseThreadCache();
  std::thread([] {
    scratch::Array<double> values(kMiB);
    values[kMiB - 1] = 1;
  }).join();
  EXPECT_EQ(scratch::keptBytes(), 0u);
}

// Blocks taken on one thread and given back on another, while every thread
// writes and checks its own: the caches stay within their bound and no
// block is handed to two holders at once.
TEST(ScratchMemory, ServesManyThreadsAtOnce) {
  scratch::releaseThreadCache();
  constexpr int kThreads = 4, kRounds = 20;
  std::vector<std::vector<scratch::Array<std::uint32_t>>> passed(kThreads);
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const std::size_t n = (std::size_t{1} + (round + t) % 5) * kMiB / 4;
        scratch::Array<std::uint32_t> values(n);
        std::iota(values.data(), values.data() + n, static_cast<std::uint32_t>(t * 1000 + round));
        for (std::size_t i = 0; i < n; i += 4096)
          mismatches[t] += values[i] != static_cast<std::uint32_t>(t * 1000 + round + i);
        if (round % 4 == 0) passed[t].push_back(std::move(values));
      }
    });
  for (std::thread& thread : threads) thread.join();
  // Given back here, on the main thread, what the others took.
  passed.clear();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
  EXPECT_LE(scratch::keptBytes(), scratch::kKeptAtMost);
  scratch::releaseThreadCache();
  EXPECT_EQ(scratch::keptBytes(), 0u);
}

// Trainings large enough to take their buffers from the caches, on several
// threads at once, each thread reusing what its previous training gave back:
// every model is the one a training alone on the main thread gives.
TEST(ScratchMemory, TrainingsOnSeveralThreadsGiveTheModelOfOneThread) {
  using Model = UnivariateRegressionDiscretizer<SquaredErrorSplitter>;
  const std::size_t n = 100000;
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0, 1);
  arma::Mat<float> X(1, n);
  arma::Row<float> targets(n), weights(n);
  for (std::size_t i = 0; i < n; ++i) {
    X[i] = noise(rng) * 10;
    targets[i] = (X[i] > 2) * 5 + noise(rng);
    weights[i] = 1 + static_cast<float>(i % 3);
  }
  arma::Col<unsigned long long> features{0};
  const auto train = [&](const arma::Row<float>& w) {
    Model model;
    model.Train(X, features, targets, 1, 0, 0, 16, w);
    return std::make_pair(model.bins(), model.model());
  };
  const auto unweighted = train(arma::Row<float>()), weighted = train(weights);
  std::vector<int> mismatches(3, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round)
        mismatches[t] +=
            (round + t) % 2 ? train(weights) != weighted : train(arma::Row<float>()) != unweighted;
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(3, 0));
}

TEST(ScratchMemory, VectorsCompareWithPlainVectors) {
  scratch::Vector<double> values{0, 0.5, 2.5};
  EXPECT_EQ(values, (std::vector<double>{0, 0.5, 2.5}));
  EXPECT_FALSE(values == (std::vector<double>{0, 0.5}));
  values.reserve(scratch::kCachedFrom);  // into a cached block, the values moved along
  EXPECT_EQ(values, (std::vector<double>{0, 0.5, 2.5}));
}

}  // namespace
