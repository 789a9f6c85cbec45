// Code generated from tests/GenSample.ovd: its reflection records byte for
// byte, its value operations, its binary form across version rows, and the
// registration of the module and of ovObject's own types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ovObject/GeneratedCode.h"
#include "ovObject/ObjectValueOps.h"
#include "ovObject/Module.h"
#include "ovObject/OvObjectModule.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/gen/Date.h"
#include "ovObject/gen/Guid.h"
#include "ovObject/gen/MGuid.h"
#include "ovObject/gen/RSN.h"
#include "ovObject/gen/ReflectedClass.h"
#include "ovObject/gen/ReflectedEnum.h"
#include "ovObject/gen/ReflectedModelField.h"
#include "ovObject/gen/ReflectedTypedef.h"
#include "ovObject/gen/TIN.h"
#include "ovObject/gen/XTarget.h"
#include "ovObject/gen/ovObject_module.h"
#include "ovObject/tests/GenSample.gen.h"
#include "ovObject/tests/GenSampleApp.gen.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Guid.h"
#include "ovUtils/TextWriter.h"

namespace orvo::gensample {
namespace {

using test::Bytes;
using test::Concat;
using test::Printed;
using test::Serialised;

// Selects the version row the thread reads with; -1 selects none.
void SelectRow(int32 row) {
  // The row is passed with the matrix width because the row itself does not say how many module
  // columns it holds. A negative row leaves an empty VersionRow, the same state that TearDown
  // restores.
  if (row < 0)
    SetThreadVersionRow(VersionRow{});
  else
    SetThreadVersionRow(VersionRow{GetModule_ovGenSample().GetVersionMatrix().Row(row),
                                   GetModule_ovGenSample().GetVersionMatrix().width});
}

// Registers the types before each test and clears the version row after it. The row belongs to the
// thread, so one left selected would change how the next test reads its bytes.
class GeneratedCode : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterOvObjectModule();
    static bool registered = false;
    // The static flag limits the two sample registrations to one run per process, while
    // RegisterOvObjectModule is called before every test and so has to accept repeated calls. The
    // sample module goes before the application module, which nests its values.
    if (!registered) {
      RegisterTypes_ovGenSample();
      RegisterTypes_ovGenSampleApp();
    }
    registered = true;
  }
  void TearDown() override { SetThreadVersionRow(VersionRow{}); }
};

// The record gives only a pointer to the code, so the caller supplies the length, taken from the
// expected bytes. The code must hold at least n bytes, and bytes after the first n are not
// compared.
Bytes CodeBytes(const ReflectedModelField& f, size_t n) { return Bytes(f.ByteCode, f.ByteCode + n); }

