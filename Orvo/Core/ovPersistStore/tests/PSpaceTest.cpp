// Persistent spaces: opening by name and mode, roots across a reopen,
// binding and its absences, objects entered under given OIDs, the count of
// stored objects, loading through a temporary object space, bootstrapped
// roots, damaged space elements, misuse, and moving one space into another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PSpaceTestUtil.h"
#include "ovObject/ReflectionExceptions.h"
#include "ovPersistStore/PersistStoreTxn.h"
#include "ovUtils/testing/TraceCapture.h"

namespace orvo::test {
namespace {

// Runs persistent spaces against a real store held in an in-memory file, checking both what
// callers see and which elements reach the log-structured store. The typical path makes objects
// under a space's lock, names one as a root so that its graph gets OIDs, leaves the lock, writes
// the dirty objects, and then reopens the store to read them back. Objects go to whichever space
// is current on the thread, which the fixture sets on each open. Writing has to wait until the
// lock is released, so locks sit in inner blocks or are unlocked by hand. Two helpers reach below
// the spaces to the raw elements, to damage or list them.
class PSpaceTest : public StoreFixture {
 protected:
  // Replaces the element's bytes directly in the log-structured store, so neither the store nor a
  // space learns of the change until it next reads that element. The stream is closed before the
  // transaction that owns the write.
  void Put(OID oid, const Bytes& bytes) {
    ILssTransaction* txn = store_->GetLss()->OpenTransaction();
    ICloseableOutputStream* out = txn->WriteSerialElement(oid.low, oid.high);
    out->WriteStream(bytes.data(), static_cast<ssize32>(bytes.size()));
    out->Close();
    txn->Close();
  }
  // Lists the low halves of the stored elements that share the store's own high half. A space that
  // has been opened but not written must add nothing to this list.
  std::vector<uint32> StoreSpaceLows() {
    std::vector<uint32> lows;
    store_->GetLss()->GetSeidLows(lows, kStoreOidHigh);
    return lows;
  }
};

TEST_F(PSpaceTest, OpeningByNameAndMode) {
  OpenStore();
  PSpace& a = OpenSpace("A", OM_CREATE_NEW);
  EXPECT_TRUE(a.CreatedNew());
  EXPECT_STREQ(a.GetName(), "A");
  EXPECT_EQ(a.GetPersistStore(), store_);
  EXPECT_EQ(GetPSpaceOfCSpace(a.GetCSpace()), &a);
  // Returns the text of the failure. When the exception is an IException of another type than the
  // one asked for, the text starts with "other IException: ", so these comparisons check the type
  // as well.
  const auto failure = [&](const char* name, int32 mode) {
    return ExceptionTextOf<OpenPSpaceException>([&] { OpenPSpace(store_, name, mode, nullptr); });
  };
  EXPECT_EQ(failure("A", OM_CREATE_NEW), "Could not create new PSpace \"A\", a PSpace with that name already exists");
  EXPECT_EQ(failure("B", OM_OPEN_EXISTING),
            "Could not open existing PSpace \"B\", a PSpace with that name does not exist");
  EXPECT_EQ(failure("C", OM_DELETE_EXISTING),
            "Could not delete existing PSpace \"C\", a PSpace with that name does not exist");
  // Opening a space twice raises a different exception type from the name and mode failures, as
  // the prefix shows.
  EXPECT_EQ(failure("A", OM_OPEN_EXISTING), "other IException: OpenPSpace : the PSpace \"A\" is open already");

  // A new space with nothing dirty writes nothing, and its registry entry
  // stays unstored; a space closed so leaves nothing behind.
  a.WriteDirtyObjectsToLss(true);
  // Lows 0 and 1 are the two elements the store writes for itself when it is created.
  EXPECT_EQ(StoreSpaceLows(), (std::vector<uint32>{0, 1}));
  EXPECT_FALSE(Registered("A"));
  // The count takes in open spaces whose entry is not stored yet, so it is 1 here although
  // Registered, which also asks for the stored flag, is false.
  EXPECT_EQ(store_->GetNumPSpaces(), 1);
  EXPECT_EQ(store_->GetNumPersistableObjects(), 0);
  CloseSpace(a);
  EXPECT_EQ(store_->GetNumPSpaces(), 0);
  EXPECT_EQ(failure("A", OM_OPEN_EXISTING),
            "Could not open existing PSpace \"A\", a PSpace with that name does not exist");

  PSpace& b = OpenSpace("B");
  // The store refuses to close while a space is open. The refusal must leave it usable, which the
  // next open demonstrates.
  EXPECT_EQ(ExceptionTextOf<ProgrammingErrorException>([&] { store_->Close(); }),
            "PersistStore::Close : the PSpace \"B\" is open");
  EXPECT_EQ(OpenSpace("B2", OM_OPEN_ALWAYS).GetPersistStore(), store_) << "the store stays open";
  (void)b;
}

TEST_F(PSpaceTest, RootsAndTheirGraphSurviveAReopen) {
  OpenStore();
  PSpace& s = OpenSpace("P");
  OID topOid, childOid, ownerOid;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MNode* top = New<MNode>();
    top->SetCount(5);
    MNode* child = New<MNode>();
    child->SetScale(2.5);
    MActivity* owner = New<MActivity>();
    owner->SetName(xstring("own"));
    const cref<MNode> c(child);
    top->InsertIntoChildren(0, &c, 1);
    // The graph is now top to child to owner, so the owner can only get an OID if the walk from
    // the root goes more than one reference deep.
    child->SetOwner(cref<MActivity>(owner));
    EXPECT_TRUE(OidOf(top).IsNull()) << "objects without OIDs stay in memory";
    EXPECT_TRUE(s.AddRoot("top", top->AsIPersistable()));
    // The OIDs are copied out because the objects belong to a space that the reopen below closes;
    // afterwards only the OIDs identify them.
    topOid = OidOf(top);
    childOid = OidOf(child);
    ownerOid = OidOf(owner);
    for (OID oid : {topOid, childOid, ownerOid}) EXPECT_EQ(oid.high, store_->GetStoreOidHigh());
    EXPECT_FALSE(childOid.IsNull()) << "the root's whole graph becomes persistent";
    EXPECT_FALSE(ownerOid.IsNull());
    {
      // Naming an object that already has an OID must not go through the assertion that
      // MakeObjectPersist raises for such an object, so the trace is searched for one.
      TraceCapture trace;
      EXPECT_TRUE(s.AddRoot("child", child->AsIPersistable())) << "an object with an OID is named a root too";
      EXPECT_EQ(trace.Text().find("Assertion failure"), std::string::npos) << trace.Text();
    }
    EXPECT_EQ(OidOf(child), childOid);
    MPlain* other = New<MPlain>();
    EXPECT_FALSE(s.AddRoot("top", other->AsIPersistable()));
    EXPECT_TRUE(OidOf(other).IsNull()) << "a taken name leaves the object alone";
  }
  // Called after the lock's block has ended, because the write refuses to run while the space's
  // lock is held.
  s.WriteDirtyObjectsToLss(false);
  EXPECT_TRUE(Registered("P"));
  // Top, child and owner make 3. The second root name adds no object, and the refused one was not
  // entered.
  EXPECT_EQ(store_->GetNumPersistableObjects(), 3);

