// Growable strings of 8-bit (UTF-8 by convention) and 16-bit (UTF-16) units.
//
// Layout {pointer, size, capacity} with size and capacity in BYTES (for
// xstring16 the unit count is SizeBytes() / 2). The text is not
// NUL-terminated; CStr() writes a terminator just past the size.
//
// Growth: construction, assignment, Resize and CStr grow the capacity to
// exactly what they need; InsertGap, Append and PushBack grow it to the old
// capacity plus the new size. Nothing ever shrinks the buffer except Clear.
#pragma once

#include <cstring>

#include "ovUtils/BasicTypes.h"
#include "ovUtils/RawBuffer.h"

namespace orvo {

using ConstStringZ = const xchar*;

// Three-way comparison of two byte ranges as unsigned bytes; a proper prefix
// orders first. Returns -1, 0 or +1.
int CompareBytes(const void* aFirst, const void* aLast, const void* bFirst, const void* bLast);
// The same over 16-bit units.
int CompareXString16(const xchar16* aFirst, const xchar16* aLast, const xchar16* bFirst,
                     const xchar16* bLast);
// Whether [first, last) equals the equally long range at `other`.
inline bool EqualBytes(const void* first, const void* last, const void* other) {
  size_t n = static_cast<size_t>(static_cast<const octet*>(last) - static_cast<const octet*>(first));
  return n == 0 || std::memcmp(first, other, n) == 0;
}

template <class C>
class basic_xstring : public RawBuffer {
  static_assert(sizeof(C) == 1 || sizeof(C) == 2);
  static constexpr ssize32 kUnit = sizeof(C);

 public:
  using value_type = C;

  basic_xstring() = default;
  // From a NUL-terminated string; null gives an empty string.
  basic_xstring(const C* z) { if (z) AssignUnits(z, ZLength(z)); }
  basic_xstring(const C* first, const C* last) { AssignUnits(first, static_cast<ssize32>(last - first)); }
  basic_xstring(const C* p, ssize32 n) { AssignUnits(p, n); }
  // n copies of c.
  basic_xstring(ssize32 n, C c) { Resize(n, c); }
  basic_xstring(const basic_xstring& o) { AssignUnits(o.Data(), o.Length()); }
  basic_xstring(basic_xstring&& o) noexcept { Steal(o); }

  static basic_xstring FromRange(const C* first, const C* last) { return basic_xstring(first, last); }

  basic_xstring& operator=(const basic_xstring& o) {
    if (&o != this) AssignUnits(o.Data(), o.Length());
    return *this;
  }
  basic_xstring& operator=(basic_xstring&& o) noexcept {
    Steal(o);
    return *this;
  }
  basic_xstring& operator=(const C* z) {
    AssignUnits(z, z ? ZLength(z) : 0);
    return *this;
  }
  void Assign(const basic_xstring& o) { *this = o; }
  void Assign(const C* p, ssize32 n) { AssignUnits(p, n); }

  C* Data() { return static_cast<C*>(data_); }
  const C* Data() const { return static_cast<const C*>(data_); }
  // Number of units (bytes for xstring, 16-bit units for xstring16).
  ssize32 Length() const { return size_ / kUnit; }
  C* begin() { return Data(); }
  C* end() { return Data() + Length(); }
  const C* begin() const { return Data(); }
  const C* end() const { return Data() + Length(); }
  C& operator[](ssize32 i) { return Data()[i]; }
  const C& operator[](ssize32 i) const { return Data()[i]; }
  C& Back() { return Data()[Length() - 1]; }

  // Opens n uninitialised units at unit position pos; returns their address.
  C* InsertGap(ssize32 pos, ssize32 n) {
    return reinterpret_cast<C*>(RawBuffer::InsertGap(pos * kUnit, n * kUnit));
  }
  void PushBack(C c) { *InsertGap(Length(), 1) = c; }
  void Append(const C* p, ssize32 n) { RawBuffer::Append(p, n * kUnit); }
  void Append(const C* first, const C* last) { Append(first, static_cast<ssize32>(last - first)); }
  void Append(const basic_xstring& s) { Append(s.Data(), s.Length()); }
  void Append(const C* z) { if (z) Append(z, ZLength(z)); }
  basic_xstring& operator+=(const basic_xstring& s) { Append(s); return *this; }
  basic_xstring& operator+=(const C* z) { Append(z); return *this; }
  basic_xstring& operator+=(C c) { PushBack(c); return *this; }
  void Insert(ssize32 pos, const C* p, ssize32 n) {
    basic_xstring copy(p, n);  // p may point into this string
    std::memcpy(InsertGap(pos, n), copy.Data(), static_cast<size_t>(n) * kUnit);
  }
  void Erase(ssize32 pos, ssize32 n) { RawBuffer::Erase(pos * kUnit, n * kUnit); }

