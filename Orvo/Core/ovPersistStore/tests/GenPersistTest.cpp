// Generated persistent model classes (GenPersist.ovd): the binary form of
// the activity node across its version rows, printing, the class record and
// its type operations, the interface plumbing, the recording setters of
// reference fields and the collector's view of the references.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "TestThing.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/GenericContainers.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/Module.h"
#include "ovObject/OperationCallBacks.h"
#include "ovObject/ThreadState.h"
#include "ovPersistStore/tests/GenPersist.gen.h"

namespace orvo::genpersist {
namespace {

using test::Bytes;
using test::Made;
using test::Str;
using test::Printed;
using test::Text;
using test::Written;

// Registration runs once, before the first test of the suite, because the tests look class records
// up by name. The other state the tests could pass on to each other is the thread's version row,
// which is put back after each test.
class GenPersistTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterOvPersistStoreModule();
    RegisterTypes_ovGenPersist();
  }
  // The version row belongs to the thread and not to an object, so a row left set here would still
  // hold when the next test runs on the same thread.
  void TearDown() override { SetThreadVersionRow(VersionRow{}); }
};

// The form given for a new activity named "abc": row 3, Name, a null
// Activity, Visible true, no decorators.
const Bytes kAbc{0x03, 0x03, 'a', 'b', 'c', 0x00, 0x01, 0x00};

TEST_F(GenPersistTest, ActivityFormAcrossRows) {
  Made<MActivity> a;
  EXPECT_EQ(Printed(*a.object), "MActivity(,null,1,[])");
  a->SetName(xstring("abc"));
  EXPECT_EQ(Written([&](Archive& ar) { a->Serialise(ar); }), kAbc);

  Made<MActivity> back;
  EXPECT_TRUE(back->Deserialise(InputArchive(kAbc.data(), kAbc.size())).AtEnd());
  EXPECT_TRUE(*back.object == *a.object);
  EXPECT_EQ(Written([&](Archive& ar) { back->Serialise(ar); }), kAbc);
  // Each proper prefix, from no bytes to seven of the eight, must raise; a field whose bytes are
  // missing is not quietly left at its default. Every cut reads into a new object, so nothing a
  // failed read stored can reach the next one.
  for (size_t n = 0; n < kAbc.size(); ++n) {
    Made<MActivity> cut;
    EXPECT_THROW(cut->Deserialise(InputArchive(kAbc.data(), n)), EndOfStreamException) << n;
  }

  // A row-0 record ends after the reference; the later fields keep their
  // defaults.
  const Bytes row0{0x00, 0x03, 'a', 'b', 'c', 0x00, 0x7E};
  // Visible is set to false, against its default of true, so that a read which reset the absent
  // fields would show. The 0x7E lies behind the record and must stay unread: one byte for the row,
  // one for the length, three letters and one for the null reference put the cursor at 6.
  Made<MActivity> old;
  old->SetVisible(false);
  const InputArchive after = old->Deserialise(InputArchive(row0.data(), row0.size()));
  EXPECT_EQ(after.GetCursor(), row0.data() + 6);
  EXPECT_EQ(Str(old->GetName()), "abc");
  EXPECT_FALSE(old->GetVisible()) << "a field the row does not hold keeps its value";
  Made<MActivity> fresh;
  fresh->Deserialise(InputArchive(row0.data(), row0.size()));
  EXPECT_TRUE(fresh->GetVisible());
  EXPECT_EQ(fresh->GetDecorators().Count(), 0);

  // The same row number 4 in two encodings: as a single byte, and as 0xF0 followed by the four
  // bytes 00 00 00 04. Both must be decoded to 4 before the range check, as the common message
  // shows.
  const Bytes rows[] = {{0x04, 0x00, 0x00}, {0xF0, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}};
  for (const Bytes& bad : rows) {
    Made<MActivity> b;
    EXPECT_EQ(test::ExceptionTextOf<DeserialisationException>(
                  [&] { b->Deserialise(InputArchive(bad.data(), bad.size())); }),
              "Bad schema (4) - should be between 0 and 3 for module Orvo/Test/ovGenPersist");
  }
}

