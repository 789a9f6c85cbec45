#include "ovOperation/DeltaRW.h"

#include <utility>

#include "ovOperation/DeltaVectorTime.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/SiteIdMap.h"
#include "ovOperation/VectorRecord.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovPersistStore/OidSpaceMap.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

namespace {

// Moves what the sections of this message send out of from.
void TakeSectionCollections(PendingSends& from, PendingSends& to) {
  std::swap(from.creations, to.creations);
  std::swap(from.refVectors, to.refVectors);
  std::swap(from.refFields, to.refFields);
  std::swap(from.objects, to.objects);
  std::swap(from.assignments, to.assignments);
  std::swap(from.offsets, to.offsets);
  std::swap(from.vectors, to.vectors);
  std::swap(from.rodOidHighs, to.rodOidHighs);
}

// to gets everything of from.
void MergePending(PendingSends& to, PendingSends&& from) {
  to.assignments.merge(from.assignments);
  to.offsets.merge(from.offsets);
  to.vectors.merge(from.vectors);
  to.refVectors.merge(from.refVectors);
  to.refFields.merge(from.refFields);
  to.objects.merge(from.objects);
  to.creations.insert(to.creations.end(), from.creations.begin(), from.creations.end());
  to.rodOidHighs.insert(to.rodOidHighs.end(), from.rodOidHighs.begin(), from.rodOidHighs.end());
}

// Sets the machine's flag for the scope.
class ApplyingRemoteScope {
 public:
  explicit ApplyingRemoteScope(WorkingSetMachine& m) : m_(m) { m_.SetApplyingRemoteOperation(true); }
  ~ApplyingRemoteScope() { m_.SetApplyingRemoteOperation(false); }
  ApplyingRemoteScope(const ApplyingRemoteScope&) = delete;
  ApplyingRemoteScope& operator=(const ApplyingRemoteScope&) = delete;

 private:
  WorkingSetMachine& m_;
};

// A peer cannot have seen more of this site's transactions than it made.
void CheckOwnEntry(const WorkingSetMachine& m, const FullVectorTime& received) {
  const int32 own = m.GetWorkingSet().siteNumber;
  SiteId id;
  if (own <= 0 || !m.GetSiteIdMap().GetSiteId(own, id)) return;
  if (received.Get(id) > m.GetCompOps().time.Get(own))
    ThrowDeserialisationException("A delta claims more of this site's transactions than it made");
}

// A pass over the message at in with the caches and OidHigh conversions
// given.
DeltaSectionReader ReaderOver(InputArchive in, bool checking, DeltaReaderCaches& caches, OidHighReader& oidHighs,
                              WorkingSetMachine& m) {
  DeltaSectionReader r;
  r.in = in;
  r.checking = checking;
  r.strings = &caches.strings;
  r.siteIds = &caches.siteIds;
  r.fieldIds = &caches.fieldIds;
  r.oidHighs = &oidHighs;
  r.machine = &m;
  return r;
}

// One pass over a message: its head, then its sections in bit order.
// received is the sender's time by SiteId, which the head's delta moves on;
// the apply pass also gives localReceived, the same in site numbers.
void ReadDeltaPass(DeltaSectionReader& r, WorkingSetMachine& m, FullVectorTime& received, VectorTime* localReceived) {
  octet flags;
  r.in = ReadByte(r.in, flags);
  WireTimeDelta delta;
  r.in = ReadVectorTimeDelta(r.in, *r.siteIds, delta);
  AddVectorTimeDelta(received, delta);
  CheckOwnEntry(m, received);
  CompOps& c = m.GetCompOps();
  r.receivedById = &received;
  if (!r.checking) {
    m.GetSiteIdMap().MakeLocalVectorTime(received, *localReceived);
    r.received = localReceived;
    r.current = &c.time;
  }
  if (flags & kObjectSection) ReadObjectSection(r, c);
  if (flags & kAssignmentSection) ReadAssignmentSection(r, c.GetAssignOps());
  if (flags & kOffsetSection) ReadOffsetSection(r, c.GetOffsetOps());
  if (flags & kVectorSection) ReadVectorSection(r, c.GetVectorOps());
  if (flags & kRodOidSpaceSection) ReadRodOidSpaceSection(r, c.GetRodOidHighs());
}

}  // namespace

DeltaRW::DeltaRW(WorkingSetMachine* machine, AnyInterface notifier)
    : machine_(machine),
      notifier_(notifier),
      oidHighReader_(&machine->GetOidSpaceMap()),
      oidHighWriter_(&machine->GetOidSpaceMap()) {}

void DeltaRW::Close() { machine_->CloseDeltaRW(this); }

InputArchive DeltaRW::DeserialiseNextDelta(InputArchive in, bool& appliedChanges) {
  return machine_->DeserialiseNextDelta(in, this, appliedChanges);
}

