// The dirty-object writer: its thread writes a period's changes in one store
// transaction, an object changed twice is written once, lock groups are
// written whole and then dissolve, and failures while serialising or in the
// store file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>
#include <fstream>
#include <string>
#include <vector>

#include "PSpaceTestUtil.h"
#include "ovLss/FaultRAS.h"
#include "ovPersistStore/DirtyObjectSetWriter.h"
#include "ovPersistStore/PersistStoreTxn.h"

namespace orvo::test {
namespace {

class WriterTest : public StoreFixture {};

// The names of the process's threads as the system keeps them.
std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  return names;
}

TEST_F(WriterTest, ThePeriodsChangesGoInOneTransaction) {
  settings_.startObjectDeletion = true;
  OpenStore();
  EXPECT_TRUE(store_->IsObjectDeletionStarted());
  EXPECT_EQ(store_->GetDosPeriod(), 1000);
  PSpace& s = OpenSpace("P");
  // The store file's four lazy threads, the writer and the space's collector.
  constexpr int32 kClockThreads = 6;
  ASSERT_TRUE(clock_.AwaitWaiters(kClockThreads));
  // The writer names its thread before it first waits on the clock.
  const auto names = ThreadNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "Dirty Object Se"), names.end());
  OID rootOid;
  MNode* root = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    root = New<MNode>();
    s.AddRoot("r", root->AsIPersistable());
    rootOid = OidOf(root);
  }
  clock_.Advance(1000);
  ASSERT_TRUE(clock_.AwaitWaiters(kClockThreads));
  EXPECT_TRUE(Stored(rootOid));
  EXPECT_TRUE(Registered("P"));

  // A new graph attached to a persistent container has its OIDs when the
  // setter returns, in the container's packet-map leaf.
  const int64 before = NumTransactions();
  std::vector<OID> graph;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    std::vector<MNode*> nodes{New<MNode>()};
    for (int i = 0; i < 19; ++i) {
      const cref<MNode> next(New<MNode>());
      nodes.back()->InsertIntoChildren(0, &next, 1);
      nodes.push_back(next.Get());
    }
    EXPECT_TRUE(OidOf(nodes.back()).IsNull());
    const cref<MNode> head(nodes.front());
    root->InsertIntoChildren(0, &head, 1);
    for (MNode* n : nodes) {
      const OID oid = OidOf(n);
      graph.push_back(oid);
      EXPECT_EQ(oid.high, rootOid.high);
      EXPECT_EQ(oid.low >> 8, rootOid.low >> 8) << "in the container's leaf";
    }
    root->SetCount(1);
    root->SetCount(2);
  }
  EXPECT_EQ(NumTransactions(), before) << "nothing is written before the period ends";
  clock_.Advance(1000);
  ASSERT_TRUE(clock_.AwaitWaiters(kClockThreads));
  EXPECT_EQ(NumTransactions(), before + 1);
  for (const OID oid : graph) EXPECT_TRUE(Stored(oid));
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  EXPECT_EQ(static_cast<MNode*>(s.BindObject(rootOid).Object)->GetCount(), 2);
  EXPECT_FALSE(s.IsQueuedForWriter());
}

// With nothing listed the writer waits without a period, so time passing
// wakes it no more. The first change wakes it; what changed is written one
// period after that change, together with what changed meanwhile; then it
// waits again.
TEST_F(WriterTest, WithNothingListedTheWriterWaitsForTheFirstChange) {
  settings_.startObjectDeletion = true;
  OpenStore();
  PSpace& s = OpenSpace("P");
  DirtyObjectSetWriter& writer = store_->GetWriter();
  constexpr int32 kClockThreads = 6;  // as above
  ASSERT_TRUE(clock_.AwaitWaiters(kClockThreads));
  EXPECT_TRUE(writer.IsWaitingForWork());
  const int64 before = NumTransactions();
  clock_.Advance(5000);
  ASSERT_TRUE(clock_.AwaitWaiters(kClockThreads));
  EXPECT_TRUE(writer.IsWaitingForWork());
  EXPECT_EQ(NumTransactions(), before);

  clock_.Advance(123);  // the change comes in the middle of nowhere
  const OID first = AddRootNode(s);
  ASSERT_TRUE(clock_.AwaitWaiters(kClockThreads));
  EXPECT_FALSE(writer.IsWaitingForWork());
  clock_.Advance(600);
  ASSERT_TRUE(clock_.AwaitWaiters(kClockThreads));
  OID second;
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    auto* node = New<MNode>();
    s.AddRoot("q", node->AsIPersistable());
    second = OidOf(node);
  }
  clock_.Advance(399);
  ASSERT_TRUE(clock_.AwaitWaiters(kClockThreads));
  EXPECT_EQ(NumTransactions(), before) << "a period after the first change has not passed";
  clock_.Advance(1);
  ASSERT_TRUE(clock_.AwaitWaiters(kClockThreads));
  EXPECT_EQ(NumTransactions(), before + 1);
  EXPECT_TRUE(Stored(first));
  EXPECT_TRUE(Stored(second));
  EXPECT_TRUE(Registered("P"));
  EXPECT_TRUE(writer.IsWaitingForWork());
}

