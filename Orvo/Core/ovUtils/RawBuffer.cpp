/*
 * Manages one malloc'ed block of bytes, with its used size and its capacity, for containers that
 * count in ssize32. Insertion and appending both go through InsertGap, which makes room and leaves
 * the filling to its caller. Where a new block is needed, it is allocated before the old one is
 * freed, so a failed allocation leaves the content intact.
 */
#include "ovUtils/RawBuffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace orvo {

namespace {

constexpr ssize32 kMaxSize = std::numeric_limits<ssize32>::max();

void* Allocate(ssize32 bytes) {
  // malloc(0) may return null, so at least one byte is requested and null means failure alone.
  void* p = std::malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void ThrowSizeOutOfRange() { throw std::length_error("container size out of range"); }

ssize32 AddSizes(ssize32 a, ssize32 b) {
  // The signs are tested first, so kMaxSize - b can't overflow, and the sum is computed only once
  // it is known to fit.
  if (a < 0 || b < 0 || a > kMaxSize - b) ThrowSizeOutOfRange();
  return a + b;
}

void RawBuffer::Free() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

void RawBuffer::ReserveExact(ssize32 bytes) {
  if (bytes < 0) ThrowSizeOutOfRange();
  if (bytes <= capacity_) return;
  void* p = Allocate(bytes);
  if (size_ > 0) std::memcpy(p, data_, static_cast<size_t>(size_));
  std::free(data_);
  data_ = p;
  capacity_ = bytes;
}

void RawBuffer::ResizeZeroed(ssize32 bytes) {
  ssize32 old = size_;
  ResizeExact(bytes);
  // Only the added bytes are cleared: going from 10 to 16 zeroes bytes 10 to 15, and shrinking
  // clears nothing.
  if (bytes > old) std::memset(static_cast<octet*>(data_) + old, 0, static_cast<size_t>(bytes - old));
}

// Opens n unset bytes at pos, which must lie in [0, size_], and returns their address. Growth
// makes the capacity the old one plus the new size: a full buffer of 100 that takes 1 more byte
// gets 201. Pointers into the old block are then invalid.
octet* RawBuffer::InsertGap(ssize32 pos, ssize32 n) {
  ssize32 newSize = AddSizes(size_, n);
  ssize32 tail = size_ - pos;
  if (newSize <= capacity_) {
    octet* base = static_cast<octet*>(data_);
    if (tail > 0 && n > 0) std::memmove(base + pos + n, base + pos, static_cast<size_t>(tail));
  } else {
    // Additive growth; a capacity that would pass 2^31 - 1 stops there.
    ssize32 newCapacity = capacity_ > kMaxSize - newSize ? kMaxSize : capacity_ + newSize;
    octet* p = static_cast<octet*>(Allocate(newCapacity));
    const octet* old = static_cast<const octet*>(data_);
    if (pos > 0) std::memcpy(p, old, static_cast<size_t>(pos));
    if (tail > 0) std::memcpy(p + pos + n, old + pos, static_cast<size_t>(tail));
    std::free(data_);
    data_ = p;
    capacity_ = newCapacity;
  }
  size_ = newSize;
  return static_cast<octet*>(data_) + pos;
}

void RawBuffer::Append(const void* bytes, ssize32 n) {
  if (n <= 0) return;
  const octet* src = static_cast<const octet*>(bytes);
  const octet* base = static_cast<const octet*>(data_);
  if (base && src >= base && src < base + size_) {
    // The source lies in our own buffer, which InsertGap may move.
    ssize32 offset = static_cast<ssize32>(src - base);
    // The gap opens at the end, so the source keeps its offset even if the block moves, and is
    // read again through the new data_.
    octet* gap = InsertGap(size_, n);
    std::memcpy(gap, static_cast<octet*>(data_) + offset, static_cast<size_t>(n));
    return;
  }
  std::memcpy(InsertGap(size_, n), src, static_cast<size_t>(n));
}

// Closes the gap by moving the tail down and keeps the capacity. The range pos to pos + n must lie
// within size_.
void RawBuffer::Erase(ssize32 pos, ssize32 n) {
  if (n <= 0) return;
  octet* base = static_cast<octet*>(data_);
  ssize32 tail = size_ - pos - n;
  if (tail > 0) std::memmove(base + pos, base + pos + n, static_cast<size_t>(tail));
  size_ -= n;
}

void RawBuffer::Assign(const void* bytes, ssize32 n) {
  if (n < 0) ThrowSizeOutOfRange();
  // The new buffer is filled before the old one is freed, so a source inside
  // our own buffer stays readable.
  void* p = nullptr;
  if (n > 0) {
    p = Allocate(n);
    std::memcpy(p, bytes, static_cast<size_t>(n));
  }
  std::free(data_);
  data_ = p;
  size_ = n;
  capacity_ = n;
}

void RawBuffer::Steal(RawBuffer& other) {
  // Without this test, Free would drop the very content to be taken.
  if (&other == this) return;
  Free();
  data_ = other.data_;
  size_ = other.size_;
  capacity_ = other.capacity_;
  // The source gives up the block, so that just one buffer frees it.
  other.data_ = nullptr;
  other.size_ = 0;
  other.capacity_ = 0;
}

}  // namespace orvo
