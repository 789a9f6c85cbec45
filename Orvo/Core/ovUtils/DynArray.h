// DynArray<T>: the growable array of values that model fields hold. It is
// an xvector (so its elements must be relocatable; Resize fills new elements
// with a given value) that compares as if the shorter of two arrays were
// padded with default values: trailing defaults make no difference to
// equality or order.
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
  // Lexicographic over the padded arrays.
  friend bool operator<(const DynArray& a, const DynArray& b) {
    const ssize32 n = a.Count() > b.Count() ? a.Count() : b.Count();
    for (ssize32 i = 0; i < n; ++i) {
      const T& x = a.AtOrDefault(i);
      const T& y = b.AtOrDefault(i);
      if (x < y) return true;
      if (y < x) return false;
    }
    return false;
  }
};

template <class T>
struct IsRelocatable<DynArray<T>> : std::true_type {};

}  // namespace orvo
