// Asynchronous binding: resident objects at once, one read for any number
// of binds of a pending object, the node being evaluated invalidated by the
// install, absent objects and the handler's answers, a synchronous bind that
// waits for a load, eviction of a pending node, closing a space with loads in
// flight, loads that fail, the answer's order and text, and the queues'
// threads. A gate in front of the store file holds the load thread where a
// test needs it, so every order below is exact.
#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GateLss.h"
#include "PSpaceTestUtil.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovPersistStore/AsyncLoad.h"
#include "ovPersistStore/DirtyObjectSetWriter.h"
#include "ovPersistStore/gen/AsyncBindObjectInMemoryGivenOid.h"
#include "ovPersistStore/gen/AsyncPermanentlyDeleteObject.h"
#include "ovPersistStore/gen/EAsyncBindResult.h"
#include "ovPersistStore/gen/GetOid.h"
#include "ovPersistStore/gen/LssSettings.h"
#include "ovPersistStore/gen/MAsyncBind.h"
#include "ovPersistStore/gen/OID.h"
#include "ovPersistStore/gen/PSpace.h"
#include "ovPersistStore/gen/SyncPermanentlyDeleteObject.h"
#include "ovUtils/testing/Waits.h"

namespace orvo::test {
namespace {

// A node under evaluation that binds one OID asynchronously, as a view that
// shows the object would.
class Viewer final : public DGDepNode {
 public:
  Viewer(PSpace& space, OID oid) : space_(space), oid_(oid) {}
  ~Viewer() override {
    CSpaceLock lock(space_.GetCSpace(), ECSpaceLockMode::Exclusive);
    Evict();
  }

  // Evaluates the node (under the space's lock): a new or invalidated node
  // binds again, any other answers what it saw last.
  MAsyncBind Look() {
    CSpaceLock lock(space_.GetCSpace(), ECSpaceLockMode::Exclusive);
    invalidated_.Reset();
    Evaluate();
    return seen_;
  }
  void WaitUntilInvalidated() { invalidated_.Wait(); }
  int Binds() const { return binds_; }

  bool Recalculate() override {
    ++binds_;
    seen_ = space_.AsyncBind2(oid_);
    return true;
  }
  void OnInvalidated() override { invalidated_.Set(); }

 private:
  PSpace& space_;
  OID oid_;
  MAsyncBind seen_;
  int binds_ = 0;
  ManualResetEvent invalidated_;
};

// Answers every request as told and records what it was asked.
class Handler final : public IObjectBaseMixin<Handler> {
 public:
  explicit Handler(EAsyncBindResult answer, ptr<IPersistable> object = {}) : answer_(answer), object_(object) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<Handler, IAsyncBindRequestHandler>(this, i);
  }
  ptr<IAsyncBindRequestHandler> AsHandler() { return gen::InterfaceOf<IAsyncBindRequestHandler>(this); }

  MAsyncBind BeginAsyncBindRequest(OID oid) {
    begun.push_back(oid);
    asked.Set();
    return {answer_, object_};
  }
  void EndAsyncBindRequest(OID oid) { ended.push_back(oid); }

  std::vector<OID> begun, ended;
  ManualResetEvent asked;

