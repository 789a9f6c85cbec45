// The system state that every framework object embeds and answers through
// IObject::GetSysState.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

class CSpace;

// Bits of ObjSysState::Flags.
enum : int32 {
  // Known to its space but never collected by it (RegisterNonGcObject).
  OSF_NOT_COLLECTED = 0x1,
};

struct ObjSysState {
  // The owning object space; null until the object is registered.
  CSpace* Space = nullptr;
  // Used by the collector; 0 outside a collection.
  octet Mark = 0;
  // Bit 0: OSF_NOT_COLLECTED. Higher bits belong to the persistent store.
  int32 Flags = 0;
  // Bytes the collector may reclaim by evicting the object; 0 when it is not
  // evictable.
  ssize32 EvictableSize = 0;
  // Stamp from the owning space's counter at registration and on every
  // touch; larger is younger. 64 bits: touches come with every dereference
  // of a persistent reference, and a 32-bit stamp would wrap.
  int64 ObjectId = 0;
};

}  // namespace orvo
