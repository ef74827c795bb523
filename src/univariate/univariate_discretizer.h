#pragma once
// The one-feature discretizer: grows a tree over the sorted values of one
// feature, numbers its leaves in ascending value order as bins, keeps one more
// bin for non-finite values, and routes new values by their thresholds.

#include <algorithm>
#include <armadillo>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/discretizer_base.h"
#include "core/feature_rows.h"
#include "core/saved_bins.h"
#include "core/scratch_memory.h"
#include "core/zero_pages.h"
#include "tree/split_candidate.h"
#include "tree/tree_builder.h"
#include "tree/tree_limits.h"
#include "univariate/bin_search_tree.h"
#include "univariate/missing_values.h"
#include "univariate/sorted_samples.h"
#include "univariate/splitter.h"

/// A leaf of a grown one-feature tree: what its bin is made from, without the
/// split fields of a node record, which a leaf does not use. Deep trees have
/// about as many leaves as samples, so the record is kept small.
struct UnivariateLeaf {
  std::size_t depth = 0;
  std::size_t begin = 0;  // closed range [begin, end] of sorted positions
  std::size_t end = 0;
  std::size_t numSamples = 0;
  double weight = 0;
  double score = 0;
  double upperBound = 0;

  static UnivariateLeaf of(const UnivariateSplitCandidate& node) {
    return {node.depth, node.begin, node.end, node.numSamples, node.weight, node.score, node.upperBound};
  }
  /// The leaf as a node record, split fields zero, as splitters take it.
  UnivariateSplitCandidate node() const {
    return UnivariateSplitCandidate::unsplit(depth, begin, end, numSamples, weight, score, upperBound);
  }
};

/// What a one-feature model keeps besides the per-bin state every discretizer
/// shares. T is the statistic type, L the target type.
template <typename T, typename L>
struct UnivariateModel {
  /// Grown by buildTree, Processed once processLeaves has filled the tree bins.
  TreeState treeState = TreeState::Empty;
  /// Row of X the model was trained on.
  std::size_t featureIndex = 0;
  /// Prediction of each tree bin; nothing for the NaN routing bin.
  std::vector<L> binPredictions;
  /// Upper bound of each tree bin, strictly increasing, +inf last.
  std::vector<double> thresholds;
  /// The thresholds as routing searches them; rebuilt wherever thresholds
  /// are set, and left out of comparisons, since thresholds determine it.
  BinSearchTree thresholdSearch;
  /// Leaves of the last grown tree in ascending position order. A flat list
  /// rather than an ordered map: a deep tree has about as many leaves as
  /// samples, and growing it must not cost a tree insertion and an allocation
  /// per node.
  std::vector<UnivariateLeaf> leaves;
  /// Statistics, count, weight and ascending sample indices of the training
  /// samples whose feature value is not finite.
  std::vector<T> nanStats;
  std::size_t nanCount = 0;
  T nanWeight = 0;
  std::vector<unsigned long> nanSampleIndices;

  /// Equal models route alike and hold the same statistics; leaves compare by
  /// their position ranges.
  bool operator==(const UnivariateModel& other) const {
    const auto keys = [](const UnivariateModel& m) {
      std::vector<std::pair<std::size_t, std::size_t>> out;
      for (const UnivariateLeaf& leaf : m.leaves) out.emplace_back(leaf.begin, leaf.end);
      return out;
    };
    return std::tie(treeState, featureIndex, binPredictions, thresholds, nanStats, nanCount, nanWeight,
                    nanSampleIndices) == std::tie(other.treeState, other.featureIndex, other.binPredictions,
                                                  other.thresholds, other.nanStats, other.nanCount,
                                                  other.nanWeight, other.nanSampleIndices) &&
           keys(*this) == keys(other);
  }
};

