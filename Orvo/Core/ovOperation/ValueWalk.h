// Small helpers of the walks over a value's bytes by its reflection code
// (the preparation of new references, the coding of created objects and of
// delta values).
#pragma once

#include "ovObject/GenericContainers.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

// The byte at an offset from the start of a value.
inline octet* OffsetPtr(void* p, int64 offset) { return static_cast<octet*>(p) + offset; }
inline const octet* OffsetPtr(const void* p, int64 offset) { return static_cast<const octet*>(p) + offset; }

// Closes an iterator however the loop over it ends.
struct IteratorGuard {
  ptr<IBiDirIterator> it;
  ~IteratorGuard() {
    if (it) it.Close();
  }
};

}  // namespace orvo
