#pragma once
// The stable sort of items by a float value, digit by digit: every sort of
// values that must agree with another on ties (the absolute error's sums, the
// training order of one feature) goes through these passes, so that equal
// values, -0 and +0 among them, keep their input order alike.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace radix {

/// An unsigned key in the order of the floats, -0 folded onto +0: an unsigned
/// comparison of keys is the float comparison, made total, with NaN above
/// +inf, or below -inf when its sign is set. Without a branch: on values of
/// both signs a branch on the sign is mispredicted for every other one.
inline std::uint32_t keyOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  bits &= -static_cast<std::uint32_t>(value != 0);  // -0 and +0: all bits 0
  // Negative floats: every bit flipped; the others: the sign bit set.
  const std::uint32_t flip = static_cast<std::uint32_t>(static_cast<std::int32_t>(bits) >> 31) | 0x80000000u;
  return bits ^ flip;
}

/// Below this many items a comparison sort beats counting digits.
inline constexpr std::size_t kShortInput = 256;

/// The count of each digit of the keys added, for every pass: Bits-bit
/// digits, least significant first. Count is wide enough for the number of
/// keys; a narrow one keeps the tables in the fastest caches while they are filled.
template <typename Count, int Bits>
class DigitCounts {
 public:
  static constexpr int kPasses = (32 + Bits - 1) / Bits;
  static constexpr std::size_t kBuckets = std::size_t{1} << Bits;

  static std::size_t digitOf(std::uint32_t key, int pass) { return (key >> (pass * Bits)) & (kBuckets - 1); }

  void add(std::uint32_t key) {
    for (int pass = 0; pass < kPasses; ++pass) ++counts[pass][digitOf(key, pass)];
  }

  /// Whether the pass reorders n items counted here: not when every key has
  /// the same digit, since the pass then keeps the order.
  bool reorders(int pass, std::uint32_t anyKey, std::size_t n) const {
    return counts[pass][digitOf(anyKey, pass)] != n;
  }

  /// Turns the counts of a pass into the first place of each digit.
  Count* starts(int pass) {
    Count sum = 0;
    for (Count& count : counts[pass]) sum += std::exchange(count, sum);
    return counts[pass].data();
  }

 private:
  std::array<std::array<Count, kBuckets>, kPasses> counts{};
};

/// From this many items on, digits of 16 bits: two passes over the items
/// instead of three, which outweighs counting 2^16 digits per pass.
inline constexpr std::size_t kWideDigitsFrom = std::size_t{1} << 16;

/// sort(counts) with fresh counts of the digit width that suits n items.
template <typename Count, typename Sort>
decltype(auto) withDigitCounts(std::size_t n, Sort sort) {
  if (n >= kWideDigitsFrom) return sort(*std::make_unique<DigitCounts<Count, 16>>());
  return sort(*std::make_unique<DigitCounts<Count, 11>>());
}

/// One stable pass: every item of items[0, n) in turn into out, at the next
/// free place of its digit, from starts (see DigitCounts).
template <typename Counts, typename Item, typename Count, typename KeyOf>
void scatter(const Item* items, std::size_t n, Count* starts, int pass, KeyOf keyOf, Item* out) {
  for (std::size_t i = 0; i < n; ++i) out[starts[Counts::digitOf(keyOf(items[i]), pass)]++] = items[i];
}

/// Sorts the n > 0 items of `items`, whose keys counts holds, in ascending
/// key order, equal keys in input order: the passes that reorder anything go
/// back and forth between items and spare (n items too). Returns the one of
/// the two that holds the sorted items. The output stays one array of items:
/// writing two arrays (values and indices, say) from the last pass, with
/// twice the places written at random, takes longer than splitting them in a
/// pass in order afterwards.
template <typename Item, typename Counts, typename KeyOf>
Item* sortByKey(Item* items, Item* spare, std::size_t n, Counts& counts, KeyOf keyOf) {
  const std::uint32_t anyKey = keyOf(items[0]);
  for (int pass = 0; pass < Counts::kPasses; ++pass) {
    if (!counts.reorders(pass, anyKey, n)) continue;
    scatter<Counts>(items, n, counts.starts(pass), pass, keyOf, spare);
    std::swap(items, spare);
  }
  return items;
}

}  // namespace radix
