/*
 * Moves persistent objects between two replicas over one connection, either uploading them to a
 * custodian or handing them out on request. ReadNextMessage records what the peer lacks or wants
 * and marks the agent dirty; the agent's run, a pool task, turns those records into objects in
 * toSend_; WriteNextMessage drains them one message per call and wakes the agent when it takes a
 * new batch. The object-space lock guards the state these three share. A hello must come in before
 * the agent queues anything, and uploads also wait for the peer's subscription list.
 */
#include "ovOperation/RodSession.h"

#include <algorithm>
#include <utility>

#include "ovLss/LogStructuredStore.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/OvObjectModule.h"
#include "ovObject/ThreadPool.h"
#include "ovObject/ThreadState.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/gen/IMoreToSend.h"
#include "ovOperation/gen/RodSession.h"
#include "ovOperation/gen/WorkingSet.h"
#include "ovOperation/gen/WorkingSetMachine.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/ThreadName.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {

constexpr const char* kCleaningTaskName = "Clean RodSession agent";
// What the pool's workers are called between tasks.
constexpr const char* kPoolThreadName = "Unnamed ThreadPool Thread";

void Trace(const char* line) {
  Tracer t;
  t.WriteCStr(line);
}

// Makes the session's spaces current and takes the object-space lock.
class SessionLock {
 public:
  explicit SessionLock(PSpace* space)
      : pspace_(space), cspace_(space->GetCSpace()), lock_(space->GetCSpace(), ECSpaceLockMode::Exclusive) {}
  void Unlock() { lock_.Unlock(); }

 private:
  // The order of these members matters: they are destroyed in reverse, so the lock is released
  // while both spaces are still current.
  PSpaceSwitch pspace_;
  CSpaceSwitch cspace_;
  CSpaceLock lock_;
};

}  // namespace

RodSession::RodSession(WorkingSetMachine* machine, AnyInterface moreToSend)
    : machine_(machine),
      moreToSend_(moreToSend),
      pspace_(machine->GetPSpace()),
      lss_(pspace_->GetPersistStore()->GetLss()),
      reader_(&machine->GetOidSpaceMap()),
      writer_(&machine->GetOidSpaceMap()) {
  IThreadPool* pool = GetTheThreadPool();
  if (pool == nullptr) throw ProgrammingErrorException("RodSession : the thread pool is not running");
  executer_ = pool->CreateTaskExecuter();
  SessionLock lock(pspace_);
  // Read once, so the session keeps this role for its whole life.
  isCustodian_ = machine_->IsCustodian();
  pspace_->GetCSpace()->RegisterNonGcObject(AsIObject());
  machine_->AddRodSession(this);
  sendAllocationOidHighs_ = !isCustodian_;
  // Posted with the lock still held, so the first run cannot reach the agent before the
  // constructor is done.
  PostCleaningTask();
}

void RodSession::Close() {
  if (pspace_->GetCSpace()->IsLockedByCallingThread())
    throw ProgrammingErrorException("RodSession::Close : the session waits for its agent, which needs the object-space lock this thread holds");
  delete this;
}

RodSession::~RodSession() {
  {
    // This block has to end before the executer is reset, since a queued run needs the same lock
    // to finish.
    SessionLock lock(pspace_);
    machine_->RemoveRodSession(this);
    // Set under the lock that RunCleaningTask holds when it tests it, so a run that starts later
    // leaves the evicted agent alone.
    closed_ = true;
    selfCleaningAgent_.Evict();
  }
  // Waits for the queued runs, which find the session closed.
  executer_.reset();
}

// ---------------------------------------------------------------------------
// The agent

xstring RodSession::Depnode_selfCleaningAgent_::GetDescription() { return xstring("RodSession::selfCleaningAgent_"); }

void RodSession::Depnode_selfCleaningAgent_::VisitObjects(IObjectVisitor& v) {
  const ptr<IObject> s = session_.AsIObject();
  v.Visit(s.Object, s.Table);
}

bool RodSession::Depnode_selfCleaningAgent_::Recalculate() {
  session_.CleaningStep();
  return true;
}

void RodSession::PostCleaningTask() {
  // The task keeps a bare pointer to the session; it stays valid because the destructor waits for
  // the executer before the fields go.
  executer_->Submit([this] { RunCleaningTask(); });
}

