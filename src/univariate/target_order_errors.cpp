#include "univariate/target_order_errors.h"

#include <algorithm>
#include <numeric>

// Slots, links and slotOf of the node searched are counted from its first
// slot and position: only byTarget spans every sample.
struct TargetOrderErrors::Side {
  const int* byTarget;  // the node's first slot on
  int* previous;
  int* next;
  const float* targets;
  const float* weights;
  int first, last;  // the node's slots, from 0; links outside [first, last] end the list
  int median = 0;
  double weightBelow = 0, sumBelow = 0, weight = 0, sum = 0;
  std::size_t additions = 0;

  double w(int slot) const { return weights[byTarget[slot]]; }
  double wy(int slot) const { return double(weights[byTarget[slot]]) * targets[byTarget[slot]]; }

  /// Links every slot of the node and finds its median.
  void fill() {
    for (int s = first; s <= last; ++s) {
      previous[s] = s - 1;
      next[s] = s + 1;
      weight += w(s);
      sum += wy(s);
    }
    additions += 2 * static_cast<std::size_t>(last - first + 1);
    median = first;
    balance();
  }

  /// Makes the median the first slot whose weight takes the weight up to and
  /// including it past half the side's (the error's least point), staying
  /// within the list where rounding would carry it beyond.
  void balance() {
    const double half = weight / 2;
    while (weightBelow > half && previous[median] >= first) {
      median = previous[median];
      weightBelow -= w(median);
      sumBelow -= wy(median);
      additions += 2;
    }
    while (weightBelow + w(median) <= half && next[median] <= last) {
      weightBelow += w(median);
      sumBelow += wy(median);
      median = next[median];
      additions += 2;
    }
  }

  /// Removes the sample in slot s; the side keeps at least one other.
  void remove(int s) {
    if (s == median) {
      // The next one up takes its place; past the top, the next one down,
      // which leaves the weight below.
      if (next[s] <= last) {
        median = next[s];
      } else {
        median = previous[s];
        weightBelow -= w(median);
        sumBelow -= wy(median);
        additions += 2;
      }
    } else if (s < median) {  // slots ascend with the target
      weightBelow -= w(s);
      sumBelow -= wy(s);
      additions += 2;
    }
    if (previous[s] >= first) next[previous[s]] = next[s];
    if (next[s] <= last) previous[next[s]] = previous[s];
    weight -= w(s);
    sum -= wy(s);
    additions += 2;
    balance();
  }

  /// Sum of w * |y - median| over the side.
  double error() const {
    const double m = targets[byTarget[median]];
    return m * weightBelow - sumBelow + (sum - sumBelow) - m * (weight - weightBelow);
  }
};

void TargetOrderErrors::allocate() {
  // A counting sort by rank.
  scratch::Vector<int> starts(numRanks + 1, 0);
  for (std::size_t p = 0; p < n; ++p) ++starts[static_cast<std::size_t>(rankAt[p]) + 1];
  for (std::size_t r = 0; r < numRanks; ++r) starts[r + 1] += starts[r];
  byTarget.resize(n);
  for (std::size_t p = 0; p < n; ++p) byTarget[starts[rankAt[p]]++] = static_cast<int>(p);
}

bool TargetOrderErrors::inTargetOrder(std::size_t begin, std::size_t end) {
  if (byTarget.size() != n) return false;
  // slotOf is filled for the range either way: prepare reads it.
  if (slotOf.size() < end + 1 - begin) slotOf.resize(end + 1 - begin);
  bool ordered = true;
  for (std::size_t s = begin; s <= end; ++s) {
    const auto p = static_cast<std::size_t>(byTarget[s]);
    const bool within = begin <= p && p <= end;
    ordered &= within && (s == begin || rankAt[byTarget[s - 1]] <= rankAt[p]);
    if (within) slotOf[p - begin] = static_cast<int>(s - begin);
  }
  if (!ordered) return false;
  // Positions within the range, in as many slots: each once unless some
  // position took two slots, the later one its slotOf.
  for (std::size_t s = begin; s <= end; ++s)
    if (slotOf[static_cast<std::size_t>(byTarget[s]) - begin] != static_cast<int>(s - begin)) return false;
  return true;
}

void TargetOrderErrors::prepare(std::size_t begin, std::size_t end) {
  if (byTarget.size() != n) allocate();
  if (inTargetOrder(begin, end)) return;
  const auto first = byTarget.begin() + static_cast<std::ptrdiff_t>(begin);
  const auto last = byTarget.begin() + static_cast<std::ptrdiff_t>(end) + 1;
  std::iota(first, last, static_cast<int>(begin));
  std::sort(first, last, [&](int a, int b) { return rankAt[a] < rankAt[b]; });
  for (std::size_t s = begin; s <= end; ++s)
    slotOf[static_cast<std::size_t>(byTarget[s]) - begin] = static_cast<int>(s - begin);
}

TargetOrderErrors::Side TargetOrderErrors::wholeNode(std::size_t begin, std::size_t end, const float* targets,
                                                     const float* weights) {
  const std::size_t m = end + 1 - begin;
  if (previous.size() < m) previous.resize(m), next.resize(m);
  Side side{byTarget.data() + begin, previous.data(), next.data(), targets, weights, 0,
            static_cast<int>(m) - 1};
  side.fill();
  return side;
}

std::size_t TargetOrderErrors::leftSides(std::size_t begin, std::size_t end, const int* candidates,
                                         std::size_t numCandidates, const float* targets,
                                         const float* weights, double* out) {
  Side side = wholeNode(begin, end, targets, weights);
  // From the whole node, the samples leave from the right end.
  std::size_t p = end + 1;
  for (std::size_t i = numCandidates; i-- > 0;) {
    const auto j = static_cast<std::size_t>(candidates[i]);
    while (p > j) side.remove(slotOf[--p - begin]);
    out[i] += side.error();
  }
  return side.additions;
}

std::size_t TargetOrderErrors::rightSides(std::size_t begin, std::size_t end, const int* candidates,
                                          std::size_t numCandidates, const float* targets,
                                          const float* weights, double* out) {
  Side side = wholeNode(begin, end, targets, weights);
  // From the whole node, the samples leave from the left end.
  std::size_t p = begin;
  for (std::size_t i = 0; i < numCandidates; ++i) {
    const auto j = static_cast<std::size_t>(candidates[i]);
    while (p < j) side.remove(slotOf[p++ - begin]);
    out[i] += side.error();
  }
  return side.additions;
}

void TargetOrderErrors::split(std::size_t begin, std::size_t end, std::size_t firstRight,
                              scratch::Vector<int>& buffer) {
  if (byTarget.size() != n) allocate();
  // A stable partition: the left side's positions in place, the right side's through buffer.
  if (buffer.size() < end + 1 - begin) buffer.resize(end + 1 - begin);
  std::size_t numLeft = 0, numRight = 0;
  for (std::size_t s = begin; s <= end; ++s) {
    const int p = byTarget[s];
    if (static_cast<std::size_t>(p) < firstRight)
      byTarget[begin + numLeft++] = p;
    else
      buffer[numRight++] = p;
  }
  std::copy(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(numRight),
            byTarget.begin() + static_cast<std::ptrdiff_t>(begin + numLeft));
}
