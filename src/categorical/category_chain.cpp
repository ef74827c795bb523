/*
 * Grows a chain in which each split peels one category off the open node. If the splitter supplies
 * exact sums, the constructor totals every category once and each search works from those totals
 * and the open node's running count and weight; otherwise the splitter searches the sample lists.
 * Candidates are rows, while a found splitFeature is a category code that makeChildren turns back
 * into a row. makeChildren also advances the chain's state, so it must follow each successful
 * findBestSplit exactly once, before the rest child is searched.
 */
#include "categorical/category_chain.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <utility>

template <typename T, typename L>
CategoryChain<T, L>::CategoryChain(CategoricalSplitter<T, L>& splitter, const CodedCategories& categories,
                                   const LeafLimits& leaf)
    : splitter(splitter),
      categories(categories),
      emptyRow(categories.numRows()),
      // Unless a leaf may be empty, the codes no sample has are never split off.
      unseen(leaf.admits(0, T(0)) ? categories.firstUnseen(0) : categories.numCategories()),
      sums(splitter.chainSums(categories)) {
  // Without sums nextAlike stays empty as well, so rootFeatures then lists every row.
  if (!sums) return;
  // The extra slot belongs to emptyRow, which stands for a category without samples; its count and
  // weight stay 0.
  rowCounts.assign(emptyRow + 1, 0);
  rowWeights.assign(emptyRow + 1, T(0));
  rowScores.assign(emptyRow + 1, T(0));
  nodeCount = categories.numSamples();
  for (unsigned long s = 0; s < nodeCount; ++s) {
    const T w = splitter.weights(s);
    nodeWeight += w;
    const unsigned long row = categories.rowOfSample(s);
    // Such a sample has already been added to nodeWeight and is part of nodeCount, so it falls on
    // the absent side of every split.
    if (row == CodedCategories::kNoRow) continue;
    ++rowCounts[row];
    rowWeights[row] += w;
  }
  // A category child's score, the same at every node: its samples stay what they are.
  for (std::size_t r = 0; r < emptyRow; ++r)
    if (rowCounts[r] >= std::max<std::size_t>(leaf.minSize, 1))
      rowScores[r] = sums->presentScore(r, rowWeights[r]);
  linkAlikeRows();
}

// Rows that score alike would tie at every node, and a tie goes to the first listed, so only the
// first of a run needs to be a candidate. If rows 1, 4 and 6 are alike, 1 links to 4 and 4 to 6,
// while 6 keeps emptyRow as its end mark.
template <typename T, typename L>
void CategoryChain<T, L>::linkAlikeRows() {
  // Rows of the same count, weight and sums, to the bit, score alike: sorted
  // by those, then by code, each such run links up in code order.
  const auto bitsOf = [](T x) {
    // Comparing bits gives a strict order even for NaN, which std::sort needs, and keeps 0.0 apart
    // from -0.0.
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
  };
  const auto before = [&](std::size_t a, std::size_t b) {
    if (rowCounts[a] != rowCounts[b]) return rowCounts[a] < rowCounts[b];
    if (bitsOf(rowWeights[a]) != bitsOf(rowWeights[b])) return bitsOf(rowWeights[a]) < bitsOf(rowWeights[b]);
    return sums->statsBefore(a, b);
  };
  std::vector<std::size_t> order(emptyRow);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return before(a, b) || (!before(b, a) && a < b); });
  nextAlike.assign(emptyRow, emptyRow);
  // After sorting, a neighbour that does not come strictly before the next one must equal it in
  // all the keys.
  for (std::size_t i = 1; i < order.size(); ++i)
    if (!before(order[i - 1], order[i])) nextAlike[order[i - 1]] = order[i];
}

template <typename T, typename L>
std::vector<unsigned long> CategoryChain<T, L>::rootFeatures() const {
  // Every row, or with sums the first of each run of rows that score alike.
  std::vector<char> follows(emptyRow, 0);
  for (const std::size_t next : nextAlike)
    if (next < emptyRow) follows[next] = 1;
  std::vector<unsigned long> features;
  for (std::size_t r = 0; r < emptyRow; ++r)
    if (!follows[r]) features.push_back(r);
  if (unseen < categories.numCategories()) insertInCodeOrder(features, emptyRow);
  return features;
}

template <typename T, typename L>
void CategoryChain<T, L>::insertInCodeOrder(std::vector<unsigned long>& features, std::size_t row) const {
  // The features must already ascend by code. Keeping that order matters because the search gives
  // a tie to the feature listed first.
  const auto at = std::upper_bound(features.begin(), features.end(), row,
                                   [&](std::size_t a, std::size_t b) { return codeOf(a) < codeOf(b); });
  features.insert(at, row);
}