void DeltaRW::Init(const FullVectorTime& peerTime) {
  VectorTime peer;
  machine_->GetSiteIdMap().MakeLocalVectorTime(peerTime, peer);
  CompOps& c = machine_->GetCompOps();
  PendingSends fill;
  FillObjectSection(fill, c.GetOidOps(), peer);
  FillAssignmentSection(fill.assignments, c.GetAssignOps(), peer);
  FillOffsetSection(fill.offsets, c.GetOffsetOps(), peer);
  FillVectorSection(fill.vectors, c.GetVectorOps());
  FillRodOidSpaceSection(fill.rodOidHighs, c.GetRodOidHighs(), peer);
  {
    std::lock_guard lock(writerMutex_);
    peerTime_ = peer;
  }
  std::lock_guard lock(machine_->GetMutex());
  MergePending(pending_, std::move(fill));
  initialised_ = true;
}

bool DeltaRW::HaveChangesToSend() const {
  std::lock_guard lock(machine_->GetMutex());
  return !pending_.Empty();
}

bool DeltaRW::WriteNextDelta(Archive& ar) {
  RequireUsable();
  try {
    SiteIdMap& sites = machine_->GetSiteIdMap();
    oidHighWriter_.SetOidSpaceMap(&machine_->GetOidSpaceMap());
    VectorTime known = sent_;
    {
      std::lock_guard lock(writerMutex_);
      known.MergeMax(peerTime_);
    }
    CompOps& c = machine_->GetCompOps();
    if (c.time.IsDominatedBy(known)) return false;

    PendingSends sending;
    {
      std::lock_guard lock(machine_->GetMutex());
      TakeSectionCollections(pending_, sending);
    }
    octet flags = 0;
    if (!sending.creations.empty() || !sending.refVectors.empty() || !sending.refFields.empty() ||
        !sending.objects.empty())
      flags |= kObjectSection;
    if (!sending.assignments.empty()) flags |= kAssignmentSection;
    if (!sending.offsets.empty()) flags |= kOffsetSection;
    if (!sending.vectors.empty()) flags |= kVectorSection;
    if (!sending.rodOidHighs.empty()) flags |= kRodOidSpaceSection;
    ar.WriteByte(flags);
    VectorTime::DeltaList deltas;
    c.time.Delta(sent_, deltas);
    WriteVectorTimeDelta(ar, writerCaches_.siteIds, sites, deltas);
    sent_ = c.time;

    DeltaSectionWriter w{ar, writerCaches_, oidHighWriter_, sites, known, sending};
    if (flags & kObjectSection) WriteObjectSection(w, c);
    if (flags & kAssignmentSection) WriteAssignmentSection(w, c.GetAssignOps());
    if (flags & kOffsetSection) WriteOffsetSection(w, c.GetOffsetOps());
    if (flags & kVectorSection) WriteVectorSection(w, c.GetVectorOps());
    if (flags & kRodOidSpaceSection) WriteRodOidSpaceSection(w);
    return true;
  } catch (...) {
    broken_ = true;
    throw;
  }
}

VectorTime DeltaRW::GetPeerTime() const {
  std::lock_guard lock(writerMutex_);
  return peerTime_;
}

void DeltaRW::RequireUsable() const {
  if (broken_) throw ProgrammingErrorException("DeltaRW : a read or write of this connection failed before");
}

InputArchive WorkingSetMachine::DeserialiseNextDelta(InputArchive in, DeltaRW* rw, bool& appliedChanges) {
  rw->RequireUsable();
  appliedChanges = false;
  ApplyingRemoteScope applying(*this);
  try {
    DeltaReaderCaches& caches = rw->GetReaderCaches();
    // The checking pass, on copies: anything malformed raises here, before
    // anything changed.
    InputArchive checkedEnd;
    KeptVectorRuns kept;
    {
      DeltaReaderCaches copy = caches;
      OidHighReader oidHighs(rw->GetOidHighReader(), OidHighReader::CheckingCopy{});
      DeltaSectionReader r = ReaderOver(in, true, copy, oidHighs, *this);
      r.keptVectorRuns = &kept;
      ReadDeltaPass(r, *this, copy.received, nullptr);
      checkedEnd = r.in;
    }
    // The apply pass, on the connection's own caches.
    AppliedChanges applied;
    VectorTime received;
    rw->GetOidHighReader().BeginMessage();
    DeltaSectionReader r = ReaderOver(in, false, caches, rw->GetOidHighReader(), *this);
    r.sites = siteIdMap_;
    r.applied = &applied;
    r.keptVectorRuns = &kept;
    ReadDeltaPass(r, *this, caches.received, &received);
    if (r.in.GetCursor() != checkedEnd.GetCursor())
      throw ProgrammingErrorException("A delta's apply pass ended elsewhere than its checking pass");

    appliedChanges = !received.IsDominatedBy(compOps_->time);
    if (appliedChanges) {
      compOps_->time.MergeMax(received);
      compOps_->operationCount = compOps_->time.Sum();
      history::MarkDirty(compOps_);
      workingSet_->RegisterNewOidSpaces();
      if (!applied.rodOidHighs.empty()) InvalidateSubscribedRodAgents();
      {
        std::lock_guard lock(mutex_);
        for (DeltaRW* other : deltaRWs_)
          if (other != rw && other->IsInitialised()) applied.AddTo(other->Pending());
      }
      NotifyMoreToSend(rw);
    }
    return r.in;
  } catch (...) {
    rw->SetBroken();
    throw;
  }
}

}  // namespace orvo