  // Grows or shrinks to n units; new units are `fill`.
  void Resize(ssize32 n, C fill = C()) {
    ssize32 old = Length();
    ResizeExact(MulUnits(n));
    for (ssize32 i = old; i < n; ++i) Data()[i] = fill;
  }
  // Frees the buffer.
  void Clear() { Free(); }

  // Writes a zero unit just past the size (growing the capacity to exactly
  // size + 1 unit when needed) and returns the units. The size is unchanged.
  const C* CStr() {
    ReserveExact(AddSizes(size_, kUnit));
    Data()[Length()] = C();
    return Data();
  }

  friend bool operator==(const basic_xstring& a, const basic_xstring& b) {
    return a.size_ == b.size_ && EqualBytes(a.Data(), a.end(), b.Data());
  }
  friend bool operator!=(const basic_xstring& a, const basic_xstring& b) { return !(a == b); }
  friend bool operator<(const basic_xstring& a, const basic_xstring& b) { return Compare(a, b) < 0; }
  friend bool operator>(const basic_xstring& a, const basic_xstring& b) { return Compare(a, b) > 0; }
  friend bool operator<=(const basic_xstring& a, const basic_xstring& b) { return Compare(a, b) <= 0; }
  friend bool operator>=(const basic_xstring& a, const basic_xstring& b) { return Compare(a, b) >= 0; }
  static int Compare(const basic_xstring& a, const basic_xstring& b) {
    if constexpr (kUnit == 1)
      return CompareBytes(a.begin(), a.end(), b.begin(), b.end());
    else
      return CompareXString16(a.begin(), a.end(), b.begin(), b.end());
  }
  // Equality with a NUL-terminated string.
  bool Equals(const C* z) const {
    ssize32 n = z ? ZLength(z) : 0;
    return n == Length() && EqualBytes(z, z + n, Data());
  }

  static ssize32 ZLength(const C* z) {
    const C* e = z;
    while (*e) ++e;
    return static_cast<ssize32>(e - z);
  }

 private:
  static ssize32 MulUnits(ssize32 n) { return kUnit == 1 ? n : AddSizes(n, n); }
  void AssignUnits(const C* p, ssize32 n) { RawBuffer::Assign(p, MulUnits(n)); }
};

using xstring = basic_xstring<xchar>;
using xstring16 = basic_xstring<xchar16>;

static_assert(sizeof(xstring) == sizeof(RawBuffer) && sizeof(xstring16) == sizeof(RawBuffer));

inline xstring operator+(const xstring& a, const xstring& b) {
  xstring r;
  r.ReserveExact(AddSizes(a.SizeBytes(), b.SizeBytes()));
  r.Append(a);
  r.Append(b);
  return r;
}

// 16-bit strings compared as a whole.
inline int CompareXString16(const xstring16& a, const xstring16& b) { return xstring16::Compare(a, b); }

// Byte-wise hash of a string's content (FNV-1a), for hashed containers.
uint64 HashBytes(const void* p, ssize32 n);
struct XStringHash {
  size_t operator()(const xstring& s) const { return static_cast<size_t>(HashBytes(s.Data(), s.SizeBytes())); }
};

// The UTF-16 filter text of a file dialog that lists every file.
xstring16 MakeAllFilesFilter();

// The C library's character tests in the classic locale, whatever the global
// locale: ASCII letters and digits; ASCII 0x20 to 0x7E.
inline bool IsAlnumChar(int c) {
  unsigned u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}
inline bool IsPrintableChar(int c) {
  unsigned u = static_cast<unsigned char>(c);
  return u >= 0x20 && u < 0x7F;
}
// ASCII lower-casing, independent of the locale.
inline xchar ToLowerAscii(xchar c) { return c >= 'A' && c <= 'Z' ? static_cast<xchar>(c - 'A' + 'a') : c; }

}  // namespace orvo
