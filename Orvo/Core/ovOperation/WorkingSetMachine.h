// The working-set machine: the transient engine a program opens over a
// working set's persistent state for as long as it runs. The operation hook
// finds it through the manager when a field of one of its objects changes,
// and the sessions of the network ask it about its site, its vector time
// and its data set.
//
// A machine is opened by OpenWorkingSetMachine under a transaction or
// exclusive lock of the thread's persistent space, and closed by Close; a
// collector root holds it while it is open, the collector frees it after.
// Every method runs under the object-space lock of its persistent space.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "ovObject/IObject.h"
#include "ovObject/ObjectValueOps.h"
#include "ovObject/gen/SetTouched.h"
#include "ovOperation/VectorTime.h"
#include "ovPersistStore/Oid.h"
#include "ovUtils/xstring.h"
#include "ovUtils/xvector.h"

namespace orvo {

class CompOps;
class DeltaRW;
struct AppliedChanges;
class OidSpaceMap;
class PSpace;
class RodReader;
class RodSession;
class RodWriter;
class SiteIdMap;
class UTRoot;
class WorkingSet;

const ReflectedClass& GetReflectedClass_WorkingSetMachine();

// Told by the engine that it has something to write for a connection. The
// engine calls it with the machine's mutex held: an implementation only
// schedules a write and returns, and never calls back into the machine.
struct IMoreToSend;

class WorkingSetMachine final : public IObjectBaseMixin<WorkingSetMachine> {
 public:
  // Dereferences the working set's OID-space map, site map and history (a
  // null reference raises DerefNullPrefException).
  WorkingSetMachine(PSpace* pspace, WorkingSet* workingSet);
  WorkingSetMachine(const WorkingSetMachine&) = delete;
  WorkingSetMachine& operator=(const WorkingSetMachine&) = delete;

  // ---- the reflected methods, in table order

  // Clears the manager's slot and the working set's machine, and gives the
  // machine to the collector.
  void Close();
  // Does nothing.
  void PermanentlyDestroy() {}
  const xstring& GetName() const;
  PSpace* GetPSpace() { return pspace_; }
  // A reader and a writer of single objects replicated on demand, over the
  // working set's OID-space map; the caller owns them (Close).
  RodReader* CreateRodReader();
  RodWriter* CreateRodWriter();
  Guid GetDataSetId() const;
  // With a data set id: true for an all-zero peer id or an equal one. With
  // none: a non-zero peer id is adopted; true.
  bool CheckCompatibleDataSetId(const Guid& peerDataSetId);
  // Establishes the site first.
  SiteId GetSiteId() const;
  int64 HistoryBufferSize() const;
  // The history's vector time by SiteId.
  void GetVectorTime(FullVectorTime& v) const;
  // Whether the OID's space holds objects replicated on demand.
  bool IsRodObject(OID oid) const;
  bool IsCustodian() const { return isCustodian_; }
  // The space in which this site gives out OIDs of objects replicated on
  // demand, when it has one.
  void GetAllocationOidhighs(xvector<OidHigh>& oidhighs) const;
  // Per space of objects replicated on demand, ascending: {the store's next
  // OidLow in it, the space}.
  void GetSubscriptionOids(xvector<OID>& oids) const;
  bool ApplyingRemoteOperation() const { return applyingRemoteOperation_; }
  UTRoot& GetUTRoot();
  void SetIsCustodian(bool isCustodian) { isCustodian_ = isCustodian; }
  OID AllocateRodOid();

  // ---- for the engine

  WorkingSet& GetWorkingSet() const { return *workingSet_; }
  OidSpaceMap& GetOidSpaceMap() const { return *oidSpaceMap_; }
  SiteIdMap& GetSiteIdMap() const { return *siteIdMap_; }
  CompOps& GetCompOps() const { return *compOps_; }
  // Guards the exchange with the connections' writers.
  std::mutex& GetMutex() { return mutex_; }
  // The data set id, readable on any thread without the space's lock: false
  // while the working set has none (it may still adopt a peer's). Once the
  // working set has one it never changes.
  bool GetKnownDataSetId(Guid& id) const;


  // Objects replicated on demand asked for and not yet received. An OID
  // that newly enters is queued as a request on every session.
  void AddRodRequest(OID oid);
  void RemoveRodRequest(OID oid) { rodRequests_.erase(oid); }
  const std::set<OID>& GetRodRequests() const { return rodRequests_; }

  // 1 while in the current write transaction's touched machines.
  int32 GetTouched() const { return touched_; }
  void SetTouched(int32 touched) { touched_ = touched; }
  void SetApplyingRemoteOperation(bool applying) { applyingRemoteOperation_ = applying; }

  // ---- peers

