#include "ovUtils/MappedMemory.h"

#include <sys/mman.h>

namespace orvo {

namespace {

// A whole number of huge pages: the system places a mapping of such a
// length at a huge page's boundary, where it can be backed by huge pages.
std::size_t MappedLength(std::size_t bytes) noexcept {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

}  // namespace

void* MapZeroedBlock(std::size_t bytes) {
  const std::size_t length = MappedLength(bytes);
  if (length < bytes) throw std::bad_alloc();
  void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  (void)::madvise(p, length, MADV_HUGEPAGE);  // a hint: refused, the pages stay small
  return p;
}

void UnmapBlock(void* p, std::size_t bytes) noexcept {
  if (p != nullptr) ::munmap(p, MappedLength(bytes));
}

}  // namespace orvo
