#include "ovPersistStore/ThreadPSpace.h"

#include "ovUtils/Exceptions.h"

namespace orvo {

namespace {

thread_local PSpace* threadPSpace = nullptr;

// The thread's space, or ProgrammingErrorException naming the caller.
PSpace& RequireThreadPSpace(const char* caller) {
  if (threadPSpace == nullptr) {
    xstring text(caller);
    text += " : no persistent space is current on this thread";
    throw ProgrammingErrorException(static_cast<xstring&&>(text));
  }
  return *threadPSpace;
}

// Persistent spaces and their object tables come with the next part of the
// store; until then no space can be current, and RequireThreadPSpace raises.
[[noreturn]] void BindInPSpace(PSpace&, const char* caller) {
  xstring text(caller);
  text += " : persistent spaces cannot bind objects yet";
  throw ProgrammingErrorException(static_cast<xstring&&>(text));
}

}  // namespace

PSpace* GetThreadPSpace() { return threadPSpace; }
void SetThreadPSpace(PSpace* space) { threadPSpace = space; }

ptr<IPersistable> BindObjectGivenOid(OID) {
  BindInPSpace(RequireThreadPSpace("BindObjectGivenOid"), "BindObjectGivenOid");
}

ptr<IPersistable> TryBindObjectGivenOid(OID) {
  BindInPSpace(RequireThreadPSpace("TryBindObjectGivenOid"), "TryBindObjectGivenOid");
}

ptr<IPersistable> BindObjectInMemoryGivenOid(OID) {
  BindInPSpace(RequireThreadPSpace("BindObjectInMemoryGivenOid"), "BindObjectInMemoryGivenOid");
}

}  // namespace orvo