  {
    PSpace& again = Reopen("P");
    EXPECT_FALSE(again.CreatedNew());
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    auto* top = static_cast<MNode*>(again.GetRoot("top").Object);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(OidOf(top), topOid);
    EXPECT_EQ(top->GetCount(), 5);
    ASSERT_EQ(top->GetChildren().Count(), 1);
    MNode* child = top->GetChildren()[0].Deref();
    EXPECT_EQ(OidOf(child), childOid);
    EXPECT_EQ(child->GetScale(), 2.5);
    EXPECT_EQ(Str(child->GetOwner()->GetName()), "own");
    EXPECT_EQ(GetOid(again.GetRoot("child")), childOid) << "both roots name the one stored object";
    EXPECT_FALSE(again.GetRoot("none"));
    // Removing a root is a change of its own.
    EXPECT_TRUE(again.RemoveRoot("top"));
    EXPECT_FALSE(again.RemoveRoot("top"));
  }
  // The reference to the reopened space went out of scope with the block. Reopen emptied the list
  // before opening it, so the last entry is that space.
  spaces_.back()->WriteDirtyObjectsToLss(false);
  PSpace& third = Reopen("P");
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    EXPECT_FALSE(third.GetRoot("top"));
  }
  EXPECT_EQ(store_->GetNumPersistableObjects(), 3) << "a removed root's objects stay stored";
}