/// The one-feature discretizer. T is the statistic type, L the target type.
///
/// Bin b < B holds the finite values x with thresholds[b-1] < x <= thresholds[b]
/// (no lower limit for b = 0); bin B, the NaN routing bin, holds every
/// non-finite value. Bins follow `leaves`, in ascending position order, which
/// is ascending value order because the leaves partition the sorted positions.
template <typename T, typename L>
class UnivariateDiscretizer : public UnivariateThresholds,
                              public virtual InnerDiscretizerBase<T>,
                              public UnivariateModel<T, L> {
 public:
  using UnivariateModel<T, L>::treeState;
  using UnivariateModel<T, L>::featureIndex;
  using UnivariateModel<T, L>::binPredictions;
  using UnivariateModel<T, L>::thresholds;
  using UnivariateModel<T, L>::leaves;
  using UnivariateModel<T, L>::nanStats;
  using UnivariateModel<T, L>::nanCount;
  using UnivariateModel<T, L>::nanWeight;
  using UnivariateModel<T, L>::nanSampleIndices;

  /// The model's own part of the trained state.
  const UnivariateModel<T, L>& model() const { return *this; }

  /// Leaves the model its saved state restores: the same routing and
  /// statistics, without what grows with the training data (member lists,
  /// the indices of non-finite samples, the grown leaves).
  void dropMembers() {
    TrainedBins<T>::dropMembers();
    std::vector<unsigned long>().swap(nanSampleIndices);
    std::vector<UnivariateLeaf>().swap(leaves);
  }

  /// Grows the tree from splitter.makeRoot() under the limits (0 means no
  /// limit for maxDepth and maxLeafNodes; a leaf budget grows best-first).
  /// Splitter exceptions propagate with `leaves` partly built.
  void buildTree(Splitter<T, L>& splitter, const TreeLimits& limits);

  /// Turns the leaves of the last buildTree, grown with the same splitter,
  /// into bins, appends the NaN routing bin and marks the object trained.
  /// order[p] is the training sample index at sorted position p, for every
  /// position of a leaf. The leaves' statistics move out of the splitter into
  /// the bins. Throws std::runtime_error unless a buildTree came first.
  template <typename Order>
  void processLeaves(const Order& order, Splitter<T, L>& splitter);

  /// Whether training records the bins' member lists (binSampleIndices and
  /// nanSampleIndices); when false every bin gets an empty list, as
  /// dropMembers leaves them, and training spares a copy of every index.
  bool recordsMembers = true;

  /// Appends the NaN routing bin to the per-bin vectors (not to predictions
  /// or thresholds).
  void appendNanRoutingBin();

  /// Bin of a sample whose feature value is featureValues[0]; the rest is
  /// ignored. Throws std::runtime_error when untrained or featureValues is empty.
  std::size_t routeToBin(const std::vector<float>& featureValues) const override;

  /// Bin of every column of X, read from row featureIndex. Throws
  /// std::runtime_error when untrained, std::invalid_argument when X has no
  /// such row (out untouched).
  void transform(const arma::Mat<float>& X, arma::Row<unsigned long>& out) const override;

  /// The feature a Train call reads: the first listed one, if any.
  static std::vector<std::size_t> trainedFeatures(const arma::Col<unsigned long long>& features) {
    return features.is_empty() ? std::vector<std::size_t>{} : std::vector<std::size_t>{features[0]};
  }

  /// The feature transform reads: the trained one.
  std::vector<std::size_t> routedFeatures() const { return {featureIndex}; }
  /// transform of the full matrix whose rows routedFeatures() X holds: the
  /// same bins and the same errors.
  void transform(const FeatureRows& X, arma::Row<unsigned long>& out) const;

  const std::vector<double>& getThresholds() const override { return thresholds; }
  std::size_t getNumLeaves() const override { return this->numLeaves; }

 protected:
  /// Replaces the model by a saved one of B = upperBounds.size() tree bins:
  /// the row it reads, each tree bin's upper bound (finite and strictly
  /// increasing, +inf last) and prediction, and the counts, weights and
  /// statistics of bins, of the widths in shape. Everything is checked before
  /// anything changes (std::invalid_argument naming the saved field); the
  /// missing-value fields come from the last bin and no member lists are
  /// kept. The concrete class checks the predictions first.
  void restoreModel(TrainedBins<T> bins, std::size_t feature, std::vector<double> upperBounds,
                    std::vector<L> predictions, const StatsShape& shape);

  /// Fewer leaves than one per this many positions are sorted rather than
  /// read off the position table, most of which they never touched.
  static constexpr std::size_t kSparseLeaves = 64;

  /// The feature row a Train call uses, after the argument checks every
  /// one-feature driver shares, on a matrix of numFeatures rows and
  /// numSamples columns. Throws std::invalid_argument, or Armadillo's
  /// std::out_of_range for an empty features.
  static std::size_t checkedFeatureRow(std::size_t numFeatures, std::size_t numSamples,
                                       const arma::Col<unsigned long long>& features, std::size_t yLength);

  /// The training steps every one-feature driver shares: sort feature f,
  /// which is row `row` of X, with
  /// the non-finite values apart, sum their statistics, grow the tree over the
  /// finite values in sorted order, fill the bins. The driver supplies the
  /// zero statistics of the NaN routing bin, addNanSample(stats, target,
  /// weight) to add one sample to them, and makeSplitter(values, weights,
  /// targets), which returns the criterion's splitter over the sorted rows.
  /// Empty weights mean all ones.
  ///
  /// The model is built aside and replaces this object's only when complete:
  /// on an exception, or when no value is finite and so no tree can grow,
  /// this object keeps its earlier state entirely.
  template <typename AddNanSample, typename MakeSplitter>
  void trainOnFeature(const arma::Mat<float>& X, arma::uword row, std::size_t f, const arma::Row<L>& y,
                      const TreeLimits& limits, const arma::Row<float>& weights, std::vector<T> zeroStats,
                      AddNanSample addNanSample, MakeSplitter makeSplitter);

 private:
  /// trainOnFeature from the sort of the feature's values on: order holds
  /// sample indices of type Index.
  template <typename Index, typename AddNanSample, typename MakeSplitter>
  void trainOnSorted(missing_values::FiniteFirstOrder<Index> sorted, std::size_t f, const arma::Row<L>& y,
                     const TreeLimits& limits, const arma::Row<float>& weights, std::vector<T> zeroStats,
                     AddNanSample addNanSample, MakeSplitter makeSplitter);

  /// Bins of row `row` of values, which stands for row featureIndex of a
  /// matrix of numFeatures rows, after transform's checks.
  void routeRow(const arma::Mat<float>& values, arma::uword row, std::size_t numFeatures,
                arma::Row<unsigned long>& out) const;

  /// Takes over the whole state of a freshly trained model; cannot fail.
  void adopt(UnivariateDiscretizer&& model) noexcept;
};