TEST_F(WriterTest, AnObjectChangedTwiceIsWrittenOnce) {
  OpenStore();
  PSpace& s = OpenSpace("P");
  Thing* thing = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    thing = NewThing(1);
    s.AddRoot("t", thing->AsIPersistable());
  }
  s.WriteDirtyObjectsToLss(false);
  store_->WriteAllDirtyObjectsToLss(false);  // nothing: the writer does not run
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    thing->value = 2;
    s.MarkPersistableAsDirtyWithoutTrace(thing->AsIPersistable());
    thing->value = 3;
    s.MarkPersistableAsDirtyWithoutTrace(thing->AsIPersistable());
    EXPECT_TRUE(IsDirty(thing->AsIPersistable()));
  }
  Thing::serialised = 0;
  const int64 before = NumTransactions();
  s.WriteDirtyObjectsToLss(true);
  EXPECT_EQ(Thing::serialised, 1);
  EXPECT_EQ(NumTransactions(), before + 1);
  EXPECT_FALSE(IsDirty(thing->AsIPersistable()));
  EXPECT_EQ(Element(OidOf(thing))[1], 3) << "class id, value";
  s.WriteDirtyObjectsToLss(false);
  EXPECT_EQ(NumTransactions(), before + 1) << "nothing left to write";
}

// A write asked to flush makes durable what earlier writes left unflushed,
// also when it finds nothing left to write (the writer's thread wrote it).
TEST_F(WriterTest, AFlushCoversWhatWasWrittenWithoutOne) {
  OpenStore();
  PSpace& s = OpenSpace("P");
  const OID oid = AddRootNode(s);
  // Whether the object would be found after a power loss now.
  const auto durable = [&] {
    CrashSimRAS copy(file_.ImageAfter(file_.DurablePrefix(file_.GetNumOps())));
    LssEnvironment e;
    e.makeRAS = [&copy](const char*, EOpenMode, const LssSettings&) { return std::make_unique<BorrowedRAS>(copy); };
    e.clock = &clock_;
    bool created = false;
    ILogStructuredStore* lss = nullptr;
    try {
      lss = OpenLSS("copy.lss", nullptr, created, OM_OPEN_EXISTING_READ_ONLY, settings_.lssSettings, e);
    } catch (const IException&) {
      return false;
    }
    const bool found = lss->SerialElementExists(oid.low, oid.high);
    lss->Close();
    return found;
  };
  s.WriteDirtyObjectsToLss(false);
  EXPECT_FALSE(durable());
  s.WriteDirtyObjectsToLss(true);
  EXPECT_TRUE(durable());
}

// A, B and C held together with one exclusive entry form one group: writing
// any of them writes all three in one store transaction, even when only one
// is dirty, and leaves three groups.
TEST_F(WriterTest, LockGroupsAreWrittenWhole) {
  OpenStore();
  PSpace& a = OpenSpace("A");
  PSpace& b = OpenSpace("B");
  PSpace& c = OpenSpace("C");
  const PSpaceLockMode list[] = {
      {&a, ECSpaceLockMode::SharedRead}, {&b, ECSpaceLockMode::Exclusive}, {&c, ECSpaceLockMode::SharedRead}};
  PersistStoreTxn* txn = store_->OpenTxn(list, 3);
  EXPECT_TRUE(txn->IsExclusive());
  EXPECT_EQ(txn->GetPersistStore(), store_);
  txn->Close();
  EXPECT_FALSE(JoinLockGroups(&a, &c)) << "one group already";
  EXPECT_FALSE(JoinLockGroups(&c, &b));

  MakeCurrent(a);
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    a.AddRoot("x", New<MPlain>()->AsIPersistable());
  }
  const int64 before = NumTransactions();
  a.WriteDirtyObjectsToLss(false);
  EXPECT_EQ(NumTransactions(), before + 1);
  for (const char* name : {"A", "B", "C"}) EXPECT_TRUE(Registered(name)) << name;
  for (PSpace* p : {&a, &b, &c}) {
    std::vector<PSpace*> group{p};
    CollectLockGroup(group);
    EXPECT_EQ(group.size(), 1u) << p->GetName();
  }

  // A space opened inside a transaction joins its group, locked until the
  // transaction closes.
  const PSpaceLockMode onlyA[] = {{&a, ECSpaceLockMode::SharedRead}};
  txn = store_->OpenTxn(onlyA, 1);
  EXPECT_FALSE(txn->IsExclusive());
  PSpace* d = txn->OpenPSpace("D", OM_OPEN_ALWAYS, nullptr);
  spaces_.push_back(d);
  EXPECT_TRUE(txn->IsExclusive());
  EXPECT_TRUE(d->GetCSpace()->IsLockedByCallingThread());
  std::vector<PSpace*> group{&a};
  CollectLockGroup(group);
  EXPECT_EQ(group, (std::vector<PSpace*>{&a, d}));
  txn->Close();
  EXPECT_FALSE(d->GetCSpace()->IsLockedByCallingThread());
}