 private:
  EAsyncBindResult answer_;
  ptr<IPersistable> object_;
};

class AsyncBindTest : public StoreFixture {
 protected:
  // Stores n nodes (counts 0 to n - 1) below the root "r" of a new space,
  // then opens the store again, with the gate in front of its file, and the
  // space, in which none of them is resident.
  std::vector<OID> StoreNodes(int n, const char* name = "P") {
    OpenStore();
    PSpace& s = OpenSpace(name, OM_CREATE_NEW);
    std::vector<OID> oids;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      MNode* root = New<MNode>();
      s.AddRoot("r", root->AsIPersistable());
      for (int i = 0; i < n; ++i) {
        const cref<MNode> child(New<MNode>());
        child->SetCount(i);
        root->InsertIntoChildren(i, &child, 1);
        oids.push_back(child.GetOid());
      }
    }
    s.WriteDirtyObjectsToLss(false);
    OpenGated();
    OpenSpace(name, OM_OPEN_EXISTING);
    return oids;
  }
  // Opens the store with the gate in front of its file.
  void OpenGated() {
    CloseStore();
    LssEnvironment e;
    e.makeRAS = [this](const char*, EOpenMode, const LssSettings&) { return std::make_unique<BorrowedRAS>(file_); };
    e.clock = &clock_;
    store_ = OpenPersistStore("test.lss", OM_OPEN_EXISTING, settings_, e);
    store_->InterposeLss([this](ILogStructuredStore* inner) { return gate_ = new GateLss(inner); });
  }
  PSpace& Space() { return *spaces_.back(); }
  PSpaceObjectTable& Table() { return Space().GetObjectTable(); }
  // Lets the gate go once the calling thread waits for a load.
  std::thread LetGoWhenWaiting() {
    const pid_t waiter = ThreadId();
    return std::thread([this, waiter] {
      EXPECT_TRUE(WaitUntilBlockedOn(waiter, Table().GetLoadCompleted()));
      gate_->LetGo();
    });
  }
  // The node of the load in flight for the OID.
  DGIndepNodeForAsyncPref* NodeOf(OID oid) {
    const AnyInterface* entry = Table().FindEntry(oid);
    if (entry == nullptr || entry->Table != nullptr) return nullptr;
    return static_cast<DGIndepNodeForAsyncPref*>(entry->Object);
  }
  static int32 CountOf(ptr<IPersistable> object) { return static_cast<MNode*>(object.Object)->GetCount(); }

  GateLss* gate_ = nullptr;
};

TEST_F(AsyncBindTest, ResidentObjectsAnswerAtOnce) {
  const std::vector<OID> oids = StoreNodes(2);
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  const ptr<IPersistable> a = Space().BindObject(oids[0]);
  const ptr<IPersistable> b = Space().BindObject(oids[1]);
  Space().SyncPermanentlyDeleteObject(b);
  gate_->Hold();  // a read now would wait for ever
  EXPECT_EQ(Space().AsyncBind2(oids[0]), (MAsyncBind{EAsyncBindResult::Bound, a}));
  EXPECT_EQ(Space().AsyncBind(oids[0]).Object, a.Object);
  EXPECT_EQ(Space().AsyncBind2(oids[1]), (MAsyncBind{EAsyncBindResult::DoesNotExist, {}}));
  EXPECT_EQ(AsyncBindObjectInMemoryGivenOid(oids[0]).Object, a.Object);
  pref<> p{oids[0]};
  EXPECT_EQ(AsyncDerefPref(p).Object, a.Object);
  EXPECT_EQ(p.GetCachedObject().Object, a.Object) << "a resident object is cached as by DerefPref";
  EXPECT_EQ(NodeOf(oids[0]), nullptr);
  EXPECT_EQ(gate_->Reads(oids[0]), 1) << "the synchronous bind's read only";
  gate_->LetGo();
}

TEST_F(AsyncBindTest, PendingBindsShareOneReadAndTheInstallWakesTheirReader) {
  const std::vector<OID> oids = StoreNodes(3);
  const OID oid = oids[1];
  gate_->Hold();
  Viewer viewer(Space(), oid);
  EXPECT_EQ(viewer.Look().result, EAsyncBindResult::Pending);
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    EXPECT_EQ(Space().AsyncBind2(oid).result, EAsyncBindResult::Pending) << "the same node";
    pref<> p{oid};
    EXPECT_FALSE(AsyncDerefPref(p));
    EXPECT_TRUE(p.GetOid() == oid && !p.GetCachedObject()) << "left unbound";
    DGIndepNodeForAsyncPref* node = NodeOf(oid);
    ASSERT_NE(node, nullptr);
    char expected[64];
    std::snprintf(expected, sizeof expected, "DGIndepNodeForAsyncPref:oid=%08x.%08x", oid.high, oid.low);
    EXPECT_EQ(Str(node->GetDescription()), expected);
  }
  gate_->WaitUntilWaiting(1);
  gate_->LetGo();
  viewer.WaitUntilInvalidated();
  const MAsyncBind bound = viewer.Look();
  ASSERT_EQ(bound.result, EAsyncBindResult::Bound);
  EXPECT_EQ(GetOid(bound.po), oid);
  EXPECT_EQ(CountOf(bound.po), 1);
  EXPECT_EQ(AsIObject(bound.po).GetSysState()->Space, Space().GetCSpace()) << "registered when installed";
  EXPECT_EQ(viewer.Binds(), 2);
  EXPECT_EQ(gate_->Reads(oid), 1);
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  EXPECT_EQ(Space().BindObject(oid).Object, bound.po.Object);
  EXPECT_EQ(gate_->Reads(oid), 1) << "resident since";
}

