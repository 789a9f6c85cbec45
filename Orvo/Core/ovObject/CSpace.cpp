#include "ovObject/CSpace.h"

#include <stdexcept>

#include "ovObject/ThreadState.h"

namespace orvo {

CSpace::~CSpace() { EvictAllDgsNodes(); }

// Nodes evicted here may remove themselves from indexes of the thread's
// space, so this space is made current while they go.
void CSpace::EvictAllDgsNodes() {
  CSpaceSwitch current(this);
  dgSystem_.EvictAll();
}

ssize32 CSpace::TryEvictDgsNodes(ssize32 max) {
  CSpaceSwitch current(this);
  return dgSystem_.TryEvict(max);
}

ssize32 CSpace::GetMaxNumDgsNodesToRetain() const {
  std::lock_guard<std::mutex> lock(retainMutex_);
  return maxNumDgsNodesToRetain_;
}

void CSpace::SetMaxNumDgsNodesToRetain(ssize32 n) {
  std::lock_guard<std::mutex> lock(retainMutex_);
  maxNumDgsNodesToRetain_ = n;
}

}  // namespace orvo

namespace orvo {

DGSystem* FindThreadDGSystem() {
  CSpace* space = GetThreadCSpace();
  return space ? &space->GetDGSystem() : nullptr;
}

DGSystem& GetThreadDGSystem() {
  CSpace* space = GetThreadCSpace();
  if (!space) throw std::logic_error("No object space is current on this thread");
  return space->GetDGSystem();
}

}  // namespace orvo
