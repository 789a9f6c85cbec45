/*
 * Keeps a path's bytes either inside the object or in one heap buffer, and capacity_ alone tells
 * which: above kInlineCapacity the union holds an owned pointer, otherwise the bytes themselves.
 * Each change of storage must therefore update the union and capacity_ together. Steps are added
 * through Append and removed by Pop, and the serialised form is a byte count followed by the
 * bytes.
 */
#include "ovUtils/Path.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "ovUtils/Archive.h"
#include "ovUtils/xstring.h"

namespace orvo {

Path::Path(const void* bytes, ssize32 n) : Path() { Assign(static_cast<const octet*>(bytes), n); }

Path::Path(const Path& other) : Path() { Assign(other.GetBytes(), other.size_); }

Path::Path(Path&& other) noexcept : size_(other.size_), capacity_(other.capacity_), u_(other.u_) {
  // The union was copied whole, pointer included; marking the source inline keeps its destructor
  // from deleting the buffer this path now owns.
  other.size_ = 0;
  other.capacity_ = kInlineCapacity;
}

Path& Path::operator=(const Path& other) {
  if (this != &other) {
    // The copy is made first, so a failed allocation leaves this path as it was.
    Path copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Path& Path::operator=(Path&& other) noexcept {
  if (this != &other) {
    FreeHeap();
    size_ = other.size_;
    capacity_ = other.capacity_;
    u_ = other.u_;
    other.size_ = 0;
    other.capacity_ = kInlineCapacity;
  }
  return *this;
}

Path::~Path() { FreeHeap(); }

void Path::FreeHeap() noexcept {
  if (!IsInline()) delete[] u_.heap_;
  capacity_ = kInlineCapacity;
  size_ = 0;
}

// Replaces the content: inline when it fits, else a heap buffer of exactly n.
void Path::Assign(const octet* bytes, ssize32 n) {
  if (n > kInlineCapacity) {
    // Allocated before the old buffer is freed, so that a throw here changes nothing.
    auto* heap = new octet[static_cast<std::size_t>(n)];
    std::memcpy(heap, bytes, static_cast<std::size_t>(n));
    FreeHeap();
    u_.heap_ = heap;
    capacity_ = n;
  } else {
    FreeHeap();
    if (n > 0) std::memcpy(u_.inline_, bytes, static_cast<std::size_t>(n));
  }
  size_ = n;
}

Path Path::MakeIndices(std::initializer_list<uint32> steps) {
  Path p;
  for (uint32 s : steps) p.PushIndex(s);
  return p;
}

void Path::Reserve(ssize32 n) {
  if (capacity_ >= n) return;
  auto* heap = new octet[static_cast<std::size_t>(n)];
  // The bytes must be copied out before heap_ is set: the pointer shares its storage with the
  // inline bytes and would overwrite them.
  if (size_ > 0) std::memcpy(heap, GetBytes(), static_cast<std::size_t>(size_));
  if (!IsInline()) delete[] u_.heap_;
  u_.heap_ = heap;
  capacity_ = n;
}

void Path::Append(const void* bytes, ssize32 n) {
  if (n <= 0) return;
  // Keeps size_ + n + 64 within ssize32. With that slack, one byte added to a full inline path of
  // 16 gives a capacity of 81.
  if (n > std::numeric_limits<ssize32>::max() - 64 - size_) throw std::bad_alloc();
  if (size_ + n > capacity_) Reserve(size_ + n + 64);
  std::memcpy(Bytes() + size_, bytes, static_cast<std::size_t>(n));
  size_ += n;
}

ssize32 Path::PushIndex(uint32 index) {
  octet step[kMaxCompactUInt32Size];
  const auto n = static_cast<ssize32>(EncodeCompactUInt32(step, index) - step);
  Append(step, n);
  return n;
}

// Taking n >= size_ empties the path and a negative n removes nothing. The capacity stays, so
// steps can be pushed again without allocating.
void Path::Pop(ssize32 n) noexcept { size_ = n >= size_ ? 0 : size_ - (n > 0 ? n : 0); }

InputArchive Path::ReadFromMemory(InputArchive in) {
  uint32 n;
  in = DecodeShortestCompactUInt32(in, n);
  in.Require(n);
  // A larger count would turn negative in the cast to ssize32.
  if (n > static_cast<uint32>(std::numeric_limits<ssize32>::max())) ThrowEndOfStream();
  Assign(in.GetCursor(), static_cast<ssize32>(n));
  return in.Skip(n);
}

void Path::Serialise(Archive& ar) const {
  ar.WriteCompactUInt32(static_cast<uint32>(size_));
  ar.WriteBuffer(GetBytes(), static_cast<std::size_t>(size_));
}

bool operator==(const Path& a, const Path& b) noexcept {
  return a.size_ == b.size_ &&
         (a.size_ == 0 || std::memcmp(a.GetBytes(), b.GetBytes(), std::size_t(a.size_)) == 0);
}

bool operator<(const Path& a, const Path& b) noexcept {
  return CompareBytes(a.begin(), a.end(), b.begin(), b.end()) < 0;
}

}  // namespace orvo