template <typename T, typename L>
void UnivariateDiscretizer<T, L>::buildTree(Splitter<T, L>& splitter, const TreeLimits& limits) {
  leaves.clear();
  // The current leaves, each in a slot, and the slot + 1 of the leaf starting
  // at each position (0: none). Current leaves are disjoint ranges, so a begin
  // names one; a split puts its left child into the parent's slot and its
  // right child into a new one. The table is touched only at the begins of
  // nodes, so a small tree over many samples costs little of it.
  UnivariateSplitCandidate root = splitter.makeRoot();
  std::vector<UnivariateLeaf> grown;
  ZeroPages<std::size_t> slotAt(root.end + 1);
  constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
  const auto slotOf = [&](std::size_t begin) { return begin < slotAt.size() ? slotAt[begin] - 1 : kNoSlot; };
  const auto place = [&](const UnivariateSplitCandidate& node, std::size_t slot) {
    if (node.begin >= slotAt.size()) throw std::logic_error("a node begins past the root");
    if (slot == kNoSlot) slot = slotOf(node.begin);
    if (slot == kNoSlot) {
      slot = grown.size();
      grown.push_back(UnivariateLeaf::of(node));
    } else {
      grown[slot] = UnivariateLeaf::of(node);
    }
    slotAt[node.begin] = slot + 1;
  };

  place(root, kNoSlot);

  const TreeBuilder<UnivariateSplitCandidate> builder{limits};
  builder.buildTree(
      root,
      [&splitter](UnivariateSplitCandidate& node, const LeafLimits& leaf) {
        return splitter.findBestSplit(node, leaf);
      },
      [&splitter](UnivariateSplitCandidate& node) { return splitter.makeChildren(node); },
      [&](UnivariateSplitCandidate& parent, const std::array<UnivariateSplitCandidate, 2>& children) {
        // The parent's slot is free for its first child.
        std::size_t freed = slotOf(parent.begin);
        if (freed != kNoSlot && grown[freed].end == parent.end)
          slotAt[parent.begin] = 0;
        else
          freed = kNoSlot;
        for (const UnivariateSplitCandidate& child : children)
          place(child, slotOf(child.begin) != kNoSlot ? kNoSlot : std::exchange(freed, kNoSlot));
      });
  splitter.releaseSearchMemory();

  // Leaves in ascending begin, which is ascending key order: sorted when they
  // are few, read off the table when they are many.
  leaves.reserve(grown.size());
  if (grown.size() * kSparseLeaves < slotAt.size()) {
    for (std::size_t slot = 0; slot < grown.size(); ++slot)
      if (slotOf(grown[slot].begin) == slot) leaves.push_back(grown[slot]);
    std::sort(leaves.begin(), leaves.end(),
              [](const UnivariateLeaf& a, const UnivariateLeaf& b) { return a.begin < b.begin; });
  } else {
    for (std::size_t begin = 0; begin < slotAt.size(); ++begin)
      if (slotAt[begin] != 0) leaves.push_back(grown[slotAt[begin] - 1]);
  }
  treeState = TreeState::Grown;
  this->numLeaves = leaves.size();
}

