#pragma once
// The multi-feature tree: a chain of indicator tests that peels off one
// category per level, its bins and the routing of new samples through it.

#include <armadillo>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "categorical/categorical_node.h"
#include "categorical/categorical_splitter.h"
#include "categorical/coded_categories.h"
#include "core/discretizer_base.h"
#include "core/feature_rows.h"
#include "core/saved_bins.h"
#include "tree/tree_limits.h"

/// What a multi-feature model keeps besides the per-bin state every
/// discretizer shares. T is the statistic type, L the target type.
template <typename T, typename L>
struct CategoricalModel {
  /// Empty while untrained or growing, Grown once the tree is grown, Processed
  /// once its leaves are bins.
  TreeState treeState = TreeState::Empty;
  /// Trained feature rows of X, in the caller's order, duplicates kept.
  std::vector<unsigned long> featureIndices;
  /// Per bin the splitter's prediction; 0 for the NaN routing bin.
  std::vector<L> binPredictions;
  /// Routing nodes, the root first.
  std::vector<CategoricalNode> nodes;
  /// Per tree bin, its training samples in ascending order.
  std::vector<std::vector<unsigned long>> leaves;

  bool operator==(const CategoricalModel& other) const {
    return std::tie(treeState, featureIndices, binPredictions, nodes, leaves) ==
           std::tie(other.treeState, other.featureIndices, other.binPredictions, other.nodes, other.leaves);
  }
};

/// Tree, bins and routing shared by both multi-feature discretizers. T is the
/// statistic type (double), L the target type (class label or float target).
/// Bins 0 .. k-1 hold the categories in split order, bin k the rest leaf and
/// bin k+1, the NaN routing bin, receives new samples with no active indicator.
template <typename T, typename L>
class CategoricalDiscretizer : public virtual InnerDiscretizerBase<T>, public CategoricalModel<T, L> {
 public:
  using CategoricalModel<T, L>::treeState;
  using CategoricalModel<T, L>::featureIndices;
  using CategoricalModel<T, L>::binPredictions;
  using CategoricalModel<T, L>::nodes;
  using CategoricalModel<T, L>::leaves;

  /// The model's own part of the trained state.
  const CategoricalModel<T, L>& model() const { return *this; }

  /// Leaves the model its saved state restores: the same chain and
  /// statistics, every member list released.
  void dropMembers() {
    TrainedBins<T>::dropMembers();
    for (std::vector<unsigned long>& members : leaves) std::vector<unsigned long>().swap(members);
  }

  /// Bin of every column of X (training layout). A column with no trained
  /// feature >= 0.5f goes to the NaN routing bin; otherwise it takes the first
  /// split along the chain whose feature it has, or the rest leaf. Rows are
  /// read only as needed, bounds-checked (std::out_of_range). Throws
  /// std::runtime_error before touching out when untrained.
  void transform(const arma::Mat<float>& X, arma::Row<unsigned long>& out) const override;

  /// The features a Train call reads: all listed ones.
  static std::vector<std::size_t> trainedFeatures(const arma::Col<unsigned long long>& features) {
    return std::vector<std::size_t>(features.begin(), features.end());
  }

  /// The features transform may read: the trained ones and those the chain splits on.
  std::vector<std::size_t> routedFeatures() const;
  /// transform of the full matrix whose rows routedFeatures() X holds: the
  /// same bins, read in the same order, and the same errors.
  void transform(const FeatureRows& X, arma::Row<unsigned long>& out) const;

  /// Bin of one sample given the values of the trained features, in
  /// featureIndices order. Throws std::invalid_argument for a wrong count
  /// (checked first), std::runtime_error when untrained or when a split
  /// feature is not among the trained features.
  std::size_t routeToBin(const std::vector<float>& featureValues) const override;

  /// Grows the chain over all the splitter's samples and feature rows and
  /// records its nodes (split on those rows) and leaf sample lists,
  /// replacing any earlier tree and dropping the trained state, under the
  /// limits (maxDepth and maxLeafNodes 0 mean no limit). Splitter errors
  /// propagate and leave a partial, untrained tree.
  void buildTree(CategoricalSplitter<T, L>& splitter, const TreeLimits& limits);

  /// Appends a leaf and returns its bin.
  std::size_t appendLeaf(const std::vector<unsigned long>& samples);
  /// Gives node id a new bin holding samples and makes it a leaf.
  void finalizeNodeAsLeaf(unsigned long id, const std::vector<unsigned long>& samples);

  /// Turns the leaves of the grown tree into the trained per-bin state, with
  /// the NaN routing bin last, and marks the object trained. Throws
  /// std::runtime_error unless buildTree has just completed.
  void processLeaves(CategoricalSplitter<T, L>& splitter);
  /// The empty last bin: no samples, zero statistics, prediction 0.
  void appendNanRoutingBin();

  /// The indicator each category bin peels off, in bin order (one fewer than
  /// the tree bins: the last tree bin is the rest).
  std::vector<unsigned long> splitFeatures() const;

 protected:
  /// Replaces the model by a saved one of B = splitFeatures.size() + 1 tree
  /// bins: the trained indicator rows, the indicator each category bin peels
  /// off (each a trained feature, none twice), each tree bin's prediction and
  /// the counts, weights and statistics of bins, of the widths in shape.
  /// Everything is checked before anything changes (std::invalid_argument
  /// naming the saved field); the chain is rebuilt as training builds it and
  /// no member lists are kept. The concrete class checks the predictions first.
  void restoreModel(TrainedBins<T> bins, std::vector<unsigned long> features,
                    const std::vector<unsigned long>& splitFeatures, std::vector<L> predictions,
                    const StatsShape& shape);

