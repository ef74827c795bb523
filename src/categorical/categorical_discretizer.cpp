#include "categorical/categorical_discretizer.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "categorical/category_chain.h"
#include "tree/tree_builder.h"

namespace {

// Numbering the bins in chain order needs to know, before the tree builder
// does, whether the root and then each rest child will be split; the builder
// then asks the same question of the same node object before it keeps it.
// The search is deterministic, so the node is searched once, in place, and
// the builder's question is answered from that.
template <typename Grower>
class SplitSearch {
 public:
  SplitSearch(Grower& grower, const LeafLimits& leaf) : grower(grower), leaf(leaf) {}

  /// findBestSplit on node; the answer is kept for search() of that node.
  bool searchAhead(CategoricalSplitCandidate& node) {
    aheadId = node.id;
    aheadFound = grower.findBestSplit(node, leaf);
    return aheadFound;
  }

  /// findBestSplit on node, answered from the search ahead when it was node's.
  bool search(CategoricalSplitCandidate& node, const LeafLimits& nodeLeaf) {
    if (node.isTerminal) return false;
    if (aheadId == node.id && nodeLeaf == leaf) {
      aheadId.reset();
      return aheadFound;
    }
    return grower.findBestSplit(node, nodeLeaf);
  }

 private:
  Grower& grower;
  const LeafLimits leaf;
  std::optional<unsigned long> aheadId;
  bool aheadFound = false;
};

}  // namespace

template <typename T, typename L>
void CategoricalDiscretizer<T, L>::buildTree(CategoricalSplitter<T, L>& splitter, const TreeLimits& limits) {
  growChain(splitter, rootOf(splitter, splitter.featureIndices), limits);
}

template <typename T, typename L>
void CategoricalDiscretizer<T, L>::growOnCodes(CategoricalSplitter<T, L>& splitter,
                                               const CodedCategories& categories, const TreeLimits& limits) {
  CategoryChain<T, L> chain(splitter, categories, limits.leaf());
  growChain(chain, rootOf(splitter, chain.rootFeatures()), limits);
  // The model of the one-hot matrix lists every category claimed, as its saved state does.
  featureIndices.resize(categories.numCategories());
  std::iota(featureIndices.begin(), featureIndices.end(), 0UL);
}

template <typename T, typename L>
CategoricalSplitCandidate CategoricalDiscretizer<T, L>::rootOf(CategoricalSplitter<T, L>& splitter,
                                                               std::vector<unsigned long> features) {
  CategoricalSplitCandidate root;
  root.samples.resize(splitter.numSamples());
  std::iota(root.samples.begin(), root.samples.end(), 0UL);
  root.features = std::move(features);
  root.numSamples = root.samples.size();
  root.weight = splitter.totalWeight(root.samples);
  root.score = splitter.score(root.samples);
  return root;
}

