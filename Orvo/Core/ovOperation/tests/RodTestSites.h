// Replicas in one process for the tests and the benchmark of replication on
// demand: each site its own in-memory store, persistent space and open
// working set; sessions of two sites joined by byte queues, pumped on the
// test's thread. Nothing waits on the clock: a pump waits for the sessions'
// agents, and a notifier lets a test wait for the event that wakes it.
// A step that goes wrong raises std::logic_error.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ThreadState.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/RodSession.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/WorkingSetMgr.h"
#include "ovOperation/gen/IMoreToSend.h"
#include "ovOperation/gen/RodSession.h"
#include "ovOperation/tests/ArchiveBytes.h"
#include "ovOperation/tests/ReplicaSites.h"
#include "ovPersistStore/GeneratedPersistable.h"
#include "ovPersistStore/OidSpaceMap.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/PersistableRecord.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Exceptions.h"

namespace orvo::test {

inline void Require(bool ok, const char* what) {
  if (!ok) throw std::logic_error(what);
}

// An object replicated on demand that counts how it was created: a string
// of bytes as its body (compact length, bytes).
class CountingRod final : public PersistableMixin<CountingRod, IObjectBaseMixin<CountingRod>> {
 public:
  static const ReflectedClass& Record();
  static AnyInterface Create() {
    auto* x = new CountingRod();
    return AnyInterface{x, &gen::kTable<IPersistable, CountingRod>};
  }

  AnyInterface QueryInterface(const ReflectedInterface& i) { return gen::QueryInterface<CountingRod, IPersistable>(this, i); }
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  void OnGarbageCollect() { OnGarbageCollectPersistable(AsIPersistable()); }
  void VisitPrefs(IPrefVisitor&) {}
  bool RepresentsSubTree() { return false; }
  void Serialise(Archive& ar) {
    ar.WriteCompactUInt32(static_cast<uint32>(data.size()));
    ar.WriteBuffer(data.data(), data.size());
  }
  InputArchive Deserialise(InputArchive in) {
    uint32 n = 0;
    in = DecodeCount(in, n);
    data.assign(reinterpret_cast<const char*>(in.GetCursor()), n);
    return in.Skip(n);
  }
  void OnCreate(bool local) { ++(local ? createdLocally : createdByPeers); }

  std::string data;
  static inline std::atomic<int> createdLocally{0};
  static inline std::atomic<int> createdByPeers{0};
};

inline const ReflectedClass& CountingRod::Record() {
  static const ReflectedClass record = PersistableClassRecord<CountingRod>(
      "orvo::test::CountingRod", &CountingRod::Create, RcfBit(RCF_REPLICATE_ON_DEMAND));
  return record;
}

// Told by a session that it has something to write: counts, and remembers
// the name of the thread that told it last.
class Notifier final : public IObjectBaseMixin<Notifier> {
 public:
  AnyInterface QueryInterface(const ReflectedInterface& i) { return gen::QueryInterface<Notifier, IMoreToSend>(this, i); }
  AnyInterface Pair() {
    const ptr<IMoreToSend> p = gen::InterfaceOf<IMoreToSend>(this);
    return AnyInterface{p.Object, p.Table};
  }
  void NotifyMoreToSend() {
    std::lock_guard lock(mutex_);
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    lastThread_ = pthread_self();
    lastThreadName_ = name;
    ++count_;
    changed_.notify_all();
  }
  int Count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // Waits until the count reaches n.
  void WaitFor(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return count_ >= n; });
  }
  std::string LastThreadName() {
    std::lock_guard lock(mutex_);
    return lastThreadName_;
  }
  pthread_t LastThread() {
    std::lock_guard lock(mutex_);
    return lastThread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
  pthread_t lastThread_{};
  std::string lastThreadName_;
};

// A site is a replica of ReplicaSites.h.
using Site = Replica;

// One end of a connection: a site's session and the messages that wait for
// it.
struct End {
  Site* site = nullptr;
  RodSession* session = nullptr;
  Notifier notifier;
  std::deque<Bytes> inbox;
};

struct Link {
  End a, b;
};

class RodSites {
 public:
  ~RodSites() { CloseAll(); }

  // A site with its working set "WS" open, custodian or not. The store's
  // lazy threads wait on the site's clock, which never moves, unless
  // another is given.
  Site& AddSite(bool custodian, WaitClock* clock = nullptr) {
    ReplicaOptions o;
    o.dataSetMaster = custodian;
    o.custodian = custodian;
    o.segmentSize = 0x100000;
    o.clock = clock;
    return sites_.Add(o);
  }

