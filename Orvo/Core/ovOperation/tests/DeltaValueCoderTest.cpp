/*
 * Checks that values written under a reflection byte code read back the same, and that delta paths
 * lead to the right address inside an object. Hand-written class and variant records are
 * registered by name once for the suite, next to the generated model types, and byte codes refer
 * to them by index into kStrings. Write and Read run one value through the coder, while PathBytes
 * and Resolve build a path and walk it from a holder. Malformed input is judged by the exception
 * thrown and, in several places, by the value left behind. The fixture holds an exclusive space
 * lock while a test body runs.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "ArchiveBytes.h"
#include "HistoryStoreFixture.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/testing/HandRecords.h"
#include "ovOperation/DeltaValueCoder.h"
#include "ovOperation/tests/ReplicaModel.gen.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/xvector.h"

namespace orvo::test {
namespace {

using namespace replicatest;

// The model getters return const references to the stored fields, so casting the const away sets a
// field in place without a setter. This is defined only while the object itself was not created
// const.
template <class T>
T& Mutable(const T& v) {
  return const_cast<T&>(v);
}

std::string Str(const xstring& s) { return std::string(s.begin(), s.end()); }

ETypeByteCode Underlying(const ReflectionByteCode& t) { return t.GetUnderlyingType(); }
// Brings pointers of different types to one type, so that EXPECT_EQ can compare a field's address
// with the untyped address in a ResolvedField.
const void* Address(const void* p) { return p; }

// ---- hand-written records of types the declarations do not make


const octet kInt32[] = {FT_INT32};
const octet kString[] = {FT_STRING8};
// A container's code is followed by the code of its element.
const octet kSetInt32[] = {FT_SET, FT_INT32};

// A class without a binary form of its own: coded field by field, model
// fields (the dropped one skipped) before plain fields.
struct Plain {
  int32 a;
  xstring s;
  int32 gone;
  int32 b;
};
// The record order, not the struct's, decides the order of the bytes: a, then s. The entry for
// gone carries 1 where the others carry -1, which marks it as dropped, so it takes no part in the
// coding.
const ReflectedModelField kPlainModel[] = {
    {"a", offsetof(Plain, a), kInt32, 0, -1, nullptr},
    {"gone", offsetof(Plain, gone), kInt32, 0, 1, nullptr},
    {"s", offsetof(Plain, s), kString, 0, -1, nullptr},
};
const ReflectedField kPlainFields[] = {{"b", offsetof(Plain, b), kInt32}};
// The counts 1 and 3 are the lengths of the two field arrays and must change with them.
const ReflectedClass kPlainClass = MakeClassRecord("replicatest::Plain", sizeof(Plain), kPlainFields, 1, kPlainModel, 3, nullptr);

// A variant of an int32 and a string, without operations of its own.
struct IntOrString {
  int32 index;
  union {
    int32 i;
    xstring s;
  };
  IntOrString() : index(0), i(0) {}
  // Does not destroy a string alternative; that is left to DestroyValueByByteCode, which goes by
  // index.
  ~IntOrString() {}
};
// The position here is the alternative's index in the bytes: 0 for i, 1 for s.
const ReflectedField kVariantFields[] = {{"i", offsetof(IntOrString, i), kInt32},
                                         {"s", offsetof(IntOrString, s), kString}};
const ReflectedVariant kIntOrString{"replicatest::IntOrString", sizeof(IntOrString), 0, kVariantFields, 2, nullptr,
                                    TypeOps{}};

// A set field, resolved as far as the set.
struct WithSet {
  PrefBase set;
};
const ReflectedModelField kWithSetModel[] = {{"set", offsetof(WithSet, set), kSetInt32, 0, -1, nullptr}};
const ReflectedClass kWithSetClass = MakeClassRecord("replicatest::WithSet", sizeof(WithSet), nullptr, 0, kWithSetModel, 1, nullptr);

// Byte codes name a type by its position here, in two octets with the low one first: {FT_CLASS, 0,
// 0} is Plain and {FT_INTERFACE, 2, 0} is IPersistable. Append new names at the end, or the
// indices written in the tests will point at other types.
const ConstStringZ kStrings[] = {"replicatest::Plain", "replicatest::IntOrString", "orvo::IPersistable",
                                 "orvo::IView", "orvo::replicatest::RPoint"};

class DeltaValueCoderTest : public HistoryStoreFixture {
 protected:
  static void SetUpTestSuite() {
    // This static method hides the base one, so the base set-up has to be called by name.
    HistoryStoreFixture::SetUpTestSuite();
    RegisterTypes_ovReplicaModel();
    // The registered names must match the entries of kStrings, which is how a byte code gets from
    // an index to its record.
    ReflectedClassRegistry::Get().Insert("replicatest::Plain", &kPlainClass);
    ReflectedVariantRegistry::Get().Insert("replicatest::IntOrString", &kIntOrString);
  }
  void SetUp() override {
    HistoryStoreFixture::SetUp();
    // Taken after the base set-up and released before the base tear-down, so the lock never
    // outlasts what the base fixture sets up.
    lock_.emplace(ECSpaceLockMode::Exclusive);
  }
  void TearDown() override {
    lock_.reset();
    HistoryStoreFixture::TearDown();
  }

  static Bytes Write(const void* value, const octet* code) {
    return WriteToBytes([&](Archive& ar) { WriteValueByByteCode(ar, value, ReflectionByteCode(code, kStrings)); });
  }
  // Reads into a value that is already constructed, replacing its content. The returned archive
  // stands behind the last octet used, so AtEnd on it proves that nothing was left over. It points
  // into b, so use it while b lives; for a temporary, that is the same expression.
  static InputArchive Read(const Bytes& b, void* value, const octet* code) {
    return ReadValueByByteCode(ArchiveOf(b), value, ReflectionByteCode(code, kStrings));
  }

  std::optional<CSpaceLock> lock_;
};

TEST_F(DeltaValueCoderTest, ValuesRoundTripByTheirByteCodes) {
  struct Case {
    const char* what;
    std::vector<octet> code;
    std::function<void(void*)> fill;  // on a constructed value
    Bytes expected;                   // empty: not checked
  };
  const octet rpoint = 4;  // kStrings index of RPoint
  // Fixed-size numbers are written low octet first: 0.5 is 0x3FE0000000000000 and ends in E0 3F. A
  // vector or string starts with its count, but a fixed array does not, since its length 2 stands
  // in the byte code.
  const std::vector<Case> cases = {
      {"vector of 3 int32", {FT_VECTOR, FT_INT32},
       [](void* v) {
         auto& x = *static_cast<xvector<int32>*>(v);
         x.PushBack(1), x.PushBack(2), x.PushBack(-1);
       },
       {3, 1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"int128 carries nothing", {FT_INT128}, [](void* v) { static_cast<octet*>(v)[3] = 9; }, {}},
      {"bool", {FT_BOOL}, [](void* v) { *static_cast<bool*>(v) = true; }, {1}},
      {"int16", {FT_OFFSETTABLE, FT_INT16}, [](void* v) { *static_cast<int16*>(v) = 0x0102; }, {2, 1}},
      {"enum: 4 raw bytes", {FT_ENUM, 0, 0}, [](void* v) { *static_cast<int32*>(v) = 5; }, {5, 0, 0, 0}},
      {"float64", {FT_FLOAT64}, [](void* v) { *static_cast<float64*>(v) = 0.5; }, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}},
      {"string", {FT_ASSIGNABLE, FT_STRING8}, [](void* v) { *static_cast<xstring*>(v) = xstring("abc"); },
       {3, 'a', 'b', 'c'}},
      {"string16", {FT_STRING16}, [](void* v) { static_cast<xstring16*>(v)->Append(u"hi", 2); },
       {2, 'h', 0, 'i', 0}},
      {"array of 2 int16", {FT_ARRAY, 2, 0, 0, 0, FT_INT16},
       [](void* v) { static_cast<int16*>(v)[0] = 7, static_cast<int16*>(v)[1] = 8; }, {7, 0, 8, 0}},
      {"reference", {FT_PREF, FT_INTERFACE, 2, 0}, [](void* v) { static_cast<PrefBase*>(v)->SetOid(OID{5, 3}); },
       {3, 5}},
      {"null reference", {FT_CREF, FT_CLASS, 0, 0}, [](void*) {}, {0}},
      {"class without its own form", {FT_CLASS, 0, 0},
       [](void* v) {
         // Gives 10 octets: four for a, the length 1 and 'x' for s, four for b. The 99 in gone
         // must not appear.
         auto& p = *static_cast<Plain*>(v);
         p.a = 1, p.s = xstring("x"), p.gone = 99, p.b = 2;
       },
       {1, 0, 0, 0, 1, 'x', 2, 0, 0, 0}},
      {"generated class", {FT_CLASS, rpoint, 0},
       [](void* v) { *static_cast<RPoint*>(v) = RPoint{3, 4}; }, {}},
      {"dynamic array of generated classes", {FT_DYNARRAY, FT_CLASS, rpoint, 0},
       [](void* v) { static_cast<DynArray<RPoint>*>(v)->PushBack(RPoint{5, 6}); }, {}},
      {"variant", {FT_VARIANT, 1, 0},
       [](void* v) {
         auto& x = *static_cast<IntOrString*>(v);
         // The constructed value is the int32 alternative, so no string exists yet to assign to;
         // it is built in the union's storage with placement new.
         x.index = 1;
         new (&x.s) xstring("long enough to own a buffer");
       },
       {}},
  };
  for (const Case& c : cases) {
    const ReflectionByteCode type(c.code.data(), kStrings);
    const ssize32 size = type.GetTypeSize();
    ASSERT_GT(size, 0) << c.what;
    // Raw storage for two values, so the type of any case added must fit into 64 octets with an
    // alignment of at most 16.
    alignas(16) octet a[64] = {}, b[64] = {};
    ConstructValueByByteCode(a, type);
    ConstructValueByByteCode(b, type);
    c.fill(a);
    const Bytes written = WriteToBytes([&](Archive& ar) { WriteValueByByteCode(ar, a, type); });
    // For int128 the empty expectation is meant literally, so it is compared although empty
    // otherwise means unchecked.
    if (!c.expected.empty() || c.code[0] == FT_INT128) {
      EXPECT_EQ(written, c.expected) << c.what;
    }
    EXPECT_TRUE(ReadValueByByteCode(ArchiveOf(written), b, type).AtEnd()) << c.what;
    // Writing the copy again and comparing bytes stands in for equality, which would need a
    // comparison for each type.
    EXPECT_EQ(WriteToBytes([&](Archive& ar) { WriteValueByByteCode(ar, b, type); }), written) << c.what;
    // Skipping must use up exactly as many octets as reading, or whatever follows a skipped value
    // would be read from the wrong place.
    EXPECT_TRUE(SkipValueByByteCode(ArchiveOf(written), type).AtEnd()) << c.what;
    // The values live in octet arrays, so leaving the scope would not run their destructors.
    DestroyValueByByteCode(a, type);
    DestroyValueByByteCode(b, type);
  }
  // A shorter vector read in place drops the elements beyond its count.
  xvector<xstring> strings;
  strings.PushBack(xstring("a")), strings.PushBack(xstring("b")), strings.PushBack(xstring("c"));
  const octet vectorOfStrings[] = {FT_VECTOR, FT_STRING8};
  // The bytes are the count 1, then a string of length 1.
  EXPECT_TRUE(Read(Bytes{1, 1, 'z'}, &strings, vectorOfStrings).AtEnd());
  ASSERT_EQ(strings.Count(), 1);
  EXPECT_EQ(Str(strings[0]), "z");
}

// A variant's bytes are the alternative's index followed by that alternative's value, so {0, 7, 0,
// 0, 0} is the int32 7.
TEST_F(DeltaValueCoderTest, AVariantChangingItsAlternativeDestroysTheOldOneFirst) {
  const octet code[] = {FT_VARIANT, 1, 0};
  IntOrString v;
  v.index = 1;
  new (&v.s) xstring("a string that owns its heap buffer");
  // The string's buffer is freed (LeakSanitizer would see it otherwise).
  EXPECT_TRUE(Read(Bytes{0, 7, 0, 0, 0}, &v, code).AtEnd());
  EXPECT_EQ(v.index, 0);
  EXPECT_EQ(v.i, 7);
  EXPECT_TRUE(Read(Bytes{1, 2, 'o', 'k'}, &v, code).AtEnd());
  ASSERT_EQ(v.index, 1);
  EXPECT_EQ(Str(v.s), "ok");
  // The index has to be checked before the old alternative is destroyed; otherwise the string read
  // above would be gone by the time of the throw.
  EXPECT_THROW(Read(Bytes{2, 0}, &v, code), DeserialisationException) << "no third alternative";
  EXPECT_EQ(Str(v.s), "ok") << "a refused index leaves the value";
  EXPECT_TRUE(SkipVariant(ArchiveOf(Bytes{1, 1, 'q'}), kIntOrString).AtEnd());
  // Needed because v ends as a string, which the empty destructor of IntOrString would leave
  // alive.
  DestroyValueByByteCode(&v, ReflectionByteCode(code, kStrings));
}

TEST_F(DeltaValueCoderTest, ReadersRefuseCountsTheBytesCannotHold) {
  xvector<int32> v;
  const octet ints[] = {FT_VECTOR, FT_INT32};
  EXPECT_THROW(Read(Bytes{5, 1, 0, 0, 0}, &v, ints), EndOfStreamException) << "5 elements in 4 bytes";
  // A count in two octets: 0x8F 0xFF gives 0x0FFF, or 4095, in the way 0x81 0x2C below gives
  // 0x012C, or 300. No element follows it.
  EXPECT_THROW(Read(Bytes{0x8F, 0xFF}, &v, ints), EndOfStreamException);
  // 300 elements of 8 MB each: more than a vector may hold, refused before
  // anything is allocated.
  xvector<octet> big;
  // The array length is 0x000F4240, or 1,000,000, so an element takes 8,000,000 octets and 300 of
  // them 2,400,000,000, beyond the largest int32, 2,147,483,647.
  const octet arrays[] = {FT_VECTOR, FT_ARRAY, 0x40, 0x42, 0x0F, 0x00, FT_INT64};
  Bytes count300{0x81, 0x2C};
  // Leaves 300 octets after the two of the count, one for each claimed element.
  count300.resize(302, 0);
  EXPECT_THROW(Read(count300, &big, arrays), DeserialisationException);
  EXPECT_EQ(big.Count(), 0);
  xstring s("kept");
  EXPECT_THROW(Read(Bytes{9, 'a'}, &s, kString), EndOfStreamException);
  EXPECT_EQ(Str(s), "kept");
  // The full form has 13 octets, one for the count and three times four for the elements. Every
  // shorter prefix must fail, including the empty one, which lacks even the count.
  for (std::size_t n = 0; n < 13; ++n) {
    xvector<int32> cut;
    const Bytes full{3, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_THROW(Read(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)), &cut, ints),
                 EndOfStreamException)
        << n;
  }
}

TEST_F(DeltaValueCoderTest, OpenVariantsTakeOnlyModelClassesOfTheirInterface) {
  const octet code[] = {FT_OPEN_VARIANT, FT_INTERFACE, 2, 0};  // openvariant<IPersistable>
  RItem* item = New<RItem>();
  Mutable(item->GetName()) = xstring("item");
  Mutable(item->GetWeight()) = 4;
  const ptr<IObject> object = AsIObject(item->AsIPersistable());
  AnyInterface value{object.Object, object.Table};
  const Bytes written = Write(&value, code);
  const std::string name = "orvo::replicatest::RItem";
  // The form is the length of the class name in one octet, the 24 characters of the name, then the
  // object's own content, hence more than name.size() + 1.
  ASSERT_GT(written.size(), name.size() + 1);
  EXPECT_EQ(std::string(written.begin() + 1, written.begin() + 1 + static_cast<std::ptrdiff_t>(name.size())), name);

  AnyInterface read;
  EXPECT_TRUE(Read(written, &read, code).AtEnd());
  ASSERT_TRUE(read.Object);
  ASSERT_EQ(ptr<IObject>::FromAny(read).GetReflectedClass(), &RItem::InitReflectedClass());
  const auto* copy = static_cast<RItem*>(read.Object);
  EXPECT_NE(copy, item);
  EXPECT_EQ(Str(copy->GetName()), "item");
  EXPECT_EQ(copy->GetWeight(), 4);

  const AnyInterface none;
  EXPECT_EQ(Write(&none, code), Bytes{0});
  // The value still refers to the copy read above, so this also shows that a null form replaces an
  // object already there.
  EXPECT_TRUE(Read(Bytes{0}, &read, code).AtEnd());
  EXPECT_FALSE(read.Object);

  // Builds a class name followed by a single zero octet. The length is written as one octet, so
  // this serves short names only.
  auto named = [](const std::string& n) {
    Bytes b{static_cast<octet>(n.size())};
    b.insert(b.end(), n.begin(), n.end());
    b.push_back(0);
    return b;
  };
  const octet otherInterface[] = {FT_OPEN_VARIANT, FT_INTERFACE, 3, 0};  // openvariant<IView>
  EXPECT_THROW(Read(named("no::Such"), &read, code), DeserialisationException);
  EXPECT_THROW(Read(named("orvo::OidSpaceMap"), &read, code), DeserialisationException) << "not a model class";
  // The same bytes were accepted above under IPersistable; only the interface in the byte code
  // differs.
  EXPECT_THROW(Read(written, &read, otherInterface), DeserialisationException) << "not of the field's interface";
  EXPECT_FALSE(read.Object);
}

// A path is a run of compact numbers, first the field's index in the class and then steps inside
// that field. A map key, if given, comes last in its string form.
Bytes PathBytes(std::initializer_list<uint32> steps, const xstring* key = nullptr) {
  return WriteToBytes([&](Archive& ar) {
    for (uint32 s : steps) ar.WriteCompactUInt32(s);
    if (key) SerialiseXString(ar, *key);
  });
}

// An empty result means that the path leads to no storage here, while an index out of range
// throws. Only with create set may the walk add array elements or map entries.
std::optional<ResolvedField> Resolve(RHolder* h, const Bytes& path, bool create = false) {
  return ResolvePath(Path(path.data(), static_cast<ssize32>(path.size())), AsIObject(h->AsIPersistable()), create);
}

TEST_F(DeltaValueCoderTest, PathsResolveToFieldsInsideTheObject) {
  RHolder* h = New<RHolder>();
  // Field 14 is the point and step 1 its second field, Y.
  std::optional<ResolvedField> r = Resolve(h, PathBytes({14, 1}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->address, Address(&h->GetWhere().Y));
  EXPECT_EQ(Underlying(r->type), FT_INT32);
  EXPECT_TRUE(r->rest.AtEnd());

  r = Resolve(h, PathBytes({7, 2}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->address, Address(&h->GetTriple()[2]));
  EXPECT_THROW(Resolve(h, PathBytes({7, 3})), DeserialisationException) << "beyond the fixed array";
  EXPECT_THROW(Resolve(h, PathBytes({22})), DeserialisationException) << "beyond the class's fields";
  EXPECT_FALSE(Resolve(h, PathBytes({16}))) << "a dropped field has no storage";
  EXPECT_FALSE(Resolve(h, PathBytes({4, 1}))) << "a vector takes no element path";
  EXPECT_FALSE(Resolve(h, PathBytes({1, 0}))) << "nor does a string";

  // A dynamic array grows to the element, with default elements, only when
  // asked to (the writer of a delta changes nothing).
  const DynArray<RLabel>& slots = h->GetSlots();
  EXPECT_FALSE(Resolve(h, PathBytes({6, 3})));
  EXPECT_EQ(slots.Count(), 0);
  r = Resolve(h, PathBytes({6, 3}), true);
  ASSERT_TRUE(r);
  ASSERT_EQ(slots.Count(), 4);
  EXPECT_EQ(r->address, Address(&slots[3]));
  for (const RLabel& l : slots) EXPECT_EQ(l.Size, 12) << "as a local write makes them, not zero";
  // Slot 1 exists since the growth to four, so a path into one of its fields resolves without
  // create.
  EXPECT_TRUE(Resolve(h, PathBytes({6, 1, 1})));
  EXPECT_EQ(slots.Count(), 4);
  // The limit is on growth in one step. From 4 elements, index 4 + k needs k + 1 new ones and is
  // refused, while index 3 + k needs exactly k and is allowed, leaving 4 + k elements.
  EXPECT_THROW(Resolve(h, PathBytes({6, 4 + kMaxDynArrayGrowth}), true), DeserialisationException);
  EXPECT_TRUE(Resolve(h, PathBytes({6, 3 + kMaxDynArrayGrowth}), true));
  EXPECT_EQ(slots.Count(), int32(4 + kMaxDynArrayGrowth));

  // A set keeps the element's key for its caller.
  const Bytes setPath = Concat({PathBytes({15}), Bytes{3, 1, 2}});
  r = Resolve(h, setPath);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->address, Address(&h->GetMembers()));
  // The three key octets remain unread in rest, and the address is that of the whole set, not of
  // an element.
  EXPECT_EQ(r->rest.GetRemaining(), 3u);

  // A map entry is found, or made only when asked to.
  const xstring key("k");
  EXPECT_FALSE(Resolve(h, PathBytes({10}, &key)));
  EXPECT_EQ(h->GetGroups().size(), 0);
  r = Resolve(h, PathBytes({10}, &key), true);
  ASSERT_TRUE(r);
  EXPECT_EQ(h->GetGroups().size(), 1);
  EXPECT_EQ(r->address, Address(h->GetGroups().Find(key)));
  EXPECT_EQ(Underlying(r->type), FT_VECTOR);
  // Without create, the entry made above must be found again at the same address.
  const std::optional<ResolvedField> again = Resolve(h, PathBytes({10}, &key));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->address, r->address);
}

TEST_F(DeltaValueCoderTest, ASetFieldLeavesItsKeyInThePath) {
  WithSet w;
  const Bytes path{0, 5, 0, 0, 0};
  const std::optional<ResolvedField> r = ResolvePath(ArchiveOf(path), kWithSetClass, &w, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->address, Address(&w.set));
  EXPECT_EQ(r->rest.GetRemaining(), 4u);
  // The rest points into the caller's own bytes, just behind the field index, so it is valid only
  // as long as they are.
  EXPECT_EQ(r->rest.GetCursor(), path.data() + 1);
}

// The generated variant and open variant fields of the test declaration,
// by the byte codes of their field records and in the holder's stored form.
TEST_F(DeltaValueCoderTest, GeneratedVariantsTravelByTheirByteCodes) {
  RHolder* from = New<RHolder>();
  RHolder* to = New<RHolder>();
  RChoice word;
  word.SetWord(xstring("long enough to own a buffer"));
  Mutable(from->GetChoice()) = word;
  RItem* item = New<RItem>();
  Mutable(item->GetWeight()) = 9;
  Mutable(from->GetAny()) = AnyInterface(item->AsIPersistable());

  // Field 18 is the variant and field 19, further down, the open variant.
  const auto source = Resolve(from, PathBytes({18})), target = Resolve(to, PathBytes({18}));
  ASSERT_TRUE(source && target);
  EXPECT_EQ(Underlying(source->type), FT_VARIANT);
  const auto write = [](const ResolvedField& f) {
    return WriteToBytes([&](Archive& ar) { WriteValueByByteCode(ar, f.address, f.type); });
  };
  const Bytes written = write(*source);
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 2), (Bytes{1, 27})) << "the index, the string's length";
  EXPECT_TRUE(ReadValueByByteCode(ArchiveOf(written), target->address, target->type).AtEnd());
  EXPECT_EQ(to->GetChoice(), word);
  // Another alternative replaces the string, whose buffer is freed
  // (LeakSanitizer would see it otherwise).
  EXPECT_TRUE(ReadValueByByteCode(ArchiveOf(Bytes{2, 3, 0, 0, 0, 4, 0, 0, 0}), target->address, target->type).AtEnd());
  ASSERT_TRUE(to->GetChoice().IsSpot());
  EXPECT_EQ(to->GetChoice().GetSpot(), (RPoint{3, 4}));
  EXPECT_THROW(ReadValueByByteCode(ArchiveOf(Bytes{4, 0}), target->address, target->type), DeserialisationException)
      << "no fifth alternative";
  EXPECT_TRUE(to->GetChoice().IsSpot()) << "a refused index leaves the value";
  EXPECT_TRUE(SkipValueByByteCode(ArchiveOf(written), source->type).AtEnd());
  StringTextWriter printed;
  Print(printed, from->GetChoice());
  EXPECT_EQ(Str(printed.ToXString()).rfind("orvo::replicatest::RChoice = ", 0), 0u);

  const auto any = Resolve(from, PathBytes({19})), anyTarget = Resolve(to, PathBytes({19}));
  ASSERT_TRUE(any && anyTarget);
  EXPECT_TRUE(ReadValueByByteCode(ArchiveOf(write(*any)), anyTarget->address, anyTarget->type).AtEnd());
  ASSERT_TRUE(to->GetAny().Object);
  EXPECT_NE(to->GetAny().Object, item) << "a new object";
  EXPECT_EQ(static_cast<RItem*>(to->GetAny().Object)->GetWeight(), 9);

  // The holder's stored form keeps both, the open variant's object read as a
  // new object of its class.
  RHolder* stored = New<RHolder>();
  // The same two fields now go through the holder's whole model form instead of a path to each
  // one.
  const Bytes model = WriteToBytes([&](Archive& ar) { from->SerialiseModel(ar); });
  EXPECT_TRUE(stored->DeserialiseModel(ArchiveOf(model)).AtEnd());
  EXPECT_EQ(stored->GetChoice(), word);
  ASSERT_TRUE(stored->GetAny().Object);
  EXPECT_NE(stored->GetAny().Object, item);
  EXPECT_EQ(static_cast<RItem*>(stored->GetAny().Object)->GetWeight(), 9);
}

}  // namespace
}  // namespace orvo::test
