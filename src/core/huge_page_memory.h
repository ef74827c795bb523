#pragma once
// Memory for large structures that are filled once and then read at random
// (a wavelet tree's levels): big blocks come straight from the system, asking
// for 2 MiB pages where it offers them. Filling such a block then takes one
// page fault per 2 MiB instead of one per 4 KiB, and random reads miss the
// address translation cache less often.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <new>

/// A stateless upstream resource: blocks of at least kMapFrom bytes are
/// mappings of their own, aligned to 2 MiB; smaller ones come from the heap.
class HugePageMemory final : public std::pmr::memory_resource {
 public:
  static constexpr std::size_t kPage = std::size_t{2} << 20;

 private:
  // Below this a block is left to the heap, where a mapping of its own would
  // cost more than the faults it saves.
  static constexpr std::size_t kMapFrom = 2 * kPage;

  static bool mapped(std::size_t bytes, std::size_t alignment) {
    return bytes >= kMapFrom && alignment <= kPage;
  }
  static std::size_t mappedLength(std::size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (!mapped(bytes, alignment)) return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    const std::size_t length = mappedLength(bytes);
    // Mapped one page longer and trimmed to a page boundary: only aligned
    // 2 MiB spans can be backed by large pages.
    void* p = mmap(nullptr, length + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t begin = (start + kPage - 1) / kPage * kPage;
    const std::uintptr_t end = begin + length;
    if (begin > start) munmap(p, begin - start);
    if (start + length + kPage > end) munmap(reinterpret_cast<void*>(end), start + length + kPage - end);
#ifdef MADV_HUGEPAGE
    // Advice only: where it is refused, the block keeps 4 KiB pages.
    madvise(reinterpret_cast<void*>(begin), length, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(begin);
  }

  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
    if (!mapped(bytes, alignment)) return std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
    munmap(p, mappedLength(bytes));
  }

  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};
