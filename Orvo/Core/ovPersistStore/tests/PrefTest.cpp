// Persistent references: their states, the refresh of a transient
// reference's OID, order, printed and binary forms, the OID hooks, the
// collector's visit, dereferencing and the per-type operations.
#include <gtest/gtest.h>

#include <vector>

#include "TestThing.h"
#include "ovObject/CSpace.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ReflectedValuePrinter.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovObject/ReflectionExceptions.h"
#include "ovObject/ThreadState.h"
#include "ovObject/TypeByteCode.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovObject/GenericContainers.h"

namespace orvo::test {
namespace {

class PrefTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterOvPersistStoreModule(); }
};

// The serialiser goes on the archive before the reference is written, because it decides how the
// OID's high word goes out. With null the word takes the compact form.
Bytes Serialised(const PrefBase& p, IItemSerialiser* items = nullptr) {
  return Written([&](Archive& ar) {
    ar.SetItemSerialiser(items);
    SerialisePref(ar, p);
  });
}

// The library's own description is the expected value, so a comparison with it checks what the
// reference prints around the object, not the object's text.
std::string ObjectText(ptr<IPersistable> o) {
  xstring s;
  AppendObjectDescription(s, AsIObject(o));
  return Str(s);
}

// Records the collector's visits; clears every evictable reference.
struct RecordingVisitor : IObjectVisitor {
  std::vector<void*> strong;
  std::vector<void*> evictable;
  void Visit(void* object, const void*) override { strong.push_back(object); }
  // The reference comes by non-const reference, so the assignment clears the pointer inside the
  // visited pref itself. The pointer is noted first because it is gone afterwards.
  void VisitEvictable(AnyInterface& reference) override {
    evictable.push_back(reference.Object);
    reference = AnyInterface{};
  }
};

TEST_F(PrefTest, FormsOfEachState) {
  Thing thing;
  const ptr<IPersistable> object = thing.AsIPersistable();
  pref<> bound{OID{5, 7}};
  bound.SetCachedObject(object);
  struct Case {
    const char* name;
    PrefBase p;
    Bytes bytes;
    std::string text;
  };
  // The high word goes out before the low one, each as short as it can be. Up to 0x7F a word is
  // one byte; 0x80 takes two, 80 80, and 0x4000 takes three, C0 40 00. A zero high word ends the
  // reference, so null and transient both write the single byte 00, and a transient one loses its
  // object when stored.
  const Case cases[] = {
      {"null", PrefBase(), {0x00}, "null"},
      {"unbound", PrefBase(OID{1, 2}), {0x02, 0x01}, "00000002.00000001"},
      {"compact words", PrefBase(OID{0x80, 0x4000}), {0xC0, 0x40, 0x00, 0x80, 0x80}, "00004000.00000080"},
      {"bound", bound, {0x07, 0x05}, "00000007.00000005:" + ObjectText(object)},
      {"transient", PrefBase(object), {0x00}, ObjectText(object)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Serialised(c.p), c.bytes) << c.name;
    EXPECT_EQ(Printed(c.p), c.text) << c.name;
    pref<> read{object};  // whatever it held before, it reads as unbound
    const InputArchive after = DeserialisePref(InputArchive(c.bytes.data(), c.bytes.size()), read);
    EXPECT_TRUE(after.AtEnd()) << c.name;
    EXPECT_EQ(read.GetOid(), c.p.GetOid()) << c.name;
    EXPECT_FALSE(read.GetCachedObject()) << c.name;
    for (size_t n = 0; n + 1 < c.bytes.size(); ++n) {
      EXPECT_THROW(DeserialisePref(InputArchive(c.bytes.data(), n), read), EndOfStreamException) << c.name << n;
    }
  }
  // An unbound reference has no object in memory either, yet it is not null: only the reference
  // without OID and object matches a null pointer.
  EXPECT_TRUE(PrefEqualsObject(PrefBase(), ptr<IObject>()));
  EXPECT_FALSE(PrefEqualsObject(PrefBase(OID{1, 2}), ptr<IObject>()));
}

// Once the object of a transient reference has an OID, every read of the
// reference sees it (and stores it in the reference).
TEST_F(PrefTest, TransientReferenceTakesTheObjectsOid) {
  Thing thing;
  const ptr<IPersistable> object = thing.AsIPersistable();
  const pref<> transient{object};
  const pref<> stored{OID{1, 2}};
  EXPECT_FALSE(PrefEquals(transient, stored));
  EXPECT_EQ(transient.GetUnpersistedObject(), object);

  // The OID is set on the object alone; the reference is not told and has to find it there at its
  // next use.
  thing.GetPersistObjState().oid = OID{1, 2};
  // The transient reference stands on the right here and on the left in the next line, since the
  // refresh must work for either operand.
  EXPECT_TRUE(PrefEquals(stored, transient));
  EXPECT_FALSE(PrefLess(transient, stored));
  EXPECT_TRUE(PrefLess(transient, PrefBase(OID{1, 3})));
  EXPECT_EQ(Printed(transient), "00000002.00000001:" + ObjectText(object));
  EXPECT_EQ(Serialised(transient), (Bytes{0x02, 0x01}));
  EXPECT_FALSE(transient.GetUnpersistedObject());
  // This reference was made from the OID and never given the object, so the match rests on the OID
  // in the object's state.
  EXPECT_TRUE(PrefEqualsObject(stored, AsIObject(object)));
}