// The expected records are literals, so a change to the declaration or to the generated layout has
// to be entered here by hand as well.
TEST_F(GeneratedCode, RecordsMatchTheDeclarationByteForByte) {
  const ReflectedClass& rc = GetReflectedClass_Sample();
  EXPECT_STREQ(rc.GetName(), "orvo::gensample::Sample");
  EXPECT_TRUE(rc.IsModel());
  EXPECT_EQ(rc.GetSize(), static_cast<ssize32>(sizeof(Sample)));
  EXPECT_EQ(rc.GetNumFields(), 0);
  // This must stop the test on a mismatch, because the loop below indexes the expected table with
  // the record's own count and would run past its nine entries.
  ASSERT_EQ(rc.GetNumModelFields(), 9);

  struct Expected {
    const char* name;
    Bytes code;
    // A field is stored from row added up to, but not including, row dropped; -1 means it was not
    // dropped. Scale {1, -1} is thus missing from row 0 only, and Old {0, 2} is in rows 0 and 1
    // but not in row 2. ReadersFollowTheStoredRow reads bytes laid out by this rule.
    RSN added, dropped;
  };
  const Expected fields[] = {
      {"Name", {225, 192, 0, 0, 16}, 0, -1},
      {"Count", {226, 194, 1, 0, 162, 0, 0, 0, 0, 162, 100, 0, 0, 0, 193, 2, 0, 161, 0, 4}, 0, -1},
      {"Visible", {1}, 0, -1},
      {"Values", {68, 4}, 0, -1},
      {"Nested", {32, 3, 0}, 0, -1},
      {"Shade", {35, 4, 0}, 0, -1},
      {"Scale", {225, 193, 5, 0, 162, 3, 0, 0, 0, 13}, 1, -1},
      {"Old", {4}, 0, 2},
      {"Id", {32, 6, 0}, 0, -1},
  };
  for (ssize32 i = 0; i < rc.GetNumModelFields(); ++i) {
    const ReflectedModelField& f = rc.GetModelField(i);
    const Expected& e = fields[i];
    EXPECT_STREQ(f.GetName(), e.name);
    EXPECT_EQ(CodeBytes(f, e.code.size()), e.code) << e.name;
    EXPECT_EQ(f.GetRsn1(), e.added) << e.name;
    EXPECT_EQ(f.GetRsn2(), e.dropped) << e.name;
    EXPECT_EQ(f.MapTables, nullptr);
  }
  // Offsets are checked against offsetof, not literals, since they depend on the platform's
  // alignment and on the sizes of the library types in Sample.
  EXPECT_EQ(rc.GetModelField(0).GetOffset(), static_cast<ssize32>(offsetof(Sample, Name)));
  EXPECT_EQ(rc.GetModelField(6).GetOffset(), static_cast<ssize32>(offsetof(Sample, Scale)));
  EXPECT_EQ(rc.GetModelField(7).GetOffset(), -1);  // dropped: no storage
  EXPECT_FALSE(rc.GetModelField(7).Present());

  const char* const strings[] = {"readonly", "range", "slider", "orvo::gensample::Inner",
                                 "orvo::gensample::EShade", "precision", "orvo::MGuid"};
  for (size_t i = 0; i < std::size(strings); ++i) EXPECT_STREQ(rc.Strings[i], strings[i]);

  const ReflectedEnum& e = GetReflectedEnum_EShade();
  EXPECT_STREQ(e.GetName(), "orvo::gensample::EShade");
  ASSERT_EQ(e.GetCount(), 3);
  EXPECT_TRUE(e.ValuesRedefined());
  // GetValue, GetString and GetEnable take the position of an enumerator, not its value: position
  // 2 holds the value 9. With redefined values the two differ, so one must not be used for the
  // other.
  EXPECT_EQ(e.GetValue(2), 9);
  EXPECT_STREQ(e.GetString(1), "Dark");
  EXPECT_TRUE(e.GetEnable(1));
  EXPECT_FALSE(e.GetEnable(2));

  const ReflectedTypedef& t = GetReflectedTypedef_percent_t();
  const Bytes typedefCode = {226, 194, 0, 0, 162, 0, 0, 0, 0, 162, 100, 0, 0, 0, 192, 1, 0, 13};
  EXPECT_EQ(Bytes(t.ByteCode, t.ByteCode + typedefCode.size()), typedefCode);
  // The typedef has a string table of its own: "range" is entry 0 here but entry 1 in the table of
  // Sample.
  EXPECT_STREQ(t.Strings[0], "range");
  EXPECT_STREQ(t.Strings[1], "hidden");

  // A plain struct: plain fields and only print and the lifetime slots.
  const ReflectedClass& p = GetReflectedClass_Point();
  EXPECT_FALSE(p.IsModel());
  ASSERT_EQ(p.GetNumFields(), 2);
  EXPECT_EQ(p.GetField(1).GetOffset(), static_cast<ssize32>(offsetof(Point, y)));
  EXPECT_NE(p.Ops.Print, nullptr);
  EXPECT_NE(p.Ops.ConstructN, nullptr);
  EXPECT_EQ(p.Ops.Equal, nullptr);
  EXPECT_EQ(p.Ops.Less, nullptr);
  EXPECT_EQ(p.Ops.SerialiseN, nullptr);
  EXPECT_EQ(p.Ops.LowerBound, nullptr);
  EXPECT_EQ(rc.Ops.VisitObjects, nullptr);  // no references inside
  EXPECT_NE(rc.Ops.LowerBound, nullptr);
  EXPECT_EQ(rc.Ops.size, rc.GetSize());
}

