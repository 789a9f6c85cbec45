// The garbage collector's visitor: every IObject::VisitObjects hands the
// object's references to it.
#pragma once

#include "ovObject/IObject.h"

namespace orvo {

class IObjectVisitor {
 public:
  // A strong reference: keeps the object alive. Null objects may be passed.
  virtual void Visit(void* object, const void* table) = 0;
  // An evictable reference (the cached object of a persistent reference):
  // keeps the object alive only while it is young enough; the visitor may
  // clear the pair.
  virtual void VisitEvictable(AnyInterface& reference) = 0;

 protected:
  ~IObjectVisitor() = default;
};

inline void VisitPtr(IObjectVisitor& visitor, const AnyInterface& p) { visitor.Visit(p.Object, p.Table); }
template <class I>
void VisitPtr(IObjectVisitor& visitor, const ptr<I>& p) {
  visitor.Visit(p.Object, p.Table);
}

// Every pair of a vector of pairs, in order, null entries as they are.
template <class Vector>
void VisitPtrVector(IObjectVisitor& visitor, const Vector& v) {
  for (const auto& p : v) VisitPtr(visitor, p);
}

}  // namespace orvo
