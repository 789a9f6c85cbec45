/*
 * Checks the root block of a store on a simulated file: its text dumps, the bytes and syncs its
 * writes leave, and what a reader finds after a crash. The tests commit divisions through
 * RootBlockFile, then open the same file again, or walk the recorded operations, and compare. The
 * crash tests run a workload once, note how many operations were done at each acknowledgement, and
 * hold every cut-off image against those counts. The last part tests the choice of segments to
 * clean, which needs no file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CrashSuite.h"
#include "LssTestUtil.h"
#include "ovLss/CleanerChoice.h"
#include "ovLss/CrashSimRAS.h"
#include "ovLss/LssBytes.h"
#include "ovLss/RecoveryLog.h"
#include "ovLss/RootBlockFile.h"
#include "ovUtils/TextWriter.h"

namespace orvo {
namespace {

using test::MessageOf;
using test::Str;
using Image = CrashSimRAS::Image;
using EOp = CrashSimRAS::EOp;

// 16,384 bytes, which the diagnostics test expects to see again in decimal as segmentSize.
constexpr int32 kSegmentSize = 0x4000;

// Each call starts with an empty writer, so texts made by separate calls can be joined into one
// expected string.
template <class F>
std::string TextOf(F&& write) {
  StringTextWriter w;
  write(w);
  return Str(w.ToXString());
}

// The transaction count serves as a marker: divisions committed with different counts can be told
// apart when they are read back.
DivisionBody BodyWithTransactions(int64 n) {
  DivisionBody b;
  b.sut.utilisation = {0, 0, 0};
  b.lastCheckPoint = {1, 0};
  b.numTransactions = n;
  return b;
}

// How a new store reaches the file: its first division, then the header.
void CreateStore(RootBlockFile& f) {
  f.CommitDivision(BodyWithTransactions(0));
  f.WriteNewHeader(kSegmentSize);
}

// ---------------------------------------------------------------------------
// Texts

TEST(RecoveryLogText, LogPositionAndFlushUnit) {
  EXPECT_EQ(TextOf([](TextWriter& w) { WriteLogPosition(w, {3, 0x200}); }), "{ seg=3 offset=00000200 }");

  FlushUnitHeader h;
  h.crc = 0x1A2B3C4D;
  h.cpid.Data1 = 0x01020304;
  h.fsn = 2;
  h.size = 0x11;
  h.nextSegId = 4;
  // The range shown is the padded one. The header and 0x11 bytes of data fit in one 512-byte
  // sector, so a unit at 0x200 ends at 0x400.
  EXPECT_EQ(TextOf([&](TextWriter& w) { WriteFlushUnit(w, 3, 0x200, h, kSegmentSize, 512); }),
            "<FU in seg 3 [00000200,00000400) crc= 1a2b3c4d cpid= {01020304-0000-0000-0000-000000000000} fsn= 2 "
            "nextseg= 4 size= 00000011>");
  // At the end of the segment there is no header to show.
  EXPECT_EQ(TextOf([&](TextWriter& w) { WriteFlushUnit(w, 3, kSegmentSize, FlushUnitHeader{}, kSegmentSize, 512); }),
            "<FU in seg 3 [00004000,00004200)>");
}

TEST(RecoveryLogText, RootBlockDiagnostics) {
  CrashSimRAS ras;
  RootBlockFile f(ras);
  CreateStore(f);
  RootBlock rb = f.Read();
  // The first commit of a new store goes to division B, so A is still invalid, with a zero
  // recorded CRC and both sequence numbers 0. For B the recorded CRC stands in both places of the
  // expected text, so the test fails if the calculated one differs from it.
  EXPECT_EQ(TextOf([&](TextWriter& w) { WriteRootBlockDiagnostics(w, rb); }),
            "Root block diagnostic information\n  schema = 2\n  rootHeaderSize = 2048\n  rootBlockSize = 65536"
            "\n  segmentSize = 16384\n  diskSectorSize = 512\n  gracefulShutdown = 0"
            "\n  Division A :  [invalid]  recorded CRC= 00000000  calculated CRC= " +
                TextOf([&](TextWriter& w) { WriteHex8(w, rb.divisionA.calculatedCrc); }) +
                "  msn1= 0  msn2= 0"
                "\n  Division B :  [valid]  recorded CRC= " +
                TextOf([&](TextWriter& w) { WriteHex8(w, rb.divisionB.recordedCrc); }) +
                "  calculated CRC= " + TextOf([&](TextWriter& w) { WriteHex8(w, rb.divisionB.recordedCrc); }) +
                "  msn1= 1  msn2= 1\n");
}

// ---------------------------------------------------------------------------
// Writing the root block

TEST(RootBlockFile, NewStoreLayoutAndAlternatingDivisions) {
  CrashSimRAS ras;
  RootBlockFile f(ras);
  CreateStore(f);
  f.WriteGracefulShutdown(true);

  Image image = ras.GetImage();
  ASSERT_EQ(image.size(), 0x80000u);
  EXPECT_EQ(std::memcmp(image.data(), "QUOLVEX-LSS", 12), 0);
  // The shutdown flag is the byte at offset 1024, inside the 2048-byte header, and
  // WriteGracefulShutdown sets it without touching either division.
  EXPECT_EQ(image[1024], 1);
  DivisionState a = InspectDivision(image.data() + kDivisionAOffset);
  DivisionState b = InspectDivision(image.data() + kDivisionBOffset);
  EXPECT_FALSE(a.valid);
  EXPECT_EQ(a.recordedCrc, 0u);
  EXPECT_TRUE(b.valid);
  EXPECT_EQ(b.msn1, 1);

  // A new object knows nothing but the file, so its sequence 1 must come from division B. Its next
  // commit gets 2 and goes to A, which leaves the newest good division untouched while the other
  // one is written. A reader then picks A for its higher number.
  RootBlockFile reopened(ras);
  RootBlock rb = reopened.Read();
  EXPECT_EQ(reopened.GetSequence(), 1);
  EXPECT_TRUE(rb.header.gracefulShutdown);
  EXPECT_EQ(rb.header.segmentSize, kSegmentSize);
  reopened.CommitDivision(BodyWithTransactions(7));
  EXPECT_EQ(reopened.GetSequence(), 2);
  EXPECT_EQ(RootBlockFile(ras).Read().current, EDivision::A);
  EXPECT_EQ(RootBlockFile(ras).Read().body.numTransactions, 7);
}

// Every root-block write lies between two barriers, and the first division
// of a new store is durable before the header.
TEST(RootBlockFile, WritesAreFramedBySyncs) {
  CrashSimRAS ras;
  RootBlockFile f(ras);
  CreateStore(f);
  f.WriteGracefulShutdown(true);
  std::string kinds;
  for (std::size_t i = 0; i < ras.GetNumOps(); ++i) {
    CrashSimRAS::OpInfo op = ras.GetOp(i);
    kinds += op.kind == EOp::Sync ? 'S' : op.kind == EOp::Resize ? 'R' : 'W';
    if (op.kind == EOp::Write) kinds += std::to_string(op.offset);
  }
  // In order: sync, resize, division B at 33792, sync; sync, header at 0, sync; sync, shutdown
  // flag at 1024, sync. The sync after the division is what keeps a crash from leaving a header
  // without a division behind it.
  EXPECT_EQ(kinds, "SRW33792SSW0SSW1024S");
}

TEST(RootBlockFile, HoldsNoStore) {
  // The image is taken by value, so each call works on its own copy and the named images can be
  // used again.
  auto holds = [](Image image) {
    CrashSimRAS ras(std::move(image));
    return RootBlockFile::HoldsNoStore(ras);
  };
  Image zeros(0x80000, 0);
  Image halfDivision = zeros;
  // 0x3000 bytes of garbage in division B, where the first commit writes. With the header still
  // zero, this is how an unfinished creation looks.
  std::memset(halfDivision.data() + kDivisionBOffset, 0x5A, 0x3000);
  Image dataAfterRoot = zeros;
  dataAfterRoot[kRootBlockSize + 10] = 1;
  Image headerByte = zeros;
  headerByte[100] = 1;
  CrashSimRAS created;
  RootBlockFile f(created);
  CreateStore(f);

  EXPECT_TRUE(holds({}));
  EXPECT_TRUE(holds(zeros));
  EXPECT_TRUE(holds(halfDivision));  // a creation cut short in its first division
  EXPECT_FALSE(holds(dataAfterRoot));
  EXPECT_FALSE(holds(headerByte));
  // A creation leaves the file 0x80000 bytes long. This one has twice that, so it is refused
  // although every byte is zero.
  EXPECT_FALSE(holds(Image(0x100000, 0)));  // longer than a creation leaves it
  EXPECT_FALSE(holds(created.GetImage()));
}

// A crash at any moment of creating a store and committing divisions leaves
// a file that is either still free for a new store (only before creation
// returned) or opens on a division at least as new as the last one
// acknowledged.
struct DivisionWorkload {
  CrashSimRAS ras;
  // The counts rise with k. Creation takes seven operations (four for the division, three for the
  // header), so acks[0] is 7 for CreateStore.
  std::vector<std::size_t> acks;  // operations done when division k (0 = creation) was acknowledged

  template <class Create>
  explicit DivisionWorkload(Create create, int32 commits = 5) {
    RootBlockFile f(ras);
    create(f);
    acks.push_back(ras.GetNumOps());
    for (int32 k = 1; k <= commits; ++k) {
      f.CommitDivision(BodyWithTransactions(k));
      acks.push_back(ras.GetNumOps());
    }
  }

  // The failures met over the whole suite, by text.
  std::vector<std::string> Run(test::CrashSuiteResult& result) {
    std::vector<std::string> failures;
    result = test::RunCrashSuite(ras, {.powerLossRuns = 200},
                                 [&](Image image, std::size_t issued, const std::string& label) {
                                   // Finds the last division acknowledged before the crash; -1
                                   // means that creation had not returned. With acks[0] = 7, a
                                   // crash after 6 operations gives -1 and one after 7 gives 0.
                                   int64 acked = -1;
                                   for (std::size_t k = 0; k < acks.size(); ++k)
                                     if (acks[k] <= issued) acked = static_cast<int64>(k);
                                   CrashSimRAS crashed(std::move(image));
                                   // This has to be asked before reading, because a file still
                                   // free for a new store has no valid division and Read would
                                   // report it as corrupt.
                                   if (RootBlockFile::HoldsNoStore(crashed)) {
                                     if (acked >= 0) failures.push_back(label + ": created store lost");
                                     return;
                                   }
                                   std::string error = MessageOf<CorruptLSSException>([&] {
                                     RootBlock rb = RootBlockFile(crashed).Read();
                                     // A higher count than acked is fine: a commit may have
                                     // reached the file without having been acknowledged. The loss
                                     // is thrown as the same exception type that Read uses, so
                                     // that MessageOf catches both and one list holds them.
                                     if (rb.body.numTransactions < acked)
                                       throw CorruptLSSException("acknowledged division lost");
                                   });
                                   if (error != "no exception") failures.push_back(label + ": " + error);
                                 });
    return failures;
  }
};

TEST(RootBlockFileCrash, CreationAndDivisionCommitsSurviveEveryCrash) {
  DivisionWorkload w(CreateStore);
  test::CrashSuiteResult r;
  std::vector<std::string> failures = w.Run(r);
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures.front();
  // The case counts make sure that the suite really produced crashes; without them an empty run
  // would pass as well.
  EXPECT_GT(r.tornCases, 100u);
  EXPECT_EQ(r.powerLossCases, 200u);
}

// Writing the header before the first division, as creation once did, leaves
// files that no open accepts: the suite finds them.
TEST(RootBlockFileCrash, HeaderBeforeFirstDivisionIsCaught) {
  DivisionWorkload w([](RootBlockFile& f) {
    f.WriteNewHeader(kSegmentSize);
    f.CommitDivision(BodyWithTransactions(0));
  });
  test::CrashSuiteResult r;
  std::vector<std::string> failures = w.Run(r);
  // This must be an ASSERT, since the next check calls front() and needs at least one failure.
  ASSERT_FALSE(failures.empty());
  EXPECT_NE(failures.front().find("LSS is corrupt : Both divisions in root block are invalid"), std::string::npos)
      << failures.front();
}

// ---------------------------------------------------------------------------
// Cleaner candidates

TEST(CleanerChoice, ThresholdAndBins) {
  // 0x80000 at 85%: the threshold is 445,644.8.
  EXPECT_DOUBLE_EQ(CleanerThreshold(0x80000, 85.0), 445644.8);

  struct Case {
    const char* name;
    std::vector<int32> utilisation;  // index = segment id
    int32 currentLogSegId;
    std::vector<int32> expected;
  };
  // With the threshold at 445,644.8, a segment of 445,644 live bytes is chosen and one of 445,645
  // is not. In the bin case, segment 4 with 26,000 bytes comes before segment 2 with 30,000,
  // although its id is higher, because a bin boundary lies between them. The last case has just
  // entry 0, which is not a candidate.
  const Case cases[] = {
      {"at the threshold", {0, 445644, 445645}, 0, {1}},
      {"empty segments are pending free already", {0, 0, 100, 0}, 0, {2}},
      {"the log's own segment is never chosen", {0, 100, 200}, 1, {2}},
      {"emptiest bin first, ids ascending in a bin", {0, 400000, 30000, 10, 26000, 200000}, 0, {3, 4, 2, 5, 1}},
      {"no segments", {0}, 0, {}},
  };
  for (const Case& c : cases) {
    // The lookup uses at(), so a request for an id outside the table throws and fails the test
    // instead of reading past the vector.
    std::vector<int32> chosen =
        ChooseSegmentsToClean(0x80000, 85.0, static_cast<int32>(c.utilisation.size()), c.currentLogSegId,
                              [&](int32 id) { return c.utilisation.at(static_cast<std::size_t>(id)); });
    EXPECT_EQ(chosen, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace orvo
