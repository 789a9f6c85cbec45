/*
 * Checks the figures and the text a log-structured store gives about itself: packet counts, live
 * bytes, segment and recovery details, and printed map nodes. Each test opens a store on a memory
 * file through the fixture, writes elements in transactions of their own, and compares GetStats,
 * Dump or DumpRPMNode with sizes worked out by hand. The fixture holds one store at a time, and a
 * reopened store finds the bytes its predecessor left in the memory file. The exact numbers rest
 * on the 13-byte packet header and on flush units not ending by themselves in mid-test.
 */
#include <gtest/gtest.h>

#include <string>

#include "LssTestUtil.h"
#include "ovLss/LSS.h"
#include "ovLss/MemRAS.h"
#include "ovUtils/Crc32.h"
#include "ovUtils/Streams.h"
#include "ovUtils/TextWriter.h"

namespace orvo {
namespace {

using test::kSegSize;
// The rule that frames a dump above and below. It has no newline, so a printed rule takes 110
// characters.
const std::string kDashes(109, '-');

class LssStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.segmentSize = kSegSize;
    settings_.flushTimeMilliSec = 60000;  // flush units end where the tests flush
  }
  void TearDown() override {
    // The pointer is null if a test stops before Create, or if opening the store in Reopen throws.
    if (store_ != nullptr) store_->Close();
  }

  LSS& Create() {
    auto ras = std::make_unique<MemRAS>();
    // The memory file's bytes outlive the MemRAS object, as Reopen relies on, so they are cut to
    // nothing here to keep an earlier test's store from being opened.
    ras->SetSize(0);
    bool createdNew = false;
    store_ = new LSS(std::move(ras), nullptr, createdNew, false, settings_, false);
    return *store_;
  }

  // Closes the store and opens the memory file again.
  LSS& Reopen(bool readOnly) {
    store_->Close();
    // Cleared before the constructor runs, so that TearDown does not close the old store a second
    // time if opening throws.
    store_ = nullptr;
    // Starts as true, so the check below passes only if the constructor itself reports an existing
    // store.
    bool createdNew = true;
    store_ = new LSS(std::make_unique<MemRAS>(), nullptr, createdNew, false, settings_, readOnly);
    EXPECT_FALSE(createdNew);
    return *store_;
  }

  // Writes one element in a transaction of its own, so each call adds one to numTransactions. The
  // stream must be closed before its transaction.
  void Write(Seid s, const std::string& bytes) {
    ILssTransaction* txn = store_->OpenTransaction();
    ICloseableOutputStream* out = txn->WriteSerialElement(s.low, s.high);
    out->WriteStream(bytes.data(), static_cast<ssize32>(bytes.size()));
    out->Close();
    txn->Close();
  }

  LssStats Stats() {
    LssStats s;
    s.numSerialElements = -1;  // GetStats clears the record first
    store_->GetStats(s);
    return s;
  }

  std::string Dump(const LssDumpOptions& options, LssStats* stats = nullptr) {
    LssStats s;
    StringTextWriter w;
    store_->Dump(stats ? *stats : s, w, options);
    return test::Str(w.ToXString());
  }

  LssSettings settings_;
  // Never deleted here: Close is the last call made on a store, and the pointer is not used after
  // it.
  LSS* store_ = nullptr;
};

TEST_F(LssStatsTest, ANewStoreHasNothingInIt) {
  Create();
  const LssStats s = Stats();
  EXPECT_EQ(s.numCheckPoints, 0);
  EXPECT_EQ(s.numRecoveries, 0);
  EXPECT_EQ(s.numTransactions, 0);
  EXPECT_EQ(s.segmentSize, kSegSize);
  EXPECT_EQ(s.numSerialElements, 0);
  EXPECT_EQ(s.numLiveOverflowPackets, 0);
  EXPECT_EQ(s.numObsoletePackets, 0);
  EXPECT_EQ(s.totalLiveBytes, store_->GetSegmentUsage().GetTotalLiveBytes());
  EXPECT_EQ(s.fileSize, store_->GetRAS().GetSize());
}

