// Object-space operations on the calling thread's current space and on the
// space that owns an object.
//
// Operations on the thread's space raise ProgrammingErrorException when the
// thread has none.
#pragma once

#include <new>

#include "ovObject/IObject.h"
#include "ovObject/ThreadState.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

class CSpace;
struct GCThreadFn;

// Registration with the thread's space (see CSpace).
void RegisterGcObject(ptr<IObject> object);
void RegisterNonGcObject(ptr<IObject> object);
void AddGcRoot(ptr<IObject> object);
void RemoveGcRoot(ptr<IObject> object);

// A new object of the generated class X with its defaults, registered with
// the thread's space (ProgrammingErrorException, and nothing made, when the
// thread has none).
template <class X>
X* CreateRegisteredObject() {
  RequireThreadCSpace();
  auto* x = static_cast<X*>(X::Create().Object);
  if (x == nullptr) throw std::bad_alloc();
  RegisterGcObject(x->AsIObject());
  return x;
}

// Whether the object's owner is the thread's current space.
bool ObjectInThreadCSpace(ptr<IObject> object);
// The object's owner; null when it is not registered.
CSpace* GetAssociatedCSpace(ptr<IObject> object);
// False when either object is unregistered, else whether the owners differ.
bool ObjectsBelongToDifferentCSpaces(ptr<IObject> a, ptr<IObject> b);
// Restamps the object with a fresh id of its owner, making it the youngest;
// nothing for an unregistered object. Any thread.
void SetTouched(ptr<IObject> object);
void SetEvictableObjectSizeInBytes(ptr<IObject> object, ssize32 bytes);

// A new space. milliSecsPerGc -2 means no collector thread.
CSpace* CreateCSpace(int32 milliSecsPerGc, const GCThreadFn& threadFn);
CSpace* CreateCSpace2(int32 milliSecsPerGc);
// Moves every object of src into dst's new objects (owner dst, id dst's
// current id, so they count as old) and src's roots to dst's roots. src
// keeps its own roots object and dependency-graph system. Takes src's
// collection mutex, then both space locks in address order; the caller
// holds neither lock.
void TransferCSpace(CSpace* src, CSpace* dst);

}  // namespace orvo
