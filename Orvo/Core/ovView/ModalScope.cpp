#include "ovView/ModalScope.h"

#include "ovObject/CSpace.h"
#include "ovObject/ThreadState.h"
#include "ovView/AmbientResourceTable.h"
#include "ovView/DrawingState.h"

namespace orvo {

ModalScope::ModalScope()
    : window_(TheWindowRect), view_(TheViewRect), clip_(TheClipRect), ambient_(GetThreadAmbientResourceTable()) {
  CSpace* space = GetThreadCSpace();
  if (space && space->IsLockedByCallingThread()) unlock_.emplace(space);
}

ModalScope::~ModalScope() {
  unlock_.reset();
  TheWindowRect = window_;
  TheViewRect = view_;
  TheClipRect = clip_;
  SetThreadAmbientResourceTable(ambient_);
}

}  // namespace orvo
