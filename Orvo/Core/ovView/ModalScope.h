// The one way to run a modal loop of the window toolkit (a dialog, a
// message box) from inside a window's event handling.
#pragma once

#include <optional>

#include "ovGeom/Geom2D.h"
#include "ovObject/CSpaceLock.h"

namespace orvo {

class AmbientResourceTable;

// For its lifetime the calling thread holds no level of its current object
// space's lock: a handler that shows a modal dialog would otherwise keep
// the lock through the dialog's event loop, stalling every other thread
// that needs the space (the network applying deltas, the collector) and
// folding the writes of the events handled inside the loop into the
// handler's own operation batch. The writes made before the scope form one
// batch; the lock is taken back at the end with the levels and mode it had.
// The drawing state and the thread's ambient resources are saved too and
// restored at the end, because the window's events handled inside the loop
// reset them. Without a current space, or with its lock not held by this
// thread, only the drawing state is kept. GUI thread; scopes nest.
class ModalScope {
 public:
  ModalScope();
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

  // True while a scope is open: a dialog's or a box's own loop is running,
  // and the handler that opened it will return into its window when it ends.
  static bool AnyOpen();

 private:
  Box2d window_, view_, clip_;
  AmbientResourceTable* ambient_;
  std::optional<CSpaceUnlock> unlock_;
};

}  // namespace orvo
