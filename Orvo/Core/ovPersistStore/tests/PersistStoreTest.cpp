// The persistent store: its reserved elements when new and reopened,
// renamed classes, older root metadata, object records of generated and
// hand-written classes with their failures, and a creation cut short by a
// crash after any of its writes.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PSpaceTestUtil.h"
#include "TestThing.h"
#include "ovLss/CrashSimRAS.h"
#include "ovObject/CSpace.h"
#include "ovObject/ReflectionExceptions.h"
#include "ovObject/ThreadState.h"
#include "ovObject/TypeByteCode.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/tests/GenPersist.gen.h"
#include "ovUtils/TraceLog.h"

namespace orvo::test {
namespace {

// Sends the trace log to a file in a directory of its own while it lives.
class TraceCapture {
 public:
  // mkdtemp fills in the Xs in place, so it needs a writable string and the final name is known
  // only afterwards. A directory of its own keeps the logs of tests running side by side apart.
  TraceCapture() {
    std::string dir = (std::filesystem::temp_directory_path() / "ovPersistStore-XXXXXX").string();
    EXPECT_NE(::mkdtemp(dir.data()), nullptr);
    dir_ = dir;
    EXPECT_TRUE(TraceLog::Instance().AttachFile((dir_ + "/trace.txt").c_str()));
  }
  // The log is closed before its directory is removed, so that it does not hold a file that is
  // gone.
  ~TraceCapture() {
    TraceLog::Instance().Close();
    std::filesystem::remove_all(dir_);
  }
  // Reads the file afresh on each call, while the log is still attached, so it returns what has
  // reached the file by then.
  std::string Text() const {
    std::ifstream in(dir_ + "/trace.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string dir_;
};

// The file is a member that outlives each store opened over it, so a test can open, change, close
// and reopen, and find what the earlier store wrote.
class PersistStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterOvPersistStoreModule();
    genpersist::RegisterTypes_ovGenPersist();
  }
  void SetUp() override { settings_.lssSettings.segmentSize = 0x4000; }
  // Closes whatever store a test left open. Code that closes the store itself must therefore clear
  // store_, or it would be closed twice.
  void TearDown() override {
    if (store_ != nullptr) store_->Close();
  }

  // Opens the store over the test's file.
  PersistStore& Open(EOpenMode mode = OM_OPEN_ALWAYS) {
    if (store_ != nullptr) store_->Close();
    // Cleared before the open, which may throw: a failed open then leaves null behind, not a
    // pointer to the closed store.
    store_ = nullptr;
    store_ = OpenPersistStore("test.lss", mode, settings_, Factory());
    return *store_;
  }
  void Close() {
    store_->Close();
    store_ = nullptr;
  }
  LssEnvironment Factory() { return On(file_); }
  // Each call of the factory wraps the same file, ignoring the name and mode it is given, so
  // "test.lss" is only a label. The file is captured by reference and must outlive the store.
  static LssEnvironment On(IRAS& file) {
    LssEnvironment e;
    e.makeRAS = [&file](const char*, EOpenMode, const LssSettings&) { return std::make_unique<BorrowedRAS>(file); };
    return e;
  }

  // The bytes of an element of the open store, or "none".
  Bytes Element(OID oid) { return StoredBytes(*store_, oid); }
  // Writes below the store: its maps in memory do not notice, and the bytes count only from the
  // next open or read.
  void Put(OID oid, const Bytes& bytes) {
    ILssTransaction* txn = store_->GetLss()->OpenTransaction();
    ICloseableOutputStream* out = txn->WriteSerialElement(oid.low, oid.high);
    out->WriteStream(bytes.data(), static_cast<ssize32>(bytes.size()));
    out->Close();
    txn->Close();
  }
  // Writes the object's record under the OID.
  void Store(OID oid, ptr<IPersistable> object) {
    // Writing a record gives the object's class an id if it has none, so this can also make the
    // root metadata dirty.
    Put(oid, Written([&](Archive& ar) { store_->WriteObjectRecord(ar, object); }));
  }

