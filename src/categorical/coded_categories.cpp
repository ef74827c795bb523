#include "categorical/coded_categories.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// Digits of the stable sort of samples by code: a code below 2^16 (what
// most columns hold) takes one pass, whatever the number of categories claimed.
constexpr unsigned kDigitBits = 16;

// The samples of `samples`, stably sorted by codes(s), of at most maxCode.
std::vector<unsigned long> sortedByCode(std::vector<unsigned long> samples, const arma::Row<long long>& codes,
                                        unsigned long long maxCode) {
  std::vector<unsigned long> spare(samples.size());
  std::vector<std::size_t> starts((std::size_t{1} << kDigitBits) + 1);
  for (unsigned shift = 0; shift < 64 && (maxCode >> shift) != 0; shift += kDigitBits) {
    const auto digit = [&](unsigned long s) {
      return static_cast<std::size_t>((static_cast<unsigned long long>(codes[s]) >> shift) &
                                      ((1u << kDigitBits) - 1));
    };
    std::fill(starts.begin(), starts.end(), 0);
    for (const unsigned long s : samples) ++starts[digit(s) + 1];
    std::partial_sum(starts.begin(), starts.end(), starts.begin());
    for (const unsigned long s : samples) spare[starts[digit(s)]++] = s;
    samples.swap(spare);
  }
  return samples;
}

}  // namespace

CodedCategories CodedCategories::of(const arma::Row<long long>& codes, std::size_t numCategories) {
  if (numCategories == 0) throw std::invalid_argument("numCategories must be >= 1");
  CodedCategories out;
  out.claimed = numCategories;
  out.sampleCount = codes.n_elem;
  std::vector<unsigned long> coded;
  coded.reserve(codes.n_elem);
  unsigned long long maxCode = 0;
  for (arma::uword s = 0; s < codes.n_elem; ++s) {
    const long long code = codes[s];
    // Compared as signed first, so that no negative code passes as a large category.
    if (code < -1 || (code >= 0 && static_cast<unsigned long long>(code) >= numCategories))
      throw std::invalid_argument("codes[" + std::to_string(s) + "] is " + std::to_string(code) +
                                  ": a code is -1 (no category) or below numCategories (" +
                                  std::to_string(numCategories) + ")");
    if (code < 0) continue;
    coded.push_back(s);
    maxCode = std::max(maxCode, static_cast<unsigned long long>(code));
  }

  out.memberList = sortedByCode(std::move(coded), codes, maxCode);
  // Rows in code order.
  out.sampleRows.assign(codes.n_elem, kNoRow);
  for (std::size_t i = 0; i < out.memberList.size(); ++i) {
    const unsigned long s = out.memberList[i];
    const auto code = static_cast<unsigned long>(codes[s]);
    if (out.codeOfRow.empty() || out.codeOfRow.back() != code) {
      out.codeOfRow.push_back(code);
      out.firstMember.push_back(i);
    }
    out.sampleRows[s] = out.codeOfRow.size() - 1;
  }
  out.firstMember.push_back(out.memberList.size());  // the end of the last row, where the empty row starts
  out.firstMember.push_back(out.memberList.size());
  out.listed = SampleCategories::ofOneEach(out.sampleRows, out.numRows() + 1);
  return out;
}

std::size_t CodedCategories::rowOf(unsigned long code) const {
  const auto at = std::lower_bound(codeOfRow.begin(), codeOfRow.end(), code);
  return at != codeOfRow.end() && *at == code ? static_cast<std::size_t>(at - codeOfRow.begin()) : numRows();
}

unsigned long CodedCategories::firstUnseen(unsigned long from) const {
  // The rows from `from` on, in code order: the first gap among their codes.
  for (auto at = std::lower_bound(codeOfRow.begin(), codeOfRow.end(), from);
       at != codeOfRow.end() && *at == from; ++at)
    ++from;
  return std::min<unsigned long>(from, claimed);
}

std::vector<unsigned long> CodedCategories::allRows() const {
  std::vector<unsigned long> rows(numRows() + 1);
  std::iota(rows.begin(), rows.end(), 0UL);
  return rows;
}
