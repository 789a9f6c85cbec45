// The exchange with one peer of a working set: the machine owns one
// DeltaRW per connected peer. Its writer half collects what the peer has
// not been sent yet; local recording adds to it once the peer's vector time
// is known (Init), and the delta writer empties it.
#pragma once

#include <mutex>

#include "ovObject/IObject.h"
#include "ovOperation/OidHighCoder.h"
#include "ovOperation/PendingSends.h"
#include "ovOperation/VectorTime.h"

namespace orvo {

class WorkingSetMachine;

class DeltaRW {
 public:
  // Made by WorkingSetMachine::CreateDeltaRW only.
  // notifier: the connection's IMoreToSend pair, or null.
  DeltaRW(WorkingSetMachine* machine, AnyInterface notifier);
  DeltaRW(const DeltaRW&) = delete;
  DeltaRW& operator=(const DeltaRW&) = delete;

  // Removes the DeltaRW from its machine and frees it.
  void Close();
  // Takes the peer's vector time (its SiteIds numbered in the working set's
  // site map) and starts collecting local changes for the peer.
  void Init(const FullVectorTime& peerTime);
  // Whether any pending collection of the writer half holds something.
  bool HaveChangesToSend() const;

  WorkingSetMachine* GetMachine() const { return machine_; }
  AnyInterface GetNotifier() const { return notifier_; }

  // ---- the writer half

  // Whether Init was called: only then does recording add to it.
  bool IsInitialised() const { return initialised_; }
  // Guarded by the machine's mutex.
  PendingSends& Pending() { return pending_; }
  const PendingSends& Pending() const { return pending_; }
  // The peer's vector time given to Init (under the writer's mutex).
  VectorTime GetPeerTime() const;
  OidHighWriter& GetOidHighWriter() { return oidHighWriter_; }

  // ---- the reader half

  OidHighReader& GetOidHighReader() { return oidHighReader_; }

 private:
  WorkingSetMachine* machine_;
  AnyInterface notifier_;
  OidHighReader oidHighReader_;
  bool initialised_ = false;
  PendingSends pending_;
  OidHighWriter oidHighWriter_;
  mutable std::mutex writerMutex_;
  VectorTime peerTime_;
};

}  // namespace orvo
