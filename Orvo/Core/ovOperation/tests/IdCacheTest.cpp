#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ArchiveBytes.h"
#include "ovOperation/IdCache.h"
#include "ovOperation/OidHighCoder.h"
#include "ovOperation/tests/OidSpaceMapPair.h"
#include "ovUtils/Exceptions.h"

namespace orvo::test {
namespace {

SiteId NumberedId(int i) {
  SiteId id;
  auto* b = reinterpret_cast<octet*>(&id);
  b[0] = static_cast<octet>(i);
  b[1] = static_cast<octet>(i >> 8);
  b[15] = 0x5A;
  return id;
}

// A cache marked and then used (keys entered in free slots and in the least
// recently used ones, slots used again) codes later keys, once undone, as a
// copy taken at the mark does: the same slots in the same order of use; and
// once kept, as a twin that was never marked.
TEST(IdCache, AfterUndoOrKeepLaterKeysAreCodedAsByACopy) {
  struct Case {
    const char* name;
    int before;  // keys entered before the mark
    int during;  // new keys after it
    bool keep;
  };
  const auto key = [](int i) { return "key " + std::to_string(i); };
  // Every key of `count` from `first`, and now and then one of the first
  // `old` keys again, so that the order of use is not the order of entry.
  const auto use = [&](StringCache& cache, int first, int count, int old) {
    return WriteToBytes([&](Archive& ar) {
      for (int i = 0; i < count; ++i) {
        WriteCachedString(ar, cache, key(first + i));
        if (old > 0 && i % 3 == 0) WriteCachedString(ar, cache, key((i * 7) % old));
      }
    });
  };
  for (const Case& c : {Case{"empty", 0, 40, false}, Case{"filled up after the mark", 200, 120, false},
                        Case{"full, every slot taken again", 255, 600, false},
                        Case{"full, kept", 255, 300, true}}) {
    SCOPED_TRACE(c.name);
    StringCache cache;
    (void)use(cache, 0, c.before, c.before);
    StringCache twin = cache;
    cache.Mark();
    const Bytes marked = use(cache, 1000, c.during, c.before);
    std::optional<StringCache> copy;
    if (c.keep) {
      copy = cache;  // taken while marked: the copy is not
      copy->Undo();
      cache.Keep();
      EXPECT_EQ(use(twin, 1000, c.during, c.before), marked);
    } else {
      cache.Undo();
    }
    EXPECT_EQ(cache.Count(), twin.Count());
    const Bytes later = use(twin, 500, 700, 1300);
    EXPECT_EQ(use(cache, 500, 700, 1300), later);
    if (copy) {
      EXPECT_EQ(use(*copy, 500, 700, 1300), later);
    }
  }
}

TEST(IdCache, StringsGoInlineOnceThenByTheirSlot) {
  StringCache writer;
  const std::vector<std::string> sent = {"ab", "", "ab", "\xff", "", "ab"};
  const Bytes bytes = WriteToBytes([&](Archive& ar) {
    for (const std::string& s : sent) WriteCachedString(ar, writer, s);
  });
  EXPECT_EQ(bytes, (Bytes{0, 2, 'a', 'b', 0, 0, 1, 0, 1, 0xff, 2, 1}));

  StringCache reader;
  InputArchive in = ArchiveOf(bytes);
  for (const std::string& expected : sent) {
    std::string s;
    in = ReadCachedString(in, reader, s);
    EXPECT_EQ(s, expected);
  }
  EXPECT_TRUE(in.AtEnd());
  ASSERT_EQ(reader.Count(), writer.Count());
  for (int32 i = 0; i < reader.Count(); ++i) EXPECT_EQ(reader.At(i), writer.At(i));
}

// 255 ids fill the cache; id 0 is used again, so id 1 is the least recent
// one and the 256th id takes its slot on both sides.
TEST(IdCache, The256thSiteIdTakesTheLeastRecentSlotOnBothSides) {
  std::vector<SiteId> sent;
  for (int i = 0; i < 255; ++i) sent.push_back(NumberedId(i));
  sent.push_back(NumberedId(0));
  sent.push_back(NumberedId(255));
  sent.push_back(NumberedId(255));
  sent.push_back(NumberedId(1));  // gone from the cache: inline again

  SiteIdCache writer;
  const Bytes bytes = WriteToBytes([&](Archive& ar) {
    for (const SiteId& id : sent) WriteCachedSiteId(ar, writer, id);
  });
  EXPECT_EQ(writer.Find(NumberedId(255)), 1);
  EXPECT_EQ(writer.Find(NumberedId(1)), 2) << "id 2 was the least recent when id 1 came back";
  EXPECT_EQ(writer.Find(NumberedId(2)), -1);
  // The tail of the stream: 256th id inline, then its slot byte 2, then id 1 inline.
  const std::size_t inlineSize = 17;
  ASSERT_EQ(bytes.size(), 255 * inlineSize + 1 + inlineSize + 1 + inlineSize);
  const std::size_t tail = 255 * inlineSize + 1;
  EXPECT_EQ(bytes[255 * inlineSize], 1) << "id 0 by slot 0";
  EXPECT_EQ(bytes[tail], 0);
  EXPECT_EQ(bytes[tail + inlineSize], 2);
  EXPECT_EQ(bytes[tail + inlineSize + 1], 0);

  SiteIdCache reader;
  InputArchive in = ArchiveOf(bytes);
  for (const SiteId& expected : sent) {
    SiteId id;
    in = ReadCachedSiteId(in, reader, id);
    EXPECT_EQ(id, expected);
  }
  EXPECT_TRUE(in.AtEnd());
  for (int32 i = 0; i < 255; ++i) EXPECT_EQ(reader.At(i), writer.At(i)) << "slot " << i;
  EXPECT_EQ(reader.LeastRecent(), writer.LeastRecent());
}

TEST(IdCache, BrokenReferencesRaiseAndLeaveTheCacheAsItWas) {
  StringCache primed;
  const Bytes first = WriteToBytes([&](Archive& ar) { WriteCachedString(ar, primed, "x"); });
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"slot not in use", {2}},
      {"slot 255 of a one-entry cache", {255}},
      {"cached key sent inline", {0, 1, 'x'}},
      {"inline length past the data", {0, 5, 'a', 'b'}},
      {"reference cut off", {}},
      {"inline form cut off", {0}},
  };
  for (const Case& c : cases) {
    StringCache reader;
    std::string s;
    ReadCachedString(ArchiveOf(first), reader, s);
    const StringCache before = reader;
    EXPECT_THROW(ReadCachedString(ArchiveOf(c.bytes), reader, s), IException) << c.what;
    ASSERT_EQ(reader.Count(), before.Count()) << c.what;
    EXPECT_EQ(reader.At(0), before.At(0)) << c.what;
    EXPECT_EQ(reader.LeastRecent(), before.LeastRecent()) << c.what;
  }
}