template <typename T, typename L>
template <typename Grower>
void CategoricalDiscretizer<T, L>::growChain(Grower& grower, CategoricalSplitCandidate root,
                                             const TreeLimits& limits) {
  this->trained = 0;
  this->binSampleIndices.clear();
  this->leafSampleCounts.clear();
  this->leafNodeWeights.clear();
  this->leafStats.clear();
  this->numLeaves = 0;
  nodes.clear();
  leaves.clear();
  treeState = TreeState::Empty;

  nodes.emplace_back();
  const std::size_t numSamples = root.samples.size();
  SplitSearch<Grower> search(grower, limits.leaf());
  if (!(root.score > kScoreFloor) || !search.searchAhead(root)) {
    finalizeNodeAsLeaf(0, root.samples);
  } else {
    // The open node: split-worthy but not split yet. Every split leaves at
    // most one splittable child.
    std::optional<unsigned long> pending = 0;

    const TreeBuilder<CategoricalSplitCandidate> builder{limits};

    const auto splitDone = [&](CategoricalSplitCandidate& parent,
                               std::vector<CategoricalSplitCandidate>& children) {
      pending.reset();
      CategoricalSplitCandidate& rest = children[0];
      const CategoricalSplitCandidate& category = children[1];

      const std::size_t categoryBin = appendLeaf(category.samples);
      nodes[parent.id].isLeaf = false;
      nodes[parent.id].splitFeature = parent.splitFeature;
      nodes[parent.id].categoryBin = categoryBin;
      rest.id = nodes.size();  // written into the children, so the builder keeps it
      nodes.emplace_back();
      nodes[parent.id].restChild = rest.id;

      // The builder applies the same tests before it keeps the rest child.
      if (rest.score > kScoreFloor && !limits.tooDeep(rest.depth) && search.searchAhead(rest)) {
        nodes[rest.id].isLeaf = false;
        pending = rest.id;
      } else {
        finalizeRestLeaf(rest.id, numSamples);  // the rest leaf directly follows the category bin
      }
    };

    builder.buildTree(
        root,
        [&](CategoricalSplitCandidate& node, const LeafLimits& nodeLeaf) {
          return search.search(node, nodeLeaf);
        },
        // The node's lists move into its children; splitDone reads only its id and split feature.
        [&](CategoricalSplitCandidate& node) { return grower.makeChildren(std::move(node)); }, splitDone);

    // The node the builder left unsplit (gain below minGainSplit, or the leaf
    // budget spent) becomes the rest leaf.
    if (pending) finalizeRestLeaf(*pending, numSamples);
  }

  treeState = TreeState::Grown;
  this->numLeaves = leaves.size();
}

template <typename T, typename L>
void CategoricalDiscretizer<T, L>::finalizeRestLeaf(unsigned long id, std::size_t numSamples) {
  // The rest holds the samples that no category bin took, in ascending order
  // as every sample list is: a chain's nodes need not list theirs.
  std::vector<char> taken(numSamples, 0);
  for (const std::vector<unsigned long>& leaf : leaves)
    for (const unsigned long s : leaf) taken[s] = 1;
  std::vector<unsigned long> rest;
  for (unsigned long s = 0; s < numSamples; ++s)
    if (!taken[s]) rest.push_back(s);
  finalizeNodeAsLeaf(id, rest);
}

template <typename T, typename L>
std::size_t CategoricalDiscretizer<T, L>::appendLeaf(const std::vector<unsigned long>& samples) {
  leaves.push_back(samples);
  return leaves.size() - 1;
}

template <typename T, typename L>
void CategoricalDiscretizer<T, L>::finalizeNodeAsLeaf(unsigned long id,
                                                      const std::vector<unsigned long>& samples) {
  const std::size_t bin = appendLeaf(samples);
  nodes[id] = CategoricalNode{true, bin, 0, 0, 0};
}

template <typename T, typename L>
void CategoricalDiscretizer<T, L>::processLeaves(CategoricalSplitter<T, L>& splitter) {
  if (treeState != TreeState::Grown) throw std::runtime_error("tree must be fit before leaves are processed");
  this->binSampleIndices.clear();
  binPredictions.clear();
  this->leafStats.clear();
  this->leafSampleCounts.clear();
  this->leafNodeWeights.clear();

  for (const std::vector<unsigned long>& samples : leaves) {
    this->binSampleIndices.push_back(samples);
    binPredictions.push_back(splitter.predict(samples));
    this->leafStats.push_back(splitter.statsForSamples(samples));
    this->leafSampleCounts.push_back(samples.size());
    this->leafNodeWeights.push_back(splitter.totalWeight(samples));
  }

  treeState = TreeState::Processed;
  appendNanRoutingBin();
  this->trained = 1;
}

