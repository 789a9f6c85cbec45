// Replicas of one working set in one process, for tests of replication
// whatever their model: each replica its own store over a memory file of its
// own, one persistent space "H" and the open working set "WS". A replica is
// made current for a scope with OnSite (AtSite also takes its lock);
// objects are shared by giving a replica another's OID space and an object
// of the same OID (what a creation received from a peer does); replicas are
// connected by a DeltaRW at each end, whose messages the test carries.
//
// The model's classes are the test's to register; nothing here names them.
#pragma once

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ovLss/MemoryFileRAS.h"
#include "ovLss/OpenLSS.h"
#include "ovLss/RAS.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/IObject.h"
#include "ovObject/OperationCallBacks.h"
#include "ovObject/ThreadState.h"
#include "ovOperation/DeltaRW.h"
#include "ovOperation/DeltaValueCoder.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/RemoteAssignment.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/tests/ArchiveBytes.h"
#include "ovPersistStore/OidSpaceMap.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/SetField.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/ManualClock.h"

namespace orvo::test {

// How a replica's store and working set are opened.
struct ReplicaOptions {
  // A data-set master gives a new working set its data set id.
  bool dataSetMaster = false;
  bool custodian = true;
  int32 segmentSize = 0x10000;
  // The clock the store's lazy threads wait on; null: the replica's own,
  // which never moves.
  WaitClock* clock = nullptr;
};

struct Replica {
  MemoryFileRAS file;
  ManualClock clock;
  ReplicaOptions options;
  PersistStore* store = nullptr;
  PSpace* space = nullptr;
  WorkingSetMachine* machine = nullptr;
};

// Makes a replica's spaces the thread's for the scope.
class OnSite {
 public:
  explicit OnSite(Replica& r) : pspace_(r.space), cspace_(r.space->GetCSpace()) {}

 private:
  PSpaceSwitch pspace_;
  CSpaceSwitch cspace_;
};

// The replica's spaces current and its object-space lock held.
class AtSite {
 public:
  explicit AtSite(Replica& r, ECSpaceLockMode mode = ECSpaceLockMode::Exclusive)
      : pspace_(r.space), cspace_(r.space->GetCSpace()), lock_(r.space->GetCSpace(), mode) {}

