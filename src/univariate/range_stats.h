#pragma once
// Per-node values of a one-feature splitter, keyed by the node's position
// range [begin, end], in flat storage indexed by begin.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/zero_pages.h"

/// Holds one V per range. The nodes that exist at one time in a growing tree
/// are disjoint ranges, so each has its own begin: one slot per begin serves
/// them, and storing a range overwrites whatever range its begin held before
/// (a split node's left child takes over its parent's slot). Lookups are two
/// array reads and slots keep their V between uses, so a deep tree neither
/// hashes nor allocates per node once its begins have been seen.
template <typename V>
class RangeStats {
 public:
  class ForBegin {
   public:
    /// The value of [begin, end], created (or taken over from the range
    /// that held this begin) when absent.
    V& operator[](std::size_t end) { return store.slot(begin, end); }

   private:
    friend class RangeStats;
    ForBegin(RangeStats& store, std::size_t begin) : store(store), begin(begin) {}
    RangeStats& store;
    std::size_t begin;
  };

  /// store[begin][end], as for a map of maps.
  ForBegin operator[](std::size_t begin) { return ForBegin(*this, begin); }

  /// The value of [begin, end], or nullptr when that range is not stored.
  V* find(std::size_t begin, std::size_t end) {
    if (begin >= slotOf.size() || slotOf[begin] == 0) return nullptr;
    const std::size_t s = slotOf[begin] - 1;
    return endOf[s] == end ? &values[s] : nullptr;
  }

  /// The value of [begin, end]; its slot is created or taken over as by operator[].
  V& slot(std::size_t begin, std::size_t end) {
    if (begin >= slotOf.size()) growSlotTable(begin + 1);
    if (slotOf[begin] == 0) {
      values.emplace_back();
      endOf.push_back(end);
      slotOf[begin] = values.size();
    }
    const std::size_t s = slotOf[begin] - 1;
    endOf[s] = end;
    return values[s];
  }

  /// Begins below n are expected: the first store sizes the slot table for
  /// them at once, instead of growing it (old and new tables side by side)
  /// as larger begins come.
  void expectBeginsBelow(std::size_t n) { expectedBegins = n; }

  /// Drops every range; slots keep no value.
  void clear() {
    slotOf = ZeroPages<std::size_t>();
    endOf.clear();
    values.clear();
  }

 private:
  /// A slot table for begins below at least n, the slots kept.
  void growSlotTable(std::size_t n) {
    ZeroPages<std::size_t> grown(std::max(n, expectedBegins));
    for (std::size_t b = 0; b < slotOf.size(); ++b) grown[b] = slotOf[b];
    slotOf = std::move(grown);
  }

  // begin -> slot + 1, 0 for none; pages of begins never stored are never touched.
  ZeroPages<std::size_t> slotOf;
  std::vector<std::size_t> endOf;  // slot -> end of the range it holds
  std::vector<V> values;           // slot -> value
  std::size_t expectedBegins = 0;
};