template <typename T, typename L>
void CategoricalDiscretizer<T, L>::appendNanRoutingBin() {
  this->binSampleIndices.emplace_back();
  const std::size_t numStats = this->leafStats.empty() ? 0 : this->leafStats[0].size();
  this->leafStats.emplace_back(numStats, T(0));
  this->leafSampleCounts.push_back(0);
  this->leafNodeWeights.push_back(T(0));
  binPredictions.push_back(L(0));
}

template <typename T, typename L>
std::vector<unsigned long> CategoricalDiscretizer<T, L>::splitFeatures() const {
  std::vector<unsigned long> features;
  for (std::size_t at = 0; at < nodes.size() && !nodes[at].isLeaf; at = nodes[at].restChild)
    features.push_back(nodes[at].splitFeature);
  return features;
}

template <typename T, typename L>
void CategoricalDiscretizer<T, L>::restoreModel(TrainedBins<T> bins, std::vector<unsigned long> features,
                                                const std::vector<unsigned long>& splitFeatures,
                                                std::vector<L> predictions, const StatsShape& shape) {
  const std::size_t numTreeBins = splitFeatures.size() + 1;
  checkSavedBins(bins, numTreeBins, shape);
  // A chain of codes splits on up to one feature per category: each split is
  // looked up among the features sorted (as those of codes already are), and
  // told a repeat from the splits sorted, rather than by scans of both.
  std::vector<unsigned long> sortedCopy;
  if (!std::is_sorted(features.begin(), features.end())) {
    sortedCopy = features;
    std::sort(sortedCopy.begin(), sortedCopy.end());
  }
  const std::vector<unsigned long>& sortedFeatures = sortedCopy.empty() ? features : sortedCopy;
  std::vector<std::pair<unsigned long, std::size_t>> splitsSorted(splitFeatures.size());
  for (std::size_t b = 0; b < splitFeatures.size(); ++b) splitsSorted[b] = {splitFeatures[b], b};
  std::sort(splitsSorted.begin(), splitsSorted.end());
  std::vector<char> repeats(splitFeatures.size(), 0);
  for (std::size_t i = 1; i < splitsSorted.size(); ++i)
    if (splitsSorted[i].first == splitsSorted[i - 1].first) repeats[splitsSorted[i].second] = 1;
  for (std::size_t b = 0; b < splitFeatures.size(); ++b) {
    if (!std::binary_search(sortedFeatures.begin(), sortedFeatures.end(), splitFeatures[b]))
      throw std::invalid_argument("split_features[" + std::to_string(b) + "] is not one of features");
    if (repeats[b])
      throw std::invalid_argument("split_features[" + std::to_string(b) + "] repeats an earlier split");
  }

  CategoricalDiscretizer model;
  static_cast<TrainedBins<T>&>(model) = restoredBins(std::move(bins), numTreeBins);
  model.treeState = TreeState::Processed;
  model.featureIndices = std::move(features);
  model.binPredictions = std::move(predictions);
  model.binPredictions.push_back(L(0));
  // Node b tests split b and sends the rest on to node b + 1; the last node is the rest leaf.
  for (std::size_t b = 0; b < splitFeatures.size(); ++b)
    model.nodes.push_back(CategoricalNode{false, 0, splitFeatures[b], b + 1, b});
  model.nodes.push_back(CategoricalNode{true, splitFeatures.size(), 0, 0, 0});
  model.leaves.assign(numTreeBins, {});
  adopt(std::move(model));
}

template <typename T, typename L>
void CategoricalDiscretizer<T, L>::transform(const arma::Mat<float>& X, arma::Row<unsigned long>& out) const {
  routeColumns(
      X, [](std::size_t f) { return static_cast<arma::uword>(f); }, out);
}

template <typename T, typename L>
std::vector<std::size_t> CategoricalDiscretizer<T, L>::routedFeatures() const {
  std::vector<std::size_t> features(featureIndices.begin(), featureIndices.end());
  for (const CategoricalNode& node : nodes)
    if (!node.isLeaf) features.push_back(node.splitFeature);
  return features;
}