template <typename T, typename L>
template <typename Order>
void UnivariateDiscretizer<T, L>::processLeaves(const Order& order, Splitter<T, L>& splitter) {
  if (treeState != TreeState::Grown) throw std::runtime_error("tree must be fit before leaves are processed");

  this->binSampleIndices.clear();
  binPredictions.clear();
  thresholds.clear();
  this->leafStats.clear();
  this->leafSampleCounts.clear();
  this->leafNodeWeights.clear();
  const std::size_t numBins = leaves.size() + 1;
  this->binSampleIndices.reserve(numBins);
  this->leafStats.reserve(numBins);
  this->leafSampleCounts.reserve(numBins);
  this->leafNodeWeights.reserve(numBins);
  binPredictions.reserve(leaves.size());
  thresholds.reserve(leaves.size());

  for (const UnivariateLeaf& entry : leaves) {
    const UnivariateSplitCandidate leaf = entry.node();
    if (recordsMembers)
      this->binSampleIndices.emplace_back(&order[leaf.begin], &order[leaf.end] + 1);
    else
      this->binSampleIndices.emplace_back();
    binPredictions.push_back(splitter.predict(leaf));
    // The leaf's statistics move into its bin: nothing reads them in the splitter again.
    this->leafStats.push_back(std::move(splitter.getStats(leaf)));
    this->leafSampleCounts.push_back(leaf.numSamples);
    this->leafNodeWeights.push_back(leaf.weight);
    thresholds.push_back(leaf.upperBound);
  }
  this->thresholdSearch = BinSearchTree(thresholds);
  treeState = TreeState::Processed;
  appendNanRoutingBin();
  this->trained = 1;
}

