#include "ovOperation/DeltaRW.h"

#include "ovOperation/SiteIdMap.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovPersistStore/OidSpaceMap.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

DeltaRW::DeltaRW(WorkingSetMachine* machine, AnyInterface notifier)
    : machine_(machine),
      notifier_(notifier),
      oidHighReader_(&machine->GetOidSpaceMap()),
      oidHighWriter_(&machine->GetOidSpaceMap()) {}

void DeltaRW::Close() { machine_->CloseDeltaRW(this); }

void DeltaRW::Init(const FullVectorTime& peerTime) {
  VectorTime local;
  machine_->GetSiteIdMap().MakeLocalVectorTime(peerTime, local);
  {
    std::lock_guard lock(writerMutex_);
    peerTime_ = local;
  }
  std::lock_guard lock(machine_->GetMutex());
  initialised_ = true;
}

bool DeltaRW::HaveChangesToSend() const {
  std::lock_guard lock(machine_->GetMutex());
  return !pending_.Empty();
}

VectorTime DeltaRW::GetPeerTime() const {
  std::lock_guard lock(writerMutex_);
  return peerTime_;
}

void DeltaRW::RequireUsable() const {
  if (broken_) throw ProgrammingErrorException("DeltaRW : a read or write of this connection failed before");
}

}  // namespace orvo