TEST_F(AsyncBindTest, ObjectsTheStoreDoesNotHoldAndTheHandlersAnswers) {
  enum class Handled { None, NotHandled, Bound, Pending };
  for (const Handled handled : {Handled::None, Handled::NotHandled, Handled::Bound, Handled::Pending}) {
    SCOPED_TRACE(static_cast<int>(handled));
    const std::string name = "P" + std::to_string(static_cast<int>(handled));
    StoreNodes(1, name.c_str());
    OID oid;
    const AnyInterface supplied = MNode::Create();
    std::unique_ptr<Handler> handler;
    {
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      oid = Space().AllocateOid(store_->GetStoreOidHigh(), false);
      const EAsyncBindResult answers[] = {EAsyncBindResult::DoesNotExist, EAsyncBindResult::NotHandled,
                                          EAsyncBindResult::Bound, EAsyncBindResult::Pending};
      if (handled != Handled::None) {
        handler = std::make_unique<Handler>(answers[static_cast<int>(handled)], ptr<IPersistable>::FromAny(supplied));
        Space().SetAsyncBindRequestHandler(handler->AsHandler());
        EXPECT_EQ(Space().GetAsyncBindRequestHandler().Object, handler.get());
      }
    }
    if (handled != Handled::Bound) AsIObject(supplied).Destroy();
    {
      Viewer viewer(Space(), oid);
      EXPECT_EQ(viewer.Look().result, EAsyncBindResult::Pending);
      if (handled == Handled::Pending) {
        handler->asked.Wait();
        EXPECT_EQ(viewer.Look().result, EAsyncBindResult::Pending) << "until the handler delivers";
        CSpaceLock lock(ECSpaceLockMode::Exclusive);
        EXPECT_EQ(Space().AsyncBind2(oid).result, EAsyncBindResult::Pending);
        EXPECT_TRUE(handler->ended.empty());
        MNode* delivered = New<MNode>();
        delivered->SetCount(42);
        EXPECT_TRUE(Space().MakeObjectPersistWithGivenOID(delivered->AsIPersistable(), oid, true));
        EXPECT_EQ(handler->ended, std::vector<OID>{oid}) << "the node went with its request";
      }
      viewer.WaitUntilInvalidated();
      const MAsyncBind seen = viewer.Look();
      switch (handled) {
        case Handled::None:
        case Handled::NotHandled:
          EXPECT_EQ(seen.result, EAsyncBindResult::DoesNotExist);
          EXPECT_EQ(viewer.Look().result, EAsyncBindResult::DoesNotExist);
          break;
        case Handled::Bound:
          EXPECT_EQ(seen, (MAsyncBind{EAsyncBindResult::Bound, ptr<IPersistable>::FromAny(supplied)}));
          EXPECT_EQ(GetOid(seen.po), oid);
          break;
        case Handled::Pending:
          ASSERT_EQ(seen.result, EAsyncBindResult::Bound);
          EXPECT_EQ(CountOf(seen.po), 42);
          break;
      }
      if (handler) {
        EXPECT_EQ(handler->begun, std::vector<OID>{oid}) << "asked once";
      }
    }
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    if (handled == Handled::None || handled == Handled::NotHandled) {
      // The node stays until it is evicted; a later bind then looks again.
      EXPECT_NE(NodeOf(oid), nullptr);
      EXPECT_EQ(Space().AsyncBind2(oid).result, EAsyncBindResult::DoesNotExist);
      Space().GetCSpace()->EvictAllDgsNodes();
      EXPECT_EQ(Table().FindEntry(oid), nullptr);
    }
    if (handler) {
      EXPECT_EQ(handler->ended, handled == Handled::Pending ? std::vector<OID>{oid} : std::vector<OID>{})
          << "ended once, and only what was answered Pending";
      Space().SetAsyncBindRequestHandler({});
    }
    lock.Unlock();
    CloseStore();
  }
}

