#pragma once
// The weighted absolute error about the weighted median of a growing set of
// values, after every value added: two heaps split the set at its median
// and keep the weight and weighted sum of each half, so each addition costs
// O(log n). The sums are updated as values cross, so the error carries the
// rounding of about one addition per value crossed, of sums no larger than
// the set's total |weight * value| and |median| * weight: an estimate, for
// telling which thresholds of a small node are worth scoring exactly.

#include <algorithm>
#include <cstddef>
#include <vector>

class RunningMedianError {
 public:
  /// Empties the set, keeping the heaps' room.
  void clear() {
    lower.clear();
    upper.clear();
    lowerWeight = lowerSum = upperWeight = upperSum = 0;
  }

  /// Adds value with weight w >= 0.
  void add(double value, double w) {
    if (upper.empty() || value >= upper.front().value)
      push(upper, {value, w}, upperWeight, upperSum, SmallestOnTop{});
    else
      push(lower, {value, w}, lowerWeight, lowerSum, LargestOnTop{});
    // The median is the smallest value whose cumulative weight exceeds half
    // the total: upper's least once lower holds at most half and upper's
    // least would take it past half.
    const double half = (lowerWeight + upperWeight) / 2;
    while (!lower.empty() && lowerWeight > half)
      move(lower, lowerWeight, lowerSum, LargestOnTop{}, upper, upperWeight, upperSum, SmallestOnTop{});
    while (!upper.empty() && lowerWeight + upper.front().weight <= half)
      move(upper, upperWeight, upperSum, SmallestOnTop{}, lower, lowerWeight, lowerSum, LargestOnTop{});
  }

  /// Sum of w * |value - median| over the set; 0 while it weighs nothing.
  double error() const {
    if (upper.empty()) return 0;
    const double median = upper.front().value;
    return median * lowerWeight - lowerSum + upperSum - median * upperWeight;
  }

 private:
  struct Entry {
    double value, weight;
  };
  // Heap orders, as types so that the heap operations inline them: lower
  // keeps its largest value on top, upper its smallest.
  struct LargestOnTop {
    bool operator()(const Entry& a, const Entry& b) const { return a.value < b.value; }
  };
  struct SmallestOnTop {
    bool operator()(const Entry& a, const Entry& b) const { return a.value > b.value; }
  };

  template <typename Order>
  static void push(std::vector<Entry>& heap, Entry e, double& weight, double& sum, Order order) {
    heap.push_back(e);
    std::push_heap(heap.begin(), heap.end(), order);
    weight += e.weight;
    sum += e.weight * e.value;
  }
  template <typename FromOrder, typename ToOrder>
  static void move(std::vector<Entry>& from, double& fromWeight, double& fromSum, FromOrder fromOrder,
                   std::vector<Entry>& to, double& toWeight, double& toSum, ToOrder toOrder) {
    std::pop_heap(from.begin(), from.end(), fromOrder);
    const Entry e = from.back();
    from.pop_back();
    fromWeight -= e.weight;
    fromSum -= e.weight * e.value;
    push(to, e, toWeight, toSum, toOrder);
  }

  std::vector<Entry> lower, upper;
  double lowerWeight = 0, lowerSum = 0, upperWeight = 0, upperSum = 0;
};
