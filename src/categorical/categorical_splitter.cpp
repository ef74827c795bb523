#include "categorical/categorical_splitter.h"

#include <limits>
#include <utility>

template <typename T, typename L>
bool CategoricalSplitter<T, L>::findBestSplit(CategoricalSplitCandidate& node, std::size_t minLeafSize) {
  if (node.isTerminal) return false;
  const T parentScore = score(node.samples);
  const T nodeWeight = totalWeight(node.samples);
  if (!(nodeWeight > 0) || node.features.empty()) {
    node.gain = 0;
    return false;
  }

  // Two scratch lists and the two lists of the best split so far: a better
  // feature swaps buffers, so a node allocates at most four lists whatever
  // its number of candidate features.
  const std::size_t n = node.samples.size();
  std::vector<unsigned long> present, absent, bestPresent, bestAbsent;
  T best = -std::numeric_limits<T>::infinity();
  bool found = false;
  unsigned long bestFeature = 0;

  for (const unsigned long f : node.features) {
    present.clear();
    absent.clear();
    present.reserve(n);
    absent.reserve(n);
    for (const unsigned long s : node.samples) {
      if (X(f, s) >= 0.5f)
        present.push_back(s);
      else
        absent.push_back(s);  // below 0.5 or NaN
    }
    if (present.size() < minLeafSize || absent.size() < minLeafSize) continue;

    const T presentWeight = totalWeight(present);
    const T absentWeight = totalWeight(absent);
    const T absentScore = score(absent);
    const T presentScore = score(present);
    const T gain = parentScore - (presentScore * presentWeight + absentScore * absentWeight) / nodeWeight;
    if (gain > best) {  // strict: the first listed feature keeps a tie; NaN never wins
      best = gain;
      bestFeature = f;
      found = true;
      present.swap(bestPresent);
      absent.swap(bestAbsent);
    }
  }

  if (!found) {
    node.gain = 0;
    return false;
  }
  node.splitFeature = bestFeature;
  node.presentSamples = std::move(bestPresent);
  node.absentSamples = std::move(bestAbsent);
  node.gain = best;
  return true;
}

template <typename T, typename L>
std::vector<CategoricalSplitCandidate> CategoricalSplitter<T, L>::makeChildren(
    const CategoricalSplitCandidate& node) {
  std::vector<CategoricalSplitCandidate> children(2);
  CategoricalSplitCandidate& rest = children[0];
  CategoricalSplitCandidate& category = children[1];

  rest.depth = node.depth + 1;
  rest.samples = node.absentSamples;
  // A feature listed twice would otherwise be tried again on a node where it
  // is absent from every sample.
  rest.features.reserve(node.features.size());
  for (const unsigned long f : node.features)
    if (f != node.splitFeature) rest.features.push_back(f);
  rest.numSamples = rest.samples.size();
  rest.weight = totalWeight(rest.samples);
  rest.score = score(rest.samples);

  category.depth = node.depth + 1;
  category.samples = node.presentSamples;
  category.numSamples = category.samples.size();
  category.weight = totalWeight(category.samples);
  category.score = score(category.samples);
  category.isTerminal = true;
  return children;
}

template class CategoricalSplitter<double, unsigned long>;
template class CategoricalSplitter<double, float>;
