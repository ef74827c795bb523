#pragma once
// Frontiers of split candidates waiting to be expanded: a stack grows the tree
// depth-first, a max-heap by gain grows it best-first.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace frontiers {

template <typename T>
class IFrontier {
 public:
  virtual ~IFrontier() = default;
  /// The candidate the next pop removes; valid until the next push or pop.
  /// Requires a non-empty frontier.
  virtual const T& peek() const = 0;
  /// Removes the candidate peek shows and returns it, moved rather than
  /// copied: a candidate may hold long sample lists.
  virtual T take() = 0;
  void pop() { take(); }
  /// Stores the candidate, moved in when the caller passes an rvalue.
  virtual void push(T candidate) = 0;
  virtual std::size_t size() const = 0;
  bool empty() const { return size() == 0; }
};

/// Last in, first out.
template <typename T>
class Stack : public IFrontier<T> {
 public:
  const T& peek() const override { return items.back(); }
  T take() override {
    T candidate = std::move(items.back());
    items.pop_back();
    return candidate;
  }
  void push(T candidate) override { items.push_back(std::move(candidate)); }
  std::size_t size() const override { return items.size(); }

 private:
  std::deque<T> items;
};

/// Greatest candidate under T's less-than first.
template <typename T>
class Heap : public IFrontier<T> {
 public:
  const T& peek() const override { return items.front(); }
  T take() override {
    std::pop_heap(items.begin(), items.end(), std::less<T>());
    T candidate = std::move(items.back());
    items.pop_back();
    return candidate;
  }
  void push(T candidate) override {
    items.push_back(std::move(candidate));
    std::push_heap(items.begin(), items.end(), std::less<T>());
  }
  std::size_t size() const override { return items.size(); }

 private:
  // A heap kept with the standard heap algorithms, as a priority queue keeps
  // it, but one whose top can be moved out.
  std::vector<T> items;
};

}  // namespace frontiers
