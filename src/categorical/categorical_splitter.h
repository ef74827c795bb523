#pragma once
// Split search over 0/1 indicator features: each split peels the samples that
// have one category off a node.

#include <algorithm>
#include <armadillo>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "categorical/chain_sums.h"
#include "categorical/coded_categories.h"
#include "categorical/other_position_sums.h"
#include "categorical/sample_categories.h"
#include "tree/split_candidate.h"
#include "tree/tree_limits.h"

/// Size, weight and impurity of the two sides of one candidate split, indexed
/// by side: 0 for the samples without the category, 1 for those with it.
template <typename T>
struct SplitSides {
  std::size_t count[2] = {0, 0};
  T weight[2] = {0, 0};
  T score[2] = {0, 0};
};

/// The samples a splitter reads: a features-by-samples indicator matrix X,
/// whose samples' categories it lists on first use, or categories already
/// listed per sample with no matrix behind them (X is then empty). countName
/// is how argument errors name the number of samples.
struct IndicatorSamples {
  // Implicit, so that a splitter is still made from X alone.
  IndicatorSamples(const arma::Mat<float>& X) : X(X), countName("X.n_cols") {}
  IndicatorSamples(SampleCategories listed, const char* countName)
      : X(noMatrix()), listed(std::move(listed)), countName(countName) {}

  std::size_t numSamples() const { return listed ? listed->numSamples() : X.n_cols; }
  /// Rows of the indicator matrix: a feature row is below it.
  std::size_t numRows() const { return listed ? listed->numRows() : X.n_rows; }

  const arma::Mat<float>& X;
  std::optional<SampleCategories> listed;
  const char* countName;

 private:
  static const arma::Mat<float>& noMatrix() {
    static const arma::Mat<float> empty;
    return empty;
  }
};

/// Indicator split search shared by both target kinds. T is the type of scores
/// and weight sums (double), L the target type (class label or float target).
/// Holds references to the data of one training run; they must outlive it.
/// A sample list is a vector of sample indices (columns of X, indices of
/// weights and targets). With listed categories every feature row a node
/// tries must be a trained one: there is no X to read another from.
template <typename T, typename L>
class CategoricalSplitter {
 public:
  const arma::Mat<float>& X;                         // one row per feature, one column per sample
  const arma::Row<float>& weights;                   // one weight per sample
  const std::vector<unsigned long>& featureIndices;  // the trained feature rows

  /// Takes over listed categories, or refers to X (read when first needed).
  CategoricalSplitter(IndicatorSamples samples, const arma::Row<float>& weights,
                      const std::vector<unsigned long>& featureIndices)
      : X(samples.X), weights(weights), featureIndices(featureIndices), source(std::move(samples)) {}
  CategoricalSplitter(CategoricalSplitter&&) = default;  // the lists move, not copy, out of a factory
  virtual ~CategoricalSplitter() = default;

  /// Number of samples: columns of X, or samples of the listed categories.
  std::size_t numSamples() const { return source.numSamples(); }

  /// Prediction of a leaf holding these samples.
  virtual L predict(const std::vector<unsigned long>& samples) = 0;
  /// Impurity of a sample list; 0 when it is empty or its weight is not positive.
  virtual T score(const std::vector<unsigned long>& samples) = 0;
  /// Target statistics of a leaf holding these samples.
  virtual std::vector<T> statsForSamples(const std::vector<unsigned long>& samples) = 0;

  /// Tries every feature in node.features (a sample has the category when its
  /// value is >= 0.5f; NaN does not) and keeps the largest weighted impurity
  /// decrease, the first listed feature on ties. Sides that leaf does not
  /// admit are not allowed. On success stores gain, splitFeature and
  /// both sample lists with their weights and scores in the node and returns true; otherwise sets gain 0
  /// (a terminal node is left untouched) and returns false.
  /// Throws std::out_of_range for a feature row or sample outside X or weights.
  bool findBestSplit(CategoricalSplitCandidate& node, const LeafLimits& leaf);

  /// The two children of a node whose split was found: first the rest child
  /// (samples without the category, the split feature no longer allowed),
  /// then the terminal category child (samples with it, no features). The
  /// children take over the node's two sample lists, with the weights and
  /// scores the search found for them: pass an rvalue to move the lists
  /// rather than copy them.
  std::vector<CategoricalSplitCandidate> makeChildren(CategoricalSplitCandidate node);

  /// Sum of the weights of the listed samples, widened to T, in list order.
  T totalWeight(const std::vector<unsigned long>& samples) const {
    T total = 0;
    for (const unsigned long s : samples) total += weights(s);
    return total;
  }

