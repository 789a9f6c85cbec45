// The OID-space map: new guids get new seid spaces once, the map's body and
// printed form, what a read-back map knows, and bodies that cannot be read.
#include <gtest/gtest.h>

#include <string>

#include "PSpaceTestUtil.h"
#include "ovPersistStore/OidSpaceMap.h"

namespace orvo::test {
namespace {

// Exercises OidSpaceMap, which pairs 16-byte guids with numeric spaces, as a stored root and as
// plain bytes. GuidOf builds a guid from consecutive byte values, so GuidOf(0x10) holds 0x10 to
// 0x1f and guids with different first bytes have a known order. The store test allocates under a
// lock, writes the dirty objects, reopens and asks again; the other two compare exact bodies and
// feed in malformed ones.
OidSpaceGuid GuidOf(octet first) {
  OidSpaceGuid g;
  auto* bytes = reinterpret_cast<octet*>(&g);
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<octet>(first + i);
  return g;
}

Bytes BytesOf(const OidSpaceGuid& g) {
  const auto* bytes = reinterpret_cast<const octet*>(&g);
  return Bytes(bytes, bytes + 16);
}

class OidSpaceMapTest : public StoreFixture {
 protected:
  // A map made persistent as the root "map" of the current space.
  OidSpaceMap* NewRootMap() {
    // Callers open a space and take an exclusive lock first, because the object is registered and
    // made a root of the current space here.
    auto* map = new OidSpaceMap();
    RegisterGcObject(map->AsIObject());
    EXPECT_TRUE(AddPSpaceRoot("map", map->AsIPersistable()));
    return map;
  }
  static Bytes Body(OidSpaceMap& map) {
    return Written([&](Archive& ar) { map.Serialise(ar); });
  }
};

TEST_F(OidSpaceMapTest, NewGuidsGetNewSpacesOnceAndTheMapReadsBack) {
  OpenStore();
  PSpace& space = OpenSpace("P");
  const OidSpaceGuid g1 = GuidOf(0x10), g2 = GuidOf(0x80);
  OidHigh h1 = 0, h2 = 0;
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    OidSpaceMap* map = NewRootMap();
    OidSpaceGuid found;
    EXPECT_FALSE(map->FindOidSpaceGuid(2, found));

    h1 = map->GetOrAllocateOidHigh(g1);
    EXPECT_NE(h1, kStoreOidHigh);
    EXPECT_EQ(map->GetOrAllocateOidHigh(g1), h1) << "asked again";
    h2 = map->GetOrAllocateOidHigh(g2);
    // Had the repeated ask for g1 used up a number, g2 would have received h1 + 2.
    EXPECT_EQ(h2, h1 + 1) << "the second ask allocated nothing";
    EXPECT_EQ(map->GetRecordedHighs(), (std::vector<OidHigh>{h1, h2}));
    ASSERT_TRUE(map->FindOidSpaceGuid(h2, found));
    EXPECT_EQ(found, g2);
    EXPECT_TRUE(IsDirty(map->AsIPersistable()));
  }
  // The lock's scope has closed by now, and the write must come before Reopen for the pairs to be
  // found again.
  space.WriteDirtyObjectsToLss(true);

  PSpace& again = Reopen("P");
  CSpaceLock lock(again.GetCSpace(), ECSpaceLockMode::Exclusive);
  const ptr<IPersistable> root = GetPSpaceRoot("map");
  ASSERT_TRUE(root);
  ASSERT_EQ(root.GetReflectedClass(), &GetReflectedClass_OidSpaceMap());
  auto* map = static_cast<OidSpaceMap*>(root.Object);
  OidSpaceGuid found;
  ASSERT_TRUE(map->FindOidSpaceGuid(h1, found));
  EXPECT_EQ(found, g1);
  EXPECT_EQ(map->GetOrAllocateOidHigh(g2), h2);
  // The recorded highs are not part of what is read back: h1 and h2 were listed before the reopen,
  // and finding g2 again records nothing.
  EXPECT_TRUE(map->GetRecordedHighs().empty());
  EXPECT_FALSE(IsDirty(root)) << "nothing new, nothing to write";
  // A space the store never handed out is not reused.
  EXPECT_EQ(map->GetOrAllocateOidHigh(GuidOf(0x40)), h2 + 1);
  EXPECT_TRUE(IsDirty(root));

