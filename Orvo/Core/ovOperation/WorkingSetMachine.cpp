/*
 * Opens and closes the engine over a working set and keeps its history time, its cuts and its
 * peers in step. Opening loads the root object, makes the new machine a collector root and only
 * then attaches it; closing detaches it and drops the root. A local write transaction ends in
 * OnEndWriteTxn, which advances the vector time and the GSN, notes a cut and tells the peers'
 * notifiers. The DeltaRW list changes under mutex_ and the data set id's copy under knownIdMutex_,
 * while the sessions and requests of replication on demand take neither and depend on the space's
 * lock.
 */
#include "ovOperation/WorkingSetMachine.h"

#include <algorithm>

#include "ovLss/LogStructuredStore.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovOperation/DeltaRW.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/RodObjects.h"
#include "ovOperation/RodSession.h"
#include "ovOperation/SiteIdMap.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMgr.h"
#include "ovOperation/gen/FullVectorTime.h"
#include "ovOperation/gen/HistoryCuts.h"
#include "ovOperation/gen/IMoreToSend.h"
#include "ovOperation/gen/OpenWorkingSetMachine.h"
#include "ovOperation/gen/RodOidHighs.h"
#include "ovOperation/gen/RodReader.h"
#include "ovOperation/gen/RodSession.h"
#include "ovOperation/gen/RodWriter.h"
#include "ovOperation/gen/SiteId.h"
#include "ovOperation/gen/UTRoot.h"
#include "ovOperation/gen/VectorTime.h"
#include "ovOperation/gen/WorkingSet.h"
#include "ovOperation/gen/WorkingSetMachine.h"
#include "ovPersistStore/OidSpaceMap.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"