 private:
  PSpaceSwitch pspace_;
  CSpaceSwitch cspace_;
  CSpaceLock lock_;
};

// Opens the replica's store over its file (created, or as it was left),
// its space and its working set, whose site is established.
// forceIncrementMssn: opened as after a crash, so the site takes a new
// SiteId and OID space.
inline void OpenReplica(Replica& r, bool create, bool forceIncrementMssn = false) {
  PersistStoreSettings settings;
  settings.lssSettings.segmentSize = r.options.segmentSize;
  settings.lssSettings.forceIncrementMSSN = forceIncrementMssn;
  settings.startObjectDeletion = false;
  LssEnvironment e;
  e.clock = r.options.clock != nullptr ? r.options.clock : &r.clock;
  e.makeRAS = [&file = r.file](const char*, EOpenMode, const LssSettings&) { return std::make_unique<BorrowedRAS>(file); };
  const EOpenMode mode = create ? OM_CREATE_ALWAYS : OM_OPEN_EXISTING;
  r.store = OpenPersistStore("replica", mode, settings, e);
  r.space = OpenPSpace(r.store, "H", mode, nullptr);
  AtSite at(r);
  r.machine = OpenWorkingSetMachine("WS", r.options.dataSetMaster);
  r.machine->SetIsCustodian(r.options.custodian);
  r.machine->GetSiteId();
}

// Closes the DeltaRWs still open, the working set, the space and the
// store; the file keeps what they wrote. The replica's sessions of
// replication on demand must be closed first.
inline void CloseReplica(Replica& r) {
  if (r.space == nullptr) return;
  {
    AtSite at(r);
    std::vector<DeltaRW*> open;
    {
      std::lock_guard g(r.machine->GetMutex());
      open = r.machine->GetDeltaRWs();
    }
    for (DeltaRW* rw : open) rw->Close();
    r.machine->Close();
  }
  r.space->Close();
  r.store->Close();
  r.machine = nullptr;
  r.space = nullptr;
  r.store = nullptr;
  SetThreadPSpace(nullptr);
  SetThreadCSpace(nullptr);
}

// A program's restart: everything closed, then opened again from the file
// (see OpenReplica for forceIncrementMssn). Objects held before are gone:
// find them again through the new space.
inline void RestartReplica(Replica& r, bool forceIncrementMssn) {
  CloseReplica(r);
  OpenReplica(r, false, forceIncrementMssn);
}

// Runs f in a write transaction at the replica: the machine records what
// the model's setters report.
template <class F>
auto Edit(Replica& r, F&& f) {
  AtSite at(r, ECSpaceLockMode::Transaction);
  return f();
}
// Runs f under the replica's exclusive lock.
template <class F>
auto Read(Replica& r, F&& f) {
  AtSite at(r);
  return f();
}

inline SiteId SiteOf(Replica& r) {
  return Read(r, [&] { return r.machine->GetSiteId(); });
}
inline FullVectorTime TimeOf(Replica& r) {
  return Read(r, [&] {
    FullVectorTime t;
    r.machine->GetVectorTime(t);
    return t;
  });
}
// The write transactions the replica recorded (its own site's entry in the
// time of what it completed).
inline GSN RecordedBatches(Replica& r) {
  return Read(r, [&] { return r.machine->GetCompOps().time.Get(r.machine->GetWorkingSet().siteNumber); });
}

// A new object of a model class, persistent in the replica's own OID space
// with what it holds (the trees of its sets and maps), so that it reads back
// whole after a restart.
template <class T>
T* NewObject(Replica& r) {
  AtSite at(r);
  auto* x = new T();
  RegisterGcObject(x->AsIObject());
  r.space->SetOidHighForOidAllocations(r.machine->GetWorkingSet().ownOidHigh, false);
  r.space->MakeObjectPersist(0, x->AsIPersistable());
  r.space->MakeReachableObjectsPersist(x->AsIPersistable());
  return x;
}

// The replica's local number of a space another replica numbers `high`:
// the space becomes one of `to`'s working set.
inline OidHigh ShareOidSpace(Replica& from, OidHigh high, Replica& to) {
  OidSpaceGuid guid;
  {
    AtSite at(from);
    if (!from.machine->GetOidSpaceMap().FindOidSpaceGuid(high, guid)) throw std::logic_error("a space without guid");
  }
  AtSite at(to);
  const OidHigh local = to.machine->GetOidSpaceMap().GetOrAllocateOidHigh(guid);
  to.machine->GetWorkingSet().RegisterNewOidSpaces();
  return local;
}

// The object of the same OID as `from`'s x, made at `to` with a default
// value (what it holds persistent too), in x's OID space, which `to`'s
// working set takes as one of its own.
template <class T>
T* ShareObject(Replica& from, T* x, Replica& to) {
  const OID oid = Read(from, [&] { return GetOid(x->AsIPersistable()); });
  const OidHigh high = ShareOidSpace(from, oid.high, to);
  AtSite at(to);
  auto* copy = new T();
  RegisterGcObject(copy->AsIObject());
  if (!to.space->MakeObjectPersistWithGivenOID(copy->AsIPersistable(), OID{oid.low, high}, true))
    throw std::logic_error("a shared object took no OID");
  return copy;
}

// Adds delta to the integer field `field` of x as a local offset would: the
// value changes in place (8-, 16-, 32- and 64-bit counters wrap) and the
// hook records the offset. No setter reports offsets: this is what a model's
// counter does. In the caller's write transaction at x's replica.
inline void OffsetField(ptr<IObject> x, int32 field, int64 delta) {
  const Path path = Path::MakeIndex(field);
  const auto place = ResolvePath(path, x, false);
  if (!place) throw std::logic_error("no counter at that field");
  ReflectionByteCode t = place->type;
  t.AdvanceToUnderlyingType();
  if (!AddOffsetToField(place->address, t.ReadType(), delta)) throw std::logic_error("the field is no counter");
  ModelFieldEvent e(x, path, nullptr);
  e.Offset = delta;
  GetOperationCallBacks()->OffsetInt64(e);
}
// The same in a transaction of its own.
inline void AddOffset(Replica& r, ptr<IObject> x, int32 field, int64 delta) {
  AtSite at(r, ECSpaceLockMode::Transaction);
  OffsetField(x, field, delta);
}

// One end of a connection between two replicas: the replica and its
// DeltaRW, which writes what the far end lacks and reads what it sends.
struct DeltaEnd {
  Replica* site = nullptr;
  DeltaRW* rw = nullptr;
};

// A DeltaRW at r for a peer whose vector time is peerTime; notifier: the
// connection's IMoreToSend pair, or null.
inline DeltaRW* OpenDeltaRW(Replica& r, const FullVectorTime& peerTime, AnyInterface notifier = {}) {
  AtSite at(r);
  DeltaRW* rw = r.machine->CreateDeltaRW(notifier);
  rw->Init(peerTime);
  return rw;
}

// A connection's handshake: each end gets a DeltaRW initialised with the
// other end's current vector time.
inline std::pair<DeltaEnd, DeltaEnd> ConnectDelta(Replica& a, Replica& b, AnyInterface notifyA = {},
                                                  AnyInterface notifyB = {}) {
  const FullVectorTime ta = TimeOf(a), tb = TimeOf(b);
  return {DeltaEnd{&a, OpenDeltaRW(a, tb, notifyA)}, DeltaEnd{&b, OpenDeltaRW(b, ta, notifyB)}};
}

// The end's next message for its peer into `message`; false, leaving it
// empty, when the peer holds everything.
inline bool WriteDelta(const DeltaEnd& end, Bytes& message) {
  AtSite at(*end.site);
  bool wrote = false;
  message = WriteToBytes([&](Archive& ar) { wrote = end.rw->WriteNextDelta(ar); });
  return wrote;
}

// Reads one message of the peer at the end; whether it brought anything
// new. A message not read to its end raises std::logic_error.
inline bool ReadDelta(const DeltaEnd& end, const Bytes& message) {
  AtSite at(*end.site);
  bool applied = false;
  if (!end.rw->DeserialiseNextDelta(ArchiveOf(message), applied).AtEnd())
    throw std::logic_error("a delta was not read to its end");
  return applied;
}

// Closes the end's DeltaRW, as a connection's end does when it drops.
inline void CloseDeltaEnd(DeltaEnd& end) {
  if (end.rw == nullptr) return;
  AtSite at(*end.site);
  end.rw->Close();
  end.rw = nullptr;
}

// Full-duplex syncs of the two replicas until a fresh connection between
// them has nothing to send either way: the number of rounds, or 0 when they
// still had operations to send after maxRounds.
inline int SyncUntilQuiet(Replica& a, Replica& b, int maxRounds = 4) {
  for (int round = 1; round <= maxRounds; ++round) {
    FullDuplexSync(a.machine, b.machine);
    auto [atA, atB] = ConnectDelta(a, b);
    Bytes message;
    const bool more = WriteDelta(atA, message) | WriteDelta(atB, message);
    CloseDeltaEnd(atA);
    CloseDeltaEnd(atB);
    if (!more) return round;
  }
  return 0;
}

// Replicas made and closed together.
class ReplicaSet {
 public:
  ReplicaSet() = default;
  ReplicaSet(const ReplicaSet&) = delete;
  ReplicaSet& operator=(const ReplicaSet&) = delete;
  ~ReplicaSet() { CloseAll(); }

  // A new replica, its working set open.
  Replica& Add(const ReplicaOptions& options = {}) {
    replicas.push_back(std::make_unique<Replica>());
    Replica& r = *replicas.back();
    r.options = options;
    OpenReplica(r, true);
    return r;
  }

  void CloseAll() {
    for (auto& r : replicas) CloseReplica(*r);
    replicas.clear();
  }

  std::vector<std::unique_ptr<Replica>> replicas;
};

// While it lives, new identifiers are numbered: the n-th made has Data1
// first + n, so sites are ordered as they are taken.
class NumberedIdentifiers {
 public:
  explicit NumberedIdentifiers(uint32 first = 0) : made_(first) { SetIdentifierSource(&Next, &made_); }
  ~NumberedIdentifiers() { SetIdentifierSource(nullptr, nullptr); }
  NumberedIdentifiers(const NumberedIdentifiers&) = delete;
  NumberedIdentifiers& operator=(const NumberedIdentifiers&) = delete;

 private:
  static Guid Next(void* context) {
    Guid g;
    g.Data1 = ++*static_cast<uint32*>(context);
    return g;
  }
  uint32 made_;
};

}  // namespace orvo::test