using FieldIdCacheTest = OidSpaceMapPair;

// The section end mark is the null FieldId: three bytes inline the first
// time, then its slot byte.
TEST_F(FieldIdCacheTest, InlineFormAndEndMark) {
  ASSERT_LT(high_, 0x80u);
  const FieldId field(OID{5, high_}, Path::MakeIndex0());
  const FieldId end;
  OidHighWriter oidWriter(sender_);
  FieldIdCache writer;
  const std::vector<FieldId> sent = {field, end, field, end};
  const Bytes bytes = WriteToBytes([&](Archive& ar) {
    for (const FieldId& f : sent) WriteCachedFieldId(ar, writer, oidWriter, f);
  });
  const Bytes path = WriteToBytes([&](Archive& ar) { Path::MakeIndex0().Serialise(ar); });
  EXPECT_EQ(bytes, Concat({{0, OidHighWriter::kAnnouncement, static_cast<octet>(high_)},
                           RawBytesOf(GuidOf(0x11)),
                           {5},
                           path,
                           {0, 0, 0},
                           {1, 2}}));

  OidHighReader oidReader(receiver_);
  FieldIdCache reader;
  InputArchive in = ArchiveOf(bytes);
  std::vector<FieldId> read;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    FieldId f;
    in = ReadCachedFieldId(in, reader, oidReader, f);
    read.push_back(f);
  }
  EXPECT_TRUE(in.AtEnd());
  OidHigh local = 0;
  ASSERT_TRUE(oidReader.GetConversionMap().Find(high_, local));
  const FieldId expected(OID{5, local}, Path::MakeIndex0());
  EXPECT_EQ(read, (std::vector<FieldId>{expected, end, expected, end}));
}

}  // namespace
}  // namespace orvo::test
