/*
 * Keeps one current space per thread and forwards the free binding functions to it. Each binder
 * goes through RequireThreadPSpace, passing its own name for the error text.
 */
#include "ovPersistStore/ThreadPSpace.h"

#include "ovPersistStore/PSpace.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

namespace {

thread_local PSpace* threadPSpace = nullptr;

}  // namespace

PSpace* GetThreadPSpace() { return threadPSpace; }
// Stores the bare pointer without owning the space, so it must be replaced or set to null before
// the space goes away.
void SetThreadPSpace(PSpace* space) { threadPSpace = space; }

PSpace& RequireThreadPSpace(const char* caller) {
  if (threadPSpace == nullptr) {
    xstring text(caller);
    text += " : no persistent space is current on this thread";
    throw ProgrammingErrorException(static_cast<xstring&&>(text));
  }
  return *threadPSpace;
}

ptr<IPersistable> BindObjectGivenOid(OID oid) { return RequireThreadPSpace("BindObjectGivenOid").BindObject(oid); }

ptr<IPersistable> TryBindObjectGivenOid(OID oid) {
  return RequireThreadPSpace("TryBindObjectGivenOid").TryBindObject(oid);
}

ptr<IPersistable> BindObjectInMemoryGivenOid(OID oid) {
  return RequireThreadPSpace("BindObjectInMemoryGivenOid").BindObjectIfMemoryResident(oid);
}

ptr<IPersistable> AsyncBindObjectInMemoryGivenOid(OID oid) {
  // Only the object is passed on; the result code is dropped, so null alone does not tell why.
  return RequireThreadPSpace("AsyncBindObjectInMemoryGivenOid").AsyncBind2(oid).po;
}

}  // namespace orvo