template <typename T, typename L>
bool CategoryChain<T, L>::findBestSplit(CategoricalSplitCandidate& node, const LeafLimits& leaf) {
  if (sums) return findBestSplitFromSums(node, leaf);
  const bool found = splitter.findBestSplit(node, leaf);
  // The splitter worked on rows, so its winner is translated here; on failure splitFeature is left
  // as it was.
  if (found) node.splitFeature = codeOf(node.splitFeature);
  return found;
}

template <typename T, typename L>
bool CategoryChain<T, L>::findBestSplitFromSums(CategoricalSplitCandidate& node, const LeafLimits& leaf) {
  // As CategoricalSplitter::findBestSplit, with each side's count, weight
  // and score from the sums: the same numbers, as no sum rounds.
  if (node.isTerminal) return false;
  const T parentScore = nodeCount == 0 ? T(0) : sums->nodeScore(nodeWeight);
  if (!(nodeWeight > 0) || node.features.empty()) {
    node.gain = 0;
    return false;
  }
  T best = -std::numeric_limits<T>::infinity();
  // One past emptyRow marks that nothing was found, since emptyRow itself can win when a leaf may
  // be empty.
  std::size_t bestRow = emptyRow + 1;
  T bestScores[2] = {0, 0};  // absent, present
  for (const unsigned long row : node.features) {
    const std::size_t present = rowCounts[row], absent = nodeCount - present;
    // A node of 10 samples weighing 10 with a category of 4 weighing 4 leaves 6 weighing 6,
    // without visiting a sample.
    const T presentWeight = rowWeights[row], absentWeight = nodeWeight - presentWeight;
    if (!leaf.admits(present, presentWeight) || !leaf.admits(absent, absentWeight)) continue;
    const T presentScore = present > 0 ? rowScores[row] : T(0);
    const T absentScore = absent > 0 ? sums->absentScore(row, absentWeight) : T(0);
    const T gain = parentScore - (presentScore * presentWeight + absentScore * absentWeight) / nodeWeight;
    if (gain > best) {  // strict: the first listed feature keeps a tie; NaN never wins
      best = gain;
      bestRow = row;
      bestScores[0] = absentScore;
      bestScores[1] = presentScore;
    }
  }
  if (bestRow > emptyRow) {
    node.gain = 0;
    return false;
  }
  // No sample lists are stored on this path; makeChildren takes the category's samples from
  // categories instead.
  node.splitFeature = codeOf(bestRow);
  node.absentWeight = nodeWeight - rowWeights[bestRow];
  node.absentScore = bestScores[0];
  node.presentWeight = rowWeights[bestRow];
  node.presentScore = bestScores[1];
  node.gain = best;
  return true;
}

template <typename T, typename L>
std::vector<CategoricalSplitCandidate> CategoryChain<T, L>::makeChildren(CategoricalSplitCandidate node) {
  const std::size_t row = categories.rowOf(node.splitFeature);
  node.splitFeature = row;  // the splitter's rest child drops the row from the candidates
  std::vector<CategoricalSplitCandidate> children = splitter.makeChildren(std::move(node));
  CategoricalSplitCandidate& rest = children[0];
  CategoricalSplitCandidate& category = children[1];
  if (row == emptyRow) {
    // One row serves the unseen categories in turn: the splitter has just dropped it, and it
    // returns for as long as a further unseen code is left. After code 3 is split off, the search
    // for the next resumes at 4.
    unseen = categories.firstUnseen(unseen + 1);
    if (unseen < categories.numCategories()) insertInCodeOrder(rest.features, emptyRow);
  } else if (sums && nextAlike[row] < emptyRow) {
    // The next row of the run becomes a candidate only now that the one before it is gone.
    insertInCodeOrder(rest.features, nextAlike[row]);
  }
  if (sums) {
    const auto [first, last] = categories.members(row);
    category.samples.assign(first, last);
    category.numSamples = category.samples.size();
    // Count, weight and sums must shrink together, or the next search would mix two nodes. Peeling
    // 4 of 10 samples leaves a rest child with numSamples 6, though its sample list is not filled
    // here.
    nodeCount -= rowCounts[row];
    nodeWeight -= rowWeights[row];
    sums->peel(row);
    rest.numSamples = nodeCount;
  }
  return children;
}

// These pairs match the instantiations of CategoricalSplitter, whose members the chain calls.
template class CategoryChain<double, unsigned long>;
template class CategoryChain<double, float>;