  // The recorded highs: one forgotten leaves the others; taking empties.
  EXPECT_EQ(map->GetOrAllocateOidHigh(GuidOf(0x41)), h2 + 2);
  // Forgetting touches the record only; h2 + 1 still appears in GetOidHighs below, so its pair
  // stays in the map.
  map->ForgetRecordedHigh(h2 + 1);
  EXPECT_EQ(map->GetRecordedHighs(), (std::vector<OidHigh>{h2 + 2}));
  EXPECT_EQ(map->GetOidHighs(), (std::vector<OidHigh>{h1, h2, h2 + 1, h2 + 2}));
  EXPECT_EQ(map->TakeRecordedHighs(), (std::vector<OidHigh>{h2 + 2}));
  EXPECT_TRUE(map->GetRecordedHighs().empty());
}

TEST_F(OidSpaceMapTest, BodyAndPrintedForm) {
  OpenStore();
  OpenSpace("P");
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  OidSpaceMap* map = NewRootMap();
  // The schema byte 1, then a count of zero pairs.
  EXPECT_EQ(Body(*map), (Bytes{0x01, 0x00}));
  EXPECT_EQ(Text([&](TextWriter& w) { map->Print(w); }), "OidSpaceMap\n    {}\n    {}\n");

  // Guids order by their bytes, spaces by number: the two lines differ.
  const OidSpaceGuid later = GuidOf(0xA0), earlier = GuidOf(0x01);
  const OidHigh h1 = map->GetOrAllocateOidHigh(later);
  const OidHigh h2 = map->GetOrAllocateOidHigh(earlier);
  // Lowest byte first, so 0x01020304 becomes 04 03 02 01.
  const auto le = [](OidHigh h) {
    return Bytes{static_cast<octet>(h), static_cast<octet>(h >> 8), static_cast<octet>(h >> 16),
                 static_cast<octet>(h >> 24)};
  };
  // Pairs follow the order of their spaces: h1 comes first although its guid sorts last. Each pair
  // takes 4 + 16 bytes, so this body has 42.
  EXPECT_EQ(Body(*map), Concat({{0x01, 0x02}, le(h1), BytesOf(later), le(h2), BytesOf(earlier)}));
  const std::string a = Str(GuidToString(later)), b = Str(GuidToString(earlier));
  // Eight hex digits and the terminating null.
  char hex1[9], hex2[9];
  std::snprintf(hex1, sizeof hex1, "%08x", h1);
  std::snprintf(hex2, sizeof hex2, "%08x", h2);
  EXPECT_EQ(Text([&](TextWriter& w) { map->Print(w); }),
            "OidSpaceMap\n    {(" + std::string(hex1) + "," + a + "),(" + hex2 + "," + b + ")}\n    {(" + b + "," +
                hex2 + "),(" + a + "," + hex1 + ")}\n");

  // One pair exactly, read into a map that held others.
  OidSpaceMap read;
  const Bytes one = Concat({{0x01, 0x01}, le(0x01020304), BytesOf(later)});
  // AtEnd shows that reading took exactly the 22 bytes of header and pair.
  EXPECT_TRUE(read.Deserialise(InputArchive(one.data(), one.size())).AtEnd());
  EXPECT_EQ(Body(read), one);
  OidSpaceGuid found;
  EXPECT_TRUE(read.FindOidSpaceGuid(0x01020304, found));
  EXPECT_EQ(found, later);
}

TEST_F(OidSpaceMapTest, BadBodies) {
  const OidSpaceGuid g = GuidOf(7);
  const Bytes pair = Concat({{5, 0, 0, 0}, BytesOf(g)});
  // Same guid as in pair but space 6; the next one keeps space 5 and changes the guid. Together
  // they break the one-to-one rule from either side.
  const Bytes otherGuid = Concat({{6, 0, 0, 0}, BytesOf(g)});
  const Bytes otherHigh = Concat({{5, 0, 0, 0}, BytesOf(GuidOf(9))});
  const struct {
    const char* what;
    Bytes body;
    std::string error;
  } cases[] = {
      {"a count beyond the bytes", Concat({{0x01, 0x02}, pair, {0}}), "EndOfStreamException"},
      {"a pair cut short", Concat({{0x01, 0x01}, Bytes(pair.begin(), pair.end() - 1)}), "EndOfStreamException"},
      {"schema 2", {0x02, 0x00}, "DeserialisationException"},
      {"one guid for two spaces", Concat({{0x01, 0x02}, pair, otherGuid}), "CorruptLSSException"},
      {"one space with two guids", Concat({{0x01, 0x02}, pair, otherHigh}), "CorruptLSSException"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OidSpaceMap map;
    // Stays "none" if nothing is thrown, which then fails the comparison; an exception of a type
    // not caught below fails the test by itself.
    std::string raised = "none";
    try {
      map.Deserialise(InputArchive(c.body.data(), c.body.size()));
    } catch (const EndOfStreamException&) {
      raised = "EndOfStreamException";
    } catch (const DeserialisationException&) {
      raised = "DeserialisationException";
    } catch (const CorruptLSSException&) {
      raised = "CorruptLSSException";
    }
    EXPECT_EQ(raised, c.error);
    // Four of the bodies hold or begin a pair before the fault shows, so pairs read up to that
    // point must not remain in the map.
    EXPECT_EQ(map.GetCount(), 0) << "a bad body changes nothing";
  }
}

}  // namespace
}  // namespace orvo::test
