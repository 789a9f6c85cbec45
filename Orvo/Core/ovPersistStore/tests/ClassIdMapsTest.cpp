// The class-id and type-operations-id maps: ids by first use, lazy
// resolution, their stored forms, renamed classes and bad input.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "TestThing.h"
#include "ovObject/ReflectionExceptions.h"
#include "ovObject/TypeByteCode.h"
#include "ovPersistStore/ClassIdMaps.h"

namespace orvo::test {
namespace {

// Checks the two maps that number classes and type descriptions from 1 in order of first use.
// Tests fill a map by asking for ids or by reading stored bytes, then look up in both directions
// and compare what the map writes back. Names read from storage are resolved against a
// process-wide registry only when an id is looked up, so reading can succeed where a later lookup
// throws. Records given to that registry must outlive the test, hence the static objects.
class ClassIdMapsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterOvPersistStoreModule(); }
};

// A class record with a name only.
ReflectedClass NamedClass(const char* name) {
  ReflectedClass r{};
  r.Name = name;
  return r;
}

Bytes NameList(std::initializer_list<const char*> names) {
  // Ids are not stored: the position of a name gives its id. Two names are written as 1, 2, first
  // name, second name, and read back as ids 1 and 2.
  return Written([&](Archive& ar) {
    ar.WriteCompactUInt32(1);
    ar.WriteCompactUInt32(static_cast<uint32>(names.size()));
    for (const char* n : names) SerialiseXString(ar, xstring(n));
  });
}

TEST_F(ClassIdMapsTest, ClassIdsByFirstUse) {
  // The records are static because the map hands back the address of the very record it was given,
  // as the check on id 2 shows.
  static const ReflectedClass a = NamedClass("orvo::test::A"), b = NamedClass("orvo::test::B");
  CidMap map;
  bool added = false;
  EXPECT_EQ(map.GetCid(a, added), 1);
  EXPECT_TRUE(added);
  EXPECT_EQ(map.GetCid(b, added), 2);
  EXPECT_TRUE(added);
  EXPECT_EQ(map.GetCid(a, added), 1);
  EXPECT_FALSE(added);
  EXPECT_EQ(&map.GetClass(2), &b);
  // Valid ids run from 1 to the count, so with two classes both 0 and 3 are refused.
  EXPECT_EQ(ExceptionTextOf<BadCidException>([&] { map.GetClass(0); }), "Bad CID : 0");
  EXPECT_EQ(ExceptionTextOf<BadCidException>([&] { map.GetClass(3); }), "Bad CID : 3");
  EXPECT_EQ(Written([&](Archive& ar) { map.Serialise(ar); }), NameList({"orvo::test::A", "orvo::test::B"}));
}

// Stored names resolve on first use; an unknown one fails only then, and
// resolves once its class is registered.
TEST_F(ClassIdMapsTest, StoredNamesResolveLazily) {
  // The registry is the process's and keeps what it is given: each run of
  // the case names a class that is not registered yet.
  static std::deque<std::string> laterNames;
  // When the test is repeated in one process the names are Later0, Later1 and so on. Appending to
  // a deque does not move its elements, so pointers to earlier names stay valid.
  laterNames.push_back("orvo::test::Later" + std::to_string(laterNames.size()));
  const char* laterName = laterNames.back().c_str();
  const Bytes stored = NameList({"orvo::test::Thing", laterName});
  CidMap map;
  // Starts as true so that the check below proves that Deserialise clears it; added is preset in
  // the same way further down.
  bool renamed = true;
  EXPECT_TRUE(map.Deserialise(InputArchive(stored.data(), stored.size()), nullptr, renamed).AtEnd());
  EXPECT_FALSE(renamed);
  // The count includes the name that cannot be resolved yet.
  EXPECT_EQ(map.GetCount(), 2);
  EXPECT_EQ(&map.GetClass(1), &Thing::Record());
  bool added = true;
  // A class known only by its stored name is matched to its existing id instead of being added
  // again.
  EXPECT_EQ(map.GetCid(Thing::Record(), added), 1);
  EXPECT_FALSE(added);

  EXPECT_EQ(ExceptionTextOf<ReflectedClassNotFoundException>([&] { map.GetClass(2); }),
            std::string("Reflected Class not found : ") + laterName);
  static std::deque<ReflectedClass> laterClasses;
  // The registry keeps the address of the record, so it lives in a static deque, where later
  // additions do not move it.
  const ReflectedClass& later = laterClasses.emplace_back(NamedClass(laterName));
  RegisterReflectedClassGlobally(&later, nullptr);
  // The failed lookup above is not remembered: the same id resolves once the class is registered.
  EXPECT_EQ(&map.GetClass(2), &later);
  EXPECT_EQ(map.GetCid(later, added), 2);
  EXPECT_FALSE(added);
}

