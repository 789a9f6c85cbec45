// Non-owning character ranges and the text utilities that work on them:
// comparison, prefix tests, character replacement and '/'-path joining.
#pragma once

#include "ovUtils/BasicTypes.h"
#include "ovUtils/xstring.h"

namespace orvo {

// A range [begin, end) of characters owned elsewhere. An empty range may have
// both pointers null.
template <class C>
struct BasicSubString {
  const C* Begin = nullptr;
  const C* End = nullptr;

  BasicSubString() = default;
  BasicSubString(const C* b, const C* e) : Begin(b), End(e) {}
  // From a NUL-terminated string; null gives an empty range.
  BasicSubString(const C* z) : Begin(z), End(z ? z + basic_xstring<C>::ZLength(z) : z) {}
  BasicSubString(const basic_xstring<C>& s) : Begin(s.begin()), End(s.end()) {}

  ssize32 Length() const { return static_cast<ssize32>(End - Begin); }
  bool Empty() const { return Begin == End; }
  const C* begin() const { return Begin; }
  const C* end() const { return End; }
  C operator[](ssize32 i) const { return Begin[i]; }

  basic_xstring<C> ToXString() const { return basic_xstring<C>(Begin, End); }

  // Whether this range begins with `prefix`.
  bool StartsWith(BasicSubString prefix) const {
    return Length() >= prefix.Length() && EqualBytes(prefix.Begin, prefix.End, Begin);
  }

  // As StartsWith, ASCII letters compared without regard to case.
  bool StartsWithNoCase(BasicSubString prefix) const { return SubStringStartsWithNoCase(*this, prefix); }

  friend bool operator==(BasicSubString a, BasicSubString b) {
    return a.Length() == b.Length() && EqualBytes(a.Begin, a.End, b.Begin);
  }
  friend bool operator!=(BasicSubString a, BasicSubString b) { return !(a == b); }
};

using SubString = BasicSubString<xchar>;
using SubString8 = SubString;
using SubString16 = BasicSubString<xchar16>;

// Whether s begins with prefix, ASCII letters compared without regard to case
// (whatever the global locale).
bool SubStringStartsWithNoCase(SubString s, SubString prefix);

// Three-way comparison of the range s with the C string z by signed chars:
// negative when s orders first, 0 when equal; a range orders after its prefix.
int CompareCStrWithSubString(const xchar* z, SubString s);

// out = a copy of s with every `from` replaced by `to`.
void ReplaceChar(xchar from, xchar to, SubString s, xstring& out);

// The part of a '/'-separated path before its last '/'; an empty range at its
// begin when it holds no '/'.
SubString GetParentPath(SubString path);

// Joins a base path and a relative path ('/' separators), resolving leading
// "../" steps of rel against base.
void CombinePaths(SubString base, SubString rel, xstring& out);
xstring CombinePaths(SubString base, SubString rel);

}  // namespace orvo