// The defaults checked here are also what the kName to kId byte constants below spell out, so both
// places change together.
TEST_F(GeneratedCode, DefaultsComeFromTheDeclaration) {
  const Sample s;
  EXPECT_TRUE(s.Name.Equals("abc"));
  EXPECT_EQ(s.Count, 7);
  EXPECT_TRUE(s.Visible);
  EXPECT_EQ(s.Values.Count(), 0);
  EXPECT_EQ(s.Nested.a, 3);
  EXPECT_EQ(s.Nested.b, 0.5f);
  EXPECT_EQ(s.Shade, EShade::Dark);
  // Exact comparison is right for the floating fields, because 0.5 and 1.5 have exact binary
  // forms.
  EXPECT_EQ(s.Scale, 1.5);
  EXPECT_EQ(s.Id.Low, 0u);

  // ConstructN gives the same defaults; copy, assign and destroy handle the
  // owned buffers (the sanitizers see any leak or double free).
  const TypeOps& ops = GetReflectedClass_Sample().Ops;
  // Raw aligned storage, so that the table's ConstructN and DestructN alone begin and end the
  // lives of the two objects.
  alignas(Sample) unsigned char raw[2][sizeof(Sample)];
  ops.ConstructN(raw, sizeof(Sample), 2);
  auto* made = reinterpret_cast<Sample*>(raw);
  // The second element is the one compared, which also proves that ConstructN steps by the given
  // stride.
  EXPECT_TRUE(made[1] == s);
  made[0].Values.PushBack(5);
  made[0].Name = xstring("changed");
  // The arguments are target, target stride, source, source stride and count. The source now has a
  // non-empty vector and another name, so both must have been carried over for the next check to
  // hold.
  ops.AssignN(&made[1], sizeof(Sample), &made[0], sizeof(Sample), 1);
  EXPECT_TRUE(made[1] == made[0]);
  // Needed because an array of unsigned char runs no Sample destructor when it leaves scope.
  ops.DestructN(raw, sizeof(Sample), 2);
}

TEST_F(GeneratedCode, EqualityAndOrderFollowIeeeRules) {
  const float32 nan = std::numeric_limits<float32>::quiet_NaN();
  struct Case {
    Inner a, b;
    // Equal, less and greater are separate columns because a NaN makes all three false: for {1,
    // nan} and {1, 2} the first fields tie, then neither nan < 2 nor 2 < nan holds.
    bool equal, less, greater;
  };
  const Case cases[] = {
      {{1, 2}, {1, 2}, true, false, false},
      {{1, 2}, {1, 3}, false, true, false},
      {{1, 9}, {2, 0}, false, true, false},   // the first field decides
      {{1, 0.0f}, {1, -0.0f}, true, false, false},
      {{1, nan}, {1, nan}, false, false, false},
      {{1, nan}, {1, 2}, false, false, false},
      {{0, nan}, {1, 2}, false, true, false},  // decided before the NaN
  };
  const TypeOps& ops = GetReflectedClass_Inner().Ops;
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << Printed(c.a) << " " << Printed(c.b);
    EXPECT_EQ(c.a < c.b, c.less) << Printed(c.a) << " " << Printed(c.b);
    EXPECT_EQ(c.b < c.a, c.greater) << Printed(c.a) << " " << Printed(c.b);
    // The type-erased entries of the table must agree with the operators, since callers that know
    // only the reflected class use these.
    EXPECT_EQ(ops.Equal(&c.a, &c.b), c.equal);
    EXPECT_EQ(ops.Less(&c.a, &c.b), c.less);
  }

  // Strings and vectors order by element, a proper prefix first.
  Sample a, b;
  // The Name, Count and Visible fields tie, so Values decides: [1] is a proper prefix of [1,0] and
  // sorts first, although the extra element is 0.
  a.Values.PushBack(1);
  b.Values.PushBack(1);
  b.Values.PushBack(0);
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  // The assignment makes Values equal again, so that "abc" against "abd" in Name is the only
  // difference left.
  b = a;
  b.Name = xstring("abd");
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(a == b);

  // The bounds search a sorted array by the generated order.
  const Inner sorted[] = {{1, 0}, {3, 0}, {3, 0}, {5, 0}};
  const Inner key{3, 0};
  // LowerBound gives the first index whose element is not less than the key, UpperBound the first
  // whose element is greater. The key {3, 0} matches indexes 1 and 2, hence 1 and 3.
  EXPECT_EQ(ops.LowerBound(sorted, sizeof(Inner), 4, &key), 1);
  EXPECT_EQ(ops.UpperBound(sorted, sizeof(Inner), 4, &key), 3);
}