TEST_F(GenPersistTest, ReferencesPrintCompareAndArchive) {
  Made<MActivity> a, b;
  Made<MPlain> plain;
  // OID takes the low part first, while the printed and the archived forms put the high part
  // first: {5, 2} prints as 00000002.00000005 and is written as 0x02 0x05.
  a->SetActivity(pref<>(OID{5, 2}));
  const pref<> decorators[] = {pref<>(OID{6, 2}), pref<>(plain->AsIPersistable())};
  a->InsertIntoDecorators(0, decorators, 2);
  EXPECT_EQ(Printed(*a.object), "MActivity(,00000002.00000005,1,[00000002.00000006," +
                                    Text([&](TextWriter& w) { PrintPref(w, decorators[1]); }) + "])");
  // The object gets its OID only after the reference to it was made and printed. The form below
  // still ends in 0x02 0x07, so a bound reference is written with the OID its object has at the
  // time of writing.
  plain->GetPersistObjState().oid = OID{7, 2};
  // In order: row 3, the empty name, Activity {5, 2}, Visible, the count of two decorators, then
  // {6, 2} and {7, 2}.
  const Bytes form{0x03, 0x00, 0x02, 0x05, 0x01, 0x02, 0x02, 0x06, 0x02, 0x07};
  EXPECT_EQ(Written([&](Archive& ar) { a->Serialise(ar); }), form);

  EXPECT_TRUE(b->Deserialise(InputArchive(form.data(), form.size())).AtEnd());
  EXPECT_TRUE(*a.object == *b.object);
  EXPECT_FALSE(b->GetDecorators()[1].GetCachedObject()) << "references are read unbound";
  // All other fields are equal, so the reference alone decides the order, here by its high part: 2
  // against 3 with the same low part.
  b->SetActivity(pref<>(OID{5, 3}));
  EXPECT_TRUE(*a.object < *b.object);
  EXPECT_FALSE(*b.object < *a.object);
}

TEST_F(GenPersistTest, ClassRecord) {
  const ReflectedClass& c = FindReflectedClass("orvo::genpersist::MActivity");
  ASSERT_EQ(&c, &MActivity::InitReflectedClass());
  EXPECT_EQ(c.GetFlags(), RcfBit(RCF_MODEL));
  EXPECT_EQ(c.GetSize(), static_cast<ssize32>(sizeof(MActivity)));
  ASSERT_EQ(c.GetNumInterfaces(), 2);
  EXPECT_STREQ(c.GetInterfaceName(0), "orvo::IObject");
  EXPECT_STREQ(c.GetInterfaceName(1), "orvo::IPersistable");

  // Model fields lie where the objects keep them.
  Made<MNode> node;
  const ReflectedClass& n = MNode::InitReflectedClass();
  ASSERT_EQ(n.GetNumModelFields(), 5);
  // Turns a field's offset into an address within this live object. The comparisons work because
  // the getters return references to the fields themselves; a getter that returned a copy would
  // give an unrelated address.
  const auto at = [&](ssize32 i) { return reinterpret_cast<const char*>(node.object) + n.GetModelField(i).Offset; };
  EXPECT_EQ(at(0), reinterpret_cast<const char*>(&node->GetCount()));
  // A field that is not present keeps its index and has offset -1, so the fields after it are
  // still found at 2 and 4. Code that walks the model fields has to test Present() before it uses
  // an offset.
  EXPECT_FALSE(n.GetModelField(1).Present());
  EXPECT_EQ(n.GetModelField(1).Offset, -1);
  EXPECT_EQ(at(2), reinterpret_cast<const char*>(&node->GetChildren()));
  EXPECT_EQ(at(4), reinterpret_cast<const char*>(&node->GetOwner()));
  EXPECT_EQ(n.GetModelField(4).GetRsn1(), 3);

  // The create function gives the IPersistable pair of a new object.
  const AnyInterface made = c.CreateFn();
  EXPECT_EQ(made.Table, (&gen::kTable<IPersistable, MActivity>));
  // The object was never registered with a collector, so the test has to destroy it itself.
  ptr<IPersistable>::FromAny(made).Destroy();
}

TEST_F(GenPersistTest, Interfaces) {
  Made<MActivity> a;
  const AnyInterface o = a->QueryInterface(IObject::GetReflectedInterface());
  EXPECT_EQ(o.Table, &MActivity::kIObjectTable);
  const ptr<IPersistable> p = ptr<IPersistable>::FromAny(a->BindInterface(IPersistable::GetReflectedInterface()));
  EXPECT_EQ(p.Object, a.object);
  EXPECT_TRUE(p.RepresentsSubTree());
  EXPECT_EQ(&p.GetPersistObjState(), &a->GetPersistObjState());
  EXPECT_EQ(p.GetReflectedClass(), &MActivity::InitReflectedClass());
  // Asking for an interface the class does not implement gives a null pair, which the caller has
  // to test for.
  EXPECT_TRUE(a->QueryInterface(IBiDirIterator::GetReflectedInterface()).IsNull());
  EXPECT_EQ(Written([&](Archive& ar) { p.Serialise(ar); }), (Bytes{0x03, 0x00, 0x00, 0x01, 0x00}));
}

