// Ambient resources: objects by name that a window makes current for the
// calling thread while it handles an event, so that views deep in its tree
// can find them without each parent passing them down.
#pragma once

#include <map>

#include "ovObject/IObject.h"
#include "ovUtils/xstring.h"

namespace orvo {

// The name of an ambient resource (reflected as the typedef ARN).
using ARN = xstring;

class AmbientResourceTable {
 public:
  // Names in byte order.
  std::map<ARN, ptr<IObject>> resources;
};

// The calling thread's current table; null on a new thread.
AmbientResourceTable* GetThreadAmbientResourceTable();
void SetThreadAmbientResourceTable(AmbientResourceTable* p);

}  // namespace orvo
