// The image object behind a pointer to a persistable object. A reference
// may name an object of any class (a store or a peer can hand one of
// another class), so an object is read as an image object only once its
// class says it is one.
#pragma once

#include "ovModel/gen/MImageRodObject.h"
#include "ovObject/IObject.h"
#include "ovPersistStore/Persistable.h"

namespace orvo {

// The image object, or null when there is none or it is of another class.
inline MImageRodObject* AsImageObject(const ptr<IPersistable>& object) {
  if (!object || AsIObject(object).GetReflectedClass() != &MImageRodObject::InitReflectedClass()) return nullptr;
  return static_cast<MImageRodObject*>(object.Object);
}

}  // namespace orvo