  // A new DeltaRW for one peer, told of what there is to send through the
  // notifier (an IMoreToSend pair, or null). It collects local changes once
  // Init gave it the peer's vector time.
  DeltaRW* CreateDeltaRW(AnyInterface notifier);
  // Removes the DeltaRW from the machine and frees it (DeltaRW::Close).
  void CloseDeltaRW(DeltaRW* rw);
  // The open DeltaRWs in creation order; read under GetMutex().
  const std::vector<DeltaRW*>& GetDeltaRWs() const { return deltaRWs_; }
  // Reads one message of the peer of rw and applies it: a checking pass on
  // copies of rw's caches first raises DeserialisationException (or
  // EndOfStreamException) on anything malformed before anything changes;
  // then the apply pass. What it brought is relayed to the machine's other
  // initialised DeltaRWs, whose notifiers are told. appliedChanges: whether
  // the message held operations this site lacked. Answers the position
  // after the message. rw refuses further use once this raised.
  InputArchive DeserialiseNextDelta(InputArchive in, DeltaRW* rw, bool& appliedChanges);
  // Under the mutex, tells the notifier of every DeltaRW but `except`.
  void NotifyMoreToSend(DeltaRW* except);
  // What a received message (or a batch of one) applied, up to the sender's
  // vector time `received` (site numbers): the vector time moves on to it,
  // the cut is noted, and the changes are relayed to every initialised
  // DeltaRW but `from`, whose notifiers are told. False, nothing done, when
  // the time holds it already, unless changes were applied beyond it
  // (beyond: the records of a site's later operations taken while this site
  // or the sender holds back an earlier one of that site).
  bool TakeApplied(const VectorTime& received, DeltaRW* from, const AppliedChanges& applied, bool beyond = false);
  // Whether this site took operations of a site beyond its vector time
  // that its time does not cover yet: the later operations of a site one of
  // whose earlier ones this site or a peer holds back (see HeldBack). Only
  // then does a writer send to a peer that holds this site's time (what the
  // peer lacks of them); otherwise it writes nothing then. Kept in memory.
  bool HoldsOperationsBeyondItsTime() const;
  // For a reader that applies a long message in batches, between two of
  // them (see VectorBatches): runs f without the space's lock, letting the
  // threads that wait for it have it first (f touches nothing of the
  // space). Meanwhile changes are not taken for applied remote operations,
  // so that the edits of those threads are recorded. The calling thread
  // holds no other space's lock.
  void RunWithoutLock(const std::function<void()>& f);
  // A new session of replication on demand for one peer, told of what
  // there is to send through the notifier (an IMoreToSend pair, or null).
  // The connection closes it (RodSession::Close) before the machine closes.
  RodSession* CreateRodSession(AnyInterface notifier);
  // Appends the session and queues every pending request on it, in
  // ascending order; RodSession's construction calls it.
  void AddRodSession(RodSession* session);
  void RemoveRodSession(RodSession* session);
  const std::vector<RodSession*>& GetRodSessions() const { return rodSessions_; }
  // Makes the agent of every session but `except` (null: none) run again.
  void InvalidateRodAgents(RodSession* except);
  // The same for the sessions whose peer has sent its subscription OIDs:
  // after a received delta announced new spaces of objects replicated on
  // demand.
  void InvalidateSubscribedRodAgents();
  // Vector times this site's history passed through, oldest first: the
  // time when the machine opened, then after local transactions and applied
  // messages, thinned as they accumulate (at most kMaxCuts, ever further
  // apart). Each is a consistent cut of the history (every operation below
  // it has what it depends on below it too): a long delta is sent in
  // messages that each end at one (DeltaRW::WriteNextDelta). They are kept
  // with the history (HistoryCuts) every kCutsPerStore cuts and when they
  // are thinned, and taken up again when the machine opens: a crash loses
  // the latest few at most.
  static constexpr std::size_t kMaxCuts = 512;
  static constexpr std::size_t kCutsPerStore = 16;
  const std::vector<VectorTime>& GetCuts() const { return cuts_; }
  // Notes the current time as a cut, when due, and keeps the cuts with the
  // history when due. Within a write transaction.
  void NoteCut();

  // The end of a write transaction that touched the machine: the site's
  // entry of the vector time and the GSN advance by one and every peer is
  // told.
  void OnEndWriteTxn();

  // ---- IObject
  const ReflectedClass* GetReflectedClass() { return &GetReflectedClass_WorkingSetMachine(); }
  // The working set, its OID-space map, site map and history.
  void VisitObjects(IObjectVisitor& v);

 private:
  PSpace* pspace_;
  WorkingSet* workingSet_;
  OidSpaceMap* oidSpaceMap_;
  SiteIdMap* siteIdMap_;
  CompOps* compOps_;
  std::mutex mutex_;
  mutable std::mutex knownIdMutex_;
  Guid knownDataSetId_{};  // GetKnownDataSetId's, under knownIdMutex_
  std::vector<DeltaRW*> deltaRWs_;
  std::set<OID> rodRequests_;
  std::vector<RodSession*> rodSessions_;
  int32 touched_ = 0;
  bool isCustodian_ = true;
  bool applyingRemoteOperation_ = false;
  std::vector<VectorTime> cuts_;
  // Per site, above the last operation this site took beyond its time.
  VectorTime takenBeyond_;
  int64 cutStride_ = 1;  // cuts noted apart, in transactions and messages
  int64 sinceCut_ = 0;

  // Adds the current time to the cuts, thinning them when they are too
  // many; true when it did.
  bool AddCut();
};

// Opens the working set of that name in the thread's persistent space,
// creating it on first use, under a transaction or exclusive lock of the
// space. A data-set master gives a new working set a data set id. The
// working set must not be open (ProgrammingErrorException).
WorkingSetMachine* OpenWorkingSetMachine(ConstStringZ name, bool dataSetMaster);

// In-process delta exchange, as one exchange of messages between two
// connected replicas would do it: a DeltaRW on each machine, Init with the
// other's vector time, deltas through an in-memory buffer. The thread's
// persistent space holds both working sets; each step takes its lock in
// exclusive mode. An exception reaches the caller; both DeltaRWs are
// closed, the source's first, however the call ends.
//
// Afterwards wsDst holds every operation of wsSrc.
void HalfDuplexSync(WorkingSetMachine* wsSrc, WorkingSetMachine* wsDst);
// Afterwards each holds every operation the other held before.
void FullDuplexSync(WorkingSetMachine* ws1, WorkingSetMachine* ws2);

// The connection handler of in-process exchanges: it has nothing to do.
class EmptyMoreToSendHandler final : public IObjectBaseMixin<EmptyMoreToSendHandler> {
 public:
  AnyInterface QueryInterface(const ReflectedInterface& i);
  void NotifyMoreToSend() {}
};

}  // namespace orvo
