// The calling thread's persistent space, and binding object ids to objects
// in it.
#pragma once

#include "ovObject/IObject.h"
#include "ovPersistStore/Oid.h"
#include "ovPersistStore/Persistable.h"

namespace orvo {

class PSpace;

// The thread's current persistent space; null on a new thread. Every
// binding, OID allocation and lookup of type ids by a persistent reference
// or a map field uses it.
PSpace* GetThreadPSpace();
void SetThreadPSpace(PSpace* space);

// The thread's space; ProgrammingErrorException naming the caller when it
// has none.
PSpace& RequireThreadPSpace(const char* caller);

// Makes a persistent space current for the guard's lifetime and restores the
// previous one afterwards.
class PSpaceSwitch {
 public:
  explicit PSpaceSwitch(PSpace* space) : previous_(GetThreadPSpace()) { SetThreadPSpace(space); }
  ~PSpaceSwitch() { SetThreadPSpace(previous_); }
  PSpaceSwitch(const PSpaceSwitch&) = delete;
  PSpaceSwitch& operator=(const PSpaceSwitch&) = delete;

 private:
  PSpace* previous_;
};

// Binding in the thread's persistent space. Each raises
// ProgrammingErrorException when the thread has none.
//
// The object with the OID, loaded when it is not resident;
// DerefDanglingOidException when there is none or it was deleted.
ptr<IPersistable> BindObjectGivenOid(OID oid);
// The same, null instead of the exception.
ptr<IPersistable> TryBindObjectGivenOid(OID oid);
// The object only when it is resident and not deleted; never loads.
ptr<IPersistable> BindObjectInMemoryGivenOid(OID oid);
// The object when it is resident and not deleted; else null, after
// starting a load (PSpace::AsyncBind2).
ptr<IPersistable> AsyncBindObjectInMemoryGivenOid(OID oid);

}  // namespace orvo