// A record written from a copy whose course a test scripts: the copy takes
// `steps` steps; once complete, `stale` steps changed since then are copied
// again; with `paced`, a call that copies moves the writer's clock on by a
// millisecond (so the thread's slices grow); `between` runs between two
// holds, without the locks. What the record holds is what the object's
// Serialise writes when the copy finishes.
struct CopyScript {
  int64 steps = 0;
  int64 stale = 0;
  bool paced = false;
  ManualClock* clock = nullptr;
  std::function<void()> between;
  int64 leftAtCompletion = -1;                    // the budget the completing call left
  std::vector<std::pair<int64, int64>> catchUps;  // each CatchUp's budget and what it copied
};
CopyScript script;

class ScriptedCopy final : public RecordCopy {
 public:
  explicit ScriptedCopy(ptr<IPersistable> object) : object_(object), left_(script.steps), stale_(script.stale) {}
  bool CopySome(int64& budget) override {
    const bool completing = left_ > 0;
    Copy(std::min(budget, left_), budget, left_);
    if (completing && left_ == 0) script.leftAtCompletion = budget;
    return left_ == 0;
  }
  int64 StaleSteps() const override { return stale_; }
  void CatchUp(int64& budget) override {
    const int64 n = std::min(budget, stale_);
    script.catchUps.emplace_back(budget, n);
    Copy(n, budget, stale_);
  }
  void Settle(int64) override {
    if (script.between) script.between();
  }
  int64 CopiedSteps() const override { return copied_; }
  void Finish() override {
    Copy(stale_, stale_, stale_);
    bytes_ = Written([&](Archive& ar) { object_.Serialise(ar); });
  }
  void Write(Archive& ar) const override { ar.WriteBuffer(bytes_.data(), bytes_.size()); }

 private:
  void Copy(int64 n, int64& budget, int64& from) {
    budget -= n;
    from -= n;
    copied_ += n;
    if (script.paced && n > 0) script.clock->Advance(1);
  }
  ptr<IPersistable> object_;
  int64 left_, stale_, copied_ = 0;
  Bytes bytes_;
};

// The writer's thread writes MPlain records from scripted copies while the
// fixture lives.
class SlicedCopyTest : public WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    script = CopyScript{};
    script.clock = &clock_;
    RegisterRecordCopier(MPlain::InitReflectedClass(),
                         [](ptr<IPersistable> p) -> std::unique_ptr<RecordCopy> { return std::make_unique<ScriptedCopy>(p); });
    settings_.startObjectDeletion = true;
    OpenStore();
  }
  void TearDown() override {
    CloseStore();
    RegisterRecordCopier(MPlain::InitReflectedClass(), nullptr);
    script = CopyScript{};
  }
  // A new MPlain as the space's root of that name; its OID.
  OID AddPlainRoot(PSpace& space, const char* name) {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    MPlain* plain = New<MPlain>();
    space.AddRoot(name, plain->AsIPersistable());
    return OidOf(plain);
  }
};

