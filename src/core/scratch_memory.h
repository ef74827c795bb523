#pragma once
// Working memory that a thread reuses from one training to the next. A
// training of n samples writes tens of bytes per sample into buffers that live
// only as long as it does (sorted copies of the samples, prefix sums); fresh
// memory costs a page fault and the zeroing of a page on first touch, which
// at 10^6 samples took a fifth of a training. Large blocks given back here
// stay mapped in a cache of the thread that gave them back, and the next
// request that fits takes one of them, its pages already in place.
//
// Bound: the caches of all threads together keep at most kKeptAtMost bytes;
// a block given back past that goes back to the system, the thread's oldest
// first. A thread's cache is released when the thread ends, so the threads a
// fit starts keep nothing after it; the thread that trains in the
// foreground keeps at most kKeptAtMost for its next training.

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace scratch {

/// Requests below this go to the heap, which reuses small blocks itself.
inline constexpr std::size_t kCachedFrom = std::size_t{256} << 10;
/// What all threads' caches keep together, at most: the blocks of about one
/// training of 10^6 samples for each of two threads.
inline constexpr std::size_t kKeptAtMost = std::size_t{128} << 20;

/// At least `bytes` bytes, aligned for any type of at most 16-byte alignment,
/// holding whatever they held last; std::bad_alloc when memory runs out.
void* allocate(std::size_t bytes);
/// Gives back what allocate(bytes) returned, on any thread.
void deallocate(void* p, std::size_t bytes) noexcept;

/// Bytes the caches of all threads keep now.
std::size_t keptBytes();
/// Returns the blocks the calling thread's cache keeps to the system.
void releaseThreadCache() noexcept;

/// allocate for n values of T, refusing sizes that overflow.
template <typename T>
T* allocateArray(std::size_t n) {
  static_assert(alignof(T) <= 16, "scratch memory is aligned to 16 bytes");
  if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
  return static_cast<T*>(allocate(n * sizeof(T)));
}

/// A standard allocator over scratch memory, for containers that live no
/// longer than a training.
template <typename T>
struct Allocator {
  using value_type = T;
  Allocator() = default;
  template <typename U>
  Allocator(const Allocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return allocateArray<T>(n); }
  void deallocate(T* p, std::size_t n) noexcept { scratch::deallocate(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const Allocator<U>&) const noexcept {
    return true;
  }
  template <typename U>
  bool operator!=(const Allocator<U>&) const noexcept {
    return false;
  }
};

template <typename T>
using Vector = std::vector<T, Allocator<T>>;

/// A scratch vector equals a plain vector of the same values.
template <typename T>
bool operator==(const Vector<T>& a, const std::vector<T>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

/// n values of a plain type, not initialised.
template <typename T>
class Array {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "scratch arrays hold plain values");

 public:
  Array() = default;
  explicit Array(std::size_t n) : values(allocateArray<T>(n)), length(n) {}
  Array(Array&& other) noexcept { swap(other); }
  Array& operator=(Array&& other) noexcept {
    Array(std::move(other)).swap(*this);
    return *this;
  }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  ~Array() {
    if (values != nullptr) deallocate(values, length * sizeof(T));
  }

  T* data() { return values; }
  const T* data() const { return values; }
  std::size_t size() const { return length; }
  T& operator[](std::size_t i) { return values[i]; }
  const T& operator[](std::size_t i) const { return values[i]; }

 private:
  void swap(Array& other) noexcept {
    std::swap(values, other.values);
    std::swap(length, other.length);
  }

  T* values = nullptr;
  std::size_t length = 0;
};

}  // namespace scratch
