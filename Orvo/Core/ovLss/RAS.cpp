#include "ovLss/RAS.h"

#include <sanitizer/asan_interface.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "ovLss/LssBytes.h"
#include "ovLss/LssFormat.h"

namespace orvo {

namespace {

constexpr std::size_t kBufferAlignment = 4096;

// Released buffers of at least kPooledMin bytes (segments, read-ahead) are
// kept, up to kPoolMaxBytes in all, for the next allocation of the same
// size: on some virtual machines the first touch of a page by the process
// costs tens of microseconds, so a store opened again in the same process
// would otherwise pay for its 16 MB of segment buffers each time.
constexpr std::size_t kPooledMin = std::size_t{64} << 10;
constexpr std::size_t kPoolMaxBytes = std::size_t{64} << 20;

class BufferPool {
 public:
  void* Take(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      if (it->first != bytes) continue;
      void* block = it->second;
      free_.erase(it);
      held_ -= bytes;
      ASAN_UNPOISON_MEMORY_REGION(static_cast<octet*>(block) + kBufferAlignment, bytes);
      return block;
    }
    return nullptr;
  }
  bool Keep(void* block, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (held_ + bytes > kPoolMaxBytes) return false;
    free_.emplace_back(bytes, block);
    held_ += bytes;
    // A buffer used after its release is still caught by the sanitizer.
    ASAN_POISON_MEMORY_REGION(static_cast<octet*>(block) + kBufferAlignment, bytes);
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::size_t, void*>> free_;
  std::size_t held_ = 0;
};

// Never destroyed: stores may release buffers while statics go away.
BufferPool& Pool() {
  static BufferPool* pool = new BufferPool;
  return *pool;
}

}  // namespace

int32 IRAS::GetSectorSize() { return kSectorSize; }

// Each buffer follows a page of its own that holds its size.
void* IRAS::AllocBuffer(int32 size) {
  if (size < 0) throw std::bad_alloc();
  auto bytes = static_cast<std::size_t>(lss::RoundUp(size > 0 ? size : 1, kBufferAlignment));
  void* block = bytes >= kPooledMin ? Pool().Take(bytes) : nullptr;
  if (!block) {
    block = std::aligned_alloc(kBufferAlignment, bytes + kBufferAlignment);
    if (!block) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = bytes;
  }
  octet* p = static_cast<octet*>(block) + kBufferAlignment;
  std::memset(p, 0, bytes);
  return p;
}

void IRAS::FreeBuffer(void* buffer) {
  if (!buffer) return;
  void* block = static_cast<octet*>(buffer) - kBufferAlignment;
  const std::size_t bytes = *static_cast<std::size_t*>(block);
  if (bytes >= kPooledMin && Pool().Keep(block, bytes)) return;
  std::free(block);
}

void IRAS::WriteGather(const ByteRange* ranges, int32 count, int64 offset) {
  for (int32 i = 0; i < count; ++i) {
    Write(ranges[i].bytes, offset, ranges[i].size);
    offset += ranges[i].size;
  }
}

}  // namespace orvo