template <typename T, typename L>
void UnivariateDiscretizer<T, L>::appendNanRoutingBin() {
  this->binSampleIndices.push_back(nanSampleIndices);
  this->leafStats.push_back(nanStats);
  this->leafSampleCounts.push_back(nanCount);
  this->leafNodeWeights.push_back(nanWeight);
}

template <typename T, typename L>
std::size_t UnivariateDiscretizer<T, L>::routeToBin(const std::vector<float>& featureValues) const {
  this->requireTrained();
  if (featureValues.empty()) throw std::runtime_error("featureValues is empty");
  return this->thresholdSearch.binOf(featureValues[0]);
}

template <typename T, typename L>
void UnivariateDiscretizer<T, L>::transform(const arma::Mat<float>& X, arma::Row<unsigned long>& out) const {
  routeRow(X, featureIndex, X.n_rows, out);
}

template <typename T, typename L>
void UnivariateDiscretizer<T, L>::transform(const FeatureRows& X, arma::Row<unsigned long>& out) const {
  routeRow(X.values, X.rowOf(featureIndex), X.numFeatures(), out);
}

template <typename T, typename L>
void UnivariateDiscretizer<T, L>::routeRow(const arma::Mat<float>& values, arma::uword row,
                                           std::size_t numFeatures, arma::Row<unsigned long>& out) const {
  this->requireTrained();
  if (featureIndex >= numFeatures) throw std::invalid_argument("Trained feature must be an index < X.n_rows");
  // Only rows handed over without the trained feature get here; the reads below are unchecked.
  if (row >= values.n_rows) throw std::logic_error("the feature rows do not hold the trained feature");
  out.set_size(values.n_cols);  // every entry is written below
  if (values.n_cols > 0)
    this->thresholdSearch.route(&values.at(row, 0), values.n_rows, values.n_cols, out.memptr());
}

template <typename T, typename L>
std::size_t UnivariateDiscretizer<T, L>::checkedFeatureRow(std::size_t numFeatures, std::size_t numSamples,
                                                           const arma::Col<unsigned long long>& features,
                                                           std::size_t yLength) {
  if (yLength != numSamples) throw std::invalid_argument("y length must equal X.n_cols");
  const unsigned long long f = features(0);
  if (f >= numFeatures) throw std::invalid_argument("features(0) must be < X.n_rows");
  return static_cast<std::size_t>(f);
}

template <typename T, typename L>
template <typename AddNanSample, typename MakeSplitter>
void UnivariateDiscretizer<T, L>::trainOnFeature(const arma::Mat<float>& X, arma::uword row, std::size_t f,
                                                 const arma::Row<L>& y, const TreeLimits& limits,
                                                 const arma::Row<float>& weights, std::vector<T> zeroStats,
                                                 AddNanSample addNanSample, MakeSplitter makeSplitter) {
  // No samples, no finite value: nothing to train. Returning here also keeps
  // Armadillo from viewing a row of a matrix without columns, which binds a
  // reference to its missing first element.
  if (X.n_cols == 0) return;
  // A matrix of one row is that row: sorted where it lies, not copied first.
  const arma::Row<float> rowValues =
      X.n_rows == 1 && row == 0 ? arma::Row<float>(const_cast<float*>(X.memptr()), X.n_cols, false, true)
                                : arma::Row<float>(X.row(row));
  // Half the memory traffic with 32-bit indices, whenever they suffice.
  if (rowValues.n_elem <= std::numeric_limits<std::uint32_t>::max())
    trainOnSorted(missing_values::sort_finite_first<std::uint32_t>(rowValues), f, y, limits, weights,
                  std::move(zeroStats), addNanSample, makeSplitter);
  else
    trainOnSorted(missing_values::sort_finite_first<unsigned long long>(rowValues), f, y, limits, weights,
                  std::move(zeroStats), addNanSample, makeSplitter);
}

