/*
 * Turns an operation number and an error code into text for traces. Two pairs of them get a fixed
 * sentence; the rest are put together from the operation's text and the code's message. No line
 * break is written at the end.
 */
#include "tcp/SocketOperation.h"

#include "ovUtils/TextWriter.h"
#include "tcp/SocketErrors.h"

namespace orvo {
namespace {

// Indexed by the operation's number, so the order must follow ESocketOperation. A text too few
// would leave a null at the end, which prints as an unknown operation.
constexpr const char* kOperationTexts[kNumSocketOperations] = {
    "the operation completed successfully",
    "closing socket",
    "creating socket",
    "binding socket",
    "associating socket with IO Completion port",
    "posting queued Completion status",
    "setting socket option",
    "accepting socket connection",
    "dequeuing accept socket connection",
    "connecting socket",
    "dequeuing connect socket operation",
    "reading socket",
    "dequeuing read socket operation",
    "writing socket",
    "dequeuing write socket operation",
    "write temporarily stopped",
    "write shutdown",
    "read valid end of stream",
    "read invalid end of stream",
    "read invalid message size",
    "read bad message",
};

}  // namespace

const char* GetSocketOperationText(int32 operation) {
  return operation >= 0 && operation < kNumSocketOperations ? kOperationTexts[operation] : nullptr;
}

void PrintSocketOpError(TextWriter& w, int32 operation, int32 code) {
  // Both values must match: operation 20 with code 24 goes on to "(read bad message) 24 The
  // message has a bad length".
  if (operation == SOP_ReadBadMessage && code == kWsaEProtoNoSupport) {
    w.WriteCStr("The peer has an incompatible protocol identifier");
    return;
  }
  if (operation == SOP_ReadBadMessage && code == kErrInvalidData) {
    w.WriteCStr("The peer working set has an incompatible data set identifier");
    return;
  }
  w.Put('(');
  if (const char* text = GetSocketOperationText(operation)) {
    w.WriteCStr(text);
  } else {
    w.WriteCStr("unknown socket operation ");
    w.WriteInt32(operation);
  }
  w.Put(')');
  if (code != 0) {
    w.Put(' ');
    w.WriteInt32(code);
    w.Put(' ');
    WriteSocketErrorMessage(w, code);
  }
}

}  // namespace orvo
