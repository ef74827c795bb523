/*
 * Checks the order in which the stack and the heap hand back split candidates, and that a frontier
 * owns what it stores. Candidates are built with just a gain and a tag, pushed, then read by peek
 * before each pop. The tag travels in begin and tells apart candidates whose gains compare equal.
 */
#include "tree/frontiers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "tree/split_candidate.h"

namespace {

UnivariateSplitCandidate withGain(double gain, std::size_t tag = 0) {
  UnivariateSplitCandidate c;
  c.gain = gain;
  c.begin = tag;
  return c;
}

// Empties the frontier it is given.
std::vector<double> drainGains(frontiers::IFrontier<UnivariateSplitCandidate>& f) {
  std::vector<double> gains;
  while (!f.empty()) {
    gains.push_back(f.peek().gain);
    f.pop();
  }
  return gains;
}

TEST(Stack, LastInFirstOut) {
  frontiers::Stack<UnivariateSplitCandidate> stack;
  EXPECT_TRUE(stack.empty());
  // Equal gains leave insertion order as the only thing that can decide.
  for (std::size_t tag : {1, 2, 3}) stack.push(withGain(0, tag));
  EXPECT_EQ(stack.size(), 3u);
  EXPECT_EQ(stack.peek().begin, 3u);
  stack.pop();
  EXPECT_EQ(stack.peek().begin, 2u);
  EXPECT_EQ(stack.size(), 2u);
}

TEST(Heap, LargestGainFirstWithNaNsAtTheEnds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  frontiers::Heap<UnivariateSplitCandidate> heap;
  for (double g : {0.5, -nan, 2.0, nan, 1.0, -std::numeric_limits<double>::infinity()})
    heap.push(withGain(g));
  const std::vector<double> gains = drainGains(heap);
  ASSERT_EQ(gains.size(), 6u);
  // NaN equals nothing, itself included, so the sign bit has to tell which NaN came out at which
  // end.
  EXPECT_TRUE(std::isnan(gains[0]) && !std::signbit(gains[0]));
  EXPECT_EQ(gains[1], 2.0);
  EXPECT_EQ(gains[2], 1.0);
  EXPECT_EQ(gains[3], 0.5);
  EXPECT_EQ(gains[4], -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(gains[5]) && std::signbit(gains[5]));
  EXPECT_TRUE(heap.empty());
}

TEST(Heap, SignedZerosAreEquivalent) {
  frontiers::Heap<UnivariateSplitCandidate> heap;
  heap.push(withGain(-0.0, 1));
  heap.push(withGain(0.0, 2));
  // The later equal-gain candidate does not rise above the first.
  EXPECT_EQ(heap.peek().begin, 1u);
}

TEST(Frontier, CopiesCategoricalCandidatesDeeply) {
  std::unique_ptr<frontiers::IFrontier<CategoricalSplitCandidate>> f =
      std::make_unique<frontiers::Heap<CategoricalSplitCandidate>>();
  CategoricalSplitCandidate c;
  c.samples = {1, 2};
  f->push(c);
  // Clearing the source after the push would show through if the vector were shared.
  c.samples.clear();
  EXPECT_EQ(f->peek().samples, (std::vector<unsigned long>{1, 2}));
}

}  // namespace