TEST_F(GenPersistTest, TypeOperations) {
  const TypeOps& ops = MActivity::InitReflectedClass().Ops;
  EXPECT_EQ(ops.size, static_cast<int32>(sizeof(MActivity)));
  // Raw aligned storage, so that lifetimes are run by the type operations alone: each slot must be
  // constructed before use and destructed once for every construction.
  alignas(MActivity) unsigned char raw[2][sizeof(MActivity)];
  ops.ConstructN(raw, sizeof(MActivity), 2);
  auto* made = reinterpret_cast<MActivity*>(raw[0]);
  auto* copy = reinterpret_cast<MActivity*>(raw[1]);
  EXPECT_TRUE(made->GetVisible());
  made->SetName(xstring("abc"));
  made->GetPersistObjState().oid = OID{1, 2};
  made->GetSysState()->ObjectId = 42;
  // The arguments are target, target stride, source, source stride and count. The source has been
  // given an OID and an object id beforehand, so that copying either of them would show.
  ops.AssignN(copy, sizeof(MActivity), made, sizeof(MActivity), 1);
  EXPECT_TRUE(ops.Equal(copy, made));
  EXPECT_TRUE(copy->GetPersistObjState().oid.IsNull()) << "assignment copies the fields only";
  EXPECT_EQ(copy->GetSysState()->ObjectId, 0);
  // Copy construction expects raw storage, so the object living in the slot is ended first;
  // otherwise its name would never be released.
  ops.DestructN(copy, sizeof(MActivity), 1);
  ops.CopyConstructN(copy, sizeof(MActivity), made, sizeof(MActivity), 1);
  EXPECT_EQ(Str(copy->GetName()), "abc");
  EXPECT_TRUE(copy->GetPersistObjState().oid.IsNull()) << "a copy is a new object";
  EXPECT_EQ(copy->GetSysState()->ObjectId, 0);
  EXPECT_EQ(Text([&](TextWriter& w) { ops.Print(w, copy); }), "MActivity(abc,null,1,[])");
  EXPECT_EQ(Written([&](Archive& ar) { ops.SerialiseN(ar, raw, sizeof(MActivity), 1); }), kAbc);
  EXPECT_TRUE(ops.DeserialiseN(InputArchive(kAbc.data(), kAbc.size()), copy, sizeof(MActivity), 1).AtEnd());
  EXPECT_FALSE(ops.Less(copy, made));
  ops.DestructN(raw, sizeof(MActivity), 2);

  EXPECT_NE(ops.VisitObjects, nullptr);
  EXPECT_NE(ops.VisitPrefs, nullptr);
  // A class may leave both visit slots null, so callers have to test them before the call.
  EXPECT_EQ(MPlain::InitReflectedClass().Ops.VisitObjects, nullptr);
  EXPECT_EQ(MPlain::InitReflectedClass().Ops.VisitPrefs, nullptr);
}

