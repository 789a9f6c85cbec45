// The operation codes with which the network layer reports where a failure
// happened (or, for 15, that a write cycle ended).
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

class TextWriter;

enum ESocketOperation : int32 {
  SOP_Success = 0,
  SOP_Closing = 1,
  SOP_Creating = 2,
  SOP_Binding = 3,
  SOP_Associating = 4,
  SOP_PostingStatus = 5,
  SOP_SettingOption = 6,
  SOP_Accepting = 7,
  SOP_DequeuingAccept = 8,
  SOP_Connecting = 9,
  SOP_DequeuingConnect = 10,
  SOP_Reading = 11,
  SOP_DequeuingRead = 12,
  SOP_Writing = 13,
  SOP_DequeuingWrite = 14,
  SOP_WriteStopped = 15,
  SOP_WriteShutdown = 16,
  SOP_ReadEndOfStream = 17,
  SOP_ReadInvalidEndOfStream = 18,
  SOP_ReadInvalidMessageSize = 19,
  SOP_ReadBadMessage = 20,
};

inline constexpr int32 kNumSocketOperations = 21;

// The text of an operation ("reading socket"), or null for a number that
// names none.
const char* GetSocketOperationText(int32 operation);

// Writes a failure as traces and messages show it: "(" the operation's text
// ")" and, for a code other than 0, a blank, the code and the system's text
// of it; a peer of another protocol (20 with 10043) and a working set of
// another data set (20 with 13) get a sentence of their own.
void PrintSocketOpError(TextWriter& w, int32 operation, int32 code);

}  // namespace orvo