TEST_F(PSpaceTest, BindingAndItsAbsences) {
  OpenStore();
  PSpace& s = OpenSpace("P");
  OID a, b;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MNode* root = New<MNode>();
    // The root becomes persistent before it has children, so the children get their OIDs from
    // being inserted into a persistent object rather than from AddRoot's walk.
    s.AddRoot("r", root->AsIPersistable());
    const cref<MNode> kids[] = {cref<MNode>(New<MNode>()), cref<MNode>(New<MNode>())};
    kids[0]->SetCount(1);
    kids[1]->SetCount(2);
    root->InsertIntoChildren(0, kids, 2);
    // Read before any write, so the OIDs must exist as soon as the insertion is done.
    a = kids[0].GetOid();
    b = kids[1].GetOid();
  }
  s.WriteDirtyObjectsToLss(false);

  PSpace& p = Reopen("P");
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    // Nothing has been loaded since the reopen, so a is stored but not resident, and this call
    // must not fetch it.
    EXPECT_FALSE(p.BindObjectIfMemoryResident(a)) << "never loads";
    const ptr<IPersistable> ka = p.BindObject(a);
    EXPECT_EQ(static_cast<MNode*>(ka.Object)->GetCount(), 1);
    EXPECT_EQ(ka.GetSysState()->Space, p.GetCSpace());
    // Once loaded, every way of binding the OID has to give the same instance; two instances of
    // one OID could hold different changes.
    EXPECT_EQ(p.BindObjectIfMemoryResident(a).Object, ka.Object);
    EXPECT_EQ(BindObjectGivenOid(a).Object, ka.Object);
    EXPECT_EQ(DerefPrefIfMemoryResident(pref<>(a)).Object, ka.Object);
    EXPECT_FALSE(DerefPrefIfMemoryResident(pref<>(b))) << "not resident: not loaded";
    // The first OID has the store's high half but no element; the second has a high half outside
    // the store's spaces. Both must count as absent in the same way.
    for (const OID absent : {OID{999, 1}, OID{1, 0x80000000u}}) {
      EXPECT_FALSE(p.TryBindObject(absent));
      // The first 28 characters are the fixed part of the message; the OID that follows differs
      // between the two cases.
      EXPECT_EQ(ExceptionTextOf<DerefDanglingOidException>([&] { p.BindObject(absent); }).substr(0, 28),
                "Dereferenced dangling OID = ");
    }

    // Marked deleted: absent for every bind while it is still resident.
    p.SyncPermanentlyDeleteObject(ka);
    // The mark takes effect at once for binding, although the record stays in the store until the
    // write below.
    EXPECT_THROW(p.BindObject(a), DerefDanglingOidException);
    EXPECT_THROW(DerefPref(pref<>(a)), DerefDanglingOidException);
    EXPECT_FALSE(TryDerefPref(pref<>(a)));
    EXPECT_FALSE(p.BindObjectIfMemoryResident(a));
  }
  p.WriteDirtyObjectsToLss(false);
  EXPECT_FALSE(Stored(a)) << "the next write deletes the record";
  EXPECT_TRUE(Stored(b));

  // An object the collector evicted is bound again as a new, equal instance.
  {
    // Loads b first. It has not been resident since the reopen, so without this step the eviction
    // check below would pass even if the collector did nothing.
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    EXPECT_EQ(static_cast<MNode*>(p.BindObject(b).Object)->GetCount(), 2);
  }
  // Run with the lock released and with nothing in the test still referring to b, so the collector
  // is free to evict it.
  p.GetCSpace()->SynchronousGc();
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  EXPECT_FALSE(p.BindObjectIfMemoryResident(b)) << "evicted";
  EXPECT_EQ(static_cast<MNode*>(p.BindObject(b).Object)->GetCount(), 2);
}

