#pragma once
// Frontiers of split candidates waiting to be expanded: a stack grows the tree
// depth-first, a max-heap by gain grows it best-first.

#include <cstddef>
#include <deque>
#include <functional>
#include <queue>
#include <vector>

namespace frontiers {

template <typename T>
class IFrontier {
 public:
  virtual ~IFrontier() = default;
  /// The candidate the next pop removes; valid until the next push or pop.
  /// Requires a non-empty frontier.
  virtual const T& peek() const = 0;
  virtual void pop() = 0;
  /// Stores a copy.
  virtual void push(const T& candidate) = 0;
  virtual std::size_t size() const = 0;
  bool empty() const { return size() == 0; }
};

/// Last in, first out.
template <typename T>
class Stack : public IFrontier<T> {
 public:
  const T& peek() const override { return items.back(); }
  void pop() override { items.pop_back(); }
  void push(const T& candidate) override { items.push_back(candidate); }
  std::size_t size() const override { return items.size(); }

 private:
  std::deque<T> items;
};

/// Greatest candidate under T's less-than first.
template <typename T>
class Heap : public IFrontier<T> {
 public:
  const T& peek() const override { return items.top(); }
  void pop() override { items.pop(); }
  void push(const T& candidate) override { items.push(candidate); }
  std::size_t size() const override { return items.size(); }

 private:
  std::priority_queue<T, std::vector<T>, std::less<T>> items;
};

}  // namespace frontiers