// An id names the class of its own map as it stands: lookups of one id in
// turn on two maps, and in a map read anew (also one made where another
// was), each give that map's class.
TEST_F(ClassIdMapsTest, AnIdNamesTheClassOfItsOwnMapAsItStands) {
  static const ReflectedClass x = NamedClass("orvo::test::X"), y = NamedClass("orvo::test::Y");
  RegisterReflectedClassGlobally(&x, nullptr);
  RegisterReflectedClassGlobally(&y, nullptr);
  const Bytes xy = NameList({"orvo::test::X", "orvo::test::Y"});
  // The same names in reverse order, so id 1 means X in one map and Y in the other.
  const Bytes yx = NameList({"orvo::test::Y", "orvo::test::X"});
  bool renamed = false;
  CidMap first;
  CidMap second;
  first.Deserialise(InputArchive(xy.data(), xy.size()), nullptr, renamed);
  second.Deserialise(InputArchive(yx.data(), yx.size()), nullptr, renamed);
  // Alternating between the maps would expose a result remembered by id alone; the second round
  // repeats this after both ids have been resolved.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(&first.GetClass(1), &x) << round;
    EXPECT_EQ(&second.GetClass(1), &y) << round;
  }
  // Resolves id 1 just before the map is read anew, so that an answer kept from the old content
  // would show up in the next check.
  EXPECT_EQ(&first.GetClass(1), &x);
  first.Deserialise(InputArchive(yx.data(), yx.size()), nullptr, renamed);
  EXPECT_EQ(&first.GetClass(1), &y);
  for (int round = 0; round < 2; ++round) {
    // Each map is destroyed at the end of its pass, so the second may be made at the same address
    // with the other order of names. An answer remembered by map address and id would then be
    // wrong.
    auto again = std::make_unique<CidMap>();
    // One size serves both byte lists, since they hold the same two names and differ only in
    // order.
    again->Deserialise(InputArchive((round ? xy : yx).data(), xy.size()), nullptr, renamed);
    EXPECT_EQ(&again->GetClass(1), round ? &x : &y) << round;
  }
}

TEST_F(ClassIdMapsTest, RenamedAndRepeatedNames) {
  // Two rows translate the same old name and the later one wins: Old becomes Thing, not Wrong.
  const ClassNameTranslation rows[] = {{"orvo::test::Old", "orvo::test::Wrong"}, {"orvo::test::Old", "orvo::test::Thing"}};
  const ClassNameTranslationTable table{rows, 2};
  const Bytes renamedMap = NameList({"orvo::test::A", "orvo::test::Old"});
  CidMap map;
  bool renamed = false;
  EXPECT_TRUE(map.Deserialise(InputArchive(renamedMap.data(), renamedMap.size()), &table, renamed).AtEnd());
  EXPECT_TRUE(renamed);
  EXPECT_EQ(&map.GetClass(2), &Thing::Record());
  // The map writes the translated name, so the old one is gone once the map is stored again.
  EXPECT_EQ(Written([&](Archive& ar) { map.Serialise(ar); }), NameList({"orvo::test::A", "orvo::test::Thing"}));

  const Bytes twice = NameList({"orvo::test::A", "orvo::test::B", "orvo::test::A"});
  // These names differ as stored and collide only after translation, when Old becomes Thing, which
  // already has id 1. The check for repeats therefore has to follow the renaming.
  const Bytes twiceByRenaming = NameList({"orvo::test::Thing", "orvo::test::Old"});
  EXPECT_EQ(ExceptionTextOf<RepeatedClassNameInCidMapException>(
                [&] { map.Deserialise(InputArchive(twice.data(), twice.size()), nullptr, renamed); }),
            "Repeated class name orvo::test::A");
  EXPECT_EQ(ExceptionTextOf<RepeatedClassNameInCidMapException>([&] {
              map.Deserialise(InputArchive(twiceByRenaming.data(), twiceByRenaming.size()), &table, renamed);
            }),
            "Repeated class name orvo::test::Thing");
  EXPECT_EQ(map.GetCount(), 2) << "a failed read leaves the map as it was";

  const Bytes schema2{0x02, 0x00};
  // Five names are announced but a single byte follows.
  const Bytes countPastTheEnd{0x01, 0x05, 0x00};
  EXPECT_THROW(map.Deserialise(InputArchive(schema2.data(), schema2.size()), nullptr, renamed),
               DeserialisationException);
  EXPECT_THROW(map.Deserialise(InputArchive(countPastTheEnd.data(), countPastTheEnd.size()), nullptr, renamed),
               EndOfStreamException);
}

ReflectionByteCodeValue TypeOf(std::initializer_list<octet> code, const ConstStringZ* strings = nullptr) {
  // This vector is gone when the function returns, so the returned value must hold its own copy of
  // the code.
  const std::vector<octet> bytes(code);
  return ReflectionByteCodeValue(ReflectionByteCode(bytes.data(), strings));
}

