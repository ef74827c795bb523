#pragma once
// The chain grown on category codes: each split peels one category off the
// open node, which holds every sample whose category is not split off yet.

#include <cstddef>
#include <memory>
#include <vector>

#include "categorical/categorical_splitter.h"
#include "categorical/chain_sums.h"
#include "categorical/coded_categories.h"
#include "tree/split_candidate.h"
#include "tree/tree_limits.h"

/// Grows, node for node and to the bit, the chain the splitter grows on the
/// one-hot matrix of the codes with every code a feature in code order, on
/// the splitter's rows of categories (CodedCategories). Of categories that
/// score alike on every node only the one of the smallest code can win, the
/// first listed on a tie, so only it is a candidate until it is split off.
/// The codes no sample has split off nothing and score alike: the first of
/// them is a candidate, as the empty row, only when the leaf limits allow an
/// empty side. With exact sums (the splitter's chainSums) a node costs its
/// candidates, not its samples: its sums are kept and lose each category
/// split off, categories of equal sums score alike, and no node lists its
/// samples but the category children. Otherwise the splitter searches each
/// node's lists, with every category a candidate.
/// Holds references to the splitter and the categories, which must outlive it.
template <typename T, typename L>
class CategoryChain {
 public:
  /// splitter trains on categories.takeListed() with categories.allRows();
  /// leaf holds the limits of every search.
  CategoryChain(CategoricalSplitter<T, L>& splitter, const CodedCategories& categories,
                const LeafLimits& leaf);

  /// The candidates of the root, in code order.
  std::vector<unsigned long> rootFeatures() const;

  /// findBestSplit of the splitter on the open node, whose candidates are
  /// rows; splitFeature is the code split off. With exact sums the split's
  /// sample lists are left empty.
  bool findBestSplit(CategoricalSplitCandidate& node, const LeafLimits& leaf);

  /// The splitter's makeChildren of the open node, whose split was found:
  /// the rest child becomes the open node. With exact sums only the
  /// category child lists its samples.
  std::vector<CategoricalSplitCandidate> makeChildren(CategoricalSplitCandidate node);

 private:
  /// The code of a candidate row: for the empty row, the first code no sample has.
  unsigned long codeOf(std::size_t row) const { return row < emptyRow ? categories.code(row) : unseen; }
  /// Puts row among the candidates, which are in code order, at the place of its code.
  void insertInCodeOrder(std::vector<unsigned long>& features, std::size_t row) const;
  /// Links every row with sums to the next row of a larger code that scores alike.
  void linkAlikeRows();
  /// findBestSplit from the sums.
  bool findBestSplitFromSums(CategoricalSplitCandidate& node, const LeafLimits& leaf);

  CategoricalSplitter<T, L>& splitter;
  const CodedCategories& categories;
  const std::size_t emptyRow;
  unsigned long unseen;  // the first code no sample has and no split took; numCategories once none
  std::unique_ptr<ChainSums<T>> sums;  // null: the splitter searches the lists
  // With sums: the count, weight and score of every row, and the open node's count and weight.
  std::vector<std::size_t> rowCounts;
  std::vector<T> rowWeights, rowScores;
  std::vector<std::size_t> nextAlike;  // per row: the next row that scores alike, emptyRow for none
  std::size_t nodeCount = 0;
  T nodeWeight = 0;
};
