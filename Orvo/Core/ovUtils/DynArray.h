// DynArray<T>: the growable array of values that model fields hold. It is
// an xvector (so its elements must be relocatable; Resize fills new elements
// with a given value) whose equality treats the shorter of two arrays as
// padded with default values (trailing defaults make no difference) and
// whose order looks only at the common prefix (PaddedLess orders them as
// padded too).
#pragma once

#include "ovUtils/xvector.h"

namespace orvo {

template <class T>
class DynArray : public xvector<T> {
 public:
  using xvector<T>::xvector;
  DynArray() = default;

  // Element i, or a default value past the end.
  const T& AtOrDefault(ssize32 i) const {
    static const T kDefault{};
    return i < this->Count() ? (*this)[i] : kDefault;
  }

  friend bool operator==(const DynArray& a, const DynArray& b) {
    const ssize32 n = a.Count() > b.Count() ? a.Count() : b.Count();
    for (ssize32 i = 0; i < n; ++i)
      if (!(a.AtOrDefault(i) == b.AtOrDefault(i))) return false;
    return true;
  }
  friend bool operator!=(const DynArray& a, const DynArray& b) { return !(a == b); }
  // The first difference in the common prefix decides; arrays that differ
  // only beyond it are unordered (neither is less), as are any two arrays
  // whose elements have no order.
  friend bool operator<(const DynArray& a, const DynArray& b) {
    if constexpr (requires(const T& x) { x < x; }) {
      const ssize32 n = a.Count() < b.Count() ? a.Count() : b.Count();
      for (ssize32 i = 0; i < n; ++i) {
        if (a[i] < b[i]) return true;
        if (b[i] < a[i]) return false;
      }
    }
    return false;
  }
};

// Lexicographic order with the shorter array padded with default values, as
// equality pads it: trailing defaults make no difference, and an array is
// less than a longer one whose first extra element is greater than the
// default. Arrays whose elements have no order are unordered.
template <class T>
bool PaddedLess(const DynArray<T>& a, const DynArray<T>& b) {
  if constexpr (requires(const T& x) { x < x; }) {
    const ssize32 n = a.Count() > b.Count() ? a.Count() : b.Count();
    for (ssize32 i = 0; i < n; ++i) {
      const T& x = a.AtOrDefault(i);
      const T& y = b.AtOrDefault(i);
      if (x < y) return true;
      if (y < x) return false;
    }
  }
  return false;
}

template <class T>
struct IsRelocatable<DynArray<T>> : std::true_type {};

}  // namespace orvo