namespace orvo {

namespace {

bool IsZero(const Guid& g) { return g == Guid{}; }

}  // namespace

WorkingSetMachine::WorkingSetMachine(PSpace* pspace, WorkingSet* workingSet)
    : pspace_(pspace),
      workingSet_(workingSet),
      oidSpaceMap_(&workingSet->GetOidSpaceMap()),
      siteIdMap_(&workingSet->GetSiteIdMap()),
      compOps_(&workingSet->GetCompOps()) {
  knownDataSetId_ = workingSet->dataSetId;
  // The cuts kept before the last close serve on: a cut of the history
  // stays one as it grows.
  const HistoryCuts& kept = compOps_->GetHistoryCuts();
  cuts_ = kept.Cuts();
  cutStride_ = kept.Stride();
  // Stored cuts can lag behind the history, because NoteCut stores them only now and then. Adding
  // the present time unless the last cut equals it makes the list non-empty and current from here
  // on.
  if (cuts_.empty() || !(cuts_.back() == compOps_->time)) AddCut();
}

bool WorkingSetMachine::AddCut() {
  cuts_.push_back(compOps_->time);
  if (cuts_.size() <= kMaxCuts) return false;
  // Every other one goes, the newest kept; later ones come twice as far
  // apart.
  std::vector<VectorTime> kept;
  kept.reserve(cuts_.size() / 2 + 1);
  // Starting at 1 for an even size and at 0 for an odd one makes the last index a kept one. With
  // 513 cuts the indexes 0, 2, up to 512 stay, which leaves 257.
  for (std::size_t i = cuts_.size() % 2 == 0 ? 1 : 0; i < cuts_.size(); i += 2) kept.push_back(std::move(cuts_[i]));
  cuts_.swap(kept);
  cutStride_ *= 2;
  return true;
}

void WorkingSetMachine::NoteCut() {
  // With a stride of 4, three calls only count and the fourth adds a cut.
  if (++sinceCut_ < cutStride_) return;
  sinceCut_ = 0;
  const bool thinned = AddCut();
  // Thinning changes both the list and the stride, so they are stored at once. Otherwise a store
  // waits until the size is a multiple of 16: after thinning to 257, that is at 272.
  if (thinned || cuts_.size() % kCutsPerStore == 0) compOps_->GetHistoryCuts().Store(cuts_, cutStride_);
}

void WorkingSetMachine::Close() {
  CSpaceLock lock(pspace_->GetCSpace(), ECSpaceLockMode::Exclusive);
  PSpaceSwitch current(pspace_);
  // The test keeps a machine that is no longer the attached one from detaching its successor.
  if (workingSet_->machine == this) workingSet_->DetachMachine();
  pspace_->GetCSpace()->RemoveGcRoot(AsIObject());
}

const xstring& WorkingSetMachine::GetName() const { return workingSet_->name; }

Guid WorkingSetMachine::GetDataSetId() const { return workingSet_->dataSetId; }

bool WorkingSetMachine::CheckCompatibleDataSetId(const Guid& peerDataSetId) {
  Guid& own = workingSet_->dataSetId;
  // An id once set is not replaced here: after P was adopted, a peer with Q gets false and a peer
  // without an id still gets true.
  if (!IsZero(own)) return IsZero(peerDataSetId) || peerDataSetId == own;
  if (!IsZero(peerDataSetId)) {
    own = peerDataSetId;
    workingSet_->MarkDirty();
    // The space's lock does not protect readers on other threads, so their copy is written under
    // its own mutex.
    std::lock_guard lock(knownIdMutex_);
    knownDataSetId_ = own;
  }
  return true;
}

bool WorkingSetMachine::GetKnownDataSetId(Guid& id) const {
  std::lock_guard lock(knownIdMutex_);
  id = knownDataSetId_;
  return !IsZero(id);
}

SiteId WorkingSetMachine::GetSiteId() const {
  // This must come before siteNumber is read, since it may take a new site and change the number.
  workingSet_->EnsureSite();
  SiteId id;
  siteIdMap_->GetSiteId(workingSet_->siteNumber, id);
  return id;
}

int64 WorkingSetMachine::HistoryBufferSize() const { return workingSet_->GetCompOps().operationCount; }

void WorkingSetMachine::GetVectorTime(FullVectorTime& v) const {
  // Built aside and moved in last, so v keeps its old value if the conversion raises.
  FullVectorTime full;
  siteIdMap_->MakeFullVectorTime(full, compOps_->time);
  v = static_cast<FullVectorTime&&>(full);
}

bool WorkingSetMachine::IsRodObject(OID oid) const {
  return workingSet_->GetCompOps().GetRodOidHighs().Contains(oid.high);
}

void WorkingSetMachine::GetAllocationOidhighs(xvector<OidHigh>& oidhighs) const {
  oidhighs.Clear();
  if (workingSet_->rodOidHigh != 0) oidhighs.PushBack(workingSet_->rodOidHigh);
}

void WorkingSetMachine::GetSubscriptionOids(xvector<OID>& oids) const {
  oids.Clear();
  const RodOidHighs& rod = workingSet_->GetCompOps().GetRodOidHighs();
  ILogStructuredStore& lss = *pspace_->GetPersistStore()->GetLss();
  for (const OidHigh high : rod.Highs()) oids.PushBack(OID{lss.GetNextSeidLow(high), high});
}

UTRoot& WorkingSetMachine::GetUTRoot() { return workingSet_->GetUTRoot(); }

OID WorkingSetMachine::AllocateRodOid() { return workingSet_->AllocateRodOid(); }

RodReader* WorkingSetMachine::CreateRodReader() { return new RodReader(*this); }

RodWriter* WorkingSetMachine::CreateRodWriter() { return new RodWriter(*this); }

void WorkingSetMachine::AddRodRequest(OID oid) {
  // An OID already pending is not queued again until RemoveRodRequest has taken it out.
  if (!rodRequests_.insert(oid).second) return;
  for (RodSession* s : rodSessions_) s->QueueRodRequest(oid);
}

RodSession* WorkingSetMachine::CreateRodSession(AnyInterface notifier) { return new RodSession(this, notifier); }

void WorkingSetMachine::AddRodSession(RodSession* session) {
  if (std::find(rodSessions_.begin(), rodSessions_.end(), session) != rodSessions_.end()) return;
  rodSessions_.push_back(session);
  // A session that joins late catches up on the requests made before it existed.
  for (const OID& oid : rodRequests_) session->QueueRodRequest(oid);
}

void WorkingSetMachine::RemoveRodSession(RodSession* session) {
  rodSessions_.erase(std::remove(rodSessions_.begin(), rodSessions_.end(), session), rodSessions_.end());
}

void WorkingSetMachine::InvalidateRodAgents(RodSession* except) {
  for (RodSession* s : rodSessions_)
    if (s != except) s->InvalidateAgent();
}

void WorkingSetMachine::InvalidateSubscribedRodAgents() {
  for (RodSession* s : rodSessions_)
    if (s->ReceivedSubscriptionOids()) s->InvalidateAgent();
}

DeltaRW* WorkingSetMachine::CreateDeltaRW(AnyInterface notifier) {
  auto* rw = new DeltaRW(this, notifier);
  std::lock_guard lock(mutex_);
  deltaRWs_.push_back(rw);
  return rw;
}

void WorkingSetMachine::CloseDeltaRW(DeltaRW* rw) {
  {
    std::lock_guard lock(mutex_);
    // Once out of the list, the DeltaRW can't be reached by NotifyMoreToSend, which walks the list
    // under the same mutex; only then is it deleted, with the mutex released.
    deltaRWs_.erase(std::remove(deltaRWs_.begin(), deltaRWs_.end(), rw), deltaRWs_.end());
  }
  delete rw;
}

void WorkingSetMachine::NotifyMoreToSend(DeltaRW* except) {
  std::lock_guard lock(mutex_);
  for (DeltaRW* rw : deltaRWs_) {
    if (rw == except) continue;
    const AnyInterface n = rw->GetNotifier();
    if (n.Object != nullptr) ptr<IMoreToSend>::FromAny(n).NotifyMoreToSend();
  }
}

void WorkingSetMachine::RunWithoutLock(const std::function<void()>& f) {
  struct NotApplying {
    WorkingSetMachine& m;
    ~NotApplying() { m.applyingRemoteOperation_ = true; }
  } notApplying{*this};
  // Cleared while the lock is still held, so no waiting thread sees the old value. The destructor
  // sets it to true whatever it was, also when f raises, so call this only while applying a remote
  // operation.
  applyingRemoteOperation_ = false;
  CSpaceUnlock unlock(pspace_->GetCSpace());  // taken back before the flag
  f();
}

void WorkingSetMachine::OnEndWriteTxn() {
  if (--touched_ > 0) return;
  touched_ = 0;
  // On the first use after a load this may switch to a new site with gsn 0, so the site number and
  // the GSN are read after it.
  workingSet_->EnsureSite();
  const int32 site = workingSet_->siteNumber;
  // An entry is a count and a GSN starts from 0, hence the + 1: with gsn 4 the entry becomes 5,
  // which covers stamp 4, and the next transaction gets 5. NoteCut follows because it copies this
  // time.
  compOps_->time.Set(site, workingSet_->gsn + 1);
  ++compOps_->operationCount;
  history::MarkDirty(compOps_);
  ++workingSet_->gsn;
  workingSet_->MarkDirty();
  NoteCut();
  NotifyMoreToSend(nullptr);
}

void WorkingSetMachine::VisitObjects(IObjectVisitor& v) {
  // The machine holds plain pointers to these four objects, so it reports them to the collector
  // itself.
  v.Visit(workingSet_, workingSet_->AsIObject().Table);
  v.Visit(oidSpaceMap_, oidSpaceMap_->AsIObject().Table);
  v.Visit(siteIdMap_, siteIdMap_->AsIObject().Table);
  v.Visit(compOps_, compOps_->AsIObject().Table);
}

WorkingSetMachine* OpenWorkingSetMachine(ConstStringZ name, bool dataSetMaster) {
  PSpace& space = RequireThreadPSpace("OpenWorkingSetMachine");
  const ptr<IPersistable> root = BootstrapPSpaceRoot(GetReflectedClass_WorkingSet(), name);
  if (!root) throw ProgrammingErrorException(xstring("OpenWorkingSetMachine : the root \"") + xstring(name) + xstring("\" is not a working set"));
  auto* ws = static_cast<WorkingSet*>(root.Object);
  if (ws->machine != nullptr) throw ProgrammingErrorException("OpenWorkingSetMachine : the working set is open already");
  ws->name = xstring(name);
  auto* machine = new WorkingSetMachine(&space, ws);
  CSpace* cspace = space.GetCSpace();
  cspace->RegisterGcObject(machine->AsIObject());
  // Rooted before attaching, so that the collector can't take the machine while AttachMachine
  // works.
  cspace->AddGcRoot(machine->AsIObject());
  try {
    ws->AttachMachine(machine, dataSetMaster);
  } catch (...) {
    // The machine is already registered with the collector, so a failed opening only drops the
    // root and doesn't delete it.
    cspace->RemoveGcRoot(machine->AsIObject());
    throw;
  }
  return machine;
}

AnyInterface EmptyMoreToSendHandler::QueryInterface(const ReflectedInterface& i) {
  return gen::QueryInterface<EmptyMoreToSendHandler, IMoreToSend>(this, i);
}

}  // namespace orvo
