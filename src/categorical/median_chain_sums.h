#pragma once
// The absolute error's sums of a chain: weighted medians of the open node
// without one category, found from running sums over the order of the
// targets rather than by filtering the node's samples.

#include <armadillo>
#include <cstddef>
#include <utility>
#include <vector>

#include "categorical/chain_sums.h"
#include "categorical/coded_categories.h"

/// Sums over the places of an order that lose terms, each of them a sum of
/// some of the terms: exact when those are (see ExactSums).
class PlaceSums {
 public:
  PlaceSums() = default;  // of no places
  explicit PlaceSums(const std::vector<double>& terms);
  std::size_t size() const { return tree.size() - 1; }
  /// The sum of the terms at places below p.
  double before(std::size_t p) const;
  /// The largest p <= size() for which stays(p, before(p)) holds, with that
  /// sum; stays must hold up to some p and fail from there on.
  template <typename Stays>
  std::pair<std::size_t, double> last(Stays stays) const {
    std::size_t p = 0;
    double sum = 0;
    for (std::size_t step = topStep; step > 0; step /= 2) {
      if (p + step > size() || !stays(p + step, sum + tree[p + step])) continue;
      p += step;
      sum += tree[p];
    }
    return {p, sum};
  }
  void subtract(std::size_t place, double term);

 private:
  std::vector<double> tree{0.0};  // 1-based: tree[i] sums the places [i - lowest bit of i, i)
  std::size_t topStep = 0;        // the largest power of two not above size(), 0 for none
};

/// ChainSums of the absolute error of targets y with weights, none negative,
/// whose sums and whose sums of products weight * target are all exact (see
/// ExactSums). Every sample has a place in the order the splitter sorts a
/// node's targets into (ascending, equal ones in sample order): a node's and
/// each side's lists sort to the places they keep. The weighted median of
/// the open node without a category is found by a descent over the sums of
/// the places, less the category's own, and the mean absolute deviation
/// about it from the sums below and above it: the numbers the splitter sums
/// from the sorted list, as no sum rounds.
class MedianChainSums final : public ChainSums<double> {
 public:
  MedianChainSums(const CodedCategories& categories, const arma::Row<float>& y,
                  const arma::Row<float>& weights);

  double nodeScore(double weight) override { return scoreWithout(emptyRow, weight); }
  double presentScore(std::size_t row, double weight) override;
  double absentScore(std::size_t row, double weight) override { return scoreWithout(row, weight); }
  void peel(std::size_t row) override;

 private:
  /// The sums of one row's samples at places below p, in the order of places.
  struct RowPart {
    double weight = 0, product = 0;
    std::size_t count = 0;
  };
  RowPart rowBefore(std::size_t row, std::size_t p) const;
  /// The place of the first sample of the open node without row whose
  /// weight, with the weights of such samples before it, exceeds half; and
  /// the weight before it.
  std::pair<std::size_t, double> medianPlace(std::size_t row, double half) const;
  /// The place of the count-th sample (1-based) of the open node without row.
  std::size_t placeOfNth(std::size_t row, std::size_t count) const;
  /// Mean absolute deviation about the weighted median of the open node
  /// without row (the empty row: the whole node), weighing weight > 0.
  double scoreWithout(std::size_t row, double weight) const;

  std::size_t emptyRow;
  std::vector<float> values, weightOf;  // per place
  std::vector<std::size_t> runStart;    // per place: the first place of its value
  // Per row, its samples' places ascending at [rowFirst[r], rowFirst[r + 1]),
  // with the row's sums before each of them.
  std::vector<std::size_t> rowFirst, rowPlaces;
  std::vector<double> rowWeightBefore, rowProductBefore;
  std::vector<double> rowWeight, rowProduct;  // per row: its sums
  PlaceSums nodeWeights, nodeProducts, nodeCounts;
  double nodeProduct = 0;  // sum of weight * target over the open node
};
