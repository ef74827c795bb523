/*
 * Scores the absolute error of a chain's open node with one category left out, without walking the
 * node's samples. The constructor sorts the samples by target once and gives each a fixed place;
 * three Fenwick trees then hold the node's weights, products and counts by place, while per-row
 * prefix tables stay unchanged. A score descends the trees, taking the left-out row's prefix off
 * each sum, to find the weighted median and the deviation about it. Peeling subtracts a row from
 * the trees, so later scores see the smaller node.
 */
#include "categorical/median_chain_sums.h"

#include <algorithm>
#include <cmath>

#include "core/criterion.h"

// Builds the tree in linear time: i & (~i + 1) is the lowest set bit of i, and each entry,
// complete when reached, is passed on once to the next entry covering it.
PlaceSums::PlaceSums(const std::vector<double>& terms) : tree(terms.size() + 1, 0.0) {
  for (std::size_t i = 1; i <= terms.size(); ++i) {
    tree[i] += terms[i - 1];
    const std::size_t parent = i + (i & (~i + 1));
    if (parent <= terms.size()) tree[parent] += tree[i];
  }
  // For size 5 the step grows 1, 2, 4 and stops, since 4 > 5 / 2.
  topStep = size() > 0 ? 1 : 0;
  while (topStep <= size() / 2) topStep *= 2;
}

double PlaceSums::before(std::size_t p) const {
  double sum = 0;
  // Clearing the lowest set bit moves to the range just before: p = 6 adds tree[6] (places 4 and
  // 5), then tree[4] (places 0 to 3).
  for (std::size_t i = p; i > 0; i &= i - 1) sum += tree[i];
  return sum;
}

void PlaceSums::subtract(std::size_t place, double term) {
  for (std::size_t i = place + 1; i < tree.size(); i += i & (~i + 1)) tree[i] -= term;
}

namespace {

// A sample's target and weight with the sample, in the order of places.
struct PlacedSample {
  float value, weight;
  unsigned long sample;
};

// Two float significands multiply into at most 48 bits, so the products do not round in double.
std::vector<double> productsOf(const std::vector<float>& values, const std::vector<float>& weights) {
  std::vector<double> products(values.size());
  for (std::size_t p = 0; p < values.size(); ++p)
    products[p] = static_cast<double>(values[p]) * static_cast<double>(weights[p]);
  return products;
}

}  // namespace

MedianChainSums::MedianChainSums(const CodedCategories& categories, const arma::Row<float>& y,
                                 const arma::Row<float>& weights)
    : emptyRow(categories.numRows()) {
  const std::size_t n = categories.numSamples();
  std::vector<PlacedSample> placed(n);
  for (unsigned long s = 0; s < n; ++s) placed[s] = {y(s), weights(s), s};
  // The splitter's order: a node's list, in sample order, sorts to the places it keeps.
  Criterion::sortByValue(placed, [](const PlacedSample& sample) { return sample.value; });

  values.resize(n);
  weightOf.resize(n);
  runStart.resize(n);
  std::vector<unsigned long> rowOfPlace(n);
  rowFirst.assign(emptyRow + 2, 0);
  for (std::size_t p = 0; p < n; ++p) {
    values[p] = placed[p].value;
    weightOf[p] = placed[p].weight;
    // Values 1, 3, 3, 5 give run starts 0, 1, 1, 3.
    runStart[p] = p > 0 && values[p - 1] == values[p] ? runStart[p - 1] : p;
    rowOfPlace[p] = categories.rowOfSample(placed[p].sample);
    if (rowOfPlace[p] != CodedCategories::kNoRow) ++rowFirst[rowOfPlace[p] + 1];  // the empty row holds none
  }
  placed = {};
  for (std::size_t r = 0; r <= emptyRow; ++r) rowFirst[r + 1] += rowFirst[r];

  const std::vector<double> products = productsOf(values, weightOf);
  rowPlaces.resize(rowFirst[emptyRow]);
  rowWeightBefore.resize(rowPlaces.size());
  rowProductBefore.resize(rowPlaces.size());
  rowWeight.assign(emptyRow + 1, 0.0);
  rowProduct.assign(emptyRow + 1, 0.0);
  std::vector<std::size_t> next(rowFirst.begin(), rowFirst.end() - 1);
  for (std::size_t p = 0; p < n; ++p) {
    const unsigned long r = rowOfPlace[p];
    // Added before the row check, because samples without a category stay in the open node
    // throughout.
    nodeProduct += products[p];
    if (r == CodedCategories::kNoRow) continue;
    // Places are visited in ascending order, so each row's list comes out sorted, as the binary
    // search in rowBefore needs.
    const std::size_t i = next[r]++;
    rowPlaces[i] = p;
    rowWeightBefore[i] = rowWeight[r];
    rowProductBefore[i] = rowProduct[r];
    rowWeight[r] += weightOf[p];
    rowProduct[r] += products[p];
  }
  nodeWeights = PlaceSums(std::vector<double>(weightOf.begin(), weightOf.end()));
  nodeProducts = PlaceSums(products);
  nodeCounts = PlaceSums(std::vector<double>(n, 1.0));
}

