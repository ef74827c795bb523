#include "tree/tree_builder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tree/split_candidate.h"

namespace {

const double kEpsilon = 2.220446049250313e-16;

// A fixed tree: node id -> score, gain of its split (if it has one) and its
// children (right first, left second, as the one-feature splitter returns them).
struct ScriptedNode {
  double score;
  bool splits;
  double gain;
  std::vector<std::size_t> children;
};

using Script = std::map<std::size_t, ScriptedNode>;

// Root 0 splits into right 1 (gain 0.1) and left 2 (gain 0.4); those split
// into pure leaves 3, 4 and 5, 6.
Script baseScript() {
  return {{0, {0.5, true, 0.3, {1, 2}}}, {1, {0.4, true, 0.1, {3, 4}}}, {2, {0.4, true, 0.4, {5, 6}}},
          {3, {0.0, false, 0, {}}},      {4, {0.0, false, 0, {}}},      {5, {0.0, false, 0, {}}},
          {6, {0.0, false, 0, {}}}};
}

struct Outcome {
  std::set<std::size_t> leaves;
  std::vector<std::size_t> expanded;  // popped and split, in order
  std::vector<std::size_t> searched;  // findSplit calls, in order
};

// Grows the scripted tree; the node id travels in the candidate's begin field.
Outcome grow(const Script& script, double minGain, std::size_t maxDepth, std::size_t maxLeaves) {
  const TreeBuilder<UnivariateSplitCandidate> builder{{7, minGain, maxDepth, maxLeaves}, kEpsilon};

  Outcome out;
  out.leaves.insert(0);
  UnivariateSplitCandidate root;
  root.score = script.at(0).score;

  builder.buildTree(
      root,
      [&](UnivariateSplitCandidate& c, const LeafLimits& leaf) {
        EXPECT_EQ(leaf.minSize, 7u);
        out.searched.push_back(c.begin);
        const ScriptedNode& node = script.at(c.begin);
        if (!node.splits) return false;
        c.gain = node.gain;
        return true;
      },
      [&](UnivariateSplitCandidate& c) {
        std::vector<UnivariateSplitCandidate> children;
        for (std::size_t id : script.at(c.begin).children) {
          UnivariateSplitCandidate child;
          child.begin = id;
          child.depth = c.depth + 1;
          child.score = script.at(id).score;
          children.push_back(child);
        }
        return children;
      },
      [&](UnivariateSplitCandidate& parent, std::vector<UnivariateSplitCandidate>& children) {
        out.expanded.push_back(parent.begin);
        out.leaves.erase(parent.begin);
        for (const auto& child : children) out.leaves.insert(child.begin);
      });
  return out;
}

struct BuilderCase {
  std::string name;
  Script script;
  double minGain;
  std::size_t maxDepth;
  std::size_t maxLeaves;
  Outcome expected;
};

Script withRoot(double score, bool splits, double gain) {
  Script s = baseScript();
  s[0].score = score;
  s[0].splits = splits;
  s[0].gain = gain;
  return s;
}

class TreeBuilderRules : public ::testing::TestWithParam<BuilderCase> {};

TEST_P(TreeBuilderRules, GrowsTheExpectedTree) {
  const BuilderCase& c = GetParam();
  const Outcome got = grow(c.script, c.minGain, c.maxDepth, c.maxLeaves);
  EXPECT_EQ(got.leaves, c.expected.leaves);
  EXPECT_EQ(got.expanded, c.expected.expanded);
  EXPECT_EQ(got.searched, c.expected.searched);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TreeBuilderRules,
    ::testing::Values(
        // Depth-first: children come right then left, so the left one is expanded first.
        BuilderCase{"noLimits", baseScript(), 0, 0, 0, {{3, 4, 5, 6}, {0, 2, 1}, {0, 1, 2}}},
        BuilderCase{"pureRootNeverSearched", withRoot(0.0, true, 0.3), 0, 0, 0, {{0}, {}, {}}},
        BuilderCase{"rootAtScoreFloor", withRoot(kEpsilon, true, 0.3), 0, 0, 0, {{0}, {}, {}}},
        BuilderCase{"rootWithoutSplit", withRoot(0.5, false, 0), 0, 0, 0, {{0}, {}, {0}}},
        BuilderCase{"oneLeafBudget", baseScript(), 0, 0, 1, {{0}, {}, {0}}},
        BuilderCase{"twoLeafBudget", baseScript(), 0, 0, 2, {{1, 2}, {0}, {0, 1, 2}}},
        // Best-first: the left child (gain 0.4) beats the right one (gain 0.1).
        BuilderCase{"threeLeafBudget", baseScript(), 0, 0, 3, {{1, 5, 6}, {0, 2}, {0, 1, 2}}},
        BuilderCase{"budgetLargerThanTree", baseScript(), 0, 0, 10, {{3, 4, 5, 6}, {0, 2, 1}, {0, 1, 2}}},
        BuilderCase{"depthOne", baseScript(), 0, 1, 0, {{1, 2}, {0}, {0}}},
        BuilderCase{"depthTwo", baseScript(), 0, 2, 0, {{3, 4, 5, 6}, {0, 2, 1}, {0, 1, 2}}},
        // The gain test happens at pop time: the root is searched, pushed and discarded.
        BuilderCase{"rootGainBelowMinimum", baseScript(), 0.5, 0, 0, {{0}, {}, {0}}},
        BuilderCase{
            "minimumGainKeepsOnlyGoodSplits", baseScript(), 0.2, 0, 0, {{1, 5, 6}, {0, 2}, {0, 1, 2}}},
        // A split is refused only when minGainSplit > gain + epsilon.
        BuilderCase{
            "minimumGainAtSlack", baseScript(), 0.3 + kEpsilon, 0, 0, {{1, 5, 6}, {0, 2}, {0, 1, 2}}}),
    [](const auto& info) { return info.param.name; });

TEST(TreeBuilder, CallbackExceptionsPropagate) {
  TreeBuilder<UnivariateSplitCandidate> builder;
  builder.epsilon = kEpsilon;
  UnivariateSplitCandidate root;
  root.score = 1;
  root.gain = 1;
  EXPECT_THROW(builder.buildTree(
                   root, [](UnivariateSplitCandidate&, const LeafLimits&) { return true; },
                   [](UnivariateSplitCandidate&) -> std::vector<UnivariateSplitCandidate> {
                     throw std::runtime_error("boom");
                   },
                   [](UnivariateSplitCandidate&, std::vector<UnivariateSplitCandidate>&) {}),
               std::runtime_error);
}

TEST(TreeBuilder, RootReceivesItsSplitFields) {
  TreeBuilder<UnivariateSplitCandidate> builder;
  builder.epsilon = kEpsilon;
  builder.limits.maxLeafNodes = 1;
  UnivariateSplitCandidate root;
  root.score = 1;
  builder.buildTree(
      root,
      [](UnivariateSplitCandidate& c, const LeafLimits&) {
        c.threshold = 2.5;
        return true;
      },
      [](UnivariateSplitCandidate&) { return std::vector<UnivariateSplitCandidate>{}; },
      [](UnivariateSplitCandidate&, std::vector<UnivariateSplitCandidate>&) {});
  EXPECT_EQ(root.threshold, 2.5);
}

}  // namespace
