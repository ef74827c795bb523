/*
 * Finds the split of one node that lowers weighted impurity the most, and turns a split node into
 * a rest child and a terminal category child. The search asks the virtual scoreNodeAndCandidates
 * for one SplitSides entry per listed feature, picks the largest gain among them, then stores the
 * winner's two sample lists in the node, from which makeChildren moves them. A scoring pass made
 * with sumSides leaves behind the positions each sample holds, so the winner's lists need no
 * second lookup of categories. The sorted trained features and the answer on exact weights are
 * worked out once and shared by later calls.
 */
#include "categorical/categorical_splitter.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "categorical/exact_sums.h"

template <typename T, typename L>
bool CategoricalSplitter<T, L>::findBestSplit(CategoricalSplitCandidate& node, const LeafLimits& leaf) {
  if (node.isTerminal) return false;
  // Scored before the weight test, so that a bad criterion is refused on every node.
  std::vector<SplitSides<T>> candidates;
  // A later node can live at the address of an earlier one, so the address alone would let stale
  // positions pass for this node's. Only a sumSides call during this search sets it again.
  heldFor = nullptr;
  const T parentScore = scoreNodeAndCandidates(node, leaf, candidates);
  const T nodeWeight = heldFor == &node ? heldWeight : totalWeight(node.samples);
  // Written as a negation so that a NaN weight also ends the search here, before it becomes a
  // divisor.
  if (!(nodeWeight > 0) || node.features.empty()) {
    node.gain = 0;
    return false;
  }

  // Starting below every finite gain lets a split with zero or negative gain still be found; the
  // function returns true for it.
  T best = -std::numeric_limits<T>::infinity();
  const SplitSides<T>* bestSides = nullptr;
  unsigned long bestFeature = 0;
  std::size_t bestPosition = 0;
  for (std::size_t p = 0; p < node.features.size(); ++p) {
    const SplitSides<T>& c = candidates[p];
    // Entries that leaf does not admit may be unscored, and their zero scores would pass for two
    // pure sides with the largest possible gain.
    if (!leaf.admits(c.count[1], c.weight[1]) || !leaf.admits(c.count[0], c.weight[0])) continue;
    // With a parent score of 0.5 and weight 10, a present side of weight 4 and score 0 and an
    // absent side of weight 6 and score 0.25 give 0.5 - 1.5 / 10 = 0.35.
    const T gain = parentScore - (c.score[1] * c.weight[1] + c.score[0] * c.weight[0]) / nodeWeight;
    if (gain > best) {  // strict: the first listed feature keeps a tie; NaN never wins
      best = gain;
      bestSides = &c;
      bestFeature = node.features[p];
      // The held lists name positions in node.features, not feature rows, so the position is kept
      // beside the feature.
      bestPosition = p;
    }
  }
  if (bestSides == nullptr) {
    node.gain = 0;
    return false;
  }

  std::vector<unsigned long> present, absent;
  present.reserve(bestSides->count[1]);
  absent.reserve(bestSides->count[0]);
  // The search's pass may have noted which samples have each candidate; else the node's lists are read.
  if (heldFor == &node)
    partitionByHeld(node.samples, bestPosition, present, absent);
  else
    partition(node.samples, bestFeature, present, absent);
  node.splitFeature = bestFeature;
  node.presentSamples = std::move(present);
  node.absentSamples = std::move(absent);
  node.absentWeight = bestSides->weight[0];
  node.absentScore = bestSides->score[0];
  node.presentWeight = bestSides->weight[1];
  node.presentScore = bestSides->score[1];
  node.gain = best;
  return true;
}

template <typename T, typename L>
T CategoricalSplitter<T, L>::scoreNodeAndCandidates(const CategoricalSplitCandidate& node,
                                                    const LeafLimits& leaf,
                                                    std::vector<SplitSides<T>>& sides) {
  const T nodeScore = score(node.samples);
  sides.assign(node.features.size(), SplitSides<T>());
  // Reserved once for the node; the lists are refilled for every feature.
  std::vector<unsigned long> present, absent;
  present.reserve(node.samples.size());
  absent.reserve(node.samples.size());
  for (std::size_t p = 0; p < node.features.size(); ++p) {
    present.clear();
    absent.clear();
    partition(node.samples, node.features[p], present, absent);
    SplitSides<T>& c = sides[p];
    c.count[0] = absent.size();
    c.count[1] = present.size();
    c.weight[1] = totalWeight(present);
    c.weight[0] = totalWeight(absent);
    if (!leaf.admits(c.count[1], c.weight[1]) || !leaf.admits(c.count[0], c.weight[0])) continue;
    c.score[0] = score(absent);
    c.score[1] = score(present);
  }
  return nodeScore;
}