// Records the slot of every call and the size and visit of reference
// changes.
struct Hook : IOperationCallBacks {
  // Installs the hook as the object is made and keeps the one it replaces for the destructor to
  // put back; nested hooks must therefore end in reverse order. Calls are not passed on to the
  // previous hook meanwhile.
  IOperationCallBacks* previous = SetOperationCallBacks(this);
  std::vector<std::string> calls;
  ~Hook() override { SetOperationCallBacks(previous); }
  // The event is null for the transaction slots. An element size of 0 is left out, so an entry
  // reads "BeforeAssign" for a plain field and "InsertIntoVector16 24" for an insertion of
  // references.
  void Note(const char* slot, const ModelFieldEvent* e) {
    std::string c = slot;
    if (e && e->VisitPrefs) c += " visits";
    if (e && e->ElementSize) c += " " + std::to_string(e->ElementSize);
    calls.push_back(c);
  }
  void BeginWriteTxn(CSpace*) override { Note("BeginWriteTxn", nullptr); }
  void EndWriteTxn(CSpace*) override { Note("EndWriteTxn", nullptr); }
  void BeforeAssign(ModelFieldEvent& e) override { Note("BeforeAssign", &e); }
  void AfterAssign(ModelFieldEvent& e) override { Note("AfterAssign", &e); }
  void AssignPref(ModelFieldEvent& e) override { Note("AssignPref", &e); }
  void OffsetInt64(ModelFieldEvent& e) override { Note("OffsetInt64", &e); }
  void AfterVectorInsert(ModelFieldEvent& e) override { Note("AfterVectorInsert", &e); }
  void BeforeVectorErase(ModelFieldEvent& e) override { Note("BeforeVectorErase", &e); }
  void InsertIntoVector16(ModelFieldEvent& e) override { Note("InsertIntoVector16", &e); }
  void EraseFromVector16(ModelFieldEvent& e) override { Note("EraseFromVector16", &e); }
  void InsertIntoSet(ModelFieldEvent& e) override { Note("InsertIntoSet", &e); }
  void EraseFromSet(ModelFieldEvent& e) override { Note("EraseFromSet", &e); }
  void InsertIntoSet16(ModelFieldEvent& e) override { Note("InsertIntoSet16", &e); }
  void EraseFromSet16(ModelFieldEvent& e) override { Note("EraseFromSet16", &e); }
};

// Reference fields are written through the hook's reference path, with the
// visit of their references, and their vectors through the 24-byte element
// writes.
TEST_F(GenPersistTest, ReferenceSettersTellTheHook) {
  Made<MActivity> a;
  Made<MPlain> target;
  // Declared after the objects, the hook misses their construction and is removed before they are
  // destroyed, so the list holds the calls of the four changes below and no others.
  Hook hook;
  a->SetActivity(pref<>(target->AsIPersistable()));
  a->SetName(xstring("x"));
  const pref<> d{OID{1, 2}};
  a->InsertIntoDecorators(0, &d, 1);
  a->EraseFromDecorators(0, 1);
  // SetActivity gives the first two entries and SetName the third, which has neither a visit nor
  // an AfterAssign; the insertion and the erasure give one entry each.
  EXPECT_EQ(hook.calls, (std::vector<std::string>{"BeforeAssign visits", "AfterAssign visits", "BeforeAssign",
                                                  "InsertIntoVector16 24", "EraseFromVector16 24"}));
}

// A transient reference keeps its object alive; a stored one is evictable;
// VisitPrefs reports the references in declaration order.
TEST_F(GenPersistTest, CollectorAndReferenceVisits) {
  CSpace space;
  CSpaceSwitch current(&space);
  // CreateFn alone does not tell the collector of an object; without the registration it would be
  // neither counted nor collected.
  const auto make = [&](const ReflectedClass& c) {
    const AnyInterface o = c.CreateFn();
    space.RegisterGcObject(AsIObject(o));
    return o;
  };
  auto* root = static_cast<MActivity*>(make(MActivity::InitReflectedClass()).Object);
  auto* kept = static_cast<MPlain*>(make(MPlain::InitReflectedClass()).Object);
  // The result is dropped on purpose: this is the object that nothing refers to, and the
  // collection has to take the count from 3 to 2.
  make(MPlain::InitReflectedClass());
  space.AddGcRoot(root->AsIObject());
  root->SetActivity(pref<>(kept->AsIPersistable()));
  // These references hold only OIDs, with no object in memory behind them. They are given as 9
  // before 3, so that a visit in sorted order would differ from one in the vector's order.
  const pref<> decorators[] = {pref<>(OID{9, 2}), pref<>(OID{3, 2})};
  root->InsertIntoDecorators(0, decorators, 2);
  EXPECT_EQ(space.GetNumObjects(), 3);
  space.SynchronousGc();
  EXPECT_EQ(space.GetNumObjects(), 2) << "the unreferenced object goes, the referenced one stays";

  struct Seen : IPrefVisitor {
    std::vector<OID> oids;
    void VisitPref(PrefBase& p) override { oids.push_back(p.GetOid()); }
  } seen;
  // Set only after the collection: with an OID the reference would no longer be transient, and the
  // collector could evict the object. The visit then reports {4, 2} for Activity, taken from the
  // bound object, ahead of the two decorators.
  kept->GetPersistObjState().oid = OID{4, 2};
  root->AsIPersistable().VisitPrefs(seen);
  EXPECT_EQ(seen.oids, (std::vector<OID>{{4, 2}, {9, 2}, {3, 2}}));
}

}  // namespace
}  // namespace orvo::genpersist