  // Joins two sites: each gets a session.
  Link& Connect(Site& a, Site& b) {
    links_.push_back(std::make_unique<Link>());
    Link& l = *links_.back();
    l.a.site = &a;
    l.b.site = &b;
    l.a.session = a.machine->CreateRodSession(l.a.notifier.Pair());
    l.b.session = b.machine->CreateRodSession(l.b.notifier.Pair());
    return l;
  }

  // One message from `from`'s session, queued for `to`; false when it had
  // none.
  static bool Send(End& from, End& to) {
    bool wrote = false;
    Bytes message;
    {
      AtSite at(*from.site);
      message = WriteToBytes([&](Archive& ar) { wrote = from.session->WriteNextMessage(ar); });
    }
    if (wrote) to.inbox.push_back(std::move(message));
    return wrote;
  }
  // The message at the head of the end's queue, read by its session.
  static void Deliver(End& to) {
    Bytes message = std::move(to.inbox.front());
    to.inbox.pop_front();
    AtSite at(*to.site);
    const InputArchive after = to.session->ReadNextMessage(ArchiveOf(message));
    Require(after.AtEnd(), "a message was not read to its end");
  }

  void WaitForAgents() {
    for (auto& l : links_)
      for (End* e : {&l->a, &l->b})
        if (e->session != nullptr) e->session->WaitForAgent();
  }

  // Sends and delivers until nothing moves twice running after the agents
  // settled; at most `rounds` rounds. Answers the messages moved.
  int Pump(int rounds = 10000) {
    int moved = 0;
    int quiet = 0;
    for (int r = 0; r < rounds && quiet < 2; ++r) {
      WaitForAgents();
      bool any = false;
      for (auto& l : links_) {
        if (l->a.session == nullptr) continue;
        while (Send(l->a, l->b)) any = true;
        while (Send(l->b, l->a)) any = true;
        while (!l->b.inbox.empty()) Deliver(l->b), ++moved;
        while (!l->a.inbox.empty()) Deliver(l->a), ++moved;
      }
      quiet = any ? 0 : quiet + 1;
    }
    return moved;
  }

  // A new CountingRod made persistent in the site's space for objects
  // replicated on demand, as a local creation does.
  static OID NewRod(Site& s, const std::string& data) {
    AtSite at(s);
    const OID oid = s.machine->AllocateRodOid();
    auto* x = new CountingRod();
    x->data = data;
    RegisterGcObject(x->AsIObject());
    Require(s.space->MakeObjectPersistWithGivenOID(x->AsIPersistable(), oid, false), "a new object took no OID");
    s.machine->InvalidateRodAgents(nullptr);
    return oid;
  }

  // The guid of a site's space.
  static OidSpaceGuid GuidOf(Site& s, OidHigh high) {
    AtSite at(s);
    OidSpaceGuid g{};
    Require(s.machine->GetOidSpaceMap().FindOidSpaceGuid(high, g), "a space without guid");
    return g;
  }

  // What a received delta's section of new spaces does: the space becomes
  // one of the site's spaces of objects replicated on demand. Answers its
  // local number.
  static OidHigh LearnRodSpace(Site& s, const OidSpaceGuid& guid) {
    AtSite at(s);
    OidSpaceMap& spaces = s.machine->GetOidSpaceMap();
    const OidHigh h = spaces.GetOrAllocateOidHigh(guid);
    s.machine->GetCompOps().GetRodOidHighs().Add(RunStamp{0, 0}, h);
    GetWorkingSetMgr().MapOidHigh(h, -1);
    spaces.ForgetRecordedHigh(h);
    s.machine->InvalidateSubscribedRodAgents();
    return h;
  }

  // The site's local number of another site's space.
  static OidHigh LocalHigh(Site& at, Site& owner, OidHigh ownerHigh) {
    const OidSpaceGuid g = GuidOf(owner, ownerHigh);
    AtSite lock(at);
    return at.machine->GetOidSpaceMap().GetOrAllocateOidHigh(g);
  }

  // The object under the OID at the site, resident or stored; null when
  // there is none.
  static ptr<IPersistable> Find(Site& s, OID oid) {
    AtSite at(s);
    return s.space->BindObjectIfMemoryResident(oid);
  }

  void CloseSessions() {
    for (auto& l : links_)
      for (End* e : {&l->a, &l->b})
        if (e->session != nullptr) {
          e->session->Close();
          e->session = nullptr;
        }
  }

  void CloseAll() {
    CloseSessions();
    sites_.CloseAll();
  }

  ReplicaSet sites_;
  std::vector<std::unique_ptr<Link>> links_;
};

}  // namespace orvo::test
