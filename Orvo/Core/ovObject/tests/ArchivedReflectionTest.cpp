/*
 * Checks the archive forms of byte-code values, of objects stored under their class name, and of
 * keys handled through a function table. A test writes through an Archive into WrittenBytes, takes
 * the bytes out, and reads them back by passing the InputArchive that one read returns on to the
 * next. Hand-made malformed inputs then check which exception comes out and that the target keeps
 * its earlier state. The object tests depend on two class records that the fixture registers
 * before the first of them runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ValueTestUtil.h"
#include "ovObject/GenericContainers.h"
#include "ovObject/ObjectByClassName.h"
#include "ovObject/ReflectionByteCodeValue.h"
#include "ovObject/ReflectionExceptions.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovUtils/Archive.h"
#include "ovUtils/PagedBuffer.h"
#include "ovUtils/TextWriter.h"

namespace orvo {
namespace {

// Expands to two initialisers, low byte first, so IDX(1) gives 1, 0 and counts as two code bytes.
#define IDX(i) static_cast<octet>((i) & 0xFF), static_cast<octet>((i) >> 8)

// Collects what an archive writes.
struct WrittenBytes {
  PagedBuffer buffer;
  // The sink keeps the address of buffer, so buffer must stay declared before it, and a copied
  // WrittenBytes would still point at the original's buffer.
  PagedBufferToOutputStreamAdapter sink{&buffer};
  // Callers close the Archive's scope before they call this.
  std::vector<octet> Take() {
    std::vector<octet> out(static_cast<size_t>(buffer.GetSize()));
    buffer.CopyTo(out.data());
    return out;
  }
};

using test::TextOf;

const ConstStringZ kArchiveStrings[] = {"orvo::MPoint2d", "range"};

TEST(ByteCodeValueArchive, RoundTrip) {
  const octet code[] = {FT_MAP, FT_CLASS, IDX(0), MDT_LIST_1, MDT_FUNCTOR_1, IDX(1), MDT_INT32, 7, 0, 0, 0,
                        FT_VECTOR, FT_INT64};
  ReflectionByteCodeValue v(ReflectionByteCode(code, kArchiveStrings));
  WrittenBytes bytes;
  {
    Archive ar(&bytes.sink);
    v.Serialise(ar);
    ReflectionByteCodeValue().Serialise(ar);
  }
  std::vector<octet> b = bytes.Take();
  // The code length comes first and fits one byte here: map 1, class 3, list 1, functor 3, int32
  // item 5, vector 1 and int64 1 make 15.
  ASSERT_EQ(b[0], sizeof code);
  ReflectionByteCodeValue back, empty;
  InputArchive in(b.data(), b.size());
  in = back.Deserialise(in);
  in = empty.Deserialise(in);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(back, v);
  EXPECT_EQ(empty, ReflectionByteCodeValue());
  StringTextWriter w;
  back.Print(w);
  xstring text = w.ToXString();
  // The metadata list survives the round trip, as the equality above shows, but printing leaves it
  // out.
  EXPECT_EQ(std::string(text.Data(), text.Length()), "map<orvo::MPoint2d,xvector<int64>>");
}

TEST(ByteCodeValueArchive, MalformedBytesAreRefused) {
  struct Case {
    const char* what;
    std::vector<octet> bytes;
  };
  // An input is a code length, the code, a names length, then zero-terminated names. {3, FT_CLASS,
  // 0, 0, 2, 'A', 0} would be well formed, and the cases below break one rule apiece. Names must
  // be numbered from 0 in order of first use and all be used, so that one type has one archive
  // form.
  const Case cases[] = {
      {"name index out of range", {3, FT_CLASS, 1, 0, 2, 'A', 0}},
      {"names not terminated", {3, FT_CLASS, 0, 0, 1, 'A'}},
      {"type cut short", {2, FT_VECTOR, FT_VECTOR, 0}},
      {"bytes after the type", {2, FT_INT32, FT_INT32, 0}},
      {"not a type code", {1, 20, 0}},
      {"metadata item cut short", {3, MDT_INT32, 1, 2, 0}},
      {"functor name out of range", {4, MDT_FUNCTOR_0, 0, 0, FT_BOOL, 0}},
      {"names without a code", {0, 2, 'A', 0}},
      {"an unused name", {3, FT_CLASS, 0, 0, 4, 'A', 0, 'B', 0}},
      {"names out of order", {7, FT_MAP, FT_ENUM, 1, 0, FT_ENUM, 0, 0, 4, 'A', 0, 'B', 0}},
      {"array count cut short", {3, FT_ARRAY, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    // Starts from a real type rather than an empty value, so that a reader which changed its
    // target before throwing would be noticed.
    ReflectionByteCodeValue v(ReflectionByteCode((const octet[]){FT_BOOL}, kArchiveStrings));
    ReflectionByteCodeValue before = v;
    EXPECT_THROW(v.Deserialise(InputArchive(c.bytes.data(), c.bytes.size())), DeserialisationException) << c.what;
    EXPECT_EQ(v, before) << c.what;
  }
  // Counts larger than what is left end the stream.
  const std::vector<octet> longCount = {9, FT_INT32};
  // Nine code bytes are announced and one is there, which is reported as a short stream and not as
  // a malformed type.
  ReflectionByteCodeValue v;
  EXPECT_THROW(v.Deserialise(InputArchive(longCount.data(), longCount.size())), EndOfStreamException);
  // A deep nest is refused, not followed.
  std::vector<octet> deep = {0x81, 0x01};  // 257 code bytes, compact
  deep.insert(deep.end(), 256, FT_VECTOR);
  deep.push_back(FT_INT32);
  deep.push_back(0);
  EXPECT_THROW(v.Deserialise(InputArchive(deep.data(), deep.size())), DeserialisationException);
}

// A model class with one int32 field, made and archived through its record.
int gThingsDestroyed = 0;

// The destructor counts, which lets a test see that a half-read object was released.
class Thing : public IObjectBaseMixin<Thing> {
 public:
  ~Thing() override { ++gThingsDestroyed; }
  int32 value = 0;
  const ReflectedClass* GetReflectedClass();
};

// Elements are taken as sizeof(Thing) apart and the stride argument is ignored, so this fits
// tightly packed arrays only.
void SerialiseThings(Archive& a, const void* p, ssize32, ssize32 n) {
  for (ssize32 i = 0; i < n; ++i) a.WriteInt32(static_cast<const Thing*>(p)[i].value);
}
InputArchive DeserialiseThings(InputArchive in, void* p, ssize32, ssize32 n) {
  for (ssize32 i = 0; i < n; ++i) in = ReadInt32(in, static_cast<Thing*>(p)[i].value);
  return in;
}
// The new object belongs to whoever receives the interface and must be ended with Destroy().
AnyInterface CreateThing() { return (new Thing)->AsIObject(); }

ReflectedClass MakeThingClass(ConstStringZ name, uint32 flags) {
  ReflectedClass c{};
  c.Flags = flags;
  c.Name = name;
  c.Size = sizeof(Thing);
  c.CreateFn = &CreateThing;
  c.Ops.size = sizeof(Thing);
  c.Ops.SerialiseN = &SerialiseThings;
  c.Ops.DeserialiseN = &DeserialiseThings;
  return c;
}

// The two records differ in name and kind flag alone, so when the second is refused the flag is
// the reason.
const ReflectedClass kThing = MakeThingClass("objtest::Thing", RcfBit(RCF_MODEL));
const ReflectedClass kPlainThing = MakeThingClass("objtest::PlainThing", RcfBit(RCF_CLASS));

// Defined down here because kThing needs sizeof(Thing), and so the complete class, first.
const ReflectedClass* Thing::GetReflectedClass() { return &kThing; }

class ObjectByClassNameTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterReflectedClassGlobally(&kThing, nullptr);
    RegisterReflectedClassGlobally(&kPlainThing, nullptr);
  }
};

TEST_F(ObjectByClassNameTest, RoundTripAndNull) {
  Thing t;
  t.value = -5;
  WrittenBytes bytes;
  {
    Archive ar(&bytes.sink);
    SerialiseObjectByClassName(ar, t.AsIObject());
    SerialiseObjectByClassName(ar, nullptr);
  }
  std::vector<octet> b = bytes.Take();
  // The name length 14, the name, then -5 as a little-endian int32. The last 0 is the null object,
  // written as an empty name with no value after it.
  std::vector<octet> expected = {14};
  for (const char* p = "objtest::Thing"; *p; ++p) expected.push_back(static_cast<octet>(*p));
  expected.insert(expected.end(), {0xFB, 0xFF, 0xFF, 0xFF, 0});
  EXPECT_EQ(b, expected);

  AnyInterface read{&t, nullptr};
  InputArchive in(b.data(), b.size());
  in = DeserialiseObjectByClassName(in, read);
  ASSERT_FALSE(read.IsNull());
  EXPECT_EQ(static_cast<Thing*>(read.Object)->value, -5);
  // The test owns the object it read. The stale pointer left in read then shows that reading a
  // null object really clears it.
  AsIObject(read).Destroy();
  in = DeserialiseObjectByClassName(in, read);
  EXPECT_TRUE(read.IsNull());
  EXPECT_TRUE(in.AtEnd());
}

TEST_F(ObjectByClassNameTest, PeersCannotNameArbitraryClasses) {
  // Writes the name length as a single byte, so it suits short names only.
  auto bytesFor = [](const char* name, std::vector<octet> tail) {
    std::vector<octet> b = {static_cast<octet>(std::strlen(name))};
    for (const char* p = name; *p; ++p) b.push_back(static_cast<octet>(*p));
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  AnyInterface read;
  std::vector<octet> unknown = bytesFor("objtest::Nothing", {});
  try {
    DeserialiseObjectByClassName(InputArchive(unknown.data(), unknown.size()), read);
    ADD_FAILURE();
  } catch (const ReflectedClassNotFoundException& e) {
    EXPECT_EQ(TextOf(e), "Reflected Class not found : objtest::Nothing");
  }
  // The four value bytes are complete, so the refusal comes from the class kind and not from
  // missing data.
  std::vector<octet> plain = bytesFor("objtest::PlainThing", {1, 0, 0, 0});
  EXPECT_THROW(DeserialiseObjectByClassName(InputArchive(plain.data(), plain.size()), read), DeserialisationException);

  // A value cut short: the half-made object is destroyed.
  gThingsDestroyed = 0;
  // Two of the four bytes of the int32 are present, so the object has been created by the time the
  // read fails.
  std::vector<octet> cut = bytesFor("objtest::Thing", {1, 0});
  EXPECT_THROW(DeserialiseObjectByClassName(InputArchive(cut.data(), cut.size()), read), EndOfStreamException);
  EXPECT_EQ(gThingsDestroyed, 1);
  EXPECT_TRUE(read.IsNull());
}

// Keys of int32 through the key-type interface.
struct Int32KeyType {
  static void Serialise(void*, Archive& a, const void* p) { a.WriteInt32(*static_cast<const int32*>(p)); }
  static InputArchive Deserialise(void*, InputArchive in, void* p) { return ReadInt32(in, *static_cast<int32*>(p)); }
  static InputArchive Skip(void*, InputArchive in) { return in.Skip(4); }
  static constexpr IKeyType::Table kTable = {&Serialise, &Deserialise, &Skip};
};

TEST(GenericContainers, KeyTypeCallsGoThroughTheTable) {
  // The object pointer may be null because the functions in Int32KeyType ignore their first
  // argument.
  ptr<IKeyType> keys(nullptr, &Int32KeyType::kTable);
  WrittenBytes bytes;
  const int32 key = 0x01020304;
  {
    Archive ar(&bytes.sink);
    keys.SerialiseVariable(ar, &key);
    keys.SerialiseVariable(ar, &key);
  }
  std::vector<octet> b = bytes.Take();
  int32 read = 0;
  // Two equal keys take 8 bytes: the skip passes the first 4 and the read takes the rest, so one
  // more skip has nothing left.
  InputArchive in = keys.SkipVariable(InputArchive(b.data(), b.size()));
  in = keys.DeserialiseVariable(in, &read);
  EXPECT_EQ(read, key);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_THROW(keys.SkipVariable(in), EndOfStreamException);
}

}  // namespace
}  // namespace orvo
