/*
 * Compares the exact text that the reflected-value printers produce. Types are described by hand:
 * byte arrays hold the type codes, string tables hold the names those codes refer to, and field
 * records hold offsets into small structs. Each test hands a value and its record or code to a
 * printer and reads the result through the fixture's writer. Classes, enums and variants that a
 * code refers to by name must be in their registry before such a value is printed.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <set>
#include <string>

#include "ovObject/GenericContainers.h"
#include "ovObject/ReflectedValuePrinter.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/testing/HandRecords.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/xvector.h"

namespace orvo {
namespace {

// Hand-written descriptors of small test types; the registry keeps them for
// the process, so their names are private to this file.

using test::MakeClassRecord;

// A dropped value of -1 marks a field that still exists. Set and map fields also need tables,
// through which the printer reaches a container whose C++ type it does not know.
constexpr ReflectedModelField Model(const char* name, ssize32 offset, const octet* code, RSN dropped = -1,
                                    const void* const* tables = nullptr) {
  return ReflectedModelField{name, offset, code, 0, dropped, tables};
}

const octet kInt32[] = {FT_INT32};
const octet kPosCode[] = {FT_CLASS, 0, 0};  // strings[0]
// Codes read from the outside in: a container comes first and its element type follows. A map is
// followed by its key type and then its value type.
const octet kVectorInt32[] = {FT_VECTOR, FT_INT32};
const octet kVectorPos[] = {FT_VECTOR, FT_CLASS, 0, 0};
const octet kSetInt32[] = {FT_SET, FT_INT32};
const octet kMapInt32Int32[] = {FT_MAP, FT_INT32, FT_INT32};
const octet kEnumCode[] = {FT_ENUM, 0, 0};
const octet kOpenVariant[] = {FT_OPEN_VARIANT, FT_INT32};
const octet kPointer[] = {FT_POINTER, FT_INT32};
const octet kPref[] = {FT_PREF, FT_CLASS, 0, 0};
const octet kBool[] = {FT_BOOL};
const octet kChar8[] = {FT_CHAR8};
// Metadata and a const qualifier before the type are passed over.
const octet kMetaConstInt32[] = {MDT_INT32, 7, 0, 0, 0, FT_CONST, FT_INT32};

struct Pos {
  int32 x, y;
};
// The offsets come from offsetof, so the structs described here have to stay standard-layout.
const ReflectedField kPosFields[] = {{"x", offsetof(Pos, x), kInt32}, {"y", offsetof(Pos, y), kInt32}};
const ReflectedClass kPosClass = MakeClassRecord("gctest::Pos", sizeof(Pos), kPosFields, 2, nullptr, 0, nullptr);
// The text must equal the name under which SetUpTestSuite registers kPosClass, because a class
// code carries only an index into this table.
const ConstStringZ kPosStrings[] = {"gctest::Pos"};

struct PStruct {
  int32 a;
  Pos pos;
  xvector<int32> v;
};
// The order matters outside this table too: the field description test at the end expects index 1
// to be pos.
const ReflectedModelField kPModel[] = {
    Model("a", offsetof(PStruct, a), kInt32),
    Model("pos", offsetof(PStruct, pos), kPosCode),
    Model("v", offsetof(PStruct, v), kVectorInt32),
};
const ReflectedClass kPClass = MakeClassRecord("P", sizeof(PStruct), nullptr, 0, kPModel, 3, kPosStrings);

struct Q {
  xvector<Pos> pts;
};
// Q keeps its vector in a plain field, while P above uses model fields, so both kinds of record
// get printed.
const ReflectedField kQFields[] = {{"pts", offsetof(Q, pts), kVectorPos}};
const ReflectedClass kQClass = MakeClassRecord("Q", sizeof(Q), kQFields, 1, nullptr, 0, kPosStrings);

class PrinterTest : public ::testing::Test {
 protected:
  // Only Pos is referred to by name from the type codes; the other class records are passed to the
  // printers directly.
  static void SetUpTestSuite() { ReflectedClassRegistry::Get().Insert("gctest::Pos", &kPosClass); }

  StringTextWriter w;
  // The tests count on ToXString leaving the writer empty: several of them print again after
  // calling Text() and compare only the new output.
  std::string Text() {
    xstring s = w.ToXString();
    return std::string(s.Data(), s.Length());
  }
};

// A nested field repeats only its own part of the path. The label "pos" is three wide, so ".y"
// stands three columns further in than "pos" and lines up under ".x".
TEST_F(PrinterTest, ObjectInFullFormAlignsNestedFieldsUnderTheirLabels) {
  PStruct p{3, {1, 2}, {}};
  p.v.PushBack(5);
  p.v.PushBack(6);
  WriteReflectedClassValue(w, kPClass, &p);
  EXPECT_EQ(Text(),
            "P\n"
            "{\n"
            "    a = 3\n"
            "    pos.x = 1\n"
            "       .y = 2\n"
            "    v = [5,6]\n"
            "}\n");
}

// The padding adds up by level: after the indent of 4, "pts" takes 3 columns and ".0" takes 2, so
// ".1" starts at column 7 and ".y" at column 9.
TEST_F(PrinterTest, VectorOfClassesPutsEachElementUnderItsIndex) {
  Q q;
  q.pts.PushBack(Pos{1, 2});
  q.pts.PushBack(Pos{3, 4});
  WriteReflectedClassValue(w, kQClass, &q);
  EXPECT_EQ(Text(),
            "Q\n"
            "{\n"
            "    pts.0.x = 1\n"
            "         .y = 2\n"
            "       .1.x = 3\n"
            "         .y = 4\n"
            "}\n");
  // On one line the elements are bracketed.
  PrintReflectedValue(ReflectionByteCode(kVectorPos, kPosStrings), w, &q.pts);
  EXPECT_EQ(Text(), "[(x = 1,y = 2),(x = 3,y = 4)]");
}

// Whether the model field with the last index is present decides if the
// plain fields start on a line of their own.
struct R {
  int32 k;
  int32 z;
};
// The removed entry has offset -1, so there is no member to read for it, yet it still takes up the
// last index.
const ReflectedModelField kRModelLastRemoved[] = {Model("k", offsetof(R, k), kInt32), Model("gone", -1, kInt32, 3)};
const ReflectedModelField kRModelLastPresent[] = {Model("k", offsetof(R, k), kInt32)};
const ReflectedField kRFields[] = {{"z", offsetof(R, z), kInt32}};
const ReflectedClass kRLastRemoved = MakeClassRecord("gctest::RLastRemoved", sizeof(R), kRFields, 1, kRModelLastRemoved, 2, nullptr);
const ReflectedClass kRLastPresent = MakeClassRecord("gctest::RLastPresent", sizeof(R), kRFields, 1, kRModelLastPresent, 1, nullptr);

TEST_F(PrinterTest, PlainFieldsFollowTheLastModelFieldByIndex) {
  struct Case {
    const ReflectedClass* cls;
    const char* text;
  };
  // In the first row k has index 0 of two, so a line break follows it and z starts a new line. In
  // the second row k is itself the last index, no break follows, and z continues on the same line.
  const Case cases[] = {
      {&kRLastRemoved, ".k = 1\n.z = 2"},
      {&kRLastPresent, ".k = 1.z = 2"},
  };
  const R r{1, 2};
  for (const Case& c : cases) {
    PrintClassValue(w, *c.cls, &r, true);
    EXPECT_EQ(Text(), c.text) << c.cls->Name;
  }
  // The removed field is skipped in every form.
  WriteReflectedClassValue(w, kRLastRemoved, &r);
  EXPECT_EQ(Text(), "gctest::RLastRemoved\n{\n    k = 1\n    z = 2\n}\n");
  // The last argument picks the form: true gives dotted labels, as above, and false gives the
  // bracketed form on one line.
  PrintClassValue(w, kRLastRemoved, &r, false);
  EXPECT_EQ(Text(), "(k = 1,z = 2)");
}

// A set field over std::set, reached through its IXSet table.
// Pointers keep the test records standard-layout, for offsetof.
struct TestSet {
  const std::set<int32>* values;
};
// Carries its own end, because the table functions see only the iterator and never the set.
struct SetIterator {
  std::set<int32>::const_iterator at, end;
};
// In order: delete the iterator, return the current element or null at the end, and step forward.
// The fourth entry stays null, so these iterators serve only code that does not call it.
const IBiDirIterator::Table kSetIteratorTable = {
    [](void* self) { delete static_cast<SetIterator*>(self); },
    [](void* self) -> const void* {
      auto& it = *static_cast<SetIterator*>(self);
      return it.at == it.end ? nullptr : &*it.at;
    },
    [](void* self) { ++static_cast<SetIterator*>(self)->at; },
    nullptr,
};
IXSet::Table MakeSetTable() {
  // All entries start out null and only GetIterator is filled in; a printer change that calls
  // another entry needs it supplied here.
  IXSet::Table t{};
  t.GetIterator = [](void* self) {
    const auto& s = *static_cast<TestSet*>(self)->values;
    // Allocated for each walk and freed by the first function of the table, so whoever asks for an
    // iterator has to dispose of it through that table.
    return ptr<IBiDirIterator>(new SetIterator{s.begin(), s.end()}, &kSetIteratorTable);
  };
  return t;
}
const IXSet::Table kSetTable = MakeSetTable();
const void* const kSetTables[] = {&kSetTable};

// A map field over std::map, reached through its IXMap table.
struct TestMap {
  const std::map<int32, int32>* entries;
};
struct MapIterator {
  std::map<int32, int32>::const_iterator at, end;
};
const IBiDirIterator::Table kMapIteratorTable = {
    [](void* self) { delete static_cast<MapIterator*>(self); },
    [](void* self) -> const void* {
      auto& it = *static_cast<MapIterator*>(self);
      // Points at the key alone; the value is reached by adding the payload offset to this
      // address.
      return it.at == it.end ? nullptr : &it.at->first;
    },
    [](void* self) { ++static_cast<MapIterator*>(self)->at; },
    nullptr,
};
IXMap::Table MakeMapTable() {
  IXMap::Table t{};
  // Measures the distance from key to value on a sample entry, so the layout of the pair is not
  // assumed. With two int32 members the value sits 4 bytes after the key.
  t.GetPayloadOffset = [](void*) -> ssize32 {
    static const std::pair<const int32, int32> entry{};
    return static_cast<ssize32>(reinterpret_cast<const char*>(&entry.second) - reinterpret_cast<const char*>(&entry.first));
  };
  t.GetIterator = [](void* self) {
    const auto& m = *static_cast<TestMap*>(self)->entries;
    return ptr<IBiDirIterator>(new MapIterator{m.begin(), m.end()}, &kMapIteratorTable);
  };
  return t;
}
const IXMap::Table kMapTable = MakeMapTable();
const void* const kMapTables[] = {&kMapTable};

struct S {
  TestSet s;
  TestMap m;
};
// The dropped value of -1 is spelled out only to get to the tables argument behind it.
const ReflectedModelField kSModel[] = {
    Model("s", offsetof(S, s), kSetInt32, -1, kSetTables),
    Model("m", offsetof(S, m), kMapInt32Int32, -1, kMapTables),
};
const ReflectedClass kSClass = MakeClassRecord("S", sizeof(S), nullptr, 0, kSModel, 2, nullptr);

TEST_F(PrinterTest, SetAndMapEntriesAreDottedAndAligned) {
  // std::set sorts its elements, so {2, 1} is printed as 1 and then 2. In the map, ".22" lines up
  // with ".1" at the dot, and the equals signs are not aligned.
  const std::set<int32> values{2, 1};
  const std::map<int32, int32> entries{{1, 10}, {22, 20}};
  S s{{&values}, {&entries}};
  WriteReflectedClassValue(w, kSClass, &s);
  EXPECT_EQ(Text(),
            "S\n"
            "{\n"
            "    s.1\n"
            "     .2\n"
            "    m.1 = 10\n"
            "     .22 = 20\n"
            "}\n");
}

// Values 1 and 5: looked up by index, 0 would print "Low" and 5 read past
// the names.
const ConstStringZ kLevelNames[] = {"Low", "High"};
const int32 kLevelValues[] = {1, 5};
// Names and values run in parallel, two of each: "Low" belongs to 1 and "High" to 5.
const ReflectedEnum kLevel{"gctest::Level", 0, 0, 2, kLevelNames, kLevelValues, nullptr};
const ConstStringZ kLevelStrings[] = {"gctest::Level"};

TEST_F(PrinterTest, EnumeratorsAreFoundByValue) {
  ReflectedEnumRegistry::Get().Insert("gctest::Level", &kLevel);
  struct Case {
    int32 value;
    const char* text;
  };
  // 0 and 2 match no enumerator and are printed as plain numbers.
  for (const Case& c : {Case{1, "Low"}, Case{5, "High"}, Case{0, "0"}, Case{2, "2"}}) {
    PrintReflectedValue(ReflectionByteCode(kEnumCode, kLevelStrings), w, &c.value);
    EXPECT_EQ(Text(), c.text);
  }
}

TEST_F(PrinterTest, SingleValues) {
  const int32 number = 42;
  const bool yes = true;
  const char newline = '\n';
  const AnyInterface empty{};
  // Stands in for a reference in memory: a 64-bit id followed by the cached object. With nothing
  // cached it prints "null", although the id is 7.
  struct {
    uint64 oid = 7;
    AnyInterface cached{};
  } unloaded;
  const Pos pos{1, 2};

  // The four bytes 7, 0, 0, 0 are the payload of the metadata and have to be skipped with it;
  // otherwise they would be read as type codes.
  PrintReflectedValue(ReflectionByteCode(kMetaConstInt32, nullptr), w, &number);
  EXPECT_EQ(Text(), "42");
  PrintReflectedValue(ReflectionByteCode(kBool, nullptr), w, &yes);
  EXPECT_EQ(Text(), "true");
  PrintReflectedValue(ReflectionByteCode(kChar8, nullptr), w, &newline);
  EXPECT_EQ(Text(), "'\\n'");
  // An empty open variant prints "nul", which differs from the "null" of an unloaded reference
  // just below.
  PrintReflectedValue(ReflectionByteCode(kOpenVariant, nullptr), w, &empty);
  EXPECT_EQ(Text(), "nul");
  PrintReflectedValue(ReflectionByteCode(kPref, kPosStrings), w, &unloaded);
  EXPECT_EQ(Text(), "null");
  PrintReflectedValue(ReflectionByteCode(kPosCode, kPosStrings), w, &pos);
  EXPECT_EQ(Text(), "(x = 1,y = 2)");

  // A pointer prints where it is stored, not what it holds.
  const int32* pointer = &number;
  // Both sides get the address of the variable pointer, not the address of number that it holds.
  PrintReflectedValue(ReflectionByteCode(kPointer, nullptr), w, &pointer);
  StringTextWriter address;
  address.WritePointer(&pointer);
  xstring expected = address.ToXString();
  EXPECT_EQ(Text(), std::string(expected.Data(), expected.Length()));
}

TEST_F(PrinterTest, InstalledPrefPrinterTakesOver) {
  struct {
    uint64 oid = 9;
    AnyInterface cached{};
  } reference;
  SetPrefPrinter([](TextWriter& out, const void* r) {
    out.WriteCStr("oid ");
    // Reads the id from the start of the reference, so oid must remain the first member of the
    // struct above.
    out.WriteUInt64(*static_cast<const uint64*>(r));
  });
  PrintPrefValue(w, &reference);
  // The installed printer outlives this call, so it is removed before the checks; passing null
  // brings back the default, as the second print shows.
  SetPrefPrinter(nullptr);
  EXPECT_EQ(Text(), "oid 9");
  PrintPrefValue(w, &reference);
  EXPECT_EQ(Text(), "null");
}

// A variant {int32 index; alternatives at offset 4}.
struct V {
  int32 index;
  union {
    int32 i;
    Pos pos;
  };
};
// The index member counts through this array: 0 selects i and 1 selects pos. Both share one
// offset, because they are members of a union.
const ReflectedField kVAlternatives[] = {{"i", offsetof(V, i), kInt32}, {"pos", offsetof(V, pos), kPosCode}};
const ReflectedVariant kVariant{"gctest::V", sizeof(V), 0, kVAlternatives, 2, kPosStrings, TypeOps{}};
const ConstStringZ kVariantStrings[] = {"gctest::V"};
const octet kVariantCode[] = {FT_VARIANT, 0, 0};
// The element count takes four bytes, lowest first, so 2, 0, 0, 0 means two elements; the
// element's type code follows.
const octet kArrayOfPos[] = {FT_ARRAY, 2, 0, 0, 0, FT_CLASS, 0, 0};
const octet kArrayOfInt32[] = {FT_ARRAY, 3, 0, 0, 0, FT_INT32};

TEST_F(PrinterTest, VariantsAndFixedArrays) {
  ReflectedVariantRegistry::Get().Insert("gctest::V", &kVariant);
  // The designated union member has to agree with the index, since the printer reads whichever
  // alternative the index names.
  V number{0, {.i = 7}};
  PrintReflectedValue(ReflectionByteCode(kVariantCode, kVariantStrings), w, &number);
  EXPECT_EQ(Text(), "gctest::V = i = 7");
  PrintVariantValue(w, kVariant, &number, true);
  EXPECT_EQ(Text(), "gctest::V\n{\n    i = 7\n}\n");
  V point{1, {.pos = {1, 2}}};
  PrintVariantValue(w, kVariant, &point, true);
  EXPECT_EQ(Text(), "gctest::V\n{\n    pos.x = 1\n       .y = 2\n}\n");

  const Pos pair[2] = {{1, 2}, {3, 4}};
  // Elements of class type get a line per field. "a" is one column wide and ".0" two, so ".1" is
  // indented by 1 and ".y" by 3. The int32 array below stays on one line in brackets.
  PrintLabelledValue(w, "a", ReflectionByteCode(kArrayOfPos, kPosStrings), pair, false, true);
  EXPECT_EQ(Text(), "a.0.x = 1\n   .y = 2\n .1.x = 3\n   .y = 4");
  const int32 three[3] = {1, 2, 3};
  PrintLabelledValue(w, "b", ReflectionByteCode(kArrayOfInt32, nullptr), three, false, true);
  EXPECT_EQ(Text(), "b = [1,2,3]");
  PrintReflectedValue(ReflectionByteCode(kArrayOfInt32, nullptr), w, three);
  EXPECT_EQ(Text(), "[1,2,3]");
}

class PObject : public IObjectBaseMixin<PObject> {
 public:
  // The offsets in kPClass count from the start of a PStruct, not of this object; the test below
  // needs only the names in the record.
  const ReflectedClass* GetReflectedClass() { return &kPClass; }
  PStruct p{};
};

TEST_F(PrinterTest, FieldDescriptionNamesTheObjectAndThePath) {
  PObject o;
  // The path holds the single index 1, which is pos among the model fields of P, so the text is
  // the class name, the object's address and ".pos".
  WriteFieldDescription(w, o.AsIObject(), Path::MakeIndex1());
  StringTextWriter expected;
  expected.WriteCStr("P:");
  expected.WritePointer(&o);
  expected.WriteCStr(".pos");
  xstring e = expected.ToXString();
  EXPECT_EQ(Text(), std::string(e.Data(), e.Length()));
}

}  // namespace
}  // namespace orvo