  PersistStoreSettings settings_;
  CrashSimRAS file_;
  PersistStore* store_ = nullptr;
};

// The exact root metadata of a store that knows no classes and no types yet. It serves both as the
// expected result of creation and as the good bytes that repair a damaged store.
const Bytes kNewRootMetadata{0x02, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00};
const Bytes kEmptyRegistry{0x01, 0x00};

TEST_F(PersistStoreTest, NewStoreWritesItsTwoElementsAndReopens) {
  PersistStore& s = Open(OM_CREATE_NEW);
  EXPECT_TRUE(s.CreatedNew());
  EXPECT_EQ(s.GetStoreOidHigh(), 1u);
  EXPECT_EQ(Element(kRootMetadataOid), kNewRootMetadata);
  EXPECT_EQ(Element(kPSpaceRegistryOid), kEmptyRegistry);
  std::vector<uint32> lows;
  s.GetLss()->GetSeidLows(lows, 1);
  EXPECT_EQ(lows, (std::vector<uint32>{0, 1}));
  uint32 next = 0;
  // Lows 0 and 1 are taken by the two reserved elements, so the first free one is 2. A lower
  // result would let an object overwrite the store's own data.
  ASSERT_TRUE(s.GetLss()->AllocateSeidNear(next, 1));
  EXPECT_EQ(next, 2u) << "the store's space goes on near its reserved seids";

  // Open closes the previous store first, so s must not be used from here on.
  PersistStore& again = Open(OM_OPEN_EXISTING);
  EXPECT_FALSE(again.CreatedNew());
  EXPECT_EQ(again.GetStoreOidHigh(), 1u);
  EXPECT_EQ(again.GetNumPSpaces(), 0);
  EXPECT_EQ(again.GetCidMap().GetCount(), 0);
}

TEST_F(PersistStoreTest, RenamedClassIsWrittenBackAtOnce) {
  Open();
  const Bytes oldNames{0x02, 0x01, 0x02, 0x0E, 'o', 'r', 'v', 'o', ':', ':', 't', 'e', 's', 't', ':', ':', 'A', 'a',
                       0x11, 'o', 'r', 'v', 'o', ':', ':', 't', 'e', 's', 't', ':', ':', 'O', 'l', 'd', 'X', 'y',
                       0x01, 0x00, 0x00, 0x00, 0x01, 0x00};
  // The store keeps the metadata it has in memory; the old names take effect when the file is
  // opened again.
  Put(kRootMetadataOid, oldNames);
  // The settings keep a pointer to this table, which lives only as long as the test body, so the
  // pointer is cleared before the test ends.
  const ClassNameTranslation rename[] = {{"orvo::test::OldXy", "orvo::test::Thing"}};
  const ClassNameTranslationTable table{rename, 1};
  settings_.translationTable = &table;
  Close();
  {
    // (A read-only store disables writes to its file: it gets a copy.)
    CrashSimRAS copy(file_.GetImage());
    // Held in a local and closed here, so that store_ stays free for the writable open that
    // follows.
    PersistStore* readOnly = OpenPersistStore("test.lss", OM_OPEN_EXISTING_READ_ONLY, settings_, On(copy));
    // Class ids count from 1 in the order of the names, so 2 is the second name, OldXy, which the
    // table turns into Thing.
    EXPECT_EQ(&readOnly->GetCidMap().GetClass(2), &Thing::Record());
    EXPECT_TRUE(readOnly->IsRootMetadataDirty()) << "a read-only store keeps the renamed map in memory";
    readOnly->Close();
  }
  PersistStore& s = Open(OM_OPEN_EXISTING);
  EXPECT_EQ(&s.GetCidMap().GetClass(2), &Thing::Record());
  // Clean right after the open: the renamed map has been written already, with no call from the
  // test.
  EXPECT_FALSE(s.IsRootMetadataDirty());
  // The first 18 bytes stay as they were: 4 bytes up to and including the first name's length,
  // then its 14 characters. The second name, with its length, is what changes.
  Bytes renamed(oldNames.begin(), oldNames.begin() + 18);
  const std::string thing = "orvo::test::Thing";
  renamed.push_back(static_cast<octet>(thing.size()));
  renamed.insert(renamed.end(), thing.begin(), thing.end());
  renamed.insert(renamed.end(), {0x01, 0x00, 0x00, 0x00, 0x01, 0x00});
  EXPECT_EQ(Element(kRootMetadataOid), renamed);

  settings_.translationTable = nullptr;
  // Opened without the table, id 2 still finds the class, which shows that the new name is in the
  // file and not just in memory.
  EXPECT_EQ(&Open(OM_OPEN_EXISTING).GetCidMap().GetClass(2), &Thing::Record());
}

// Root metadata of schema 1 has no type-operations-id map; the next write
// of the metadata is schema 2. Damaged metadata does not open.
TEST_F(PersistStoreTest, OlderAndDamagedRootMetadata) {
  Open();
  Put(kRootMetadataOid, Bytes{0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00});
  PersistStore& s = Open(OM_OPEN_EXISTING);
  EXPECT_EQ(s.GetTypeOpsIdMap().GetCount(), 0);
  const octet int32Code[] = {FT_INT32};
  const ReflectionByteCodeValue int32Type{ReflectionByteCode(int32Code, nullptr)};
  // The map is empty, so the first type asked for gets id 1, and giving out an id makes the
  // metadata dirty.
  EXPECT_EQ(s.GetTypeOpsId(int32Type, nullptr), 1);
  EXPECT_TRUE(s.IsRootMetadataDirty());
  s.WriteStoreElements(false);
  EXPECT_FALSE(s.IsRootMetadataDirty());
  // The write moves the metadata from schema 1 to schema 2 and adds the map with its one type.
  EXPECT_EQ(Element(kRootMetadataOid),
            (Bytes{0x02, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, FT_INT32, 0x00}));
  // After the reopen, id 1 leads back to the operations of the same type, now found from the
  // stored description.
  EXPECT_EQ(Open(OM_OPEN_EXISTING).GetTypeOps(1).ops, GetTypeOpsFromByteCode(int32Type.GetByteCode()));

  // In order: a schema that is too new, a bad seid space, one byte too many, and schema 2 data
  // that stops too early.
  const std::pair<Bytes, std::string> damaged[] = {
      {{0x03, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00}, "Bad schema (3) - should be between 1 and 2"},
      {{0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, "LSS is corrupt : the object store's seid space is bad"},
      {{0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}, "LSS is corrupt : the root metadata is too long"},
      {{0x02, 0x01, 0x00, 0x01, 0x00}, "End of stream encountered"},
  };
  for (const auto& [bytes, text] : damaged) {
    // Needs an open store, which the reopen before the loop and the one at the end of each round
    // provide.
    Put(kRootMetadataOid, bytes);
    Close();
    EXPECT_EQ(ExceptionTextOf<IException>([&] { Open(OM_OPEN_EXISTING); }).rfind(text, 0), 0u) << text;
    bool created = false;
    // The store cannot open over damaged metadata, so the repair goes through the log-structured
    // store underneath. It must be closed again before the object store opens the same file.
    ILogStructuredStore* lss = OpenLSS("test.lss", nullptr, created, OM_OPEN_EXISTING, settings_.lssSettings, Factory());
    ILssTransaction* t = lss->OpenTransaction();
    ICloseableOutputStream* out = t->WriteSerialElement(kRootMetadataOid.low, kRootMetadataOid.high);
    out->WriteStream(kNewRootMetadata.data(), static_cast<ssize32>(kNewRootMetadata.size()));
    out->Close();
    t->Close();
    lss->Close();
    Open(OM_OPEN_EXISTING);
  }
}

TEST_F(PersistStoreTest, GeneratedObjectsRoundTripThroughRecords) {
  CSpace space;
  // Loading registers objects with the thread's current object space, so one has to be in place
  // before the first load.
  CSpaceSwitch current(&space);
  PersistStore& s = Open();
  const auto make = [&](const ReflectedClass& c) {
    const AnyInterface o = c.Create();
    return ptr<IPersistable>::FromAny(o);
  };
  const ptr<IPersistable> activity = make(MActivity::InitReflectedClass());
  const ptr<IPersistable> node = make(MNode::InitReflectedClass());
  const ptr<IPersistable> plain = make(MPlain::InitReflectedClass());
  auto* a = static_cast<MActivity*>(activity.Object);
  auto* n = static_cast<MNode*>(node.Object);
  a->SetName(xstring("abc"));
  // References are set by OID alone and their targets are not needed: nothing is ever stored under
  // {9, 1}, and {6, 1} below makes the node its own child.
  a->SetActivity(pref<>(OID{7, 1}));
  const pref<> decorators[] = {pref<>(OID{8, 1}), pref<>(OID{9, 1})};
  a->InsertIntoDecorators(0, decorators, 2);
  n->SetCount(-3);
  n->SetOwner(cref<MActivity>(OID{5, 1}));
  const cref<MNode> children[] = {cref<MNode>(OID{6, 1})};
  n->InsertIntoChildren(0, children, 1);
  Store(OID{5, 1}, activity);
  Store(OID{6, 1}, node);
  Store(OID{7, 1}, plain);
  Store(OID{8, 1}, Thing(12).AsIPersistable());  // a temporary: written, then gone
  // Four classes have been written, so they hold ids 1 to 4 in the order of their first record.
  EXPECT_EQ(s.GetCidMap().GetCount(), 4);
  EXPECT_TRUE(s.IsRootMetadataDirty());
  s.WriteStoreElements(false);
  EXPECT_EQ(Element(OID{5, 1})[0], 1) << "class ids by first use";
  // The leading 3 is the class id, as MPlain was the third class stored.
  EXPECT_EQ(Element(OID{7, 1}), (Bytes{0x03, 0x03, 0x05, 'p', 'l', 'a', 'i', 'n'}));
  StreamLengthCounter counter;
  {
    Archive ar(&counter);
    s.WriteObjectRecord(ar, activity);
    // The archive buffers its output, so without the flush the counter could come up short of the
    // bytes written.
    ar.Flush();
  }
  EXPECT_EQ(counter.GetLength(), static_cast<int64>(Element(OID{5, 1}).size()));

  PersistStore& again = Open(OM_OPEN_EXISTING);
  // The originals belong to the object space, not to the store, so they can still be compared
  // after the reopen.
  const struct {
    OID oid;
    ptr<IPersistable> original;
  } objects[] = {{{5, 1}, activity}, {{6, 1}, node}, {{7, 1}, plain}};
  for (const auto& o : objects) {
    const ptr<IPersistable> read = again.LoadObjectRecord(o.oid);
    ASSERT_TRUE(read);
    const ReflectedClass& c = *read.GetReflectedClass();
    EXPECT_EQ(&c, o.original.GetReflectedClass());
    // Loaded objects are new instances, so they are compared by value through the class's own
    // operations.
    EXPECT_TRUE(c.Ops.Equal(read.Object, o.original.Object)) << c.Name;
    EXPECT_EQ(read.GetPersistObjState().oid, o.oid);
    EXPECT_EQ(read.GetSysState()->Space, &space) << "loaded objects are registered";
    // The record's size less its one byte of class id: the 8 bytes stored for the plain object
    // give 7.
    EXPECT_EQ(read.GetSysState()->EvictableSize, static_cast<ssize32>(Element(o.oid).size() - 1));
  }
  const ptr<IPersistable> thing = again.LoadObjectRecord(OID{8, 1});
  EXPECT_EQ(static_cast<Thing*>(thing.Object)->value, 12);
  // A missing element and a null OID both give null; only a record that exists but cannot be read
  // throws.
  EXPECT_FALSE(again.LoadObjectRecord(OID{99, 1}));
  EXPECT_FALSE(again.LoadObjectRecord(OID{}));
}

TEST_F(PersistStoreTest, RecordsThatCannotBeRead) {
  CSpace space;
  CSpaceSwitch current(&space);
  PersistStore& s = Open();
  Store(OID{5, 1}, Thing(1).AsIPersistable());  // class id 1: Thing
  static const ConstStringZ notPersistable[] = {"orvo::IObject"};
  // Static, so that the creation function below can count its calls without capturing anything.
  static int32 made = 0;
  // Its only interface is IObject, so a record of this class must be refused before its creation
  // function runs. The class objects are static because they are registered globally and must
  // outlive the test body.
  static const ReflectedClass plainObject = [] {
    ReflectedClass r{};
    r.Name = "orvo::test::PlainObject";
    r.InterfaceNames = notPersistable;
    r.NumDirectInterfaces = 1;
    r.CreateFn = [] {
      ++made;
      return AnyInterface{};
    };
    return r;
  }();
  // A copy of Thing's class without a creation function: it supports the right interface, but no
  // object can be made of it.
  static const ReflectedClass noCreate = [] {
    ReflectedClass r = Thing::Record();
    r.Name = "orvo::test::NoCreate";
    r.CreateFn = nullptr;
    return r;
  }();
  RegisterReflectedClassGlobally(&plainObject, nullptr);
  RegisterReflectedClassGlobally(&noCreate, nullptr);
  bool added = false;
  // Thing already holds id 1, so these two get 2 and 3, the single bytes that the records below
  // consist of.
  EXPECT_EQ(s.GetCidMap().GetCid(plainObject, added), 2);
  EXPECT_EQ(s.GetCidMap().GetCid(noCreate, added), 3);

  // The third argument asks for the new object to be registered with the current object space.
  const auto read = [&](const Bytes& record) { return s.ReadObjectRecord(record.data(), record.data() + record.size(), true, OID{5, 1}); };
  EXPECT_FALSE(read(Bytes{0x00})) << "class id 0 is no object";
  EXPECT_EQ(ExceptionTextOf<BadCidException>([&] { read(Bytes{0x09}); }), "Bad CID : 9");
  EXPECT_EQ(ExceptionTextOf<TypeMismatchException>([&] { read(Bytes{0x02}); }),
            "Type mismatch during deserialisation : class orvo::test::PlainObject doesn't support interface "
            "orvo::IPersistable");
  EXPECT_EQ(made, 0) << "nothing is made of a class that is not persistable";
  EXPECT_EQ(ExceptionTextOf<TypeMismatchException>([&] { read(Bytes{0x03}); }),
            "Type mismatch during deserialisation : class orvo::test::NoCreate doesn't support interface "
            "orvo::IPersistable");
  const ssize32 objects = space.GetNumObjects();
  // The object is made and registered before its body is read, so when the body ends too early one
  // unfinished object stays in the space, and the count rises by 1.
  EXPECT_THROW(read(Bytes{0x01, 0x05, 0x00}), EndOfStreamException);
  EXPECT_EQ(space.GetNumObjects(), objects + 1) << "a registered object is left to the collector";
  const Bytes good = Element(OID{5, 1});
  // The same kind of failure without registration: no collector knows the object, so the reader
  // has to destroy it, and the count does not change.
  EXPECT_THROW(s.ReadObjectRecord(good.data(), good.data() + 3, false, OID{5, 1}), EndOfStreamException);
  EXPECT_EQ(space.GetNumObjects(), objects + 1) << "an unregistered one is destroyed";
  CSpaceSwitch none(nullptr);
  EXPECT_THROW(read(good), ProgrammingErrorException) << "registering needs an object space";

  // Bytes past the body: traced, reported, and the object comes back.
  {
    // The enclosing switch has left the thread without an object space, so the original one is put
    // back for this block.
    CSpaceSwitch back(&space);
    TraceCapture trace;
    Bytes longer = good;
    // These are the 2 bytes by which the reported size of 8 exceeds the 6 read.
    longer.insert(longer.end(), {0xAA, 0xBB});
    const ptr<IPersistable> o = read(longer);
    ASSERT_TRUE(o);
    EXPECT_EQ(static_cast<Thing*>(o.Object)->value, 1);
    const std::string text = trace.Text();
    const std::string expected[] = {"Error deserialising object", "  oid: 00000001.00000005", "  cid: 1",
                                    "  size: 8 bytes", "  read: 6 bytes", "  class: orvo::test::Thing",
                                    "****  Assertion failure : ovAssert(0)"};
    size_t at = 0;
    for (const std::string& line : expected) {
      // Each search starts where the last match began, so the lines must appear in this order,
      // though other text may stand between them.
      at = text.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << "\n" << text;
    }
  }
}

// A record read while the thread translates OidHighs for a peer's bytes
// still holds the store's own OIDs.
TEST_F(PersistStoreTest, RecordsIgnoreThePeersOidTranslation) {
  CSpace space;
  CSpaceSwitch current(&space);
  Open();
  Thing t(3);
  t.link = pref<>(OID{2, 1});
  Store(OID{5, 1}, t.AsIPersistable());
  // Adds 100 to each high half it decodes, so had the load used it, the link would have come back
  // as {2, 101} instead of {2, 1}.
  struct Shift : IOidHighDeserialiser {
    InputArchive DeserialiseOidHigh(InputArchive in, OidHigh* high) override {
      in = DecodeCompactUInt32(in, *high);
      *high += 100;
      return in;
    }
  } shift;
  // Installed only after the record has been written, so it could affect nothing but the load.
  OidHighDeserialiserScope peer(&shift);
  const ptr<IPersistable> o = store_->LoadObjectRecord(OID{5, 1});
  EXPECT_EQ(static_cast<Thing*>(o.Object)->link.GetOid(), (OID{2, 1}));
  // The load must leave the thread's translation in place, because the rest of the peer's bytes
  // still depend on it.
  EXPECT_EQ(GetThreadOidHighDeserialiser(), &shift);
}

// A file that holds other elements but no root metadata is not a store.
TEST_F(PersistStoreTest, MissingRootMetadataBesideOtherElements) {
  bool created = false;
  ILogStructuredStore* lss = OpenLSS("test.lss", nullptr, created, OM_CREATE_ALWAYS, settings_.lssSettings, Factory());
  ILssTransaction* txn = lss->OpenTransaction();
  // Any element will do, as long as it is not one of the store's own. With it present, the missing
  // metadata means damage rather than an empty file to be set up.
  ICloseableOutputStream* out = txn->WriteSerialElement(5, 3);
  out->WriteStream("x", 1);
  out->Close();
  txn->Close();
  lss->Close();
  EXPECT_EQ(ExceptionTextOf<CorruptLSSException>([&] { Open(OM_OPEN_EXISTING); }),
            "LSS is corrupt : the root metadata of the object store is missing");
}

// An empty file whose seid allocations had been check-pointed before the
// crash: the store is set up under its reserved seids all the same (the
// file counting as one that was there), and the allocators stay past them.
TEST_F(PersistStoreTest, EmptyFileWithCheckPointedAllocations) {
  bool created = false;
  ILogStructuredStore* lss = OpenLSS("test.lss", nullptr, created, OM_CREATE_ALWAYS, settings_.lssSettings, Factory());
  // Takes the high half that a store uses for itself, and the two allocations after it use up lows
  // in that same space.
  EXPECT_EQ(lss->AllocateSeidHigh(), 1u);
  uint32 low = 0;
  lss->AllocateSeidNear(low, 1);
  lss->AllocateSeidNear(low, 1);
  lss->Close();
  PersistStore& s = Open(OM_OPEN_EXISTING);
  EXPECT_FALSE(s.CreatedNew());
  EXPECT_EQ(Element(kRootMetadataOid), kNewRootMetadata);
  EXPECT_EQ(Element(kPSpaceRegistryOid), kEmptyRegistry);
  uint32 next = 0;
  ASSERT_TRUE(s.GetLss()->AllocateSeidNear(next, 1));
  // A lower bound rather than an exact value: the earlier allocations may have moved the allocator
  // on, but it must not return to the reserved lows.
  EXPECT_GE(next, 2u);
  EXPECT_NE(s.GetLss()->AllocateSeidHigh(), 1u);
}

// Creation cut short after each of its writes (and torn in the middle of
// the last): every state opens as a store with both elements, set up anew
// unless the creation's transaction had reached the file, and opens again.
// Only a file that held no store yet counts as made new: one whose store
// file was made is a store that was there, even when it is set up again.
TEST_F(PersistStoreTest, CreationCutShortAfterAnyWrite) {
  // Opens a copy of the image read-only, so the image itself stays as the crash left it. A file
  // that cannot be opened at all counts as holding no metadata.
  const auto holdsRootMetadata = [&](const CrashSimRAS::Image& image) {
    CrashSimRAS copy(image);
    try {
      bool created = false;
      ILogStructuredStore* lss =
          OpenLSS("test.lss", nullptr, created, OM_OPEN_EXISTING_READ_ONLY, settings_.lssSettings, On(copy));
      const bool held = lss->SerialElementExists(kRootMetadataOid.low, kRootMetadataOid.high);
      lss->Close();
      return held;
    } catch (const IException&) {
      return false;
    }
  };
  Open(OM_CREATE_NEW);
  Close();
  // Creating and closing the store made this many operations on the file, and each one is a point
  // where a crash could strike.
  const size_t numOps = file_.GetNumOps();
  ASSERT_GT(numOps, 2u);
  int32 made = 0, setUpAgain = 0, found = 0;
  // Both ends are included: 0 is the file before any operation, and numOps is the file after all
  // of them.
  for (size_t k = 0; k <= numOps; ++k) {
    std::vector<CrashSimRAS::Image> images{file_.ImageAfter(k)};
    // Operation k - 1 is the last one in the image. It can be torn only if it covers more than one
    // sector, and then just its first sector is kept.
    if (k > 0 && file_.GetNumSectors(k - 1) > 1) images.push_back(file_.TornImageAfter(k, 1));
    for (const auto& image : images) {
      const bool held = holdsRootMetadata(image);
      CrashSimRAS crashed(image);
      // Both opens below go to this one file, so the second sees what the first one repaired.
      const LssEnvironment factory = On(crashed);
      PersistStore* s = nullptr;
      ASSERT_NO_THROW(s = OpenPersistStore("test.lss", OM_OPEN_ALWAYS, settings_, factory)) << k << " of " << numOps;
      // Lent to the fixture so that Element can read from this store, and taken back before the
      // close so that the teardown does not close it again.
      store_ = s;
      EXPECT_EQ(Element(kRootMetadataOid), kNewRootMetadata) << k;
      EXPECT_EQ(Element(kPSpaceRegistryOid), kEmptyRegistry) << k;
      if (s->CreatedNew()) {
        EXPECT_FALSE(held) << k;
        ++made;
      } else {
        (held ? found : setUpAgain) += 1;
      }
      store_ = nullptr;
      s->Close();
      s = OpenPersistStore("test.lss", OM_OPEN_EXISTING, settings_, factory);
      EXPECT_FALSE(s->CreatedNew()) << k;
      s->Close();
    }
  }
  // Each of the three outcomes has to occur at least once; otherwise the loop could pass without
  // having tried one of them.
  EXPECT_GT(made, 0);
  EXPECT_GT(setUpAgain, 0);
  EXPECT_GT(found, 0);
}

}  // namespace
}  // namespace orvo::test
