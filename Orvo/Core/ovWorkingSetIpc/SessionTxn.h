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

class MultiplexedMsgConnection;

// Inside a handler: traces the address of the session, " : Error: ", the
// text of the exception being handled and a line break, through the
// handler of the session's connection, which counts those of one address
// (a failure, reading or writing, may follow from what the peer sent, and
// its text may hold it).
void TraceSessionError(const void* session, MultiplexedMsgConnection* connection);

}  // namespace orvo
