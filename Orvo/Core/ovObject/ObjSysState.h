// The system state that every framework object embeds and answers through
// IObject::GetSysState.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

class CSpace;

struct ObjSysState {
  // The owning object space; null until the object is registered.
  CSpace* Space = nullptr;
  // Used by the collector; 0 outside a collection.
  octet Mark = 0;
  // Bit 0: known to its space but not collected by it. Higher bits belong to
  // the persistent store.
  int32 Flags = 0;
  // Bytes the collector may reclaim by evicting the object; 0 when it is not
  // evictable.
  ssize32 EvictableSize = 0;
  // Stamp from the space's counter; larger is younger.
  int32 ObjectId = 0;
};

}  // namespace orvo