TEST_F(PSpaceTest, ObjectsUnderGivenOids) {
  OpenStore();
  PSpace& s = OpenSpace("P");
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  MNode* root = New<MNode>();
  s.AddRoot("r", root->AsIPersistable());
  const OID resident = OidOf(root);
  // Unlocked by hand rather than by a block, because root is still needed further down and the
  // write cannot run under the lock.
  lock.Unlock();
  s.WriteDirtyObjectsToLss(false);
  CSpaceLock again(ECSpaceLockMode::Exclusive);

  MPlain* fresh = New<MPlain>();
  const ptr<IPersistable> f = fresh->AsIPersistable();
  // Refused, with nothing changed: an OID with a resident object, one the
  // store holds an element under (the object is not resident), and OIDs
  // outside the store's spaces.
  EXPECT_FALSE(s.MakeObjectPersistWithGivenOID(f, resident, true));
  // The roots element belongs to the space itself and is not an object, so only a look into the
  // store can show that its OID is taken.
  EXPECT_FALSE(s.MakeObjectPersistWithGivenOID(f, s.GetRoots().rootsOid, true));
  EXPECT_FALSE(s.MakeObjectPersistWithGivenOID(f, OID{}, true));
  EXPECT_FALSE(s.MakeObjectPersistWithGivenOID(f, OID{7, 0}, true));
  EXPECT_FALSE(s.MakeObjectPersistWithGivenOID(f, OID{7, 0x80000000u}, true));
  // A refusal must come before the object is touched: no OID, no dirty flag, and the resident
  // object still bound under its own OID.
  EXPECT_TRUE(OidOf(fresh).IsNull());
  EXPECT_FALSE(IsDirty(f));
  EXPECT_EQ(s.BindObject(resident).Object, static_cast<void*>(root));

  // A free OID: entered, dirty, and written with the next write; traced, the
  // objects it references get OIDs of the space's own.
  MNode* peer = New<MNode>();
  MNode* child = New<MNode>();
  const cref<MNode> c(child);
  peer->InsertIntoChildren(0, &c, 1);
  // Nothing is resident or stored under low 200, and the high half is the store's own, so none of
  // the refusals above applies.
  const OID given{200, store_->GetStoreOidHigh()};
  EXPECT_TRUE(s.MakeObjectPersistWithGivenOID(peer->AsIPersistable(), given, true));
  EXPECT_EQ(OidOf(peer), given);
  EXPECT_FALSE(OidOf(child).IsNull());
  EXPECT_TRUE(IsDirty(peer->AsIPersistable()));
  EXPECT_EQ(s.BindObject(given).Object, static_cast<void*>(peer));
  again.Unlock();
  s.WriteDirtyObjectsToLss(false);
  EXPECT_TRUE(Stored(given));
  EXPECT_TRUE(Stored(OidOf(child)));
}

