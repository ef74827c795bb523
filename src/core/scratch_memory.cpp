#include "core/scratch_memory.h"

#include <atomic>
#include <cstdint>

#include "core/page_mapping.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace scratch {

namespace {

// Under AddressSanitizer a kept block is out of bounds until a request takes
// it, and then beyond what was asked for, so that reads past a request or
// after it was given back are reported as on the heap.
void markUsable([[maybe_unused]] void* p, [[maybe_unused]] std::size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#endif
}
void markUnusable([[maybe_unused]] void* p, [[maybe_unused]] std::size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_POISON_MEMORY_REGION(p, bytes);
#endif
}

// A block is a mapping whose first kHeader bytes hold its length, so that
// one given back after serving a smaller request is known whole; the rest
// is the caller's, 64-byte aligned.
constexpr std::size_t kHeader = 64;
// Reused by many trainings, a block is worth aligning from one large page on:
// the random writes of the sort then miss the address translation cache less often.
constexpr std::size_t kLargeFrom = page_mapping::kLargePage;

struct Block {
  void* base = nullptr;
  std::size_t length = 0;  // of the mapping
};

std::atomic<std::size_t> keptTotal{0};

void unmap(const Block& block) noexcept {
  markUsable(block.base, block.length);
  page_mapping::unmap(block.base, block.length, kLargeFrom);
}

/// Unmaps a kept block.
void release(const Block& block) noexcept {
  unmap(block);
  keptTotal.fetch_sub(block.length, std::memory_order_relaxed);
}

/// Set once the calling thread's cache is destroyed, as the thread ends:
/// blocks given back after that (by objects destroyed later) go straight back
/// to the system. A plain flag, readable until the thread is gone.
thread_local bool cacheGone = false;

/// The blocks one thread gave back, oldest first. A training holds about ten
/// blocks at a time, so a few dozen slots hold those of its next trainings.
class ThreadCache {
 public:
  ThreadCache() = default;
  ThreadCache(const ThreadCache&) = delete;
  ThreadCache& operator=(const ThreadCache&) = delete;
  ~ThreadCache() {
    releaseAll();
    cacheGone = true;
  }

  /// The smallest kept block of at least `length` bytes, taken out of the
  /// cache; none (base null) when no block fits. A block more than twice as
  /// long stays for a request its size: a small one would hold it idle.
  Block take(std::size_t length) noexcept {
    std::size_t best = count;
    for (std::size_t i = 0; i < count; ++i)
      if (blocks[i].length >= length && blocks[i].length / 2 <= length &&
          (best == count || blocks[i].length < blocks[best].length))
        best = i;
    if (best == count) return {};
    const Block block = blocks[best];
    removeAt(best);
    keptTotal.fetch_sub(block.length, std::memory_order_relaxed);
    return block;
  }

  /// Keeps block, then releases the oldest blocks while all caches keep too much.
  void give(const Block& block) noexcept {
    if (count == kSlots) releaseOldest();
    blocks[count++] = block;
    keptTotal.fetch_add(block.length, std::memory_order_relaxed);
    while (count > 0 && keptTotal.load(std::memory_order_relaxed) > kKeptAtMost) releaseOldest();
  }

  void releaseAll() noexcept {
    while (count > 0) releaseOldest();
  }

 private:
  static constexpr std::size_t kSlots = 32;

  void releaseOldest() noexcept {
    release(blocks[0]);
    removeAt(0);
  }
  void removeAt(std::size_t i) noexcept {
    std::copy(blocks + i + 1, blocks + count, blocks + i);
    --count;
  }

  Block blocks[kSlots];
  std::size_t count = 0;
};

thread_local ThreadCache cache;

}  // namespace

void* allocate(std::size_t bytes) {
  if (bytes < kCachedFrom) return ::operator new(bytes);
  const std::size_t length = page_mapping::mappedLength(bytes + kHeader, kLargeFrom);
  Block block = cacheGone ? Block{} : cache.take(length);
  if (block.base == nullptr) block = {page_mapping::map(length, kLargeFrom), length};
  *static_cast<std::size_t*>(block.base) = block.length;
  char* const p = static_cast<char*>(block.base) + kHeader;
  markUsable(p, bytes);
  markUnusable(p + bytes, block.length - kHeader - bytes);
  return p;
}

void deallocate(void* p, std::size_t bytes) noexcept {
  if (bytes < kCachedFrom) return ::operator delete(p);
  void* base = static_cast<char*>(p) - kHeader;
  const std::size_t length = *static_cast<std::size_t*>(base);
  markUnusable(p, length - kHeader);
  if (cacheGone) return unmap({base, length});
  cache.give({base, length});
}

std::size_t keptBytes() { return keptTotal.load(std::memory_order_relaxed); }

void releaseThreadCache() noexcept {
  if (!cacheGone) cache.releaseAll();
}

}  // namespace scratch