void RodSession::RunCleaningTask() {
  SetThreadName(kCleaningTaskName);
  // A destructor restores the name, so a run that throws does not leave the worker misnamed.
  // Declared before the lock, it acts after the lock is released.
  struct RestoreName {
    ~RestoreName() { SetThreadName(kPoolThreadName); }
  } restore;
  SessionLock lock(pspace_);
  if (!closed_) selfCleaningAgent_.Evaluate();
}

void RodSession::WaitForAgent() { executer_->WaitAll(); }

// A custodian peer gets uploads, and a non-custodian peer gets what it asked for if this side is a
// custodian; between two non-custodians nothing is queued. Until the hello arrives
// peerIsCustodian_ is only a default, hence the early return.
void RodSession::CleaningStep() {
  ++cleaningRuns_;
  if (!receivedHello_) return;
  if (peerIsCustodian_) {
    if (receivedSubscriptionOids_) QueueUploads();
  } else if (isCustodian_) {
    QueueRequested();
  }
}

// A custodian offers every space it knows, another replica only its own, if it has one.
void RodSession::QueueUploads() {
  std::vector<OidHigh> offered;
  if (isCustodian_) {
    const std::set<OidHigh>& all = machine_->GetWorkingSet().GetCompOps().GetRodOidHighs().Highs();
    offered.assign(all.begin(), all.end());
  } else if (const OidHigh own = machine_->GetWorkingSet().rodOidHigh; own != 0) {
    offered.push_back(own);
  }
  for (const OidHigh high : offered) {
    const uint32 limit = lss_->GetNextSeidLow(high);
    // A reference into the map, so progress lasts between runs. With the mark at 3 and a limit of
    // 6, lows 3, 4 and 5 are tried and the mark ends at 6; if 4 is still loading, the mark stays
    // at 4 and the next run resumes there. A space the peer did not list starts at 0.
    uint32& m = peerNextOids_[high];
    while (m < limit) {
      const MAsyncBind bound = pspace_->AsyncBind2(OID{m, high});
      // A load in flight: the agent depends on it and runs again once it
      // ends.
      if (bound.result == EAsyncBindResult::Pending) break;
      // A low that yields no object still moves the mark on, so gaps are not tried again.
      if (bound.result == EAsyncBindResult::Bound && bound.po) QueueObject(bound.po);
      ++m;
    }
  }
}

void RodSession::QueueRequested() {
  for (std::size_t i = 0; i < requestsReceived_.size(); ++i) {
    // One object at a time: the next is picked after WriteNextMessage has emptied toSend_ and
    // invalidated the agent.
    if (!toSend_.empty()) return;
    const OID oid = requestsReceived_[i];
    const MAsyncBind bound = pspace_->AsyncBind2(oid);
    // A request that cannot be bound now keeps its place without blocking later ones: with A still
    // loading and B bound, B is sent and A stays first.
    if (bound.result != EAsyncBindResult::Bound || !bound.po) continue;
    QueueObject(bound.po);
    requestsReceived_.erase(requestsReceived_.begin() + static_cast<std::ptrdiff_t>(i));
    // Leaves the set along with the list, or the peer could never ask for this object again.
    requestsReceivedSet_.erase(oid);
    return;
  }
}

void RodSession::QueueObject(ptr<IPersistable> object) {
  // The notice precedes the push, so it may only wake the connection; a write made from inside it
  // would miss this object.
  if (toSend_.empty()) NotifyMoreToSend();
  toSend_.push_back(AnyInterface{object.Object, object.Table});
}

void RodSession::NotifyMoreToSend() {
  if (moreToSend_.Object != nullptr) ptr<IMoreToSend>::FromAny(moreToSend_).NotifyMoreToSend();
}

void RodSession::QueueRodRequest(OID oid) {
  if (requestsToSend_.empty()) NotifyMoreToSend();
  // Repeats are not filtered here; the receiver drops those it still holds.
  requestsToSend_.push_back(oid);
}

uint32 RodSession::PeerNextOid(OidHigh high) const {
  // Looks up without operator[], so asking about a space adds no entry for it.
  const auto it = peerNextOids_.find(high);
  return it == peerNextOids_.end() ? 0 : it->second;
}

// ---------------------------------------------------------------------------
// Writing