TEST_F(GeneratedCode, PrintingNamesTheTypeAndItsPresentFields) {
  EXPECT_EQ(Printed(Point{1, 2}), "Point(1,2)");
  Sample s;
  s.Values.PushBack(4);
  s.Values.PushBack(-5);
  // Eight values are printed for nine model fields, because the dropped Old has no storage to
  // print. The bool appears as 1 and the enum by its name.
  EXPECT_EQ(Printed(s), "Sample(abc,7,1,[4,-5],Inner(3,0.5),Dark,1.5,MGuid({00000000-0000-0000-0000-000000000000}))");
  EXPECT_EQ(Printed(EShade::Deep), "Deep");
  EXPECT_EQ(Printed(static_cast<EShade>(2)), "2");  // no enumerator has the value

  StringTextWriter w;
  const Point p{3, 4};
  GetReflectedClass_Point().Ops.Print(w, &p);
  const xstring text = w.ToXString();
  // The string is built from pointer and length, so the check does not rely on a terminating zero.
  EXPECT_EQ(std::string(text.Data(), static_cast<size_t>(text.Length())), "Point(3,4)");
}

// The stored pieces of a default Sample, one constant per field. Tests join them in declaration
// order, leaving out or adding Scale and Old as the row demands.
const Bytes kName = {3, 'a', 'b', 'c'};
const Bytes kCount = {7, 0, 0, 0};
const Bytes kVisible = {1};
const Bytes kNoValues = {0};
const Bytes kNested = {3, 0, 0, 0, 0, 0, 0, 0x3F};   // 3, 0.5f
const Bytes kShade = {4, 0, 0, 0};                   // Dark
const Bytes kScale = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};  // 1.5
const Bytes kOld = {0x2A, 0, 0, 0};
const Bytes kId(16, 0);