  /// The sums a chain grown on the categories the samples hold (see
  /// CategoryChain) scores its open node from, or null when some sum of the
  /// weights or of the targets' statistics could round: the chain then has
  /// each node's lists searched by findBestSplit.
  std::unique_ptr<ChainSums<T>> chainSums(const CodedCategories& categories) {
    return weightSumsAreExact() ? exactTargetSums(categories) : nullptr;
  }

 protected:
  /// chainSums once every sum of weights is exact: null when a sum of the
  /// targets' statistics could round.
  virtual std::unique_ptr<ChainSums<T>> exactTargetSums(const CodedCategories& categories) = 0;

  /// Returns the node's own impurity, exactly as score(node.samples), and
  /// fills sides with one entry per entry of node.features: the sides of
  /// splitting node.samples on that feature, each side's weight summed and
  /// scored exactly as totalWeight and score would on its sample list. An
  /// entry with a side that leaf does not admit need not be scored. This
  /// version partitions and scores the lists feature by feature; subclasses
  /// override it with one pass over the samples (statistics that are sums)
  /// or one ordering of the node (the weighted median).
  virtual T scoreNodeAndCandidates(const CategoricalSplitCandidate& node, const LeafLimits& leaf,
                                   std::vector<SplitSides<T>>& sides);

  /// True when the weights sum exactly (see ExactSums; whole weights of a
  /// total below 2^53 do): then every sum of weights is exact, whatever the
  /// order of its terms, and a side's sum is the node's minus the other's.
  bool weightSumsAreExact();

  /// True when every one of features is a trained feature, so that
  /// activeFeatures tells which of them a sample has.
  bool amongTrained(const std::vector<unsigned long>& features);
  /// The trained features sample s has (value >= 0.5f), ascending, listed
  /// for all samples of X on first use. A sample has few of them, so a node
  /// can read those instead of every candidate column. Throws
  /// std::out_of_range for a sample outside the samples or a trained feature
  /// outside X.
  std::pair<const unsigned long*, const unsigned long*> activeFeatures(unsigned long s) {
    if (!source.listed) {
      amongTrained({});
      source.listed = SampleCategories::ofIndicators(X, trainedSorted);
    }
    return source.listed->of(s);
  }

  /// One pass over the node's samples in list order that counts and weighs
  /// every side of every candidate feature and notes the positions each
  /// sample has, from which findBestSplit then splits the node. Per sample
  /// it takes v = valueOf(s) once, calls present(p, v, w) for each position
  /// p whose category the sample has, then absent(v, w, addExcept): there
  /// addExcept(first, stride, x) adds x to first[p * stride] for every
  /// position p whose category the sample lacks. Sums over the samples that
  /// lack a category can also be taken after the pass, by
  /// addToOtherPositions. Every side still sums in list order. Returns the
  /// node's weight, summed in list order as totalWeight sums it.
  template <typename ValueOf, typename Present, typename Absent>
  T sumSides(const CategoricalSplitCandidate& node, std::vector<SplitSides<T>>& sides, ValueOf valueOf,
             Present present, Absent absent) {
    const std::size_t numFeatures = node.features.size(), n = node.samples.size();
    sides.assign(numFeatures, SplitSides<T>());
    held.first.assign(1, 0);
    held.first.reserve(n + 1);
    held.list.clear();
    held.list.reserve(n);  // indicators of one variable: about one per sample
    // With the node's features among the trained ones, a sample's positions
    // come from its short list of categories instead of a read of X per feature.
    const bool listed = amongTrained(node.features);
    const FeaturePositions positions = listed ? positionsOf(node.features) : FeaturePositions();
    // With exact weight sums the side without the category weighs the node
    // less the other side; else it is summed after the pass from the weights
    // in list order.
    const bool exact = weightSumsAreExact();
    std::vector<T> listWeights;
    if (!exact) listWeights.reserve(n);
    std::vector<T> kept(numFeatures);
    const std::size_t* has = nullptr;  // positions of the current sample's categories
    std::size_t numHas = 0;
    // A sample lacks nearly every category: the value goes to every position
    // in one loop of fixed length, and the few it has get back the sums they
    // held before, bit for bit, as if never added to.
    const auto addExcept = [&](T* first, std::size_t stride, T x) {
      for (std::size_t i = 0; i < numHas; ++i) kept[i] = first[has[i] * stride];
      for (std::size_t p = 0; p < numFeatures; ++p) first[p * stride] += x;
      for (std::size_t i = 0; i < numHas; ++i) first[has[i] * stride] = kept[i];
    };
    T nodeWeight = 0;
    for (const unsigned long s : node.samples) {
      const T w = weights(s);
      nodeWeight += w;
      if (!exact) listWeights.push_back(w);
      const auto value = valueOf(s);
      const std::size_t from = held.list.size();
      // Counted as found, rather than read back from the list just written.
      const auto take = [&](std::size_t p) {
        held.list.push_back(p);
        SplitSides<T>& c = sides[p];
        ++c.count[1];
        c.weight[1] += w;
        present(p, value, w);
      };
      if (listed) {
        positions.forEach(activeFeatures(s), take);
      } else {
        for (std::size_t p = 0; p < numFeatures; ++p)
          if (X(node.features[p], s) >= 0.5f) take(p);  // NaN: absent
      }
      held.first.push_back(held.list.size());
      has = held.list.data() + from;
      numHas = held.list.size() - from;
      absent(value, w, addExcept);
    }
    std::vector<T> absentWeight(exact ? 0 : numFeatures, T(0));
    if (!exact) addToOtherPositions(listWeights.data(), 1, absentWeight.data(), numFeatures);
    for (std::size_t p = 0; p < numFeatures; ++p) {
      sides[p].count[0] = n - sides[p].count[1];
      sides[p].weight[0] = exact ? nodeWeight - sides[p].weight[1] : absentWeight[p];
    }
    heldFor = &node;
    heldWeight = nodeWeight;
    return nodeWeight;
  }

