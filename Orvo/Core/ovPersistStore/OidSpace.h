// Object ids that mean the same on every replica. An OidHigh names a seid
// space of one store only; across stores a space is named by a 16-byte
// OidSpaceGuid, and an object by the guid of its space and its OidLow.
#pragma once

#include "ovPersistStore/Oid.h"
#include "ovUtils/Guid.h"

namespace orvo {

using OidSpaceGuid = Guid;

// A replica-independent object id.
struct Goid {
  OidSpaceGuid oidSpaceGuid;
  OidLow oidLow = 0;
};

}  // namespace orvo
