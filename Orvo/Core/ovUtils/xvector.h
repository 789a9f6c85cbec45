// Growable contiguous array {pointer, size, capacity}; size and capacity count
// BYTES, the element count is SizeBytes() / sizeof(T).
//
// Elements are moved between buffers by raw byte copy, so T must be trivially
// copyable or declared relocatable with IsRelocatable (as the strings are).
// Resize grows the capacity exactly; PushBack and InsertGap grow it to the old
// capacity plus the new size.
#pragma once

#include <new>
#include <type_traits>

#include "ovUtils/RawBuffer.h"
#include "ovUtils/xstring.h"

namespace orvo {

// Types that may be moved to another address by copying their bytes.
template <class T>
struct IsRelocatable : std::is_trivially_copyable<T> {};
template <class C>
struct IsRelocatable<basic_xstring<C>> : std::true_type {};

template <class T>
class xvector : public RawBuffer {
  static_assert(IsRelocatable<T>::value, "xvector elements must be relocatable by byte copy");
  static constexpr bool kTrivial = std::is_trivially_copyable_v<T>;
  static constexpr ssize32 kElem = static_cast<ssize32>(sizeof(T));

 public:
  using value_type = T;

  xvector() = default;
  xvector(const xvector& o) { CopyFrom(o.begin(), o.Count()); }
  xvector(xvector&& o) noexcept { Steal(o); }
  xvector(const T* first, const T* last) { CopyFrom(first, static_cast<ssize32>(last - first)); }
  ~xvector() { DestroyRange(0, Count()); }

  xvector& operator=(const xvector& o) {
    if (&o != this) AssignRange(o.begin(), o.end());
    return *this;
  }
  xvector& operator=(xvector&& o) noexcept {
    if (&o != this) {
      DestroyRange(0, Count());
      Steal(o);
    }
    return *this;
  }

  T* Data() { return static_cast<T*>(data_); }
  const T* Data() const { return static_cast<const T*>(data_); }
  ssize32 Count() const { return size_ / kElem; }
  T* begin() { return Data(); }
  T* end() { return Data() + Count(); }
  const T* begin() const { return Data(); }
  const T* end() const { return Data() + Count(); }
  T& operator[](ssize32 i) { return Data()[i]; }
  const T& operator[](ssize32 i) const { return Data()[i]; }
  T& Back() { return Data()[Count() - 1]; }
  const T& Back() const { return Data()[Count() - 1]; }

  // Grows or shrinks to n elements; new ones are copies of `value`.
  void Resize(ssize32 n, const T& value = T()) {
    ssize32 old = Count();
    if (n < old) {
      DestroyRange(n, old);
      size_ = Bytes(n);
      return;
    }
    T copy(value);  // value may live in the buffer that grows
    ReserveExact(Bytes(n));
    for (ssize32 i = old; i < n; ++i) new (Data() + i) T(copy);
    size_ = Bytes(n);
  }

  // Grows or shrinks to n elements; new elements are zero bytes.
  void ResizeZeroed(ssize32 n) {
    static_assert(kTrivial);
    RawBuffer::ResizeZeroed(Bytes(n));
  }

  void PushBack(const T& value) {
    T copy(value);
    new (InsertGap(Count(), 1)) T(static_cast<T&&>(copy));
  }
  void PushBack(T&& value) {
    T copy(static_cast<T&&>(value));
    new (InsertGap(Count(), 1)) T(static_cast<T&&>(copy));
  }
  void Insert(ssize32 index, const T& value) {
    T copy(value);
    new (InsertGap(index, 1)) T(static_cast<T&&>(copy));
  }
  // Opens n uninitialised elements at index; the caller constructs them.
  T* InsertGap(ssize32 index, ssize32 n) {
    return reinterpret_cast<T*>(RawBuffer::InsertGap(Bytes(index), Bytes(n)));
  }
  void Erase(ssize32 index, ssize32 n = 1) {
    DestroyRange(index, index + n);
    RawBuffer::Erase(Bytes(index), Bytes(n));
  }
  void PopBack() { Erase(Count() - 1); }

  // Replaces the content by copies of [first, last); may point into this vector.
  void AssignRange(const T* first, const T* last) {
    xvector fresh(first, last);
    DestroyRange(0, Count());
    Steal(fresh);
  }

  // Destroys the elements and frees the storage.
  void Clear() {
    DestroyRange(0, Count());
    Free();
  }

  friend bool operator==(const xvector& a, const xvector& b) {
    if (a.Count() != b.Count()) return false;
    for (ssize32 i = 0; i < a.Count(); ++i)
      if (!(a[i] == b[i])) return false;
    return true;
  }
  friend bool operator!=(const xvector& a, const xvector& b) { return !(a == b); }

 private:
  static ssize32 Bytes(ssize32 n) {
    if (n < 0 || n > static_cast<ssize32>(0x7FFFFFFF / sizeof(T))) ThrowSizeOutOfRange();
    return n * kElem;
  }
  void CopyFrom(const T* first, ssize32 n) {
    if constexpr (kTrivial) {
      RawBuffer::Assign(first, Bytes(n));
    } else {
      ReserveExact(Bytes(n));
      try {
        for (ssize32 i = 0; i < n; ++i) {
          new (Data() + i) T(first[i]);
          size_ = Bytes(i + 1);
        }
      } catch (...) {
        Clear();
        throw;
      }
    }
  }
  void DestroyRange(ssize32 from, ssize32 to) {
    if constexpr (!kTrivial)
      for (ssize32 i = from; i < to; ++i) Data()[i].~T();
  }
};

static_assert(sizeof(xvector<int32>) == sizeof(RawBuffer));

}  // namespace orvo
