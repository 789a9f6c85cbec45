// What the world asks of the program that hosts it: the persistent space
// and the working set its objects live in, and the number of live network
// connections. The application context is the program's host; tests run an
// arena without one.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

class PSpace;
class WorkingSetMachine;

class ArenaHost {
 public:
  virtual PSpace* GetPSpace() const = 0;
  virtual WorkingSetMachine* GetWorkingSet() const = 0;
  // Live connections of the program's end points.
  virtual int32 GetConnectionCount() const = 0;

 protected:
  ~ArenaHost() = default;
};

}  // namespace orvo
