// Replication on demand over one connection: the endpoint of a working-set
// machine on the connection's channel for objects replicated on demand.
//
// One replica of a data set is its custodian: it keeps every such object
// ever uploaded to it and hands one to a non-custodian peer when asked. A
// non-custodian uploads the objects it made to custodians and asks for the
// foreign ones it follows references to. Every message is the whole
// payload of one channel message; byte 0 is its header:
//
//   0 hello                 1 when the sender is a custodian, else 0
//   1 allocator OidHighs    count, then the sender's allocation OidHigh
//                           when it has one (non-custodians, after hello)
//   2 subscription OIDs     count, then per space {first OidLow the sender
//                           lacks, OidHigh} (custodians, answering 1, or
//                           another custodian's hello)
//   3 requests              count, then the OIDs wanted
//   4 object                one object in the encoding of RodObjects.h
//
// Counts and OidLows are compact integers; OidHighs go through the
// session's OidHigh coders, announced once per direction.
//
// All of a session's state is touched under its object space's exclusive
// lock: the connection calls ReadNextMessage and WriteNextMessage with it
// held, and the session's bookkeeping (its agent) runs as a task of its own
// executer on the thread pool, which takes the lock itself.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "ovObject/DGNode.h"
#include "ovObject/IObject.h"
#include "ovOperation/RodObjects.h"
#include "ovPersistStore/Oid.h"

namespace orvo {

class ILogStructuredStore;
class ITaskExecuter;
class PSpace;
class WorkingSetMachine;

const ReflectedClass& GetReflectedClass_RodSession();

enum : octet {
  MSG_HEADER_HELLO = 0,
  MSG_HEADER_ALLOCATOR_OIDHIGHS = 1,
  MSG_HEADER_SUBSCRIPTION_OIDS = 2,
  MSG_HEADER_ROD_REQUEST = 3,
  MSG_HEADER_ROD_OBJECT = 4,
};

class RodSession final : public IObjectBaseMixin<RodSession> {
 public:
  // The most requests of a peer held at once; one more fails the link.
  static constexpr std::size_t kMaxRequestsReceived = 65536;

  // Joins the machine's sessions (taking the requests it has pending) and
  // posts the first run of the agent. moreToSend: the connection's
  // IMoreToSend pair, or null. Takes the object-space lock itself.
  RodSession(WorkingSetMachine* machine, AnyInterface moreToSend);
  // As Close, without the check.
  ~RodSession() override;
  RodSession(const RodSession&) = delete;
  RodSession& operator=(const RodSession&) = delete;

  // ---- the reflected methods

  // Leaves the machine's sessions, lets the agent's queued runs end and
  // frees the session. Waiting for them under the object-space lock would
  // deadlock (a run takes it): with the lock held this raises
  // ProgrammingErrorException and the session stays open.
  void Close();
  // Handles one received message: `in` holds exactly its bytes. Answers
  // the position after it. Malformed or trailing bytes, an object that
  // cannot be made or that names one of this replica's own spaces, and a
  // peer's requests beyond kMaxRequestsReceived raise an IException, which
  // fails the connection.
  InputArchive ReadNextMessage(InputArchive in);
  // Writes at most one message; false when there is nothing to send now,
  // which makes the agent run once more.
  bool WriteNextMessage(Archive& ar);

  // ---- for the machine

  // Asks the peer for the object: the connection is woken when this is the
  // first request pending.
  void QueueRodRequest(OID oid);
  // Makes the agent run again.
  void InvalidateAgent() { selfCleaningAgent_.Invalidate(); }
  bool ReceivedSubscriptionOids() const { return receivedSubscriptionOids_; }

  // ---- for tests and benchmarks

  // Waits until no run of the agent is queued or running. Not with the
  // object-space lock held (the run takes it).
  void WaitForAgent();
  bool IsCustodian() const { return isCustodian_; }
  bool PeerIsCustodian() const { return peerIsCustodian_; }
  // The first OidLow of the space the peer is not known to hold.
  uint32 PeerNextOid(OidHigh high) const;
  const std::vector<OID>& RequestsReceived() const { return requestsReceived_; }
  // Runs of the agent so far.
  int64 CleaningRuns() const { return cleaningRuns_; }
  std::size_t ObjectsQueued() const { return toSend_.size() + (sending_.size() - sendIndex_); }

  // ---- IObject
  AnyInterface QueryInterface(const ReflectedInterface& i);
  const ReflectedClass* GetReflectedClass() { return &GetReflectedClass_RodSession(); }
  // The objects queued to be sent.
  void VisitObjects(IObjectVisitor& v);
  void Destroy() { Close(); }

 private:
  // The agent: never evicted; its recalculation is the cleaning step, and
  // each time it turns dirty it posts one cleaning task.
  class Depnode_selfCleaningAgent_ final : public DGDepNode {
   public:
    explicit Depnode_selfCleaningAgent_(RodSession& session) : session_(session) {}
    void OnEvict() override {}
    bool CanEvict() override { return false; }
    xstring GetDescription() override;
    void VisitObjects(IObjectVisitor& v) override;
    bool Recalculate() override;
    void OnInvalidated() override { session_.PostCleaningTask(); }

   private:
    RodSession& session_;
  };

  void PostCleaningTask();
  void RunCleaningTask();
  void CleaningStep();
  // Queues the objects of the spaces the peer lacks (an upload to a
  // custodian).
  void QueueUploads();
  // Queues at most one object the peer asked for.
  void QueueRequested();
  // Appends to toSend_, waking the connection when it was empty.
  void QueueObject(ptr<IPersistable> object);
  void NotifyMoreToSend();

  InputArchive ReadOidList(InputArchive in, std::vector<OID>& oids);
  InputArchive ReadObjectMessage(InputArchive in);
  void WriteOidList(Archive& ar, octet header, const std::vector<OID>& oids);
  // Adds the peer's request unless held; past the cap the link fails.
  void AddRequestReceived(OID oid);

  WorkingSetMachine* machine_;
  AnyInterface moreToSend_;
  PSpace* pspace_;
  ILogStructuredStore* lss_;
  RodReaderHalf reader_;
  RodWriterHalf writer_;
  bool isCustodian_ = false;
  bool peerIsCustodian_ = false;
  bool sentHello_ = false;
  bool receivedHello_ = false;
  std::unique_ptr<ITaskExecuter> executer_;
  bool closed_ = false;
  Depnode_selfCleaningAgent_ selfCleaningAgent_{*this};
  std::vector<AnyInterface> toSend_;
  std::vector<AnyInterface> sending_;
  std::size_t sendIndex_ = 0;
  bool sendSubscriptionOids_ = false;
  std::vector<OID> subscriptionOidsToSend_;
  std::map<OidHigh, uint32> peerNextOids_;
  bool receivedSubscriptionOids_ = false;
  bool sendAllocationOidHighs_ = false;
  std::vector<OID> requestsToSend_;
  std::vector<OID> requestsReceived_;
  // requestsReceived_ as a set, to keep each request once.
  std::set<OID> requestsReceivedSet_;
  int64 cleaningRuns_ = 0;
};

}  // namespace orvo