// The writer runs with no row selected and produces the newest form, so kOld does not appear.
TEST_F(GeneratedCode, BinaryFormIsThePresentFieldsInOrder) {
  EXPECT_EQ(Serialised(Sample{}), Concat({kName, kCount, kVisible, kNoValues, kNested, kShade, kScale, kId}));

  Sample s;
  s.Values.PushBack(1);
  s.Values.PushBack(-1);
  // Each byte of the number differs, so the expected 1 to 8 in ascending order proves that the low
  // byte is written first.
  s.Id.Low = 0x0807060504030201u;
  // The element count 2 comes first, then 1 and -1 as four bytes each.
  const Bytes values = {2, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  const Bytes id = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes bytes = Concat({kName, kCount, kVisible, values, kNested, kShade, kScale, id});
  EXPECT_EQ(Serialised(s), bytes);

  Sample back;
  // A fresh Sample already has Count 7, so without this change the comparison could pass even if
  // the reader skipped the field.
  back.Count = 0;
  InputArchive in(bytes.data(), bytes.size());
  EXPECT_TRUE(DeserialiseValue(in, back).AtEnd());
  EXPECT_TRUE(back == s);
}

TEST_F(GeneratedCode, ReadersFollowTheStoredRow) {
  struct Case {
    int32 row;  // -1: no row selected, the newest
    Bytes bytes;
    float64 scale;
  };
  const Case cases[] = {
      // Row 0: no Scale yet; Old is stored and read past.
      {0, Concat({kName, kCount, kVisible, kNoValues, kNested, kShade, kOld, kId}), 9.0},
      {1, Concat({kName, kCount, kVisible, kNoValues, kNested, kShade, {0, 0, 0, 0, 0, 0, 0, 0x40}, kOld, kId}), 2.0},
      {2, Concat({kName, kCount, kVisible, kNoValues, kNested, kShade, {0, 0, 0, 0, 0, 0, 0x08, 0x40}, kId}), 3.0},
      {-1, Concat({kName, kCount, kVisible, kNoValues, kNested, kShade, {0, 0, 0, 0, 0, 0, 0x10, 0x40}, kId}), 4.0},
  };
  for (const auto& c : cases) {
    SelectRow(c.row);
    Sample v;
    v.Scale = 9.0;  // a field the row does not hold keeps its value
    // The archive is a value that reading does not advance: the reader returns the position
    // reached. That lets the table's reader below start again from the same first byte.
    const InputArchive in(c.bytes.data(), c.bytes.size());
    const InputArchive after = DeserialiseValue(in, v);
    EXPECT_TRUE(after.AtEnd()) << "row " << c.row;
    EXPECT_EQ(v.Scale, c.scale) << "row " << c.row;
    EXPECT_TRUE(v.Name.Equals("abc"));

    // The table's reader is the same reader.
    Sample w;
    w.Scale = 9.0;
    // The arguments after the archive are target, stride and count, as for the other array
    // operations.
    const InputArchive after2 = GetReflectedClass_Sample().Ops.DeserialiseN(in, &w, sizeof(Sample), 1);
    EXPECT_TRUE(after2.AtEnd());
    EXPECT_TRUE(w == v);
  }
}

// One row is selected for the whole read, and it belongs to the outer module. Its columns tell
// which version of each module was in use, so the reader of the nested Sample looks up its own
// module's column.
TEST_F(GeneratedCode, NestedValuesOfAnotherModuleReadWithThatModulesRow) {
  XTarget& app = GetModule_ovGenSampleApp();
  const VersionMatrix& m = app.GetVersionMatrix();
  const TIN appTin = app.GetTin(), sampleTin = GetModule_ovGenSample().GetTin();
  ASSERT_EQ(m.numRows, 2);
  EXPECT_EQ(m.Row(0)[appTin], 0);
  EXPECT_EQ(m.Row(0)[sampleTin], 0);
  // The two version numbers differ on purpose: application row 1 goes with sample row 2. A reader
  // that applied the outer number 1 to the Sample would expect Old in the bytes.
  EXPECT_EQ(m.Row(1)[appTin], 1);
  EXPECT_EQ(m.Row(1)[sampleTin], 2);

  // Row 0 of the application module goes with row 0 of the sample module:
  // the nested Sample holds no Scale and still holds Old.
  const Bytes tail = {5, 0, 0, 0};
  const Bytes row0 = Concat({kName, kCount, kVisible, kNoValues, kNested, kShade, kOld, kId, tail});
  SetThreadVersionRow(VersionRow{m.Row(0), m.width});
  Holder h;
  EXPECT_TRUE(DeserialiseValue(InputArchive(row0.data(), row0.size()), h).AtEnd());
  // Row 0 stores no Scale, so the default of the fresh Holder stays.
  EXPECT_EQ(h.Inside.Scale, 1.5);
  EXPECT_EQ(h.Tail, 5);

  const Bytes row1 = Concat({kName, kCount, kVisible, kNoValues, kNested, kShade, kScale, kId, tail});
  SetThreadVersionRow(VersionRow{m.Row(1), m.width});
  EXPECT_TRUE(DeserialiseValue(InputArchive(row1.data(), row1.size()), h).AtEnd());
  // Comparing the written bytes with the input checks every field of h at once, including those
  // the first read had already filled.
  EXPECT_EQ(Serialised(h), row1);
}

TEST_F(GeneratedCode, ShortOrDamagedInputRaises) {
  const Bytes full = Serialised(Sample{});
  // Each proper prefix is tried, from no bytes to one byte short, so the cut falls inside and
  // between fields. A new Sample is used each time because a failed read may have filled some
  // fields.
  for (size_t n = 0; n < full.size(); ++n) {
    Sample v;
    EXPECT_THROW(DeserialiseValue(InputArchive(full.data(), n), v), IException) << n << " bytes";
  }
  // A vector count far beyond the bytes left is refused before allocating.
  const Bytes huge = Concat({kName, kCount, kVisible, {0xF0, 0x7F, 0xFF, 0xFF, 0xFF}, kNested});
  Sample v;
  EXPECT_THROW(DeserialiseValue(InputArchive(huge.data(), huge.size()), v), IException);
}

TEST_F(GeneratedCode, RegistrationMakesEveryTypeFindable) {
  for (const char* name : {"orvo::gensample::Point", "orvo::gensample::Inner", "orvo::gensample::Sample"})
    EXPECT_STREQ(FindReflectedClass(name).GetName(), name);
  // Addresses are compared, which shows that the registry hands out the generated record itself
  // and not a copy.
  EXPECT_EQ(ReflectedEnumRegistry::Find("orvo::gensample::EShade"), &GetReflectedEnum_EShade());
  EXPECT_EQ(ReflectedTypedefRegistry::Find("orvo::gensample::percent_t"), &GetReflectedTypedef_percent_t());
  const XTarget& module = GetModule_ovGenSample();
  EXPECT_EQ(FindXTarget("Orvo/Test/ovGenSample"), &module);
  EXPECT_EQ(module.GetClassRegistry().size(), 3u);
  EXPECT_EQ(module.GetEnumRegistry().size(), 1u);
  EXPECT_EQ(module.GetTypedefRegistry().size(), 1u);
  EXPECT_EQ(module.GetCurrentVersionIndex(), 2u);
  EXPECT_STREQ(module.GetdsTarget().versions[1].version, "0.2");
  EXPECT_EQ(module.GetdsTarget().versions[1].date, Date::Make(2015, 3, 21));

  // The version matrix: the module depends on nothing, so row v maps the
  // module's own column to v.
  const VersionMatrix& m = GetModule_ovGenSample().GetVersionMatrix();
  ASSERT_EQ(m.numRows, 3);
  const TIN tin = module.GetTin();
  // This has to hold before the loop uses tin as a column index.
  ASSERT_GT(m.width, tin);
  for (int32 r = 0; r < 3; ++r) EXPECT_EQ(m.Row(r)[tin], r);
}

TEST_F(GeneratedCode, ObjectRuntimeTypesAreRegistered) {
  for (const char* name : {"orvo::Guid", "orvo::MGuid", "orvo::HPTime", "orvo::Date", "orvo::ObjSysState",
                           "orvo::SubString8", "orvo::SubString16", "orvo::ReflectionByteCode",
                           "orvo::ReflectionByteCodeValue", "orvo::ReflectedClass", "orvo::ReflectedModelField", "orvo::LockInfo",
                           "orvo::CSpace", "orvo::XTarget"})
    EXPECT_STREQ(FindReflectedClass(name).GetName(), name);
  for (const char* name : {"orvo::ETypeByteCode", "orvo::EReflectedClassBits", "orvo::ENSType", "orvo::ENameSpaceError", "orvo::ECSpaceLockMode"})
    EXPECT_NE(ReflectedEnumRegistry::Find(name), nullptr) << name;
  // Both accessors must yield the same module object, or types registered through one would be
  // missing from the other.
  EXPECT_EQ(&GetOvObjectModule(), &GetModule_ovObject());

  // The hand-shaped operations: MGuid orders as two unsigned halves, the
  // first eight bytes first; Guid prints its braced text; abstract data
  // types only destroy.
  const TypeOps& mguid = FindReflectedClass("orvo::MGuid").Ops;
  // The halves pull in opposite directions: the first gives 0 < 1, while the second alone would
  // put small last. The result therefore shows which half decides.
  const MGuid small{0, 0xFFFFFFFFFFFFFFFFu}, large{1, 0};
  EXPECT_TRUE(mguid.Less(&small, &large));
  EXPECT_FALSE(mguid.Less(&large, &small));
  EXPECT_EQ(Serialised(large), Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  Guid g;
  g.Data1 = 0x12345678;
  EXPECT_EQ(Printed(g), "{12345678-0000-0000-0000-000000000000}");
  const TypeOps& space = FindReflectedClass("orvo::CSpace").Ops;
  // An abstract type reports size 0, as its users hold no values of it; the size must not serve as
  // an array stride.
  EXPECT_EQ(space.size, 0);
  EXPECT_NE(space.DestructN, nullptr);
  EXPECT_EQ(space.ConstructN, nullptr);
  EXPECT_EQ(space.CopyConstructN, nullptr);
  EXPECT_NE(FindReflectedClass("orvo::ReflectionByteCodeValue").Ops.DeserialiseN, nullptr);
  // The slots are independent: a type may be serialised without being comparable, so callers have
  // to test each slot they use for null.
  EXPECT_EQ(FindReflectedClass("orvo::HPTime").Ops.Equal, nullptr);
  EXPECT_NE(FindReflectedClass("orvo::HPTime").Ops.SerialiseN, nullptr);
}

}  // namespace
}  // namespace orvo::gensample
