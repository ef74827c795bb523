#pragma once
// Memory mapped straight from the system, for large blocks that are filled
// once and then read at random, or reused many times: blocks from a length
// on (kLargeFrom unless the caller says otherwise) are aligned to 2 MiB and
// advised to be backed by 2 MiB pages where the system offers them. Filling such a block then takes one
// page fault per 2 MiB instead of one per 4 KiB, and random reads and writes
// miss the address translation cache less often.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace page_mapping {

inline constexpr std::size_t kSmallPage = std::size_t{4} << 10;
inline constexpr std::size_t kLargePage = std::size_t{2} << 20;
/// Below this a block filled once keeps small pages: aligning it would cost
/// more than the faults it saves.
inline constexpr std::size_t kLargeFrom = 2 * kLargePage;

/// The length a mapping of at least `bytes` bytes has: whole large pages from
/// largeFrom (at least kLargePage) on, whole small pages below.
inline std::size_t mappedLength(std::size_t bytes, std::size_t largeFrom = kLargeFrom) {
  const std::size_t page = bytes >= largeFrom ? kLargePage : kSmallPage;
  return (bytes + page - 1) / page * page;
}

/// A new mapping of mappedLength(bytes, largeFrom) bytes, zero until written;
/// std::bad_alloc when the system refuses it. Release it with unmap(p, bytes, largeFrom).
inline void* map(std::size_t bytes, std::size_t largeFrom = kLargeFrom) {
  const std::size_t length = mappedLength(bytes, largeFrom);
  if (length < largeFrom) {
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
  }
  // Mapped one page longer and trimmed to a page boundary: only aligned
  // 2 MiB spans can be backed by large pages.
  void* p = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (start + kLargePage - 1) / kLargePage * kLargePage;
  const std::uintptr_t end = begin + length;
  if (begin > start) munmap(p, begin - start);
  if (start + length + kLargePage > end)
    munmap(reinterpret_cast<void*>(end), start + length + kLargePage - end);
#ifdef MADV_HUGEPAGE
  // Advice only: where it is refused, the block keeps small pages.
  madvise(reinterpret_cast<void*>(begin), length, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(begin);
}

/// Returns a mapping made by map(bytes, largeFrom) to the system.
inline void unmap(void* p, std::size_t bytes, std::size_t largeFrom = kLargeFrom) {
  munmap(p, mappedLength(bytes, largeFrom));
}

}  // namespace page_mapping