TEST_F(LssStatsTest, PacketsAreCountedByClassAndRewrittenOnesAsObsolete) {
  Create();
  const std::string element(100, 'x');
  Write(Seid(0, 1), element);
  LssStats s = Stats();
  EXPECT_EQ(s.numTransactions, 1);
  EXPECT_EQ(s.numSerialElements, 1);
  EXPECT_EQ(s.totalLiveBytes, 113);  // a 13-byte header and the payload
  EXPECT_EQ(s.numObsoletePackets, 0);

  // The same seid again: the new packet adds 113 live bytes and the old one gives up its 113, so
  // the total stays while the obsolete count rises.
  Write(Seid(0, 1), element);
  s = Stats();
  EXPECT_EQ(s.numSerialElements, 1);
  EXPECT_EQ(s.numObsoletePackets, 1);
  EXPECT_EQ(s.totalLiveBytes, 113);

  // An element over three segments: a head and two overflow packets, each
  // with an 8-byte trailer but the last.
  Write(Seid(1, 1), std::string(2 * kSegSize + 100, 'y'));
  s = Stats();
  EXPECT_EQ(s.numSerialElements, 2);
  EXPECT_EQ(s.numLiveOverflowPackets, 2);
  EXPECT_EQ(s.totalLiveBytes, store_->GetSegmentUsage().GetTotalLiveBytes());
  // 113 for the first element, then 32868 bytes of payload, 39 of headers and 16 of trailers:
  // 33036 in all.
  EXPECT_EQ(s.totalLiveBytes, 113 + 2 * kSegSize + 100 + 3 * 13 + 2 * 8);
}

TEST_F(LssStatsTest, ADumpWithoutOptionsIsTheFrameAndTheEndOfTheLog) {
  Create();
  Write(Seid(0, 1), std::string(100, 'x'));
  // One flush unit: its header, the packet and the commit, padded to a sector.
  EXPECT_EQ(Dump(LssDumpOptions{}), kDashes + "\n" + std::string(53, ' ') + "LSS\n" +
                                        "\nSegment writer end of log position = { seg=1 offset=00000200 }\n" +
                                        kDashes + "\n");
}

TEST_F(LssStatsTest, ADumpShowsSegmentsPacketsStatisticsAndTheCrcOfAllData) {
  Create();
  const std::string a(100, 'a');
  const std::string b(3000, 'b');
  Write(Seid(7, 2), b);
  Write(Seid(0, 1), a);
  Write(Seid(0, 1), a);  // the first copy becomes obsolete
  LssDumpOptions options;
  options.segments = true;
  options.allPackets = true;
  options.statistics = true;
  options.crcOfAllData = true;
  options.seidAllocation = true;
  options.segmentUsageTable = true;
  options.flushUnitTable = true;
  LssStats stats;
  const std::string dump = Dump(options, &stats);
  EXPECT_EQ(stats.numSerialElements, 2);
  EXPECT_EQ(stats.numObsoletePackets, 1);
  EXPECT_EQ(stats.totalLiveBytes, 113 + 3013);

  auto has = [&](const std::string& text) { return dump.find(text) != std::string::npos; };
  EXPECT_TRUE(has("\nSegment 1  Utilisation = ")) << dump;
  // The three writes share one flush unit. Their packets take 3013 + 113 + 113 = 3239 bytes, which
  // with the unit's header and commits round up to 0xe00 = 3584, seven 512-byte sectors.
  EXPECT_TRUE(has("  Flush Unit : <FU in seg 1 [00000000,00000e00) crc= ")) << dump;
  // Live head packets with the size of their whole element, the obsolete
  // copy marked as such.
  EXPECT_TRUE(has("      Y    Y    Data  00000002.00000007  00000020  00000bc5  0000000000000bb8\n")) << dump;
  EXPECT_TRUE(has("      N    Y    Data  00000001.00000000")) << dump;
  EXPECT_TRUE(has("      Y    Y    Data  00000001.00000000")) << dump;
  EXPECT_TRUE(has("Num serial elements       = 2\n")) << dump;
  EXPECT_TRUE(has("Num obsolete packets      = 1\n")) << dump;
  // 113 + 3013 = 3126 = 0xc36; the obsolete copy adds nothing.
  EXPECT_TRUE(has("Total utilisation         = 0000000000000c36 = 3126\n")) << dump;
  // One past the highest SeidHigh written, which is 2.
  EXPECT_TRUE(has("Next SeidHigh = 00000003\n")) << dump;
  EXPECT_TRUE(has("\nSUT\n  Segment Id       Utilisation       % Utilisation\n")) << dump;
  EXPECT_TRUE(has("\nFlush units\n")) << dump;
  // A segment whose live packets do not add up to its utilisation prints such a line, so this also
  // checks the accounting.
  EXPECT_FALSE(has("ERROR")) << dump;
  // Elements in increasing seid order: (0, 1) before (7, 2).
  uint32 crc = Crc32Update(kCrc32Init, a.data(), static_cast<int64>(a.size()));
  // The running value passes from one element to the next and is inverted once, after the last.
  crc = ~Crc32Update(crc, b.data(), static_cast<int64>(b.size()));
  char expected[64];
  std::snprintf(expected, sizeof expected, "\n32 bit CRC on all objects in the store = %08x\n", crc);
  EXPECT_TRUE(has(expected)) << dump;
  EXPECT_EQ(dump.substr(dump.size() - 110), kDashes + "\n");
}