void RodSession::WriteOidList(Archive& ar, octet header, const std::vector<OID>& oids) {
  ar.WriteByte(header);
  ar.WriteCompactUInt32(static_cast<uint32>(oids.size()));
  for (const OID& oid : oids) writer_.WriteOid(ar, oid);
}

// The order of the tests is the priority: control messages and requests go ahead of objects, so a
// long batch cannot delay them.
bool RodSession::WriteNextMessage(Archive& ar) {
  if (!sentHello_) {
    ar.WriteByte(MSG_HEADER_HELLO);
    ar.WriteByte(isCustodian_ ? 1 : 0);
    sentHello_ = true;
    return true;
  }
  // Sent even with a count of 0, because the custodian's answer to it is what lets uploads start.
  if (sendAllocationOidHighs_) {
    xvector<OidHigh> highs;
    machine_->GetAllocationOidhighs(highs);
    ar.WriteByte(MSG_HEADER_ALLOCATOR_OIDHIGHS);
    ar.WriteCompactUInt32(static_cast<uint32>(highs.Count()));
    for (const OidHigh h : highs) writer_.WriteOidHigh(ar, h);
    sendAllocationOidHighs_ = false;
    return true;
  }
  // Tests a flag and not the list: an empty list must go out too, as its arrival sets
  // receivedSubscriptionOids_ at the peer.
  if (sendSubscriptionOids_) {
    WriteOidList(ar, MSG_HEADER_SUBSCRIPTION_OIDS, subscriptionOidsToSend_);
    subscriptionOidsToSend_.clear();
    sendSubscriptionOids_ = false;
    return true;
  }
  if (!requestsToSend_.empty()) {
    WriteOidList(ar, MSG_HEADER_ROD_REQUEST, requestsToSend_);
    requestsToSend_.clear();
    return true;
  }
  // The batch is used up, or there was none (0 == 0). With two objects, the third call finds 2 ==
  // 2, takes over toSend_ and lets the agent refill it.
  if (sendIndex_ == sending_.size()) {
    sendIndex_ = 0;
    sending_.clear();
    sending_.swap(toSend_);
    selfCleaningAgent_.Invalidate();
  }
  if (sendIndex_ >= sending_.size()) return false;
  ar.WriteByte(MSG_HEADER_ROD_OBJECT);
  writer_.WriteObject(ar, ptr<IPersistable>::FromAny(sending_[sendIndex_]));
  // Clears the slot instead of erasing it, so the other entries stay put and VisitObjects no
  // longer reports the object.
  sending_[sendIndex_] = AnyInterface{};
  ++sendIndex_;
  return true;
}

// ---------------------------------------------------------------------------
// Reading

InputArchive RodSession::ReadOidList(InputArchive in, std::vector<OID>& oids) {
  uint32 n = 0;
  in = DecodeCount(in, n);
  oids.reserve(n);
  for (uint32 i = 0; i < n; ++i) {
    OID oid;
    in = reader_.ReadOid(in, oid);
    oids.push_back(oid);
  }
  return in;
}

void RodSession::AddRequestReceived(OID oid) {
  // Tested before the cap, so with 65536 requests held a repeat is harmless and only a new one
  // raises.
  if (requestsReceivedSet_.count(oid) != 0) return;
  if (requestsReceived_.size() >= kMaxRequestsReceived)
    ThrowDeserialisationException("A peer asked for more objects replicated on demand than are kept");
  requestsReceivedSet_.insert(oid);
  requestsReceived_.push_back(oid);
}