template <typename T, typename L>
template <typename Index, typename AddNanSample, typename MakeSplitter>
void UnivariateDiscretizer<T, L>::trainOnSorted(missing_values::FiniteFirstOrder<Index> sorted, std::size_t f,
                                                const arma::Row<L>& y, const TreeLimits& limits,
                                                const arma::Row<float>& weights, std::vector<T> zeroStats,
                                                AddNanSample addNanSample, MakeSplitter makeSplitter) {
  const Index* const order = sorted.order.data();
  const std::size_t numFinite = sorted.numFinite;
  const std::size_t n = sorted.order.size();

  UnivariateDiscretizer model;
  model.recordsMembers = recordsMembers;
  model.featureIndex = f;
  model.nanStats = std::move(zeroStats);
  if (recordsMembers) model.nanSampleIndices.reserve(n - numFinite);
  for (std::size_t p = numFinite; p < n; ++p) {
    const Index j = order[p];
    const T w = weights.is_empty() ? T(1) : static_cast<T>(weights(j));
    addNanSample(model.nanStats, y[j], w);  // j < n = y.n_elem, checked by the caller
    ++model.nanCount;
    model.nanWeight += w;
    if (recordsMembers) model.nanSampleIndices.push_back(j);
  }
  if (numFinite == 0) return;

  // The finite samples in ascending value order, as the splitter reads them,
  // in scratch memory that the next training reuses.
  scratch::Array<float> sortedWeights(numFinite);
  scratch::Array<L> sortedTargets(numFinite);
  sorted_samples::gatherInOrder(order, numFinite, y, weights, sortedTargets.data(), sortedWeights.data());
  const arma::Row<float> valueRow(sorted.finiteValues.data(), numFinite, false, true);
  const arma::Row<float> weightRow(sortedWeights.data(), numFinite, false, true);
  const arma::Row<L> targetRow(sortedTargets.data(), numFinite, false, true);
  auto splitter = makeSplitter(valueRow, weightRow, targetRow);
  model.buildTree(splitter, limits);
  // Leaves cover finite positions only, so the non-finite tail of order is never read.
  model.processLeaves(order, splitter);
  adopt(std::move(model));
}

template <typename T, typename L>
void UnivariateDiscretizer<T, L>::restoreModel(TrainedBins<T> bins, std::size_t feature,
                                               std::vector<double> upperBounds, std::vector<L> predictions,
                                               const StatsShape& shape) {
  const std::size_t numTreeBins = upperBounds.size();
  if (numTreeBins == 0) throw std::invalid_argument("thresholds must not be empty");
  checkSavedBins(bins, numTreeBins, shape);
  for (std::size_t b = 0; b + 1 < numTreeBins; ++b) {
    if (!std::isfinite(upperBounds[b]))
      throw std::invalid_argument("thresholds[" + std::to_string(b) + "] must be finite");
    if (b > 0 && !(upperBounds[b] > upperBounds[b - 1]))
      throw std::invalid_argument("thresholds must be strictly increasing");
  }
  if (upperBounds.back() != std::numeric_limits<double>::infinity())
    throw std::invalid_argument("the last of thresholds must be +inf");

  UnivariateDiscretizer model;
  static_cast<TrainedBins<T>&>(model) = restoredBins(std::move(bins), numTreeBins);
  model.treeState = TreeState::Processed;
  model.featureIndex = feature;
  model.thresholds = std::move(upperBounds);
  model.thresholdSearch = BinSearchTree(model.thresholds);
  model.binPredictions = std::move(predictions);
  model.nanStats = model.leafStats.back();
  model.nanCount = model.leafSampleCounts.back();
  model.nanWeight = model.leafNodeWeights.back();
  adopt(std::move(model));
}

template <typename T, typename L>
void UnivariateDiscretizer<T, L>::adopt(UnivariateDiscretizer&& model) noexcept {
  TrainedBins<T>::operator=(std::move(model));
  UnivariateModel<T, L>::operator=(std::move(model));
}