// The count of objects leaves out the store's own two elements and those of
// every listed space: a listed space with nothing else counts 0, and so does
// a space not listed yet.
TEST_F(PSpaceTest, NumberOfPersistableObjects) {
  OpenStore();
  EXPECT_EQ(store_->GetNumPersistableObjects(), 0);
  PSpace& a = OpenSpace("A");
  OpenSpace("B");
  // Two spaces are open but neither has been written, so there is nothing of theirs in the store
  // to count.
  EXPECT_EQ(store_->GetNumPersistableObjects(), 0);
  // Opening B made it current, and new objects register with the thread's current object space.
  // Without this the node would be created in B and then named a root of A.
  MakeCurrent(a);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MNode* root = New<MNode>();
    a.AddRoot("r", root->AsIPersistable());
    const cref<MNode> kids[] = {cref<MNode>(New<MNode>()), cref<MNode>(New<MNode>())};
    root->InsertIntoChildren(0, kids, 2);
  }
  a.WriteDirtyObjectsToLss(false);
  // One root and two children make 3. The elements A stores for itself are left out of the count,
  // and B has not been written.
  EXPECT_EQ(store_->GetNumPersistableObjects(), 3);
  EXPECT_EQ(store_->GetNumPSpaces(), 2);
}

TEST_F(PSpaceTest, LoadingThroughATemporaryObjectSpace) {
  OpenStore();
  PSpace& s = OpenSpace("P");
  OID oid;
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    MNode* root = New<MNode>();
    root->SetCount(42);
    s.AddRoot("r", root->AsIPersistable());
    oid = OidOf(root);
  }
  s.WriteDirtyObjectsToLss(false);
  PSpace& p = Reopen("P");
  const ssize32 before = p.GetCSpace()->GetNumObjects();
  // Called without the space's lock, unlike the second call below, which runs under it.
  const ptr<IPersistable> loaded = p.MakeMemoryResident(oid);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(static_cast<MNode*>(loaded.Object)->GetCount(), 42);
  EXPECT_EQ(loaded.GetSysState()->Space, p.GetCSpace());
  // Exactly one object more: the loaded object ends up in the space's own object space, and
  // nothing else is left behind there.
  EXPECT_EQ(p.GetCSpace()->GetNumObjects(), before + 1);
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  EXPECT_EQ(p.BindObjectIfMemoryResident(oid).Object, loaded.Object);
  EXPECT_EQ(p.MakeMemoryResident(oid).Object, loaded.Object) << "a resident object is not read again";
  // An OID with no element gives null here, where BindObject would throw.
  EXPECT_FALSE(p.MakeMemoryResident(OID{999, 1}));
}

TEST_F(PSpaceTest, BootstrappedRoots) {
  OpenStore();
  PSpace& s = OpenSpace("P");
  // Takes no space argument: it works on the space that is current on the thread, here s.
  const ptr<IPersistable> version = BootstrapAppVersionRoot(MActivity::InitReflectedClass());
  ASSERT_TRUE(version);
  EXPECT_FALSE(GetOid(version).IsNull());
  EXPECT_EQ(version.GetSysState()->Space, s.GetCSpace());
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  EXPECT_EQ(GetPSpaceRoot("AppVersion").Object, version.Object);
  // A second bootstrap under the same name finds the existing root and returns it instead of
  // making another object.
  EXPECT_EQ(BootstrapPSpaceRoot(MActivity::InitReflectedClass(), "AppVersion").Object, version.Object);
  // A root of the wrong class gives null, and the existing root is not replaced.
  EXPECT_FALSE(BootstrapPSpaceRoot(MNode::InitReflectedClass(), "AppVersion")) << "a root of another class";
  const ptr<IPersistable> plain = BootstrapPSpaceRoot(MPlain::InitReflectedClass(), "plain");
  EXPECT_EQ(GetPSpaceRoot("plain").Object, plain.Object);
  EXPECT_TRUE(RemovePSpaceRoot("plain"));
  EXPECT_FALSE(GetPSpaceRoot("plain"));
  // Removal freed the name, and the object kept its OID, so it can be named a root again.
  EXPECT_TRUE(AddPSpaceRoot("plain", plain));
}

