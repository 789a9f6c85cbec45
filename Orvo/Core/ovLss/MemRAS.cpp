#include "ovLss/MemRAS.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

#include "ovUtils/Exceptions.h"
#include "ovUtils/PagedBuffer.h"

namespace orvo {

// The process-wide memory file. Its stores share one mutex, so that even two
// stores open at once never race on the pages.
struct MemoryFile {
  std::mutex mutex;
  PagedBuffer bytes;
};

namespace {

constexpr const char* kMemoryFileName = "memfile";

MemoryFile& TheMemoryFile() {
  static MemoryFile* file = new MemoryFile;  // never destroyed
  return *file;
}

void CheckWriteRange(int64 offset, int32 n) {
  if (offset < 0 || n < 0) throw FileException(EINVAL, kMemoryFileName);
  if (offset + n > std::numeric_limits<ssize32>::max()) throw FileException(EFBIG, kMemoryFileName);
}

// Grows the buffer to `size` with zero bytes (new pages and bytes left over
// from an earlier shrink are not zero by themselves).
void GrowWithZeros(PagedBuffer& b, ssize32 size) {
  static const octet zeros[PagedBuffer::kPageSize] = {};
  ssize32 at = b.GetSize();
  b.SetPosition(at);
  while (at < size) {
    ssize32 k = std::min<ssize32>(size - at, PagedBuffer::kPageSize);
    b.Append(zeros, k);
    at += k;
  }
}

}  // namespace

MemRAS::MemRAS() : file_(&TheMemoryFile()) {}

void MemRAS::Read(void* buffer, int64 offset, int32 n) {
  if (offset < 0 || n < 0) throw FileException(EINVAL, kMemoryFileName);
  std::lock_guard lock(file_->mutex);
  ssize32 got = file_->bytes.ReadAt(offset, buffer, n);
  std::memset(static_cast<octet*>(buffer) + got, 0, static_cast<std::size_t>(n - got));
}

void MemRAS::Write(const void* buffer, int64 offset, int32 n) {
  CheckWriteRange(offset, n);
  std::lock_guard lock(file_->mutex);
  if (!writable_) return;
  PagedBuffer& b = file_->bytes;
  if (b.GetSize() < offset) GrowWithZeros(b, static_cast<ssize32>(offset));
  b.SetPosition(static_cast<ssize32>(offset));
  b.Append(buffer, n);
}

int64 MemRAS::GetSize() {
  std::lock_guard lock(file_->mutex);
  return file_->bytes.GetSize();
}

void MemRAS::SetSize(int64 size) {
  std::lock_guard lock(file_->mutex);
  if (!writable_ || size < 0 || size >= file_->bytes.GetSize()) return;
  file_->bytes.Resize(static_cast<ssize32>(size));
}

void MemRAS::DisableWrites() {
  std::lock_guard lock(file_->mutex);
  writable_ = false;
}

}  // namespace orvo