template <typename T, typename L>
bool CategoricalSplitter<T, L>::weightSumsAreExact() {
  // The weights are read through once and the answer kept, so they must not change after the first
  // call.
  if (exactness == Exactness::Unknown) {
    ExactSums sums;
    for (const float w : weights) sums.add(w);
    exactness = sums.exact() ? Exactness::Exact : Exactness::Inexact;
  }
  return exactness == Exactness::Exact;
}

template <typename T, typename L>
bool CategoricalSplitter<T, L>::amongTrained(const std::vector<unsigned long>& features) {
  // An empty list means not built yet. Calling this with no features returns true and just builds
  // the list, which activeFeatures relies on.
  if (trainedSorted.empty()) {
    trainedSorted = featureIndices;
    std::sort(trainedSorted.begin(), trainedSorted.end());
    trainedSorted.erase(std::unique(trainedSorted.begin(), trainedSorted.end()), trainedSorted.end());
  }
  return std::all_of(features.begin(), features.end(), [&](unsigned long f) {
    return std::binary_search(trainedSorted.begin(), trainedSorted.end(), f);
  });
}

template <typename T, typename L>
void CategoricalSplitter<T, L>::partition(const std::vector<unsigned long>& samples, unsigned long f,
                                          std::vector<unsigned long>& present,
                                          std::vector<unsigned long>& absent) {
  if (amongTrained({f})) {
    // The sample's list of categories is short and in memory order; its column of X is not.
    sortInto(samples, present, absent, [&](std::size_t i) {
      // The range is ascending, as binary_search needs. A sample with a single category is settled
      // by one comparison, and an empty range yields absent.
      const auto [first, last] = activeFeatures(samples[i]);
      return last - first == 1 ? *first == f : std::binary_search(first, last, f);
    });
    return;
  }
  sortInto(samples, present, absent, [&](std::size_t i) { return X(f, samples[i]) >= 0.5f; });  // NaN: absent
}

template <typename T, typename L>
void CategoricalSplitter<T, L>::partitionByHeld(const std::vector<unsigned long>& samples, std::size_t p,
                                                std::vector<unsigned long>& present,
                                                std::vector<unsigned long>& absent) const {
  // A sample of an indicator group holds one position at most.
  sortInto(samples, present, absent, [&](std::size_t i) {
    // Here i is the place in the node's list, not the sample index, so samples must be the very
    // list sumSides passed over. With first = {0, 1, 1, 2} and list = {2, 0}, the samples hold
    // position 2, nothing and position 0.
    const std::size_t* first = held.list.data() + held.first[i];
    const std::size_t* last = held.list.data() + held.first[i + 1];
    return last - first == 1 ? *first == p : std::find(first, last, p) != last;
  });
}

template <typename T, typename L>
std::vector<CategoricalSplitCandidate> CategoricalSplitter<T, L>::makeChildren(
    CategoricalSplitCandidate node) {
  std::vector<CategoricalSplitCandidate> children(2);
  CategoricalSplitCandidate& rest = children[0];
  CategoricalSplitCandidate& category = children[1];

  rest.depth = node.depth + 1;
  rest.samples = std::move(node.absentSamples);
  // A feature listed twice would otherwise be tried again on a node where it
  // is absent from every sample.
  rest.features.reserve(node.features.size());
  for (const unsigned long f : node.features)
    if (f != node.splitFeature) rest.features.push_back(f);
  // Counted from the moved list, since node.absentSamples has already been given away.
  rest.numSamples = rest.samples.size();
  rest.weight = node.absentWeight;
  rest.score = node.absentScore;

  category.depth = node.depth + 1;
  category.samples = std::move(node.presentSamples);
  category.numSamples = category.samples.size();
  category.weight = node.presentWeight;
  category.score = node.presentScore;
  category.isTerminal = true;
  return children;
}

// The member templates are defined in this source file, so a further pair of score and target
// types needs its own line here to link.
template class CategoricalSplitter<double, unsigned long>;
template class CategoricalSplitter<double, float>;