TEST_F(PSpaceTest, DamagedSpaceElements) {
  OpenStore();
  PSpace& s = OpenSpace("P");
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    s.AddRoot("r", New<MPlain>()->AsIPersistable());
  }
  s.WriteDirtyObjectsToLss(false);
  // Taken while the space is open, since the OIDs of its own elements are known only through it.
  const OID roots = s.GetRoots().rootsOid;
  const OID deletion = s.GetRoots().deletionStateOid;
  CloseStore();
  // Only the store is reopened. With the space closed, no copy in memory can hide the damaged
  // bytes or write over them.
  OpenStore(OM_OPEN_EXISTING);
  const Bytes rootsBytes = Element(roots);
  const Bytes deletionBytes = Element(deletion);
  EXPECT_EQ(deletionBytes, (Bytes{0x01, 0x00, 0x00})) << "schema 1, no work";

  // Each case gives the element to replace, its new bytes and the start of the expected error. A
  // count that claims more entries than the bytes can hold must end as an end of stream, not as a
  // huge allocation.
  const struct {
    OID oid;
    Bytes bytes;
    std::string text;
  } damaged[] = {
      {roots, {0x01, 0x7F, 0x00}, "End of stream encountered"},  // 127 roots in 1 byte
      {roots, {0x01, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, "End of stream encountered"},  // 4,294,967,295
      {roots, Concat({rootsBytes, {0x00}}), "LSS is corrupt : the roots element of a PSpace is too long"},
      {roots, {0x02, 0x00, 0x00}, "Bad schema (2) - should be 1"},
      {deletion, {0x01, 0x05, 0x01}, "End of stream encountered"},  // 5 OIDs in 1 byte
      // Counts that would ask for gigabytes before the first OID is read.
      {deletion, {0x01, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, "End of stream encountered"},
      {deletion, {0x01, 0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x0F, 0x01}, "End of stream encountered"},
      {deletion, {0x01, 0x00, 0x00, 0x00}, "LSS is corrupt : the deletion state of a PSpace is too long"},
  };
  for (const auto& d : damaged) {
    Put(d.oid, d.bytes);
    // The open throws before the fixture adds the space to its list, so the teardown has no failed
    // space to close.
    const std::string text = ExceptionTextOf<IException>([&] { OpenSpace("P", OM_OPEN_EXISTING); });
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(text.rfind(d.text, 0), 0u) << text;
    // Both elements are put back whichever was damaged, so that each case has a single fault.
    Put(roots, rootsBytes);
    Put(deletion, deletionBytes);
  }
  // With the element gone altogether, the failure is a dangling OID rather than an unreadable
  // element.
  ILssTransaction* txn = store_->GetLss()->OpenTransaction();
  txn->DeleteSerialElement(deletion.low, deletion.high);
  txn->Close();
  EXPECT_EQ(ExceptionTextOf<DerefDanglingOidException>([&] { OpenSpace("P", OM_OPEN_EXISTING); }).substr(0, 28),
            "Dereferenced dangling OID = ");
  EXPECT_EQ(store_->GetNumPSpaces(), 1) << "a failed open leaves the entry as it was";
}

// The calls that take the writer's write mutex refuse to run under a
// space's lock; an object that has an OID keeps it.
TEST_F(PSpaceTest, Misuse) {
  OpenStore();
  PSpace& s = OpenSpace("P");
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    EXPECT_EQ(ExceptionTextOf<ProgrammingErrorException>([&] { s.WriteDirtyObjectsToLss(false); }),
              "PSpace::WriteDirtyObjectsToLss : called with the lock of the PSpace \"P\" held");
    EXPECT_THROW(store_->GetNumPersistableObjects(), ProgrammingErrorException);
    // Calls the space directly, not the fixture's CloseSpace, which drops the space from its list
    // before closing it; after a refusal the teardown would then miss the space.
    EXPECT_THROW(s.Close(), ProgrammingErrorException);

    TraceCapture trace;
    MPlain* plain = New<MPlain>();
    s.AddRoot("a", plain->AsIPersistable());
    const OID oid = OidOf(plain);
    EXPECT_TRUE(s.AddRoot("b", plain->AsIPersistable()));
    // Unlike AddRoot, this call expects an object without an OID. The assertion is traced and
    // execution goes on, and the object keeps the OID it had.
    s.MakeObjectPersist(0, plain->AsIPersistable());
    EXPECT_EQ(OidOf(plain), oid);
    EXPECT_NE(trace.Text().find("Assertion failure : ovAssert(had.IsNull())"), std::string::npos) << trace.Text();
  }
  EXPECT_EQ(GetThreadPSpace(), &s) << "the space stays open";
  // The space stays open and in the fixture's list; only the thread's current space is cleared,
  // which is what the next call depends on.
  SetThreadPSpace(nullptr);
  EXPECT_EQ(ExceptionTextOf<ProgrammingErrorException>([] { BindObjectGivenOid(OID{1, 1}); }),
            "BindObjectGivenOid : no persistent space is current on this thread");
}

