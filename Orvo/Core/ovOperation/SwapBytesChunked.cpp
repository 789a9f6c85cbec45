/*
 * Swaps two ranges with three copies per chunk, so the buffer stays at kSwapChunkBytes whatever n
 * is; n of 0 copies nothing.
 */
#include "ovOperation/SwapBytesChunked.h"

#include <cstring>

namespace orvo {

void SwapBytesChunked(std::size_t n, void* a, void* b) noexcept {
  unsigned char buffer[kSwapChunkBytes];
  auto* pa = static_cast<unsigned char*>(a);
  auto* pb = static_cast<unsigned char*>(b);
  ForEachSwapChunk(n, [&](std::size_t at, std::size_t k) {
    std::memcpy(buffer, pa + at, k);
    std::memcpy(pa + at, pb + at, k);
    std::memcpy(pb + at, buffer, k);
  });
}

}  // namespace orvo
