/*
 * Steps out of the object-space lock for a modal loop and puts lock, drawing rectangles and
 * ambient resources back afterwards.
 */
#include "ovView/ModalScope.h"

#include "ovObject/CSpace.h"
#include "ovObject/ThreadState.h"
#include "ovView/AmbientResourceTable.h"
#include "ovView/DrawingState.h"

namespace orvo {
namespace {

int open = 0;  // GUI thread only

}  // namespace

bool ModalScope::AnyOpen() { return open > 0; }

ModalScope::ModalScope()
    : window_(TheWindowRect), view_(TheViewRect), clip_(TheClipRect), ambient_(GetThreadAmbientResourceTable()) {
  CSpace* space = GetThreadCSpace();
  if (space && space->IsLockedByCallingThread()) unlock_.emplace(space);
  ++open;
}

ModalScope::~ModalScope() {
  --open;
  // Reset by hand: left to member destruction, the lock would return only after the restoring
  // below.
  unlock_.reset();
  TheWindowRect = window_;
  TheViewRect = view_;
  TheClipRect = clip_;
  SetThreadAmbientResourceTable(ambient_);
}

}  // namespace orvo