  /// Training shared by both drivers, after their target checks, on the
  /// samples, whose indicator rows hold feature f of a matrix of numFeatures
  /// rows as row rowOf(f): checks the features ("feature index out of range
  /// for X") and the weights ("sample_weights length must match " and the
  /// samples' countName; empty means all ones), gets the splitter from
  /// makeSplitter(samples, rows, weights), where rows[i] is the row holding
  /// featureIndices[i] and the splitter checks the criterion and the
  /// targets, then grows and processes a new model and takes it over only
  /// once all of that succeeded: a failing call leaves the earlier model as
  /// it was.
  template <typename RowOf, typename MakeSplitter>
  void trainReplacing(IndicatorSamples samples, std::size_t numFeatures, RowOf rowOf,
                      const arma::Col<unsigned long long>& features, const arma::Row<float>& weights,
                      const TreeLimits& limits, MakeSplitter makeSplitter) {
    CategoricalDiscretizer fresh;
    fresh.featureIndices = checkedFeatures(numFeatures, features);
    const std::size_t numRows = samples.numRows();
    std::vector<unsigned long> rows;
    rows.reserve(fresh.featureIndices.size());
    for (const unsigned long f : fresh.featureIndices) {
      rows.push_back(rowOf(f));
      // Only rows handed over without a trained feature get here; the splitter indexes by row.
      if (rows.back() >= numRows) throw std::logic_error("the feature rows do not hold a trained feature");
    }
    arma::Row<float> unitWeights;
    const arma::Row<float>& sampleWeights = checkedWeights(samples, weights, unitWeights);
    auto splitter = makeSplitter(std::move(samples), rows, sampleWeights);
    fresh.buildTree(splitter, limits);
    fresh.splitOnFeatures(rows, numRows);
    fresh.processLeaves(splitter);
    adopt(std::move(fresh));
  }

  /// Training on category codes shared by both drivers, after their target
  /// checks, on samples listing the rows of categories (taken from it):
  /// the model trainReplacing gives on the one-hot matrix of the codes with
  /// features 0 .. numCategories-1, with the same checks, messages and
  /// guarantee, grown as a CategoryChain. makeSplitter(samples, rows,
  /// weights) gets categories.allRows() as the rows.
  template <typename MakeSplitter>
  void trainCodesReplacing(IndicatorSamples samples, const CodedCategories& categories,
                           const arma::Row<float>& weights, const TreeLimits& limits,
                           MakeSplitter makeSplitter) {
    CategoricalDiscretizer fresh;
    const std::vector<unsigned long> rows = categories.allRows();
    arma::Row<float> unitWeights;
    const arma::Row<float>& sampleWeights = checkedWeights(samples, weights, unitWeights);
    auto splitter = makeSplitter(std::move(samples), rows, sampleWeights);
    fresh.growOnCodes(splitter, categories, limits);
    fresh.processLeaves(splitter);
    adopt(std::move(fresh));
  }

  /// The row of feature f where every feature is its own row.
  static std::size_t ownRow(std::size_t f) { return f; }

  /// Throws std::invalid_argument "y length must equal " and the samples'
  /// countName unless there is one target per sample.
  static void requireOneTargetPerSample(const IndicatorSamples& samples, arma::uword numTargets);

 private:
  /// The root of a chain: every sample of the splitter, these candidates.
  static CategoricalSplitCandidate rootOf(CategoricalSplitter<T, L>& splitter,
                                          std::vector<unsigned long> features);
  /// Grows the chain below root, as buildTree describes, with grower's
  /// findBestSplit and makeChildren (a splitter's or a CategoryChain's).
  template <typename Grower>
  void growChain(Grower& grower, CategoricalSplitCandidate root, const TreeLimits& limits);
  /// The chain of categories, trained on by splitter, grown; every category is a feature.
  void growOnCodes(CategoricalSplitter<T, L>& splitter, const CodedCategories& categories,
                   const TreeLimits& limits);
  /// Gives node id the rest leaf: the samples below numSamples that no bin holds yet.
  void finalizeRestLeaf(unsigned long id, std::size_t numSamples);

  static std::vector<unsigned long> checkedFeatures(std::size_t numFeatures,
                                                    const arma::Col<unsigned long long>& features);
  /// Renames the split of every inner node from the row it was grown on to
  /// the feature that row holds: rows[i], below numRows, holds featureIndices[i].
  void splitOnFeatures(const std::vector<unsigned long>& rows, std::size_t numRows);
  /// The caller's weights, or unitWeights filled with ones when they are empty.
  static const arma::Row<float>& checkedWeights(const IndicatorSamples& samples,
                                                const arma::Row<float>& weights,
                                                arma::Row<float>& unitWeights);

  /// Takes over the whole model of other, trained state included; cannot fail.
  void adopt(CategoricalDiscretizer&& other) noexcept;

  std::size_t nanRoutingBin() const { return this->leafStats.size() - 1; }

  /// Routes every column of values, where feature f is row rowOf(f); reads
  /// are bounds-checked.
  template <typename RowOf>
  void routeColumns(const arma::Mat<float>& values, RowOf rowOf, arma::Row<unsigned long>& out) const;

  /// Walks the chain from the root; splitValue(feature) gives the sample's
  /// value of a split feature.
  template <typename SplitValue>
  std::size_t binOnChain(SplitValue splitValue) const {
    std::size_t at = 0;
    while (true) {
      const CategoricalNode& node = nodes.at(at);
      if (node.isLeaf) return node.bin;
      if (splitValue(node.splitFeature) >= 0.5f) return node.categoryBin;
      at = node.restChild;
    }
  }
};
