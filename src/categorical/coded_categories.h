#pragma once
// Samples of one category code each, with the categories they hold numbered
// densely: what training on codes keeps grows with the samples, never with
// the number of categories claimed.

#include <armadillo>
#include <cstddef>
#include <utility>
#include <vector>

#include "categorical/sample_categories.h"

/// The categories samples hold, as rows 0 .. numRows()-1 in ascending code
/// order, and row numRows(): an empty row that no sample holds, which stands
/// for the codes no sample has.
class CodedCategories {
 public:
  /// Gives sample s the category codes(s) when it is in [0, numCategories)
  /// and none when it is -1. Throws std::invalid_argument for numCategories
  /// 0, then for the first code outside [-1, numCategories), naming its sample.
  static CodedCategories of(const arma::Row<long long>& codes, std::size_t numCategories);

  std::size_t numCategories() const { return claimed; }
  std::size_t numSamples() const { return sampleCount; }
  /// Rows of categories some sample has; the empty row is this one.
  std::size_t numRows() const { return codeOfRow.size(); }
  /// The code of row r < numRows().
  unsigned long code(std::size_t r) const { return codeOfRow[r]; }
  /// The row of a code below numCategories(): numRows() when no sample has it.
  std::size_t rowOf(unsigned long code) const;
  /// The smallest code from `from` on that no sample has, or
  /// numCategories() when there is none.
  unsigned long firstUnseen(unsigned long from) const;

  /// The row of sample s, or kNoRow when it has no category.
  unsigned long rowOfSample(unsigned long s) const { return sampleRows[s]; }
  static constexpr unsigned long kNoRow = ~0UL;

  /// The samples of row r <= numRows(), ascending: none for the empty row.
  std::pair<const unsigned long*, const unsigned long*> members(std::size_t r) const {
    return {memberList.data() + firstMember[r], memberList.data() + firstMember[r + 1]};
  }

  /// Every sample's row, as ofIndicators lists the one-hot matrix of the rows
  /// with the empty row among them (numRows() + 1 rows): for a splitter,
  /// whose trained rows are then allRows(). Call once: the lists move out.
  SampleCategories takeListed() { return std::move(listed); }
  /// Rows 0 .. numRows(), the empty one last.
  std::vector<unsigned long> allRows() const;

 private:
  std::size_t claimed = 0, sampleCount = 0;
  std::vector<unsigned long> codeOfRow;   // ascending
  std::vector<std::size_t> firstMember;   // per row and the empty row, then one past: offsets into memberList
  std::vector<unsigned long> memberList;  // the samples of each row, ascending
  std::vector<unsigned long> sampleRows;  // per sample
  SampleCategories listed;
};