TEST_F(PrefTest, TransientReferencesCompareByObject) {
  Thing a, b;
  const pref<> toA{a.AsIPersistable()}, alsoToA{a.AsIPersistable()}, toB{b.AsIPersistable()};
  EXPECT_TRUE(PrefEquals(toA, alsoToA));
  EXPECT_FALSE(PrefEquals(toA, toB));
  // Without OIDs neither reference is less than the other, though they are unequal. An ordered
  // container would take them for the same key, so objects need their OIDs before references to
  // them are sorted.
  EXPECT_FALSE(PrefLess(toA, toB));
  EXPECT_FALSE(PrefLess(toB, toA));
  EXPECT_TRUE(PrefEqualsObject(toA, a.AsIObject()));
  EXPECT_FALSE(PrefEqualsObject(toA, b.AsIObject()));
}

TEST_F(PrefTest, OidHighHooks) {
  // Writes OidHigh as 4 raw bytes; reads them back.
  struct RawHigh : IItemSerialiser, IOidHighDeserialiser {
    void Serialise(Archive& ar, const uint32* high) override { ar.WriteScalar(*high); }
    InputArchive DeserialiseOidHigh(InputArchive in, OidHigh* high) override { return ReadScalar(in, *high); }
  } hooks;
  const pref<> p{OID{3, 0x10}};
  const Bytes bytes = Serialised(p, &hooks);
  // The hook replaces the high word alone: 0x10 takes four bytes, lowest first, and the low word 3
  // stays compact in one.
  EXPECT_EQ(bytes, (Bytes{0x10, 0x00, 0x00, 0x00, 0x03}));
  pref<> read;
  {
    // Writing takes its hook from the archive, reading from the thread. Without the scope the
    // first byte would be read as the whole high word and the next as a low word of 0, leaving
    // three bytes over.
    OidHighDeserialiserScope scope(&hooks);
    EXPECT_TRUE(DeserialisePref(InputArchive(bytes.data(), bytes.size()), read).AtEnd());
  }
  EXPECT_EQ(read.GetOid(), (OID{3, 0x10}));
  EXPECT_EQ(GetThreadOidHighDeserialiser(), nullptr);
}

// A stored reference is an evictable visit (the collector may clear it,
// leaving it unbound); a transient one keeps its object.
TEST_F(PrefTest, CollectorVisits) {
  Thing thing;
  const ptr<IPersistable> object = thing.AsIPersistable();
  pref<> stored{OID{1, 2}};
  stored.SetCachedObject(object);
  const pref<> transient{object};
  RecordingVisitor v;
  stored.VisitPref(v);
  EXPECT_EQ(v.evictable, std::vector<void*>{&thing});
  EXPECT_FALSE(stored.GetCachedObject());
  EXPECT_EQ(stored.GetOid(), (OID{1, 2}));
  transient.VisitPref(v);
  // This is checked after both visits, so it also shows that the stored reference made no strong
  // visit.
  EXPECT_EQ(v.strong, std::vector<void*>{&thing});
  EXPECT_EQ(transient.GetCachedObject(), object);
}

TEST_F(PrefTest, Dereferencing) {
  CSpace space;
  CSpaceSwitch current(&space);
  // The object is on the heap, unlike in the other tests, because it is handed to the space and
  // not deleted here.
  auto* thing = new Thing();
  space.RegisterGcObject(thing->AsIObject());
  // Taken before the first dereference, as the touch shows only as a larger id than this one.
  const int64 registered = thing->GetSysState()->ObjectId;

  const cref<Thing> c{thing};
  EXPECT_EQ(c.Get(), thing);
  EXPECT_GT(thing->GetSysState()->ObjectId, registered) << "a dereference touches the object";
  EXPECT_EQ(&c->value, &thing->value);

  EXPECT_FALSE(DerefPref(pref<>()));
  EXPECT_EQ(cref<Thing>().Get(), nullptr);
  EXPECT_EQ(ExceptionTextOf<DerefNullPrefException>([] { DerefPrefOrThrow(pref<>()); }),
            "Attempt to dereference null pref<T>");
  // The class answers for IPersistable but not for this interface, so the object is found and the
  // query on it fails.
  EXPECT_EQ(ExceptionTextOf<TypeMismatchException>(
                [&] { DerefPrefAs(c, IBiDirIterator::GetReflectedInterface()); }),
            "Type mismatch during deserialisation : class orvo::test::Thing doesn't support interface "
            "orvo::IBiDirIterator");
  EXPECT_EQ(DerefPrefAs(c, IPersistable::GetReflectedInterface()).Object, thing);

  // Binding needs a persistent space on the thread.
  EXPECT_EQ(ExceptionTextOf<ProgrammingErrorException>([] { DerefPref(pref<>(OID{1, 2})); }),
            "BindObjectGivenOid : no persistent space is current on this thread");
  EXPECT_EQ(ExceptionTextOf<DerefDanglingOidException>([] { throw DerefDanglingOidException(OID{0xab, 3}); }),
            "Dereferenced dangling OID = 00000003.000000ab");
}

