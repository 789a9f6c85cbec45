// What both working-set sessions do around each message: the machine's
// spaces current on the worker and an Exclusive transaction of its space,
// closed whatever happens; and the trace of a failure.
#pragma once

#include "ovObject/ThreadState.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStoreTxn.h"
#include "ovPersistStore/ThreadPSpace.h"

namespace orvo {

class TextWriter;

// Runs body with the space and its object space current, inside an
// Exclusive transaction of the space; raises what body or the closing
// raised (body's failure first).
template <class F>
auto RunInSpaceTxn(PSpace* space, F&& body) {
  PSpaceSwitch p(space);
  CSpaceSwitch c(space->GetCSpace());
  PersistStoreTxn* txn = OpenPSpaceTxn(ECSpaceLockMode::Exclusive);
  try {
    auto r = body();
    ClosePSpaceTxn(txn);
    return r;
  } catch (...) {
    try {
      ClosePSpaceTxn(txn);
    } catch (...) {
    }
    throw;
  }
}

// Inside a handler: traces the address of the session, " : Error: ", the
// text of the exception being handled and a line break.
void TraceSessionError(const void* session);
// The same inside a handler of a failure to read a peer's message: the
// line goes through the connection's handler, which counts those of one
// address (the exception's text may hold what the peer sent).
void TraceSessionReadError(const void* session);

}  // namespace orvo