InputArchive RodSession::ReadNextMessage(InputArchive in) {
  octet header = 0;
  in = ReadByte(in, header);
  switch (header) {
    case MSG_HEADER_HELLO: {
      in = ReadBool(in, peerIsCustodian_);
      receivedHello_ = true;
      TraceIndentScope indent(2);
      if (!isCustodian_ && !peerIsCustodian_) {
        Trace("WARNING : client-client ROD connection.  No ROD objects will be sent on this connection\n");
      } else if (isCustodian_ && peerIsCustodian_) {
        // A custodian sends no allocator message, so between two custodians the hello prompts the
        // subscription list instead.
        if (!sendSubscriptionOids_) NotifyMoreToSend();
        xvector<OID> oids;
        machine_->GetSubscriptionOids(oids);
        subscriptionOidsToSend_.insert(subscriptionOidsToSend_.end(), oids.begin(), oids.end());
        sendSubscriptionOids_ = true;
      }
      break;
    }
    case MSG_HEADER_ALLOCATOR_OIDHIGHS: {
      uint32 n = 0;
      in = DecodeCount(in, n);
      std::vector<OidHigh> highs;
      highs.reserve(n);
      for (uint32 i = 0; i < n; ++i) {
        OidHigh h = 0;
        in = reader_.ReadOidHigh(in, h);
        highs.push_back(h);
      }
      // The list is read before it is ignored: the OidHigh coder must see each announcement, and
      // the end check wants all bytes consumed.
      if (!isCustodian_) {
        Trace("WARNING: Non-custodian ignored message MSG_HEADER_ALLOCATOR_OIDHIGHS\n");
        break;
      }
      if (!sendSubscriptionOids_) NotifyMoreToSend();
      // If the next low here is 5, the peer is told to start that space at 5.
      for (const OidHigh h : highs)
        if (h != 0) subscriptionOidsToSend_.push_back(OID{lss_->GetNextSeidLow(h), h});
      sendSubscriptionOids_ = true;
      break;
    }
    case MSG_HEADER_SUBSCRIPTION_OIDS: {
      std::vector<OID> oids;
      in = ReadOidList(in, oids);
      // Overwrites the mark, since the peer's own word replaces what was assumed.
      for (const OID& oid : oids)
        if (oid.high != 0) peerNextOids_[oid.high] = oid.low;
      receivedSubscriptionOids_ = true;
      selfCleaningAgent_.Invalidate();
      break;
    }
    case MSG_HEADER_ROD_REQUEST: {
      std::vector<OID> oids;
      in = ReadOidList(in, oids);
      if (!isCustodian_) {
        Trace("WARNING: Non-custodian ignored message MSG_HEADER_ROD_REQUEST\n");
        break;
      }
      for (const OID& oid : oids)
        if (!oid.IsNull()) AddRequestReceived(oid);
      selfCleaningAgent_.Invalidate();
      break;
    }
    case MSG_HEADER_ROD_OBJECT: in = ReadObjectMessage(in); break;
    // An unknown header is accepted only on its own; bytes after it fail the end check.
    default: break;
  }
  // Spaces met in this message belong to the working set from now on.
  machine_->GetWorkingSet().RegisterNewOidSpaces();
  if (!in.AtEnd()) ThrowDeserialisationException("A message of replication on demand has bytes after its end");
  return in;
}

InputArchive RodSession::ReadObjectMessage(InputArchive in) {
  OID oid;
  ptr<IPersistable> object;
  in = reader_.ReadObject(in, oid, object);
  WorkingSet& ws = machine_->GetWorkingSet();
  if (!IsForeignRodOid(ws, oid))
    ThrowDeserialisationException("An object replicated on demand came for an OID this replica gives out");
  // A custodian that sent the object holds it, so it is not offered back: for low 6 a mark of 4
  // becomes 7, while a mark of 9 stays.
  if (peerIsCustodian_) {
    uint32& next = peerNextOids_[oid.high];
    if (next <= oid.low) next = oid.low + 1;
  }
  // Uploads come in rising order within a space, so a custodian can judge them by the mark;
  // requested objects come in any order and are checked against the requests.
  if (isCustodian_) {
    // Below the space's allocation mark: held already, or held and deleted.
    if (!lss_->ReserveSeid(oid.low, oid.high)) return in;
  } else if (machine_->GetRodRequests().count(oid) == 0) {
    // A non-custodian keeps only what it asked for.
    return in;
  }
  if (pspace_->MakeObjectPersistWithGivenOID(object, oid, false)) {
    object.OnCreate(false);
    // A waiting request may bind now, and another custodian may lack this object.
    machine_->InvalidateRodAgents(this);
  }
  return in;
}

// ---------------------------------------------------------------------------
// IObject

AnyInterface RodSession::QueryInterface(const ReflectedInterface& i) {
  if (&i == &IObject::GetReflectedInterface()) return AsIObject();
  return {};
}

void RodSession::VisitObjects(IObjectVisitor& v) {
  // Both queues are walked, because a batch moves to sending_ before it is written.
  for (const std::vector<AnyInterface>* queue : {&toSend_, &sending_})
    for (const AnyInterface& o : *queue)
      if (o.Object != nullptr) v.Visit(o.Object, o.Table);
}

}  // namespace orvo
