#pragma once
// A table of zeros, indexed by sample position, that costs memory only where
// it is written: large ones are mapped straight from the system, whose pages
// arrive zeroed on first touch, so a tree of a few nodes over millions of
// samples neither clears nor faults in the whole table.

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

/// n values of T, all bits zero until written; T must be trivially copyable
/// and zero bits a valid value of it.
template <typename T>
class ZeroPages {
  static_assert(std::is_trivially_copyable_v<T>, "ZeroPages holds plain values");

 public:
  ZeroPages() = default;
  explicit ZeroPages(std::size_t n) : length(n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kMapFrom) {
      void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
      values = static_cast<T*>(p);
      mapped = true;
    } else if (n > 0) {
      values = static_cast<T*>(std::calloc(n, sizeof(T)));
      if (values == nullptr) throw std::bad_alloc();
    }
  }
  ZeroPages(ZeroPages&& other) noexcept { swap(other); }
  ZeroPages& operator=(ZeroPages&& other) noexcept {
    ZeroPages(std::move(other)).swap(*this);
    return *this;
  }
  ZeroPages(const ZeroPages&) = delete;
  ZeroPages& operator=(const ZeroPages&) = delete;
  ~ZeroPages() {
    if (mapped)
      munmap(values, length * sizeof(T));
    else
      std::free(values);
  }

  T& operator[](std::size_t i) { return values[i]; }
  const T& operator[](std::size_t i) const { return values[i]; }
  std::size_t size() const { return length; }

 private:
  // Below this a heap block is cheaper than a mapping of its own.
  static constexpr std::size_t kMapFrom = std::size_t{1} << 20;

  void swap(ZeroPages& other) noexcept {
    std::swap(values, other.values);
    std::swap(length, other.length);
    std::swap(mapped, other.mapped);
  }

  T* values = nullptr;
  std::size_t length = 0;
  bool mapped = false;
};