TEST_F(PrefTest, TypeOperationsAndHooks) {
  static const ConstStringZ strings[] = {"orvo::IPersistable"};
  const octet code[] = {FT_PREF, FT_INTERFACE, 0, 0};
  const TypeOps* ops = GetTypeOpsFromByteCode(ReflectionByteCode(code, strings));
  ASSERT_EQ(ops, &GetPrefTypeOps());
  // The size is also the stride, in bytes, passed to each array operation below.
  EXPECT_EQ(ops->size, 24);

  Thing thing;
  PrefBase values[3];
  ops->ConstructN(values, 24, 3);
  values[0] = PrefBase(OID{1, 2});
  values[1] = PrefBase(thing.AsIPersistable());
  values[2] = PrefBase(OID{9, 2});
  const PrefBase key(OID{9, 2});
  // Null sorts before the stored OIDs. The key equals the last element, so the lower bound is its
  // index, 2, and the upper bound is one past it, 3.
  PrefBase sorted[3] = {PrefBase(), PrefBase(OID{1, 2}), PrefBase(OID{9, 2})};
  EXPECT_EQ(ops->LowerBound(sorted, 24, 3, &key), 2);
  EXPECT_EQ(ops->UpperBound(sorted, 24, 3, &key), 3);

  // Archived arrays come back unbound.
  const Bytes bytes = Written([&](Archive& ar) {
    ops->SerialiseN(ar, values, 24, 3);
    GetPrefDeltaSerialiser()(ar, &values[0]);
  });
  // The elements are 02 01, then 00 for the transient one, then 02 09; the last 02 01 is the delta
  // of the first element.
  EXPECT_EQ(bytes, (Bytes{0x02, 0x01, 0x00, 0x02, 0x09, 0x02, 0x01}));
  PrefBase read[3];
  // A cached object is put in beforehand, since an element that was empty from the start could not
  // show that reading clears it.
  read[1].SetCachedObject(thing.AsIPersistable());
  // The returned archive stands just past the array, where the delta begins.
  InputArchive in = ops->DeserialiseN(InputArchive(bytes.data(), bytes.size()), read, 24, 3);
  EXPECT_FALSE(read[1].GetCachedObject());
  EXPECT_TRUE(ops->Equal(&read[0], &values[0]));
  PrefBase delta;
  delta.SetCachedObject(thing.AsIPersistable());
  EXPECT_TRUE(GetPrefDeltaDeserialiser()(in, &delta).AtEnd());
  EXPECT_EQ(delta.GetOid(), (OID{1, 2}));
  EXPECT_FALSE(delta.GetCachedObject());

  // The visits.
  struct Counting : IPrefVisitor {
    std::vector<OID> seen;
    void VisitPref(PrefBase& p) override { seen.push_back(p.GetOid()); }
  } prefs;
  ops->VisitPrefs(prefs, values, 24, 3);
  EXPECT_EQ(prefs.seen, (std::vector<OID>{{1, 2}, {}, {9, 2}}));
  RecordingVisitor objects;
  ops->VisitObjects(objects, values, 24, 3);
  EXPECT_EQ(objects.strong, std::vector<void*>{&thing});
  // The two stored references are visited as evictable even though neither has an object cached.
  EXPECT_EQ(objects.evictable.size(), 2u);

  // The printer of values by byte code dereferences first.
  const auto deep = [&](const PrefBase& p) {
    return Text([&](TextWriter& w) { PrintReflectedValue(ReflectionByteCode(code, strings), w, &p); });
  };
  EXPECT_EQ(deep(PrefBase()), "nul");
  // A reverse search limited to position 0 is a prefix test: the reference's own form comes first,
  // then a space and whatever is printed for the object.
  EXPECT_EQ(deep(values[1]).rfind(Printed(values[1]) + " ", 0), 0u);
}

}  // namespace
}  // namespace orvo::test