TEST_F(ClassIdMapsTest, TypeOpsIdsByFirstUse) {
  static const ConstStringZ unknown[] = {"orvo::test::Nowhere"};
  const ReflectionByteCodeValue int32Type = TypeOf({FT_INT32});
  const ReflectionByteCodeValue stringType = TypeOf({FT_STRING8});
  // The two bytes after FT_CLASS are an index into the names, low byte first; 0, 0 picks the first
  // name.
  const ReflectionByteCodeValue nowhere = TypeOf({FT_CLASS, 0, 0}, unknown);
  TypeOpsIdMap map;
  bool added = false;
  EXPECT_EQ(map.GetOrAddTypeOpsId(int32Type, GetTypeOpsFromByteCode(int32Type.GetByteCode()), added), 1);
  EXPECT_TRUE(added);
  // Operations may be left null when adding: the lookup of id 2 below finds them from the
  // description.
  EXPECT_EQ(map.GetOrAddTypeOpsId(stringType, nullptr, added), 2);
  EXPECT_EQ(map.GetOrAddTypeOpsId(int32Type, nullptr, added), 1);
  EXPECT_FALSE(added);
  // A type whose class is unknown still gets an id; only GetTypeOps on it throws.
  EXPECT_EQ(map.GetOrAddTypeOpsId(nowhere, nullptr, added), 3);
  EXPECT_EQ(map.GetTypeOps(2).ops, GetTypeOpsFromByteCode(stringType.GetByteCode()));
  EXPECT_EQ(*map.GetTypeOps(2).description, stringType);
  EXPECT_EQ(ExceptionTextOf<BadTypeOpsIdException>([&] { map.GetTypeOps(0); }), "Bad TypeOpsId : 0");
  EXPECT_EQ(ExceptionTextOf<BadTypeOpsIdException>([&] { map.GetTypeOps(4); }), "Bad TypeOpsId : 4");
  const std::string notFound = ExceptionTextOf<TypeOpsNotFoundException>([&] { map.GetTypeOps(3); });
  EXPECT_EQ(notFound, "TypeOps not found for " + Text([&](TextWriter& w) { nowhere.Print(w); }));
  EXPECT_NE(notFound.find("orvo::test::Nowhere"), std::string::npos) << notFound;

  // Stored: schema 1, count, then code and names of each.
  const Bytes stored = Written([&](Archive& ar) { map.Serialise(ar); });
  // Each entry is the code length, the code, the byte length of the names and the names. The last
  // one has 3 code bytes, then 0x14, or 20, for the 19 characters of the name and its terminating
  // zero.
  const Bytes expected{0x01, 0x03, 0x01, FT_INT32, 0x00, 0x01, FT_STRING8, 0x00, 0x03, FT_CLASS, 0x00, 0x00, 0x14,
                       'o',  'r',  'v',  'o',      ':',  ':',  't',        'e',  's',  't',      ':',  ':',  'N',
                       'o',  'w',  'h',  'e',      'r',  'e',  0x00};
  EXPECT_EQ(stored, expected);
  TypeOpsIdMap read;
  EXPECT_TRUE(read.Deserialise(InputArchive(stored.data(), stored.size())).AtEnd());
  EXPECT_EQ(read.GetCount(), 3);
  EXPECT_EQ(read.GetTypeOps(1).ops, GetTypeOpsFromByteCode(int32Type.GetByteCode()));
  EXPECT_EQ(read.GetOrAddTypeOpsId(stringType, nullptr, added), 2);
  EXPECT_FALSE(added);
}

TEST_F(ClassIdMapsTest, StoredTypeDescriptionsAreChecked) {
  // In turn: two bytes of names that an int32 code never refers to, a vector code without its
  // element type, and index 1 where the only name has index 0.
  const std::pair<const char*, Bytes> bad[] = {
      {"a name the code does not use", {0x01, 0x01, 0x01, FT_INT32, 0x02, 'x', 0x00}},
      {"a code cut short", {0x01, 0x01, 0x01, FT_VECTOR, 0x00}},
      {"a name index past the names", {0x01, 0x01, 0x03, FT_CLASS, 0x01, 0x00, 0x02, 'x', 0x00}},
  };
  for (const auto& [name, bytes] : bad) {
    TypeOpsIdMap map;
    EXPECT_THROW(map.Deserialise(InputArchive(bytes.data(), bytes.size())), DeserialisationException) << name;
    // The failed read must not leave a partly read entry behind.
    EXPECT_EQ(map.GetCount(), 0) << name;
  }
  // The empty description reads, and resolves to nothing.
  const Bytes empty{0x01, 0x01, 0x00, 0x00};
  TypeOpsIdMap emptyType;
  EXPECT_TRUE(emptyType.Deserialise(InputArchive(empty.data(), empty.size())).AtEnd());
  EXPECT_THROW(emptyType.GetTypeOps(1), TypeOpsNotFoundException);

  // A repeated description maps to its last id.
  const Bytes repeated{0x01, 0x02, 0x01, FT_INT32, 0x00, 0x01, FT_INT32, 0x00};
  TypeOpsIdMap map;
  map.Deserialise(InputArchive(repeated.data(), repeated.size()));
  bool added = true;
  EXPECT_EQ(map.GetOrAddTypeOpsId(TypeOf({FT_INT32}), nullptr, added), 2);
  const Bytes countPastTheEnd{0x01, 0x7F, 0x01, FT_INT32, 0x00};
  EXPECT_THROW(map.Deserialise(InputArchive(countPastTheEnd.data(), countPastTheEnd.size())), EndOfStreamException);
}

}  // namespace
}  // namespace orvo::test
