/*
 * Tests the coder that puts the space half of an OID on a stream. The writer sends a number's guid
 * along with its first use and the bare number afterwards; the reader learns from that
 * announcement and translates the sender's numbers into the receiver's own. What has been
 * announced or learnt belongs to one writer or reader, while the sender's and receiver's maps are
 * shared between them, so bytes must be read in the order they were written. The tests cover exact
 * bytes, undoing, translation, reading ahead with a checking copy, and refusal of bad input.
 */
#include <gtest/gtest.h>

#include "ArchiveBytes.h"
#include "ovOperation/OidHighCoder.h"
#include "ovOperation/tests/OidSpaceMapPair.h"

namespace orvo::test {
namespace {

// A second space of the sender's, other_.
class OidHighCoderTest : public OidSpaceMapPair {
 protected:
  // The base fixture goes first, since the next line already needs its sender_.
  void SetUp() override {
    OidSpaceMapPair::SetUp();
    other_ = sender_->GetOrAllocateOidHigh(GuidOf(0x22));
  }

  OidHigh other_ = 0;
};

TEST_F(OidHighCoderTest, AnnouncesOncePerStreamAndNeverZero) {
  ASSERT_LT(high_, 0x80u) << "the expected bytes take one-byte numbers";
  OidHighWriter writer(sender_);
  const Bytes written = WriteToBytes([&](Archive& ar) {
    writer.Write(ar, 0);
    writer.Write(ar, high_);
    writer.Write(ar, high_);
    writer.Write(ar, 0);
  });
  // Zero goes out as a plain 0 with no guid. The first high_ becomes 0xFF, number, 16 guid bytes;
  // the second is the number alone.
  EXPECT_EQ(written, Concat({{0, 0xFF, octet(high_)}, RawBytesOf(GuidOf(0x11)), {octet(high_), 0}}));
  EXPECT_EQ(writer.GetAnnouncementCount(), 1);
  EXPECT_FALSE(writer.IsAnnounced(0));

  // A five-byte number: the announcement takes all 22 bytes.
  const OidHigh big = 0x12345678;
  OidSpaceMap* wideMap = New<OidSpaceMap>();
  // The map's own format holds the number low byte first, whereas the stream expected below has it
  // high byte first behind 0xF0. The announcement is then 1 + 5 + 16 = 22 bytes.
  const Bytes body = Concat({{1, 1, 0x78, 0x56, 0x34, 0x12}, RawBytesOf(GuidOf(0x44))});
  wideMap->Deserialise(ArchiveOf(body));
  OidHighWriter wide(wideMap);
  EXPECT_EQ(WriteToBytes([&](Archive& ar) { wide.Write(ar, big); }),
            Concat({{0xFF, 0xF0, 0x12, 0x34, 0x56, 0x78}, RawBytesOf(GuidOf(0x44))}));
  EXPECT_EQ(WriteToBytes([&](Archive& ar) { wide.Write(ar, big); }), (Bytes{0xF0, 0x12, 0x34, 0x56, 0x78}));

  // This map is empty, so high_ has no guid here.
  OidHighWriter unknown(New<OidSpaceMap>());
  EXPECT_THROW(WriteToBytes([&](Archive& ar) { unknown.Write(ar, high_); }), ProgrammingErrorException)
      << "a number without a guid is refused, not announced with made-up bytes";
  // Had the refused write left a trace, a later one would send a bare number that no reader could
  // resolve.
  EXPECT_FALSE(unknown.IsAnnounced(high_));

  // Two streams announce the same space each on their own.
  OidHighWriter second(sender_);
  // One escape byte, one number byte and 16 guid bytes make 18.
  EXPECT_EQ(WriteToBytes([&](Archive& ar) { second.Write(ar, high_); }).size(), 18u);
  EXPECT_EQ(WriteToBytes([&](Archive& ar) { writer.Write(ar, high_); }), (Bytes{octet(high_)}));
}

// A message thrown away takes back what it announced; one kept keeps it.
TEST_F(OidHighCoderTest, UndoingToTheMarkForgetsTheAnnouncementsMadeSince) {
  OidHighWriter writer(sender_);
  (void)WriteToBytes([&](Archive& ar) { writer.Write(ar, high_); });
  writer.Mark();
  (void)WriteToBytes([&](Archive& ar) {
    writer.Write(ar, other_);
    // Announced before the mark, so this is a bare number and Undo must not forget it.
    writer.Write(ar, high_);
  });
  writer.Undo();
  EXPECT_TRUE(writer.IsAnnounced(high_));
  EXPECT_FALSE(writer.IsAnnounced(other_));
  EXPECT_EQ(writer.GetAnnouncementCount(), 1);
  EXPECT_EQ(WriteToBytes([&](Archive& ar) { writer.Write(ar, other_); }).size(), 18u) << "announced again";

  writer.Mark();
  // Allocated after the writer was built: the writer has to find the guid in the live map.
  const OidHigh third = sender_->GetOrAllocateOidHigh(GuidOf(0x33));
  (void)WriteToBytes([&](Archive& ar) { writer.Write(ar, third); });
  writer.Keep();
  writer.Undo();  // nothing marked any more
  EXPECT_TRUE(writer.IsAnnounced(third));
  // high_, other_ and third; other_ counts once, as its first announcement was undone.
  EXPECT_EQ(writer.GetAnnouncementCount(), 3);
}

TEST_F(OidHighCoderTest, ReaderMapsAnnouncedSpacesToLocalOnes) {
  OidHighWriter writer(sender_);
  const Bytes stream = WriteToBytes([&](Archive& ar) {
    WriteStreamOid(ar, writer, OID{7, high_});
    WriteStreamOid(ar, writer, OID{8, high_});
    WriteStreamOid(ar, writer, OID{});
    WriteStreamOid(ar, writer, OID{9, other_});
  });
  // The receiver knows the second space already.
  const OidHigh knownLocal = receiver_->GetOrAllocateOidHigh(GuidOf(0x22));

  OidHighReader reader(receiver_);
  InputArchive in = ArchiveOf(stream);
  // Each read returns the archive to continue from, so the result has to be passed on to the next
  // read.
  OID a, b, n, c;
  in = ReadStreamOid(in, reader, a);
  in = ReadStreamOid(in, reader, b);
  in = ReadStreamOid(in, reader, n);
  in = ReadStreamOid(in, reader, c);
  EXPECT_TRUE(in.AtEnd());
  OidSpaceGuid g;
  ASSERT_TRUE(receiver_->FindOidSpaceGuid(a.high, g));
  EXPECT_EQ(g, GuidOf(0x11)) << "a new guid gets a local space of its own";
  EXPECT_NE(a.high, knownLocal);
  EXPECT_EQ(a.low, 7u);
  EXPECT_EQ(b, (OID{8, a.high}));
  EXPECT_TRUE(n.IsNull());
  EXPECT_EQ(c, (OID{9, knownLocal})) << "a known guid maps to the existing local space";
  EXPECT_EQ(reader.GetAnnouncementCount(), 2);
  OidHigh local = 0;
  // The conversion map is keyed by the sender's number and yields the local one.
  EXPECT_TRUE(reader.GetConversionMap().Find(high_, local));
  EXPECT_EQ(local, a.high);
}

TEST_F(OidHighCoderTest, ACheckingCopyReadsAheadWithoutAllocating) {
  OidHighWriter writer(sender_);
  const Bytes first = WriteToBytes([&](Archive& ar) { writer.Write(ar, other_); });
  // Here other_ is a bare number, because the first message announced it. Only a reader that has
  // taken in the first message can read this one.
  const Bytes second = WriteToBytes([&](Archive& ar) {
    writer.Write(ar, high_);
    writer.Write(ar, other_);
    writer.Write(ar, high_);
  });
  const OidHigh knownLocal = receiver_->GetOrAllocateOidHigh(GuidOf(0x22));
  // Empties the record of the allocation just made, so that the check for an empty record below
  // sees only what the checking copy does.
  receiver_->TakeRecordedHighs();
  OidHighReader real(receiver_);
  OidHigh h = 0;
  real.Read(ArchiveOf(first), h);
  EXPECT_EQ(h, knownLocal);
  EXPECT_FALSE(real.IsNewSpace(knownLocal)) << "a space the map knew is not new";

  // The copy converts what the real reader learnt and numbers the unknown
  // guid provisionally; the map and the real reader stay as they were.
  OidHighReader check(real, OidHighReader::CheckingCopy{});
  EXPECT_TRUE(check.IsChecking());
  OidHigh a = 0, b = 0, c = 0;
  InputArchive in = check.Read(ArchiveOf(second), a);
  in = check.Read(in, b);
  in = check.Read(in, c);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(b, knownLocal);
  EXPECT_EQ(c, a);
  EXPECT_TRUE(check.IsNewSpace(a));
  EXPECT_EQ(receiver_->GetCount(), 1) << "nothing allocated";
  EXPECT_TRUE(receiver_->GetRecordedHighs().empty());
  EXPECT_EQ(real.GetConversionMap().Size(), 1u);

  // The real reader then allocates the space and notes it as new until the
  // next message begins.
  in = real.Read(ArchiveOf(second), a);
  EXPECT_EQ(receiver_->GetCount(), 2);
  EXPECT_TRUE(real.IsNewSpace(a));
  real.BeginMessage();
  EXPECT_FALSE(real.IsNewSpace(a));
}

TEST_F(OidHighCoderTest, ReaderAcceptsEveryEscapeByteAndRefusesBadAnnouncements) {
  // 241 to 255 is 0xF1 to 0xFF. 0xF0 is left out because it leads a five-byte number. The writer
  // above sends 0xFF, but the reader takes the whole range.
  for (int first = 241; first <= 255; ++first) {
    OidHighReader reader(receiver_);
    OidHigh h = 0;
    // Announces 5 with its guid, then uses 5 bare, which must give the same local number.
    const Bytes announcement = Concat({{octet(first), 5}, RawBytesOf(GuidOf(0x33)), {5}});
    InputArchive in = reader.Read(ArchiveOf(announcement), h);
    OidHigh again = 0;
    in = reader.Read(in, again);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(again, h) << first;
  }
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case bad[] = {
      {"never announced", {5}},
      {"zero announced", Concat({{0xFF, 0}, RawBytesOf(GuidOf(0x33))})},
      {"all-zero guid", Concat({{0xFF, 5}, Bytes(16, 0)})},
      {"guid cut short", {0xFF, 5, 1, 2, 3}},
      {"nothing", {}},
  };
  for (const Case& c : bad) {
    OidHighReader reader(receiver_);
    // A value to recognise: a failed read must leave the caller's variable untouched.
    OidHigh h = 77;
    EXPECT_ANY_THROW(reader.Read(ArchiveOf(c.bytes), h)) << c.what;
    EXPECT_EQ(h, 77u) << c.what;
  }
  OidHighReader reader(receiver_);
  OidHigh h = 1;
  // An unannounced number and an exhausted stream are told apart by exception type, which the loop
  // above does not check.
  EXPECT_THROW(reader.Read(ArchiveOf(Bytes{9}), h), DeserialisationException);
  EXPECT_THROW(reader.Read(ArchiveOf(Bytes{}), h), EndOfStreamException);
}

}  // namespace
}  // namespace orvo::test