TEST_F(LssStatsTest, AReopenedStoreReportsItsCheckPointsRecoveryLogAndRootBlock) {
  Create();
  Write(Seid(0, 1), std::string(100, 'x'));
  Reopen(false);  // the close took a check point that wrote a division
  EXPECT_EQ(Stats().numCheckPoints, 1);
  EXPECT_EQ(Stats().numSerialElements, 1);
  Reopen(true);
  LssDumpOptions options;
  options.recoveryLog = true;
  options.rootBlock = true;
  const std::string dump = Dump(options);
  auto has = [&](const std::string& text) { return dump.find(text) != std::string::npos; };
  EXPECT_TRUE(has("\nRecovery log:\nRoot block diagnostic information\n  schema = 2\n")) << dump;
  EXPECT_TRUE(has("Last check point pos= { seg=")) << dump;
  EXPECT_TRUE(has("\n  gracefulShutdown = 1\n  Division A :  [valid]")) << dump;
  // A read-only store's log does not move: there is no end-of-log line.
  EXPECT_FALSE(has("Segment writer end of log position")) << dump;
}

TEST_F(LssStatsTest, ASegmentWhoseLivePacketsDisagreeWithItsUtilisationIsReported) {
  Create();
  Write(Seid(0, 1), std::string(100, 'x'));
  // Puts the table 5 bytes above the packets: 113 = 0x71 are live, but it now says 118 = 0x76.
  store_->GetSegmentUsage().AddUtilisation(1, 5);
  LssDumpOptions options;
  options.segments = true;
  const std::string dump = Dump(options);
  EXPECT_NE(dump.find("ERROR : Sum of sizes of live segments = 0000000000000071 != 00000076\n"), std::string::npos)
      << dump;
  // Takes the 5 bytes back, so that TearDown closes a store whose table matches its packets.
  store_->GetSegmentUsage().AddUtilisation(1, -5);
}

TEST_F(LssStatsTest, NeitherRunsInsideATransactionOfTheCallingThread) {
  Create();
  ILssTransaction* txn = store_->OpenTransaction();
  ICloseableOutputStream* out = txn->WriteSerialElement(0, 1);
  out->WriteStream("half", 4);
  LssStats stats;
  StringTextWriter w;
  EXPECT_EQ(test::MessageOf<ProgrammingErrorException>([&] { store_->GetStats(stats); }),
            "GetStats() : Called inside a transaction");
  EXPECT_EQ(test::MessageOf<ProgrammingErrorException>([&] { store_->Dump(stats, w, LssDumpOptions{}); }),
            "Dump() : Called inside a transaction");
  // The refused calls must leave the open transaction usable: the element goes on where it stopped
  // and reads back as one piece.
  out->WriteStream(" done", 5);
  out->Close();
  txn->Close();
  EXPECT_EQ(Stats().numSerialElements, 1);
  IContiguousSerialElement* e = store_->ReadContiguousSerialElement(0, 1);
  int32 size = 0;
  const octet* p = e->GetBuffer(size);
  // The bytes are copied into a string before Release, as p points into the element's buffer.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(size)), "half done");
  e->Release();
}

TEST_F(LssStatsTest, DumpRPMNodePrintsTheRootAndNothingForAMissingNode) {
  Create();
  Write(Seid(0, 1), std::string(10, 'x'));
  StringTextWriter w;
  // The arguments are SeidLow, then SeidHigh; all ones in both is the root node.
  EXPECT_TRUE(store_->DumpRPMNode(0xFFFFFFFFu, 0xFFFFFFFFu, w));
  const std::string root = test::Str(w.ToXString());
  EXPECT_NE(root.find("level_ = 7\n"), std::string::npos) << root;
  EXPECT_NE(root.find("nextSeidHigh_ = 00000002\n"), std::string::npos) << root;
  // The root's child in slot 5, which would hold SeidHighs from 0x05000000 to 0x05FFFFFF. The one
  // element lies in space 1, so that node does not exist.
  EXPECT_FALSE(store_->DumpRPMNode(0xFFFFFF05u, 0xFFFFFFFFu, w));
  // Taking the root's text above emptied the writer, so anything found here would come from the
  // failed call.
  EXPECT_TRUE(test::Str(w.ToXString()).empty());
}

}  // namespace
}  // namespace orvo