// A request answered Pending ends when its node leaves the table, under the
// lock of whoever removes it: the object delivered, or the node evicted. The
// install queue, which asked the handler, still holds a reference to the
// node for a moment after it unlocks; the request must not wait for that
// reference (it would end after the delivery returned, or after the next
// request of the OID began). Repeated, since that moment is short.
TEST_F(AsyncBindTest, ARequestEndsWhenItsNodeLeavesTheTable) {
  StoreNodes(0);
  Handler handler(EAsyncBindResult::Pending);
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    Space().SetAsyncBindRequestHandler(handler.AsHandler());
  }
  for (const bool delivered : {true, false}) {
    SCOPED_TRACE(delivered ? "delivered" : "evicted");
    handler.ended.clear();
    for (size_t i = 0; i < 100; ++i) {
      OID oid;
      {
        CSpaceLock lock(ECSpaceLockMode::Exclusive);
        oid = Space().AllocateOid(store_->GetStoreOidHigh(), false);
      }
      handler.asked.Reset();
      Viewer viewer(Space(), oid);
      ASSERT_EQ(viewer.Look().result, EAsyncBindResult::Pending);
      handler.asked.Wait();
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      if (delivered) {
        ASSERT_TRUE(Space().MakeObjectPersistWithGivenOID(New<MNode>()->AsIPersistable(), oid, true));
      } else {
        Space().GetCSpace()->EvictAllDgsNodes();
      }
      ASSERT_EQ(handler.ended.size(), i + 1) << "ended by the time the node left";
      EXPECT_EQ(handler.ended.back(), oid);
    }
  }
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  Space().SetAsyncBindRequestHandler({});
}

TEST_F(AsyncBindTest, ASynchronousBindWaitsForThePendingLoad) {
  const std::vector<OID> oids = StoreNodes(2);
  gate_->Hold();
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  EXPECT_EQ(Space().AsyncBind2(oids[0]).result, EAsyncBindResult::Pending);
  gate_->WaitUntilWaiting(1);
  std::thread letGo = LetGoWhenWaiting();
  const ptr<IPersistable> object = Space().BindObject(oids[0]);
  letGo.join();
  EXPECT_EQ(CountOf(object), 0);
  EXPECT_EQ(gate_->Reads(oids[0]), 1) << "no second read";
  EXPECT_EQ(Space().AsyncBind2(oids[0]), (MAsyncBind{EAsyncBindResult::Bound, object}));
  EXPECT_EQ(AsIObject(object).GetSysState()->Space, Space().GetCSpace());
}

TEST_F(AsyncBindTest, EvictingAPendingNodeForgetsItsLoad) {
  const std::vector<OID> oids = StoreNodes(1);
  gate_->Hold();
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    EXPECT_EQ(Space().AsyncBind2(oids[0]).result, EAsyncBindResult::Pending);
  }
  gate_->WaitUntilWaiting(1);
  {
    // Evicted while its element is being read.
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    Space().GetCSpace()->EvictAllDgsNodes();
    EXPECT_EQ(Table().FindEntry(oids[0]), nullptr);
  }
  gate_->LetGo();
  // The abandoned load ends (its object destroyed unseen) and its node goes.
  Table().WaitUntilNoPendingWork();
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    EXPECT_EQ(Table().FindEntry(oids[0]), nullptr) << "nothing was installed";
  }
  Viewer viewer(Space(), oids[0]);
  EXPECT_EQ(viewer.Look().result, EAsyncBindResult::Pending);
  viewer.WaitUntilInvalidated();
  EXPECT_EQ(viewer.Look().result, EAsyncBindResult::Bound);
  EXPECT_EQ(gate_->Reads(oids[0]), 2) << "read again";
}

