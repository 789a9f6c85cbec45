// Large blocks mapped straight from the system, zeroed, in huge pages where
// it grants them.
//
// A block that is written all over soon after it is made (the index of a
// hash set, the bytes a writer serialises under a lock others wait for)
// costs one page fault per page first touched: with pages of 4 KB, a
// hundred megabytes is twenty-five thousand faults, and a thread that
// takes them under a lock holds it for as long. Huge pages (a hint the
// system may refuse, the pages then staying small) take a fault per 2 MB.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace orvo {

// Blocks of at least this many bytes are mapped.
inline constexpr std::size_t kMappedFromBytes = std::size_t{4} << 20;

// A zeroed block of `bytes` (at least kMappedFromBytes) mapped from the
// system, its length rounded up to whole huge pages; std::bad_alloc when it
// refuses. UnmapBlock, given the same size, gives it back.
void* MapZeroedBlock(std::size_t bytes);
void UnmapBlock(void* p, std::size_t bytes) noexcept;

// An allocator whose large allocations are mapped blocks (the others come
// from the heap as std::allocator's do): for the vectors that grow to
// megabytes and are written through soon after.
template <class T>
struct MappedAllocator {
  using value_type = T;
  MappedAllocator() = default;
  template <class U>
  MappedAllocator(const MappedAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kMappedFromBytes) return static_cast<T*>(MapZeroedBlock(bytes));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kMappedFromBytes)
      UnmapBlock(p, bytes);
    else
      std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  friend bool operator==(const MappedAllocator&, const MappedAllocator<U>&) noexcept {
    return true;
  }
};

}  // namespace orvo
