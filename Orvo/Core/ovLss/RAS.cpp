#include "ovLss/RAS.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "ovLss/LssBytes.h"
#include "ovLss/LssFormat.h"

namespace orvo {

namespace {
constexpr std::size_t kBufferAlignment = 4096;
}

int32 IRAS::GetSectorSize() { return kSectorSize; }

void* IRAS::AllocBuffer(int32 size) {
  if (size < 0) throw std::bad_alloc();
  auto bytes = static_cast<std::size_t>(lss::RoundUp(size > 0 ? size : 1, kBufferAlignment));
  void* p = std::aligned_alloc(kBufferAlignment, bytes);
  if (!p) throw std::bad_alloc();
  std::memset(p, 0, bytes);
  return p;
}

void IRAS::FreeBuffer(void* buffer) { std::free(buffer); }

void IRAS::WriteGather(const ByteRange* ranges, int32 count, int64 offset) {
  for (int32 i = 0; i < count; ++i) {
    Write(ranges[i].bytes, offset, ranges[i].size);
    offset += ranges[i].size;
  }
}

}  // namespace orvo