TEST_F(AsyncBindTest, ClosingASpaceWaitsForItsLoads) {
  const std::vector<OID> oids = StoreNodes(2);
  gate_->Hold();
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    for (OID oid : oids) EXPECT_EQ(Space().AsyncBind2(oid).result, EAsyncBindResult::Pending);
  }
  gate_->WaitUntilWaiting(1);
  PSpaceObjectTable& table = Table();
  const pid_t closer = ThreadId();
  std::thread letGo([&] {
    EXPECT_TRUE(WaitUntilBlockedOn(closer, table));
    gate_->LetGo();
  });
  CloseSpace(Space());
  letGo.join();
  // (A node outliving the space would have used it after it was freed.)
  EXPECT_EQ(gate_->Reads(oids[0]), 1);
  EXPECT_LE(gate_->Reads(oids[1]), 1) << "a cancelled load need not read";
}

// A deletion step that meets a load of the same object in flight (its
// element read and held, as the store file sees a reader at work) waits for
// the load instead of being refused, and the load gives way: the object is
// gone for every later bind, and the writer goes on storing edits.
TEST_F(AsyncBindTest, ADeletionWaitsForALoadOfItsObjectWhichGivesWay) {
  OpenStore();
  PSpace& first = OpenSpace("P", OM_CREATE_NEW);
  OID rootOid, doomed;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MNode* root = New<MNode>();
    first.AddRoot("r", root->AsIPersistable());
    const cref<MNode> child(New<MNode>());
    root->InsertIntoChildren(0, &child, 1);
    rootOid = OidOf(root);
    doomed = child.GetOid();
  }
  first.WriteDirtyObjectsToLss(false);
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    first.AsyncPermanentlyDeleteObject(first.BindObject(doomed));
  }
  first.WriteDirtyObjectsToLss(false);  // the queued OID is stored work now
  OpenGated();
  OpenSpace("P", OM_OPEN_EXISTING);
  ASSERT_TRUE(store_->GetWriter().HasDeletionWork());

  gate_->Hold(/*afterRead=*/true);
  {
    Viewer viewer(Space(), doomed);
    EXPECT_EQ(viewer.Look().result, EAsyncBindResult::Pending);
    gate_->WaitUntilWaiting(1);
    std::atomic<pid_t> deleter{0};
    std::atomic<bool> done{false};
    std::exception_ptr raised;
    std::thread step([&] {
      deleter = ThreadId();
      try {
        store_->GetWriter().RunDeletionStep();
      } catch (...) {
        raised = std::current_exception();
      }
      done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done || (deleter != 0 && IsBlockedOn(deleter, store_->GetElementGate())); }));
    EXPECT_FALSE(done) << "the step did not wait for the load";
    gate_->LetGo();
    step.join();
    EXPECT_NO_THROW(if (raised) std::rethrow_exception(raised));
    EXPECT_FALSE(Stored(doomed));
    viewer.WaitUntilInvalidated();
    EXPECT_EQ(viewer.Look().result, EAsyncBindResult::DoesNotExist) << "the load gave way";
    {
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      EXPECT_FALSE(Space().TryBindObject(doomed));
    }
  }
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    static_cast<MNode*>(Space().BindObject(rootOid).Object)->SetCount(42);
  }
  Space().WriteDirtyObjectsToLss(true);
  EXPECT_FALSE(store_->GetWriter().HasDeletionWork());

  PSpace& again = Reopen("P");
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  EXPECT_EQ(CountOf(again.BindObject(rootOid)), 42);
  EXPECT_FALSE(again.TryBindObject(doomed));
  EXPECT_FALSE(again.GetDeletionState().HasWork());
}