// A copy completed in a hold of a slice that the pace grew, with more than
// a first slice of it left: the catch-up there is given a first slice at
// most (copying again what changed here and there costs more a step than
// copying in order), and the period writes the record.
TEST_F(SlicedCopyTest, TheFirstCatchUpAfterAGrownSliceCopiesAtMostAFirstSlice) {
  constexpr int64 kSlice = DirtyObjectSetWriter::kCopySlice;
  PSpace& a = OpenSpace("A");
  constexpr int32 kClockThreads = 6;  // the store file's four, the writer, the space's collector
  ASSERT_TRUE(clock_.AwaitWaiters(kClockThreads));
  // Slices of 4,096, 8,192 and 16,384 steps, the copy complete halfway
  // through the third.
  script.steps = kSlice + 2 * kSlice + 2 * kSlice;
  script.stale = 3 * kSlice;
  script.paced = true;
  const OID oid = AddPlainRoot(a, "long");
  clock_.Advance(DirtyObjectSetWriter::kDefaultPeriodMs);
  ASSERT_TRUE(clock_.AwaitWaiters(kClockThreads));
  EXPECT_TRUE(Stored(oid));
  EXPECT_GT(script.leftAtCompletion, kSlice) << "more than a first slice was left at completion";
  ASSERT_FALSE(script.catchUps.empty());
  EXPECT_LE(script.catchUps.front().first, kSlice);
  EXPECT_LE(script.catchUps.front().second, kSlice);
}

// A space that a transaction joins to the group while the writer's thread
// has let go of the locks between two slices of a copy is written with the
// group in the same period, in the same store transaction.
TEST_F(SlicedCopyTest, ASpaceThatJoinsTheGroupDuringTheCopyIsWrittenWithItInThePeriod) {
  PSpace& a = OpenSpace("A");
  PSpace& b = OpenSpace("B");
  constexpr int32 kClockThreads = 7;  // the store file's four, the writer, the spaces' collectors
  ASSERT_TRUE(clock_.AwaitWaiters(kClockThreads));
  a.WriteDirtyObjectsToLss(true);
  b.WriteDirtyObjectsToLss(true);
  script.steps = 3 * DirtyObjectSetWriter::kCopySlice;
  OID joined;
  int32 betweens = 0;
  script.between = [&] {
    if (betweens++ != 0) return;
    std::thread([&] {
      MakeCurrent(b);
      const PSpaceLockMode both[] = {{&a, ECSpaceLockMode::Exclusive}, {&b, ECSpaceLockMode::Exclusive}};
      PersistStoreTxn* txn = store_->OpenTxn(both, 2);
      joined = AddRootNode(b);
      txn->Close();
    }).join();
  };
  const OID oid = AddPlainRoot(a, "long");
  const int64 before = NumTransactions();
  clock_.Advance(DirtyObjectSetWriter::kDefaultPeriodMs);
  ASSERT_TRUE(clock_.AwaitWaiters(kClockThreads));
  EXPECT_GT(betweens, 1) << "the copy took several holds";
  ASSERT_FALSE(joined.IsNull());
  EXPECT_TRUE(Stored(oid));
  EXPECT_TRUE(Stored(joined)) << "the space that joined was written with the group";
  EXPECT_EQ(NumTransactions(), before + 1);
  EXPECT_FALSE(IsDirty(a.GetRoot("long")));
}

// A failure to serialise leaves everything as it was: the objects stay
// dirty, nothing reaches the store, and the next write can succeed.
TEST_F(WriterTest, SerialisationFailureWritesNothing) {
  OpenStore();
  PSpace& other = OpenSpace("Q");
  PSpace& s = OpenSpace("P");
  const PSpaceLockMode both[] = {{&s, ECSpaceLockMode::Exclusive}, {&other, ECSpaceLockMode::Exclusive}};
  store_->OpenTxn(both, 2)->Close();
  Thing* thing = nullptr;
  MPlain* plain = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    plain = New<MPlain>();
    thing = NewThing(5);
    s.AddRoot("p", plain->AsIPersistable());
    s.AddRoot("t", thing->AsIPersistable());
  }
  const int64 before = NumTransactions();
  Thing::failSerialise = true;
  EXPECT_EQ(ExceptionTextOf<ProgrammingErrorException>([&] { s.WriteDirtyObjectsToLss(false); }),
            "Thing : cannot serialise");
  Thing::failSerialise = false;
  EXPECT_EQ(NumTransactions(), before);
  EXPECT_FALSE(Registered("P"));
  std::vector<PSpace*> group{&s};
  CollectLockGroup(group);
  EXPECT_EQ(group, (std::vector<PSpace*>{&s, &other})) << "the group stays whole for the next write";
  JoinLockGroups(&s, &other);
  EXPECT_TRUE(IsDirty(plain->AsIPersistable()));
  EXPECT_TRUE(s.IsQueuedForWriter());
  s.WriteDirtyObjectsToLss(false);
  EXPECT_TRUE(Stored(OidOf(plain)));
  EXPECT_TRUE(Stored(OidOf(thing)));
  EXPECT_TRUE(Registered("P"));
  EXPECT_TRUE(Registered("Q")) << "written with its group";
}

