#pragma once
// Memory for large structures that are filled once and then read at random
// (a wavelet tree's levels): big blocks are mappings of their own, in 2 MiB
// pages where the system offers them (see page_mapping.h).

#include <cstddef>
#include <memory_resource>

#include "core/page_mapping.h"

/// A stateless upstream resource: blocks of at least page_mapping::kLargeFrom
/// bytes are mappings of their own, aligned to 2 MiB; smaller ones come from the heap.
class HugePageMemory final : public std::pmr::memory_resource {
 private:
  static bool mapped(std::size_t bytes, std::size_t alignment) {
    return bytes >= page_mapping::kLargeFrom && alignment <= page_mapping::kLargePage;
  }

  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (!mapped(bytes, alignment)) return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    return page_mapping::map(bytes);
  }

  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
    if (!mapped(bytes, alignment)) return std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
    page_mapping::unmap(p, bytes);
  }

  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};