MedianChainSums::RowPart MedianChainSums::rowBefore(std::size_t row, std::size_t p) const {
  const auto first = rowPlaces.begin() + static_cast<std::ptrdiff_t>(rowFirst[row]);
  const auto last = rowPlaces.begin() + static_cast<std::ptrdiff_t>(rowFirst[row + 1]);
  // The first of the row's places not below p carries the sums before it, which are those wanted;
  // with no such place the whole row lies below p.
  const auto at = std::lower_bound(first, last, p);
  if (at == last) return {rowWeight[row], rowProduct[row], static_cast<std::size_t>(last - first)};
  const auto i = static_cast<std::size_t>(at - rowPlaces.begin());
  return {rowWeightBefore[i], rowProductBefore[i], static_cast<std::size_t>(at - first)};
}

// Needs half below the remaining weight, or the place would lie past the end. Places that are
// peeled, in row or of zero weight add nothing, so the largest p skips them. Weights 1, 1, 2 with
// half 2 give place 2 and weight 2 before it.
std::pair<std::size_t, double> MedianChainSums::medianPlace(std::size_t row, double half) const {
  // The largest p whose samples before it weigh no more than half: the
  // sample at p is the first to take them past it.
  const auto [p, sum] =
      nodeWeights.last([&](std::size_t q, double sum) { return !(sum - rowBefore(row, q).weight > half); });
  return {p, sum - rowBefore(row, p).weight};
}

std::size_t MedianChainSums::placeOfNth(std::size_t row, std::size_t count) const {
  return nodeCounts
      .last([&](std::size_t q, double sum) {
        return static_cast<std::size_t>(sum) - rowBefore(row, q).count < count;
      })
      .first;
}

double MedianChainSums::scoreWithout(std::size_t row, double weight) const {
  // Criterion::absoluteErrorOfSorted of the list in place order, step by step.
  if (weight <= 0) return 0;
  const double half = 0.5 * weight;
  const auto [place, before] = medianPlace(row, half);
  const double weightedBefore = nodeProducts.before(place) - rowBefore(row, place).product;
  const double sumAll = nodeProduct - rowProduct[row];
  double median = values[place];
  // Equal values before the median's place count as below it; on an exact
  // half split the median is the midpoint with the next smaller value.
  const std::size_t firstEqual = runStart[place];
  const RowPart rowBelow = rowBefore(row, firstEqual);
  const double weightBelow = nodeWeights.before(firstEqual) - rowBelow.weight;
  const std::size_t countBelow = static_cast<std::size_t>(nodeCounts.before(firstEqual)) - rowBelow.count;
  // The neighbour is found by count, not weight, so a sample of zero weight can be it too.
  if (countBelow > 0 && std::abs(weightBelow - half) <= Criterion::kHalfSplitTolerance)
    median = (static_cast<double>(values[placeOfNth(row, countBelow)]) + median) / 2;
  // Deviations from the place on, plus those before it. Values 2 and 4 of weight 1 have median 3:
  // ((6 - 2) - 1 * 3 + (1 * 3 - 2)) / 2 = 1.
  return ((sumAll - weightedBefore) - (weight - before) * median + (before * median - weightedBefore)) /
         weight;
}

// The row's places are already in target order, so its list needs no sort.
double MedianChainSums::presentScore(std::size_t row, double weight) {
  if (weight <= 0) return 0;
  std::vector<WeightedValue> sorted;
  sorted.reserve(rowFirst[row + 1] - rowFirst[row]);
  for (std::size_t i = rowFirst[row]; i < rowFirst[row + 1]; ++i)
    sorted.push_back({values[rowPlaces[i]], weightOf[rowPlaces[i]]});
  return Criterion::absoluteErrorOfSorted(sorted.data(), sorted.size(), weight).meanAbsError;
}

// The row's own tables are kept, so peeling a row twice would subtract it twice.
void MedianChainSums::peel(std::size_t row) {
  for (std::size_t i = rowFirst[row]; i < rowFirst[row + 1]; ++i) {
    const std::size_t p = rowPlaces[i];
    nodeWeights.subtract(p, weightOf[p]);
    nodeProducts.subtract(p, static_cast<double>(values[p]) * static_cast<double>(weightOf[p]));
    nodeCounts.subtract(p, 1.0);
  }
  nodeProduct -= rowProduct[row];
}
