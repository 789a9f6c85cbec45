// The untyped storage shared by xstring, xstring16 and xvector: a heap buffer
// {pointer, size, capacity} whose size and capacity count bytes.
//
// Code that handles container fields by their byte code (where the element
// type is only known at run time) works on this layout directly: every
// container type derives from RawBuffer as its only base, with no other
// fields, so a pointer to a container field may be reinterpreted as a pointer
// to its RawBuffer.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

class RawBuffer {
 public:
  RawBuffer() = default;
  RawBuffer(const RawBuffer&) = delete;
  RawBuffer& operator=(const RawBuffer&) = delete;
  ~RawBuffer() { Free(); }

  void* Data() { return data_; }
  const void* Data() const { return data_; }
  ssize32 SizeBytes() const { return size_; }
  ssize32 CapacityBytes() const { return capacity_; }
  bool Empty() const { return size_ == 0; }

  // Frees the buffer: pointer null, size 0, capacity 0.
  void Free();

  // Exact growth: when `bytes` exceeds the capacity the buffer is replaced by
  // one of exactly `bytes` bytes holding the old content. Never shrinks.
  void ReserveExact(ssize32 bytes);

  // Sets the size to `bytes` with exact growth; new bytes are uninitialised.
  void ResizeExact(ssize32 bytes) {
    ReserveExact(bytes);
    size_ = bytes;
  }

  // As ResizeExact, but new bytes are zero.
  void ResizeZeroed(ssize32 bytes);

  // Opens `n` uninitialised bytes at byte position `pos`, moving the tail up,
  // and returns their address. When the buffer must grow, the new capacity is
  // the old capacity plus the new size (amortised linear appends).
  octet* InsertGap(ssize32 pos, ssize32 n);

  // Appends `n` bytes with additive growth. `bytes` may point into this buffer.
  void Append(const void* bytes, ssize32 n);

  // Removes `n` bytes at `pos`, moving the tail down. The capacity is kept.
  void Erase(ssize32 pos, ssize32 n);

  // Replaces the content by `n` bytes (capacity exactly `n`). `bytes` may
  // point into this buffer.
  void Assign(const void* bytes, ssize32 n);

  // Takes over the buffer of `other`, which is left empty. Frees ours first.
  void Steal(RawBuffer& other);

  // Sets the size without touching the bytes; `bytes` must be within the
  // capacity. For code that fills reserved bytes itself.
  void SetSizeBytes(ssize32 bytes) { size_ = bytes; }

 protected:
  void* data_ = nullptr;
  ssize32 size_ = 0;
  ssize32 capacity_ = 0;
};

static_assert(sizeof(RawBuffer) == sizeof(void*) + 2 * sizeof(ssize32));

// Sum of two non-negative sizes; throws std::length_error when it would not
// fit in 32 bits.
ssize32 AddSizes(ssize32 a, ssize32 b);
// Throws std::length_error: a container size beyond 2^31 - 1 bytes.
[[noreturn]] void ThrowSizeOutOfRange();

}  // namespace orvo