// A store file opened read only refuses every write: each raises, the
// space's close too (after the space is gone).
TEST_F(WriterTest, AReadOnlyStoreRefusesEveryWrite) {
  OpenStore();
  const OID oid = AddRootNode(OpenSpace("P"));
  CloseStore();
  CrashSimRAS copy(file_.GetImage());
  LssEnvironment e;
  e.makeRAS = [&copy](const char*, EOpenMode, const LssSettings&) { return std::make_unique<BorrowedRAS>(copy); };
  e.clock = &clock_;
  store_ = OpenPersistStore("test.lss", OM_OPEN_EXISTING_READ_ONLY, settings_, e);
  PSpace& p = OpenSpace("P", OM_OPEN_EXISTING);
  ptr<IPersistable> root;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    root = p.BindObject(oid);
    static_cast<MNode*>(root.Object)->SetCount(9);
  }
  const std::string readOnly = "WriteSerialElement() : LSS is read only";
  EXPECT_EQ(ExceptionTextOf<ProgrammingErrorException>([&] { p.WriteDirtyObjectsToLss(false); }), readOnly);
  EXPECT_TRUE(IsDirty(root));
  EXPECT_EQ(ExceptionTextOf<ProgrammingErrorException>([&] { p.WriteDirtyObjectsToLss(false); }), readOnly);
  EXPECT_EQ(ExceptionTextOf<ProgrammingErrorException>([&] { CloseSpace(p); }), readOnly);
  EXPECT_TRUE(spaces_.empty());
}

// The store file refuses to write an element that someone outside the
// object store is reading. It changes nothing for it, so the writer does
// not stop: the write raises, its objects stay dirty, and the next write
// stores them.
TEST_F(WriterTest, ARefusedWriteIsDoneByTheNextOne) {
  OpenStore();
  PSpace& s = OpenSpace("P");
  const OID oid = AddRootNode(s);
  s.WriteDirtyObjectsToLss(false);
  ptr<IPersistable> root;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    root = s.BindObject(oid);
    static_cast<MNode*>(root.Object)->SetCount(9);
  }
  IContiguousSerialElement* held = store_->GetLss()->ReadContiguousSerialElement(oid.low, oid.high);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(ExceptionTextOf<ProgrammingErrorException>([&] { s.WriteDirtyObjectsToLss(true); }),
            "WriteSerialElement() : Currently reading given serial element");
  held->Release();
  EXPECT_TRUE(IsDirty(root));
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    static_cast<MNode*>(root.Object)->SetCount(10);
  }
  s.WriteDirtyObjectsToLss(true);
  EXPECT_FALSE(IsDirty(root));
  PSpace& again = Reopen("P");
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  EXPECT_EQ(static_cast<MNode*>(again.BindObject(oid).Object)->GetCount(), 10);
}

// A failure of the store file itself stops the writing for good, and no
// edit is taken for stored: every later write raises it, so does every
// later write transaction of the store's spaces (reading goes on), and the
// space's close.
TEST_F(WriterTest, AFailedStoreFileStopsWritingAndEveryLaterTransaction) {
  FaultRAS* faults = nullptr;
  LssEnvironment e;
  e.makeRAS = [&](const char*, EOpenMode, const LssSettings&) {
    auto made = std::make_unique<FaultRAS>(std::make_unique<BorrowedRAS>(file_), "test.lss");
    faults = made.get();
    return made;
  };
  e.clock = &clock_;
  store_ = OpenPersistStore("test.lss", OM_CREATE_ALWAYS, settings_, e);
  PSpace& s = OpenSpace("P");
  const OID oid = AddRootNode(s);
  s.WriteDirtyObjectsToLss(true);
  ptr<IPersistable> root;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    root = s.BindObject(oid);
    static_cast<MNode*>(root.Object)->SetCount(9);
  }
  faults->FailAt(FaultRAS::EOp::Sync, faults->GetCount(FaultRAS::EOp::Sync) + 1, EIO, true);
  EXPECT_THROW(s.WriteDirtyObjectsToLss(true), FileException);
  EXPECT_THROW(s.WriteDirtyObjectsToLss(false), FileException);
  EXPECT_THROW(CSpaceLock(ECSpaceLockMode::Transaction), FileException);
  EXPECT_FALSE(s.GetCSpace()->IsLockedByCallingThread()) << "the refused lock is let go";
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    EXPECT_EQ(static_cast<MNode*>(s.BindObject(oid).Object)->GetCount(), 9);
  }
  EXPECT_THROW(CloseSpace(s), FileException);
  EXPECT_TRUE(spaces_.empty());
  try {
    CloseStore();
  } catch (const IException&) {  // the store file's own close may raise it too
    store_ = nullptr;
  }
}

}  // namespace
}  // namespace orvo::test