// Everything of one space moves into another; the source keeps its
// collector root (and so nothing of the target's).
TEST_F(PSpaceTest, TransferringASpace) {
  OpenStore();
  PSpace& dst = OpenSpace("D");
  // Opened last, so the source is the current space and the node below registers with it.
  PSpace& src = OpenSpace("S");
  OID oid;
  MNode* root = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    root = New<MNode>();
    src.AddRoot("r", root->AsIPersistable());
    oid = OidOf(root);
    // Gives the source some pending deletion work, so that the transfer has more to move than
    // objects and roots.
    src.QueueSubTreeForDeletion(OID{77, 1});
  }
  // Counted before the transfer, because each space must keep its own collector roots and gain
  // none from the other.
  const ssize32 dstRoots = dst.GetCSpace()->GetGcRoots().GetCount();
  const ssize32 srcRoots = src.GetCSpace()->GetGcRoots().GetCount();
  const PSpaceLockMode both[] = {{&dst, ECSpaceLockMode::Exclusive}, {&src, ECSpaceLockMode::Exclusive}};
  CSpace* spaces[] = {dst.GetCSpace(), src.GetCSpace()};
  // The test takes both object spaces' locks itself before opening the transaction, and releases
  // them itself after closing it.
  LockCSpaces(spaces, 2, ECSpaceLockMode::Exclusive);
  PersistStoreTxn* txn = store_->OpenTxn(both, 2);
  txn->TransferPSpace(&dst, &src);
  // The call returns false, and the source can still be queried below.
  EXPECT_FALSE(txn->DestroyPSpace("S"));
  txn->Close();
  // The same instance has changed spaces; it was not copied, so the raw pointer is still good.
  EXPECT_EQ(root->GetSysState()->Space, dst.GetCSpace());
  EXPECT_EQ(dst.BindObjectIfMemoryResident(oid).Object, static_cast<void*>(root));
  EXPECT_FALSE(src.BindObjectIfMemoryResident(oid));
  EXPECT_TRUE(src.GetRoots().roots.empty());
  EXPECT_EQ(dst.GetCSpace()->GetGcRoots().GetCount(), dstRoots);
  EXPECT_EQ(src.GetCSpace()->GetGcRoots().GetCount(), srcRoots);
  EXPECT_FALSE(src.GetCSpace()->IsGcRunning());
  UnlockCSpaces(spaces, 2);

  MakeCurrent(dst);
  dst.WriteDirtyObjectsToLss(false);
  EXPECT_TRUE(Stored(oid)) << "the dirty object is written as the target's";
  // The 77 queued on the source now appears in the target's deletion state, so pending work moved
  // along with the objects.
  EXPECT_EQ(Element(dst.GetRoots().deletionStateOid), (Bytes{0x01, 0x01, 0x01, 77, 0x00}));
}

}  // namespace
}  // namespace orvo::test