template <typename T, typename L>
void CategoricalDiscretizer<T, L>::transform(const FeatureRows& X, arma::Row<unsigned long>& out) const {
  routeColumns(
      X.values, [&X](std::size_t f) { return X.rowOf(f); }, out);
}

template <typename T, typename L>
template <typename RowOf>
void CategoricalDiscretizer<T, L>::routeColumns(const arma::Mat<float>& values, RowOf rowOf,
                                                arma::Row<unsigned long>& out) const {
  this->requireTrained();
  out.set_size(values.n_cols);
  for (arma::uword j = 0; j < values.n_cols; ++j) {
    // Stops at the first active indicator, so later rows are not read.
    const bool anyActive = std::any_of(featureIndices.begin(), featureIndices.end(),
                                       [&](unsigned long f) { return values(rowOf(f), j) >= 0.5f; });
    out(j) = anyActive ? binOnChain([&](std::size_t feature) { return values(rowOf(feature), j); })
                       : nanRoutingBin();
  }
}

template <typename T, typename L>
std::size_t CategoricalDiscretizer<T, L>::routeToBin(const std::vector<float>& featureValues) const {
  if (featureValues.size() != featureIndices.size())
    throw std::invalid_argument("featureValues length must match trained featureIndices count");
  this->requireTrained();
  if (std::none_of(featureValues.begin(), featureValues.end(), [](float v) { return v >= 0.5f; }))
    return nanRoutingBin();
  return binOnChain([&](std::size_t feature) {
    const auto at = std::find(featureIndices.begin(), featureIndices.end(), feature);
    if (at == featureIndices.end()) throw std::runtime_error("routing split feature not in featureIndices");
    return featureValues[at - featureIndices.begin()];
  });
}

template <typename T, typename L>
void CategoricalDiscretizer<T, L>::requireOneTargetPerSample(const IndicatorSamples& samples,
                                                             arma::uword numTargets) {
  if (numTargets != samples.numSamples())
    throw std::invalid_argument(std::string("y length must equal ") + samples.countName);
}

template <typename T, typename L>
std::vector<unsigned long> CategoricalDiscretizer<T, L>::checkedFeatures(
    std::size_t numFeatures, const arma::Col<unsigned long long>& features) {
  for (const unsigned long long f : features)
    if (f >= numFeatures) throw std::invalid_argument("feature index out of range for X");
  return std::vector<unsigned long>(features.begin(), features.end());
}

template <typename T, typename L>
void CategoricalDiscretizer<T, L>::splitOnFeatures(const std::vector<unsigned long>& rows,
                                                   std::size_t numRows) {
  std::vector<unsigned long> featureOfRow(numRows);
  for (std::size_t i = 0; i < rows.size(); ++i) featureOfRow[rows[i]] = featureIndices[i];
  for (CategoricalNode& node : nodes)
    if (!node.isLeaf) node.splitFeature = featureOfRow[node.splitFeature];
}

template <typename T, typename L>
const arma::Row<float>& CategoricalDiscretizer<T, L>::checkedWeights(const IndicatorSamples& samples,
                                                                     const arma::Row<float>& weights,
                                                                     arma::Row<float>& unitWeights) {
  if (weights.is_empty()) {
    unitWeights.ones(samples.numSamples());
    return unitWeights;
  }
  if (weights.n_elem != samples.numSamples())
    throw std::invalid_argument(std::string("sample_weights length must match ") + samples.countName);
  return weights;  // read in place: the caller's row outlives the training call
}

template <typename T, typename L>
void CategoricalDiscretizer<T, L>::adopt(CategoricalDiscretizer&& other) noexcept {
  TrainedBins<T>::operator=(std::move(other));
  CategoricalModel<T, L>::operator=(std::move(other));
}

template class CategoricalDiscretizer<double, unsigned long>;
template class CategoricalDiscretizer<double, float>;