  /// addToOtherPositions over the samples of the last sumSides, numQuantities values each.
  void addToOtherPositions(const T* values, std::size_t numQuantities, T* sums,
                           std::size_t numPositions) const {
    ::addToOtherPositions(values, numQuantities, held.first.data(), held.list.data(), held.first.size() - 1,
                          sums, numPositions);
  }

  /// Where each feature row stands in a list of trained features: a row
  /// listed twice stands at both places.
  struct FeaturePositions {
    std::vector<std::size_t> first;      // [f] .. [f + 1]: the range of row f in `positions`
    std::vector<std::size_t> positions;  // list positions, grouped by row
    /// Calls at(p) for every position p of every row in [rows.first, rows.second).
    template <typename At>
    void forEach(std::pair<const unsigned long*, const unsigned long*> rows, At at) const {
      for (const unsigned long* f = rows.first; f != rows.second; ++f)
        for (std::size_t i = first[*f]; i < first[*f + 1]; ++i) at(positions[i]);
    }
  };
  /// Positions of features, all trained (below the rows of the indicator matrix).
  FeaturePositions positionsOf(const std::vector<unsigned long>& features) const {
    FeaturePositions out{std::vector<std::size_t>(source.numRows() + 1, 0),
                         std::vector<std::size_t>(features.size())};
    for (const unsigned long f : features) ++out.first[f + 1];
    for (std::size_t f = 1; f < out.first.size(); ++f) out.first[f] += out.first[f - 1];
    std::vector<std::size_t> next(out.first.begin(), out.first.end() - 1);
    for (std::size_t p = 0; p < features.size(); ++p) out.positions[next[features[p]]++] = p;
    return out;
  }

 private:
  enum class Exactness { Unknown, Exact, Inexact };
  Exactness exactness = Exactness::Unknown;
  IndicatorSamples source;                   // X's samples get their categories listed on first use
  std::vector<unsigned long> trainedSorted;  // featureIndices, ascending, each once
  /// The positions of the candidates each sample of a node has, the samples
  /// in list order: sample i has list[first[i]] .. list[first[i + 1]]
  /// (exclusive).
  struct HeldPositions {
    std::vector<std::size_t> first{0};
    std::vector<std::size_t> list;
  };

  HeldPositions held;  // of the node last passed over by sumSides, its storage kept for the next
  const CategoricalSplitCandidate* heldFor = nullptr;  // that node, while findBestSplit searches it
  T heldWeight = 0;                                    // and its weight, summed as totalWeight sums it

  /// Appends the listed samples with category f to present, the others to absent.
  void partition(const std::vector<unsigned long>& samples, unsigned long f,
                 std::vector<unsigned long>& present, std::vector<unsigned long>& absent);
  /// Appends the samples of node heldFor with position p among the positions
  /// they hold to present, the others to absent.
  void partitionByHeld(const std::vector<unsigned long>& samples, std::size_t p,
                       std::vector<unsigned long>& present, std::vector<unsigned long>& absent) const;
  /// Appends the listed samples samples[i] for which has(i) holds to present, the others to absent.
  template <typename Has>
  static void sortInto(const std::vector<unsigned long>& samples, std::vector<unsigned long>& present,
                       std::vector<unsigned long>& absent, Has has) {
    for (std::size_t i = 0; i < samples.size(); ++i) (has(i) ? present : absent).push_back(samples[i]);
  }
};
