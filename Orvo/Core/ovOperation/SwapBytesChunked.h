// Exchanging two byte ranges through a small buffer on the stack, a chunk
// at a time (the history maps exchange runs of entries this way).
#pragma once

#include <cstddef>

namespace orvo {

inline constexpr std::size_t kSwapChunkBytes = 4096;

// Calls f(offset, length) for each chunk of n bytes in order: chunks of
// kSwapChunkBytes, the last one smaller.
template <class F>
void ForEachSwapChunk(std::size_t n, F&& f) {
  for (std::size_t done = 0; done < n;) {
    const std::size_t k = n - done < kSwapChunkBytes ? n - done : kSwapChunkBytes;
    f(done, k);
    done += k;
  }
}

// Exchanges the n bytes at a with the n bytes at b; the ranges must not
// overlap.
void SwapBytesChunked(std::size_t n, void* a, void* b) noexcept;

}  // namespace orvo