TEST_F(AsyncBindTest, FailedLoads) {
  enum class Fault { Read, BadClassId };
  for (const Fault fault : {Fault::Read, Fault::BadClassId}) {
    SCOPED_TRACE(fault == Fault::Read ? "read" : "class id");
    const std::vector<OID> oids = StoreNodes(2, fault == Fault::Read ? "R" : "C");
    OID oid = oids[0];
    if (fault == Fault::BadClassId) {
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      oid = Space().AllocateOid(store_->GetStoreOidHigh(), false);
      ILssTransaction* txn = store_->GetLss()->OpenTransaction();
      ICloseableOutputStream* out = txn->WriteSerialElement(oid.low, oid.high);
      const octet record[] = {0x7f, 0};  // class id 127, which the store never gave
      out->WriteStream(record, sizeof record);
      out->Close();
      txn->Close();
    }
    gate_->Hold();
    {
      Viewer viewer(Space(), oid);
      EXPECT_EQ(viewer.Look().result, EAsyncBindResult::Pending);
      gate_->WaitUntilWaiting(1);
      if (fault == Fault::Read) gate_->FailReads(true);
      std::string raised = "none";
      {
        CSpaceLock lock(ECSpaceLockMode::Exclusive);
        std::thread letGo = LetGoWhenWaiting();
        try {
          Space().BindObject(oid);
        } catch (const FileException&) {
          raised = "FileException";
        } catch (const BadCidException&) {
          raised = "BadCidException";
        }
        letGo.join();
      }
      EXPECT_EQ(raised, fault == Fault::Read ? "FileException" : "BadCidException");
      gate_->FailReads(false);
      // The failed node stays: asynchronous binds wait on, synchronous ones
      // raise the failure again.
      EXPECT_EQ(viewer.Look().result, EAsyncBindResult::Pending);
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      EXPECT_EQ(Space().AsyncBind2(oid).result, EAsyncBindResult::Pending);
      EXPECT_THROW(Space().TryBindObject(oid), IException);
      EXPECT_EQ(gate_->Reads(oid), 1);
      // Evicted, the node lets the next bind read again.
      Space().GetCSpace()->EvictAllDgsNodes();
      EXPECT_EQ(Table().FindEntry(oid), nullptr);
    }
    {
      Viewer again(Space(), oid);
      EXPECT_EQ(again.Look().result, EAsyncBindResult::Pending);
      // The workers go on serving.
      Viewer other(Space(), oids[1]);
      EXPECT_EQ(other.Look().result, EAsyncBindResult::Pending);
      other.WaitUntilInvalidated();
      EXPECT_EQ(other.Look().result, EAsyncBindResult::Bound);
      EXPECT_EQ(gate_->Reads(oid), 2) << "the queue loads in order";
      if (fault == Fault::Read) {
        again.WaitUntilInvalidated();
        EXPECT_EQ(again.Look().result, EAsyncBindResult::Bound) << "the file reads again";
      }
    }
    CloseStore();
  }
}

TEST_F(AsyncBindTest, OrderAndTextOfTheAnswer) {
  OpenStore();
  OpenSpace("P");
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  MNode* a = New<MNode>();
  MNode* b = New<MNode>();
  if (std::less<const void*>()(b, a)) std::swap(a, b);
  const MAsyncBind boundA{EAsyncBindResult::Bound, a->AsIPersistable()};
  const MAsyncBind boundB{EAsyncBindResult::Bound, b->AsIPersistable()};
  const MAsyncBind pending{EAsyncBindResult::Pending, {}};
  const MAsyncBind absent{EAsyncBindResult::DoesNotExist, {}};
  const TypeOps& ops = GetReflectedClass_MAsyncBind().Ops;
  const struct {
    MAsyncBind x, y;
    bool less;
  } orders[] = {
      {boundA, boundB, true}, {boundB, boundA, false}, {boundB, pending, true},
      {pending, absent, true}, {absent, pending, false}, {pending, pending, false},
  };
  for (const auto& o : orders) {
    EXPECT_EQ(o.x < o.y, o.less);
    EXPECT_EQ(ops.Less(&o.x, &o.y), o.less);
  }
  EXPECT_TRUE(ops.Equal(&boundA, &boundA));
  EXPECT_FALSE(ops.Equal(&boundA, &boundB));
  xstring object;
  AppendObjectDescription(object, a->AsIObject());
  EXPECT_EQ(PrintedByOps(ops, &boundA), "MAsyncBind(0," + Str(object) + ")");
  EXPECT_EQ(Printed(absent), "MAsyncBind(2,null)");
}

TEST_F(AsyncBindTest, TheQueuesThreadsLiveWithTheStore) {
  // (Threads of earlier stores may linger for a moment; a thread names
  // itself once it runs.)
  ASSERT_TRUE(WaitUntil([] { return CountThreadsNamed("AsyncJobQueue") == 0; }));
  OpenStore();
  EXPECT_TRUE(WaitUntil([] { return CountThreadsNamed("AsyncJobQueue") == 2; }));
  CloseStore();
  EXPECT_TRUE(WaitUntil([] { return CountThreadsNamed("AsyncJobQueue") == 0; }));
}

}  // namespace
}  // namespace orvo::test
