#pragma once
// The stable sort of items by a float value, digit by digit: every sort of
// values that must agree with another on ties (the absolute error's sums, the
// training order of one feature) goes through these passes, so that equal
// values, -0 and +0 among them, keep their input order alike.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

/// Three 11-bit digits, least significant first.
inline constexpr int kDigitBits = 11;
inline constexpr int kPasses = 3;
inline constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;

inline std::size_t digitOf(std::uint32_t key, int pass) {
  return (key >> (pass * kDigitBits)) & (kBuckets - 1);
}

/// The count of each digit of the keys added, for every pass. Count is wide
/// enough for the number of keys; a narrow one keeps the tables in the
/// fastest cache while they are filled.
template <typename Count>
class DigitCounts {
 public:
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

/// One stable pass: write(place, item) for every item of items[0, n) in turn,
/// its place the next free one of its digit, from starts (see DigitCounts).
template <typename Item, typename Count, typename KeyOf, typename Write>
void scatter(const Item* items, std::size_t n, Count* starts, int pass, KeyOf keyOf, Write write) {
  for (std::size_t i = 0; i < n; ++i) write(starts[digitOf(keyOf(items[i]), pass)]++, items[i]);
}

/// The passes that sort the n > 0 items of `items`, whose keys counts holds,
/// in ascending key order, equal keys in input order, but for the last one
/// that reorders anything: they go back and forth between items and spare (n
/// items too). Returns where the items then lie and that last pass, which
/// lastPass runs (-1 when no pass reorders anything: the items are sorted).
template <typename Item, typename Count, typename KeyOf>
std::pair<const Item*, int> passesBeforeLast(Item* items, Item* spare, std::size_t n,
                                             DigitCounts<Count>& counts, KeyOf keyOf) {
  const std::uint32_t anyKey = keyOf(items[0]);
  int last = -1;
  for (int pass = 0; pass < kPasses; ++pass)
    if (counts.reorders(pass, anyKey, n)) last = pass;
  for (int pass = 0; pass < last; ++pass) {
    if (!counts.reorders(pass, anyKey, n)) continue;
    scatter(items, n, counts.starts(pass), pass, keyOf,
            [&](std::size_t at, const Item& item) { spare[at] = item; });
    std::swap(items, spare);
  }
  return {items, last};
}

/// Hands the items that passesBeforeLast left at `items` to write(place, item)
/// at their sorted places, through its last pass: the output of the sort is
/// written once, wherever the caller wants it.
template <typename Item, typename Count, typename KeyOf, typename Write>
void lastPass(const Item* items, std::size_t n, DigitCounts<Count>& counts, int last, KeyOf keyOf,
              Write write) {
  if (last < 0) {
    for (std::size_t i = 0; i < n; ++i) write(i, items[i]);
    return;
  }
  scatter(items, n, counts.starts(last), last, keyOf, write);
}

}  // namespace radix
