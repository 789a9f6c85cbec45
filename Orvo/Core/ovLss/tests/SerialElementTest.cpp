#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LssTestUtil.h"
#include "ovLss/FaultRAS.h"
#include "ovLss/LSS.h"
#include "ovLss/MemRAS.h"
#include "ovUtils/Random.h"
#include "ovUtils/testing/Waits.h"

namespace orvo {
namespace {

using test::MessageOf;

using test::kSegSize;

class SerialElementTest : public ::testing::Test {
 protected:
  void SetUp() override { settings_.segmentSize = kSegSize; }
  void TearDown() override {
    if (store_ != nullptr) store_->Close();
  }

  // A new store over an empty memory file (or the store that wrap makes of it).
  LSS& Create(bool readOnly = false, std::function<std::unique_ptr<IRAS>(std::unique_ptr<IRAS>)> wrap = nullptr) {
    auto ras = std::make_unique<MemRAS>();
    ras->SetSize(0);
    std::unique_ptr<IRAS> r = std::move(ras);
    if (wrap) r = wrap(std::move(r));
    bool createdNew = false;
    store_ = new LSS(std::move(r), nullptr, createdNew, false, settings_, readOnly);
    EXPECT_TRUE(createdNew);
    return *store_;
  }

  void Write(Seid s, const std::string& bytes, bool flush = false) {
    ILssTransaction* txn = store_->OpenTransaction();
    ICloseableOutputStream* out = txn->WriteSerialElement(s.low, s.high);
    out->WriteStream(bytes.data(), static_cast<ssize32>(bytes.size()));
    out->Close();
    if (flush) txn->FlushWhenClose();
    txn->Close();
  }

  bool Delete(Seid s) {
    ILssTransaction* txn = store_->OpenTransaction();
    bool deleted = txn->DeleteSerialElement(s.low, s.high);
    txn->Close();
    return deleted;
  }

  // The element through the stream, read in chunks of `chunk` bytes; "null"
  // when there is none.
  std::string Read(Seid s, ssize32 chunk = 8192) {
    ICloseableInputStream* in = store_->ReadSerialElement(s.low, s.high);
    if (in == nullptr) return "null";
    std::string bytes;
    std::string buffer(static_cast<std::size_t>(chunk), '\0');
    try {
      for (ssize32 n; (n = in->ReadStream(buffer.data(), chunk)) > 0;) bytes.append(buffer.data(), static_cast<std::size_t>(n));
    } catch (const IException& e) {
      in->Close();
      return "exception: " + test::Str(ExceptionText(e));
    }
    EXPECT_EQ(in->ReadStream(buffer.data(), chunk), 0);
    in->Close();
    return bytes;
  }

  std::string ReadContiguous(Seid s) {
    IContiguousSerialElement* e = store_->ReadContiguousSerialElement(s.low, s.high);
    if (e == nullptr) return "null";
    int32 size = -1;
    const octet* p = e->GetBuffer(size);
    std::string bytes(reinterpret_cast<const char*>(p), static_cast<std::size_t>(size));
    e->Release();
    return bytes;
  }

  // The flags of each packet of an element, from its head.
  std::vector<int> PacketFlags(Seid s) {
    std::vector<int> flags;
    PinnedPacket head;
    if (!store_->PinPacket(s, head)) return flags;
    PacketChainReader chain(*store_, std::move(head));
    do flags.push_back(chain.Current().view.flags);
    while (chain.Next());
    return flags;
  }

  static std::string Bytes(std::size_t n, uint32 seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return s;
  }

  LssSettings settings_;
  LSS* store_ = nullptr;
};

TEST_F(SerialElementTest, ElementsOfEverySizeReadBack) {
  LSS& lss = Create();
  // From the start of a segment: a 32-byte flush-unit header, then the head
  // packet's 13 bytes; 8 bytes stay free for a next-packet seid.
  const std::size_t oneSegment = kSegSize - 32 - 13 - 8;
  struct Case {
    std::size_t size;
    std::vector<int> flags;
  };
  const Case cases[] = {
      {0, {0x40}},
      {1, {0x40}},
      {100, {0x40}},
      {oneSegment, {0x40}},
      {oneSegment + 1, {0xC0, 0x00}},
      {2 * kSegSize + kSegSize / 2, {0xC0, 0x80, 0x00}},
  };
  uint32 low = 0;
  for (const Case& c : cases) {
    const Seid s(low++, 1);
    const std::string bytes = Bytes(c.size, low);
    ILssTransaction* txn = lss.OpenTransaction();
    lss.GetSegmentWriter().MoveToNextSegment();
    const int32 firstSegment = lss.GetSegmentWriter().GetCurrentSegId();
    ICloseableOutputStream* out = txn->WriteSerialElement(s.low, s.high);
    out->WriteStream(bytes.data(), static_cast<ssize32>(bytes.size()));
    out->Close();
    txn->Close();

    EXPECT_EQ(PacketFlags(s), c.flags) << c.size;
    EXPECT_EQ(Read(s), bytes) << c.size;
    EXPECT_EQ(Read(s, 7), bytes) << c.size;
    EXPECT_EQ(ReadContiguous(s), bytes) << c.size;
    EXPECT_TRUE(lss.SerialElementExists(s.low, s.high));
    // Each overflow packet starts a segment of its own, after its header.
    PinnedPacket head;
    ASSERT_TRUE(lss.PinPacket(s, head));
    PacketChainReader chain(lss, std::move(head));
    int32 expectedSegment = firstSegment;
    do {
      EXPECT_EQ(chain.Current().view.location, (SegmentLocation{expectedSegment++, 32})) << c.size;
    } while (chain.Next());
  }
}

TEST_F(SerialElementTest, OverwriteReplacesAndDeleteRemoves) {
  LSS& lss = Create();
  const Seid s(3, 1);
  Write(s, Bytes(3 * kSegSize, 1));
  Write(s, "short");
  EXPECT_EQ(Read(s), "short");
  EXPECT_EQ(PacketFlags(s), std::vector<int>{0x40});
  // The old chain's overflow packets are gone from the map.
  std::vector<uint32> lows;
  lss.GetSeidLows(lows, 0x80000001u);
  EXPECT_TRUE(lows.empty());
  lows.clear();
  lss.GetSeidLows(lows, 1);
  EXPECT_EQ(lows, std::vector<uint32>{3});

  EXPECT_TRUE(Delete(s));
  EXPECT_FALSE(Delete(s));
  EXPECT_EQ(Read(s), "null");
  EXPECT_EQ(ReadContiguous(s), "null");
  EXPECT_FALSE(lss.SerialElementExists(s.low, s.high));
}

TEST_F(SerialElementTest, OnlyTransactionsThatChangeSomethingLeaveRecords) {
  LSS& lss = Create();
  SegmentWriter& log = lss.GetSegmentWriter();
  auto writeOffset = [&] {
    SegmentWriterLock lock(log);
    return std::make_pair(log.GetCurrentSegId(), log.GetWriteOffset());
  };
  const auto start = writeOffset();
  store_->OpenTransaction()->Close();
  EXPECT_FALSE(Delete(Seid(9, 1)));  // never written
  EXPECT_EQ(writeOffset(), start);
  EXPECT_EQ(lss.GetNumTransactions(), 0);

  Write(Seid(9, 1), "x");
  const auto afterWrite = writeOffset();
  EXPECT_EQ(afterWrite.second, start.second + 13 + 1 + 17);  // the packet and the commit
  EXPECT_EQ(lss.GetNumTransactions(), 1);
  EXPECT_TRUE(Delete(Seid(9, 1)));
  EXPECT_EQ(writeOffset().second, afterWrite.second + 9 + 17);
  EXPECT_EQ(lss.GetNumTransactions(), 2);
}

TEST_F(SerialElementTest, SeidsOutsideTheUsersRangeReadAsNull) {
  LSS& lss = Create();
  Write(Seid(0, 1), Bytes(2 * kSegSize, 5));  // has an overflow packet 0x80000001.0
  for (uint32 high : {0u, 0x80000001u, 0xFF000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(lss.ReadSerialElement(0, high), nullptr) << high;
    EXPECT_EQ(lss.ReadContiguousSerialElement(0, high), nullptr) << high;
    EXPECT_FALSE(lss.SerialElementExists(0, high)) << high;
  }
}

TEST_F(SerialElementTest, SpacesWithoutOverflowSeidsHoldOnePacketElements) {
  // The overflow seids of space 0x7F000000 would be map seids.
  LSS& lss = Create();
  const Seid s(1, 0x7F000000);
  Write(s, Bytes(kSegSize / 2, 1));
  ILssTransaction* txn = lss.OpenTransaction();
  lss.GetSegmentWriter().MoveToNextSegment();
  ICloseableOutputStream* out = txn->WriteSerialElement(s.low, s.high);
  out->WriteStream("head", 4);
  const std::string big = Bytes(kSegSize, 2);
  EXPECT_EQ(MessageOf<ProgrammingErrorException>([&] { out->WriteStream(big.data(), kSegSize); }),
            "WriteStream() : Serial element too large for its seid");
  out->Close();
  txn->Close();
  EXPECT_EQ(Read(s), "head");
  EXPECT_EQ(PacketFlags(s), std::vector<int>{0x40});
}

TEST_F(SerialElementTest, MisuseRaisesWithItsText) {
  LSS& lss = Create();
  const Seid s(1, 1), other(2, 1);
  Write(s, "abc");
  ILssTransaction* txn = lss.OpenTransaction();
  auto fromOtherThread = [&](std::function<void()> f) {
    std::string text;
    std::thread t([&] { text = MessageOf<ProgrammingErrorException>(f); });
    t.join();
    return text;
  };
  struct Case {
    std::string got;
    const char* expected;
  };
  std::vector<Case> cases = {
      {fromOtherThread([&] { txn->WriteSerialElement(1, 1); }),
       "WriteSerialElement() : Transaction not opened by this thread"},
      {fromOtherThread([&] { txn->DeleteSerialElement(1, 1); }),
       "DeleteSerialElement() : Transaction not opened by this thread"},
      {fromOtherThread([&] { txn->DeleteSeidSpace(1); }), "DeleteSeidSpace() : Transaction not opened by this thread"},
      {fromOtherThread([&] { txn->FlushWhenClose(); }), "FlushWhenClose() : Transaction not opened by this thread"},
      {fromOtherThread([&] { txn->Close(); }), "Close() : Transaction not opened by this thread"},
      {MessageOf<ProgrammingErrorException>([&] { txn->WriteSerialElement(1, 0); }), "WriteSerialElement() : Bad seid"},
      {MessageOf<ProgrammingErrorException>([&] { txn->WriteSerialElement(1, 0x80000001u); }),
       "WriteSerialElement() : Bad seid"},
      {MessageOf<ProgrammingErrorException>([&] { txn->DeleteSerialElement(1, 0); }), "DeleteSerialElement() : bad seid"},
      {MessageOf<ProgrammingErrorException>([&] { lss.OpenTransaction(); }),
       "OpenTransaction() : Transaction already opened by this thread"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);

  // Writing.
  ICloseableOutputStream* out = txn->WriteSerialElement(s.low, s.high);
  cases = {
      {MessageOf<ProgrammingErrorException>([&] { txn->WriteSerialElement(other.low, other.high); }),
       "WriteSerialElement() : Already writing a serial element"},
      {MessageOf<ProgrammingErrorException>([&] { txn->DeleteSerialElement(s.low, s.high); }),
       "DeleteSeidSpace() : Currenly writing given serial element"},
      {MessageOf<ProgrammingErrorException>([&] { txn->DeleteSerialElement(other.low, other.high); }),
       "DeleteSerialElement() : Can't delete while writing serial element"},
      {MessageOf<ProgrammingErrorException>([&] { lss.ReadSerialElement(s.low, s.high); }),
       "ReadSerialElement() : Currenly writing given serial element"},
      {MessageOf<ProgrammingErrorException>([&] { lss.ReadContiguousSerialElement(s.low, s.high); }),
       "ReadContiguousSerialElement() : Currenly writing given serial element"},
      {MessageOf<ProgrammingErrorException>([&] { txn->Close(); }),
       "Close() : Can't close transaction while writing serial element"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
  out->WriteStream("new", 3);
  out->Close();
  EXPECT_EQ(MessageOf<ProgrammingErrorException>([&] { out->Close(); }), "Close() called on closed stream");
  EXPECT_EQ(MessageOf<ProgrammingErrorException>([&] { out->WriteStream("x", 1); }),
            "WriteStream() called on closed stream");

  // Reading.
  ICloseableInputStream* in = lss.ReadSerialElement(s.low, s.high);
  IContiguousSerialElement* whole = lss.ReadContiguousSerialElement(s.low, s.high);
  cases = {
      {MessageOf<ProgrammingErrorException>([&] { txn->WriteSerialElement(s.low, s.high); }),
       "WriteSerialElement() : Currently reading given serial element"},
      {MessageOf<ProgrammingErrorException>([&] { txn->DeleteSerialElement(s.low, s.high); }),
       "DeleteSeidSpace() : Currenly reading given serial element"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
  in->Close();
  EXPECT_EQ(MessageOf<ProgrammingErrorException>([&] { txn->DeleteSerialElement(s.low, s.high); }),
            "DeleteSeidSpace() : Currenly reading given serial element");  // one reader left
  whole->Release();
  EXPECT_TRUE(txn->DeleteSerialElement(s.low, s.high));
  txn->Close();
}

TEST_F(SerialElementTest, AReadOnlyStoreRefusesChanges) {
  Create().Close();
  bool createdNew = true;
  store_ = new LSS(std::make_unique<MemRAS>(), nullptr, createdNew, false, settings_, true);
  EXPECT_FALSE(createdNew);
  LSS& lss = *store_;
  ILssTransaction* txn = lss.OpenTransaction();
  EXPECT_EQ(MessageOf<ProgrammingErrorException>([&] { txn->WriteSerialElement(1, 1); }),
            "WriteSerialElement() : LSS is read only");
  EXPECT_EQ(MessageOf<ProgrammingErrorException>([&] { txn->DeleteSerialElement(1, 1); }),
            "WriteSerialElement() : LSS is read only");
  EXPECT_EQ(MessageOf<ProgrammingErrorException>([&] { txn->DeleteSeidSpace(1); }),
            "WriteSerialElement() : LSS is read only");
  txn->FlushWhenClose();
  txn->Close();
}

TEST(SeidUse, WritersDeletersAndReadersExcludeEachOther) {
  using ERead = SeidUse::ERead;
  SeidUse use;
  const Seid a(1, 1), b(2, 1);
  ASSERT_TRUE(use.BeginWrite(a));
  EXPECT_EQ(use.BeginRead(a), ERead::BeingWritten);
  EXPECT_EQ(use.BeginRead(b), ERead::Started);
  use.EndWrite();
  EXPECT_FALSE(use.BeginWrite(b));
  EXPECT_FALSE(use.BeginDelete(b));
  use.EndRead(b);
  // Readers of an element being deleted find none, without waiting.
  ASSERT_TRUE(use.BeginDelete(b));
  EXPECT_EQ(use.BeginRead(b), ERead::BeingDeleted);
  use.EndDelete();
  EXPECT_EQ(use.BeginRead(b), ERead::Started);
  EXPECT_EQ(use.BeginRead(b), ERead::Started);
  use.EndRead(b);
  EXPECT_TRUE(use.IsBeingRead(b));
  use.EndRead(b);
  EXPECT_FALSE(use.IsBeingRead(b));
  EXPECT_TRUE(use.BeginWrite(b));
}

TEST_F(SerialElementTest, ReadersSeeFinishedPacketsBeforeTheCommit) {
  LSS& lss = Create();
  ILssTransaction* txn = lss.OpenTransaction();
  ICloseableOutputStream* out = txn->WriteSerialElement(5, 1);
  out->WriteStream("seen", 4);
  out->Close();
  std::string read;
  std::thread reader([&] { read = Read(Seid(5, 1)); });
  reader.join();
  EXPECT_EQ(read, "seen");
  txn->Close();
}

TEST_F(SerialElementTest, TransactionsOfTwoThreadsRunOneAfterTheOther) {
  LSS& lss = Create();
  ILssTransaction* txn = lss.OpenTransaction();
  std::atomic<bool> opened{false};
  std::atomic<pid_t> tid{0};
  std::thread second([&] {
    tid = test::ThreadId();
    ILssTransaction* t = lss.OpenTransaction();
    opened = true;
    t->Close();
  });
  EXPECT_TRUE(test::WaitUntil([&] { return tid != 0; }));
  EXPECT_TRUE(test::WaitUntilBlockedOn(tid, lss.GetSegmentWriter()));
  EXPECT_FALSE(opened.load());
  txn->Close();
  second.join();
  EXPECT_TRUE(opened.load());
}

TEST_F(SerialElementTest, TheMapsOwnPacketsLoadBackFromTheLog) {
  LSS& lss = Create();
  std::map<uint64, std::string> model;
  for (uint32 i = 0; i < 200; ++i) {
    const Seid s(i * 97, 1 + i % 4);
    model[s.Value()] = Bytes(i * 13 % 700, i);
    Write(s, model[s.Value()]);
  }
  {
    SegmentWriterLock lock(lss.GetSegmentWriter());
    lss.GetPacketMap().WriteDirty();
  }
  // Drop the nodes of every space but 1, then read everything back.
  for (int i = 0; i < 300; ++i) lss.GetPacketMap().Locate(Seid(0, 1));
  lss.GetPacketMap().Evict();
  RPMNode* level4 = &lss.GetPacketMap();
  for (int i = 0; i < 3; ++i) level4 = static_cast<RPMi*>(level4)->GetLoadedChild(0);
  ASSERT_NE(level4, nullptr);
  EXPECT_NE(static_cast<RPMi*>(level4)->GetLoadedChild(1), nullptr);
  for (int32 high = 2; high <= 4; ++high) EXPECT_EQ(static_cast<RPMi*>(level4)->GetLoadedChild(high), nullptr);
  for (auto& [v, bytes] : model) EXPECT_EQ(ReadContiguous(Seid::FromValue(v)), bytes);
}

TEST_F(SerialElementTest, ABackgroundWriteFailureReachesTheNextCaller) {
  FaultRAS* fault = nullptr;
  LSS& lss = Create(false, [&](std::unique_ptr<IRAS> inner) {
    auto f = std::make_unique<FaultRAS>(std::move(inner), "store");
    fault = f.get();
    return f;
  });
  fault->FailAt(FaultRAS::EOp::Write, 1, ENOSPC, true);
  EXPECT_EQ(test::FileErrorOf([&] { Write(Seid(1, 1), "lost", true); }), ENOSPC);
  EXPECT_EQ(test::FileErrorOf([&] { lss.OpenTransaction(); }), ENOSPC);
  EXPECT_EQ(test::FileErrorOf([&] { lss.ReadSerialElement(1, 1); }), ENOSPC);
  EXPECT_EQ(test::FileErrorOf([&] { lss.SerialElementExists(1, 1); }), ENOSPC);
}

TEST_F(SerialElementTest, MapLookupsNeverWaitForACacheBuffer) {
  settings_.maxNumSegmentsInCache = 4;
  LSS& lss = Create();
  const Seid target(0, 2);
  Write(target, "target");
  {
    SegmentWriterLock lock(lss.GetSegmentWriter());
    lss.GetPacketMap().WriteDirty();
  }
  const int32 nodeSegment = lss.GetPacketMap().Locate(ChildNodeSeid(kRootNodeSeid, 0)).segId;
  // More log after the map's packets, so that their segment leaves the cache.
  for (uint32 i = 0; i < 12; ++i) Write(Seid(i, 1), Bytes(kSegSize / 2, i));
  lss.GetSegmentWriter().Flush();
  // Only space 1's nodes stay in memory.
  for (int i = 0; i < 300; ++i) lss.GetPacketMap().Locate(Seid(0, 1));
  lss.GetPacketMap().Evict();

  // Readers pin every buffer that the log writer leaves.
  SegmentCache& cache = lss.GetSegmentCache();
  std::vector<SegmentBuffer*> pinned;
  for (int32 seg = lss.GetSegmentUsage().GetNumSegments() - 1; seg >= 1; --seg) {
    if (seg == nodeSegment) continue;
    SegmentBuffer* b = cache.GetSegment(seg, false);
    if (b == nullptr) break;
    pinned.push_back(b);
  }
  ASSERT_EQ(cache.GetSegment(nodeSegment, false), nullptr);

  std::atomic<pid_t> tid{0};
  std::atomic<bool> finished{false};
  bool exists = false;
  std::thread lookup([&] {
    tid = test::ThreadId();
    exists = lss.SerialElementExists(target.low, target.high);
    finished = true;
  });
  EXPECT_TRUE(test::WaitUntil([&] { return finished || (tid != 0 && test::IsBlockedOn(tid, cache)); }));
  EXPECT_TRUE(finished) << "the lookup waits for a cache buffer";
  for (SegmentBuffer* b : pinned) cache.ReleaseSegment(b);
  lookup.join();
  EXPECT_TRUE(exists);
  EXPECT_EQ(Read(target), "target");
}

// Records the size of every read from the file.
class ReadSizeRAS final : public IRAS {
 public:
  explicit ReadSizeRAS(std::unique_ptr<IRAS> inner) : inner_(std::move(inner)) {}
  void Close() override { inner_->Close(); }
  void Read(void* buffer, int64 offset, int32 n) override {
    {
      std::lock_guard lock(mutex_);
      reads_.push_back(n);
    }
    inner_->Read(buffer, offset, n);
  }
  void Write(const void* buffer, int64 offset, int32 n) override { inner_->Write(buffer, offset, n); }
  int64 GetSize() override { return inner_->GetSize(); }
  void SetSize(int64 size) override { inner_->SetSize(size); }
  void DisableWrites() override { inner_->DisableWrites(); }
  void Sync() override { inner_->Sync(); }
  std::vector<int32> TakeReads() {
    std::lock_guard lock(mutex_);
    return std::exchange(reads_, {});
  }

 private:
  std::unique_ptr<IRAS> inner_;
  std::mutex mutex_;
  std::vector<int32> reads_;
};

// Wraps the store's file in a ReadSizeRAS, left in reads.
auto RecordingReads(ReadSizeRAS*& reads) {
  return [&reads](std::unique_ptr<IRAS> inner) {
    auto r = std::make_unique<ReadSizeRAS>(std::move(inner));
    reads = r.get();
    return r;
  };
}

// The live bytes of the elements' packets, their chains followed.
int64 LiveBytesOf(LSS& lss, const std::vector<Seid>& seids) {
  int64 live = 0;
  for (const Seid& s : seids) {
    PinnedPacket head;
    if (!lss.PinPacket(s, head)) {
      ADD_FAILURE() << "no packet for seid " << s.low << "/" << s.high;
      continue;
    }
    PacketChainReader chain(lss, std::move(head));
    do live += chain.Current().view.LiveSize();
    while (chain.Next());
  }
  return live;
}

// Replacing an element whose segment has left the cache reads only the
// sectors of its packet headers (and next-packet seids), when the store does
// not know the packets (as for packets written before it opened). The second
// replacement in a row in one such segment, after a packet under a
// sixteenth of a segment, loads the segment, and the replacements after it
// find it in the cache; after a larger packet it reads the header alone
// again. The live bytes stay exact.
TEST_F(SerialElementTest, ReplacingAnElementReadsItsOldHeadersAlone) {
  settings_.maxNumSegmentsInCache = 4;
  settings_.numSegmentsPerCheckPoint = 1 << 30;
  ReadSizeRAS* reads = nullptr;
  LSS& lss = Create(false, RecordingReads(reads));
  const Seid a(0, 1), b(1, 1), c(2, 1), chained(3, 1), big1(4, 1), big2(5, 1);
  for (const Seid& s : {a, b, c}) Write(s, Bytes(1000, s.low));
  for (const Seid& s : {big1, big2}) Write(s, Bytes(5000, s.low));
  Write(chained, Bytes(2 * kSegSize + 100, 9));  // three packets in three segments
  // Enough log after them that all their segments leave the cache.
  for (uint32 i = 0; i < 8; ++i) Write(Seid(i, 2), Bytes(kSegSize - 200, i));
  lss.GetSegmentWriter().Flush();
  for (const Seid& s : {a, b, c, chained, big1, big2})
    ASSERT_EQ(lss.GetSegmentCache().FindSegment(lss.GetPacketMap().Locate(s).segId), nullptr);
  ASSERT_EQ(lss.GetPacketMap().Locate(a).segId, lss.GetPacketMap().Locate(big2).segId);
  lss.GetPacketMap().ForgetLivePackets();
  reads->TakeReads();

  auto allSmall = [](const std::vector<int32>& sizes) {
    for (int32 n : sizes)
      if (n > 2 * kSectorSize) return false;
    return !sizes.empty();
  };
  const struct {
    Seid seid;
    std::vector<int32> reads;
  } replacements[] = {
      {big1, {kSectorSize}},
      {big2, {kSectorSize}},  // after a large packet: the header alone
      {a, {kSectorSize}},
      {b, {kSegSize}},  // after a small packet in the same segment: the segment
      {c, {}},
  };
  for (const auto& r : replacements) {
    Write(r.seid, std::string(1, static_cast<char>('a' + r.seid.low)));
    EXPECT_EQ(reads->TakeReads(), r.reads) << r.seid.low;
  }
  Write(chained, "d");
  const std::vector<int32> chainReads = reads->TakeReads();
  EXPECT_TRUE(allSmall(chainReads)) << chainReads.size();
  EXPECT_GE(chainReads.size(), 2u);  // the overflow packets' headers, in two segments that left the cache

  std::vector<uint32> lows;
  lss.GetSeidLows(lows, 0x80000001u);
  EXPECT_TRUE(lows.empty());  // the chain's overflow packets went with it
  EXPECT_EQ(lss.GetSegmentUsage().GetTotalLiveBytes(),
            LiveBytesOf(lss, {a, b, c, chained, big1, big2, Seid(0, 2), Seid(1, 2), Seid(2, 2), Seid(3, 2),
                              Seid(4, 2), Seid(5, 2), Seid(6, 2), Seid(7, 2)}));
  for (const Seid& s : {a, b, c, chained, big1, big2})
    EXPECT_EQ(Read(s), std::string(1, static_cast<char>('a' + s.low)));
}

// The packet map knows the packets the store wrote, replayed or moved:
// replacing and deleting them reads nothing from the file, and the live
// bytes stay exact.
TEST_F(SerialElementTest, ReplacingWhatTheStoreWroteReadsNothing) {
  settings_.maxNumSegmentsInCache = 4;
  settings_.numSegmentsPerCheckPoint = 1 << 30;
  ReadSizeRAS* reads = nullptr;
  LSS& lss = Create(false, RecordingReads(reads));
  const Seid small(0, 1), chained(1, 1);
  Write(small, Bytes(1000, 1));
  Write(chained, Bytes(2 * kSegSize + 100, 2));
  for (uint32 i = 0; i < 8; ++i) Write(Seid(i, 2), Bytes(kSegSize - 200, i));
  lss.GetSegmentWriter().Flush();
  ASSERT_EQ(lss.GetSegmentCache().FindSegment(lss.GetPacketMap().Locate(small).segId), nullptr);
  reads->TakeReads();
  Write(small, "s");
  Write(chained, "c");
  {
    ILssTransaction* txn = lss.OpenTransaction();
    EXPECT_TRUE(txn->DeleteSerialElement(3, 2));
    txn->Close();
  }
  EXPECT_EQ(reads->TakeReads(), std::vector<int32>{});
  std::vector<uint32> lows;
  lss.GetSeidLows(lows, 0x80000001u);
  EXPECT_TRUE(lows.empty());  // the chain's overflow packets went with it
  EXPECT_EQ(lss.GetSegmentUsage().GetTotalLiveBytes(),
            LiveBytesOf(lss, {small, chained, Seid(0, 2), Seid(1, 2), Seid(2, 2), Seid(4, 2), Seid(5, 2),
                              Seid(6, 2), Seid(7, 2)}));
}

// Readers on several threads while one thread writes, overwrites and deletes,
// with a cache of few buffers and the map written back and evicted now and
// then. Every element read is whole: one of the values written for its seid.
TEST_F(SerialElementTest, ReadersRunBesideTheTransaction) {
  settings_.segmentSize = 0x1000;
  settings_.maxNumSegmentsInCache = 6;
  LSS& lss = Create();
  constexpr uint32 kSeids = 32;
  // An element names its seid and version, then carries bytes of both.
  auto value = [](uint32 low, uint32 version, std::size_t size) {
    std::string v = std::to_string(low) + "/" + std::to_string(version) + ":";
    return v + Bytes(size, low * 1000 + version);
  };
  auto check = [&](uint32 low, const std::string& got) {
    if (got == "null") return true;
    const std::size_t slash = got.find('/'), colon = got.find(':');
    if (slash == std::string::npos || colon == std::string::npos || std::stoul(got.substr(0, slash)) != low) return false;
    const uint32 version = static_cast<uint32>(std::stoul(got.substr(slash + 1, colon - slash - 1)));
    return got == value(low, version, got.size() - colon - 1);
  };
  std::atomic<bool> done{false};
  std::atomic<int> bad{0}, reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&, r] {
      IsaacRandom random;
      random.Seed(7, static_cast<uint32>(r), 0, 0);
      while (!done) {
        const uint32 low = random.Next() % kSeids;
        std::string got;
        try {
          if (random.Next() % 2 == 0) {
            got = Read(Seid(low, 1), 1 + static_cast<ssize32>(random.Next() % 900));
          } else {
            got = ReadContiguous(Seid(low, 1));
          }
        } catch (const ProgrammingErrorException&) {
          continue;  // being written
        } catch (const IException& e) {
          ADD_FAILURE() << test::Str(ExceptionText(e));
          ++bad;
          continue;
        }
        ++reads;
        if (!check(low, got)) ++bad;
      }
    });
  IsaacRandom random;
  random.Seed(11, 0, 0, 0);
  int changes = 0;
  try {
    // At least 3,000 changes, and on until the readers have read a while
    // (however the machine shares its processors).
    for (uint32 op = 0; op < 3000 || (reads < 300 && op < 1000000); ++op) {
      ILssTransaction* txn = lss.OpenTransaction();
      const uint32 low = random.Next() % kSeids;
      try {
        if (random.Next() % 4 == 0) {
          txn->DeleteSerialElement(low, 1);
        } else {
          const std::size_t size = random.Next() % 8 == 0 ? random.Next() % 0x2800 : random.Next() % 400;
          const std::string v = value(low, op, size);
          ICloseableOutputStream* out = txn->WriteSerialElement(low, 1);
          out->WriteStream(v.data(), static_cast<ssize32>(v.size()));
          out->Close();
        }
        ++changes;
      } catch (const ProgrammingErrorException&) {
        // being read
      }
      if (op % 200 == 199) lss.GetPacketMap().WriteDirty();  // under the transaction's lock
      txn->Close();
      if (op % 200 == 99) lss.GetPacketMap().Evict();
    }
  } catch (const IException& e) {
    ADD_FAILURE() << "writer: " << test::Str(ExceptionText(e));
  }
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GE(reads.load(), 300);
  EXPECT_GT(changes, 0);
}

// Writes, overwrites and deletes at random against a model of the store.
// With a cache of two buffers, most replaced and deleted packets lie in
// segments that have left it; the map forgets what it knows of its live
// packets now and then, as leaves loaded again from the log do, so that
// their headers come from the file alone.
class RandomOperationsTest : public SerialElementTest, public ::testing::WithParamInterface<int32> {};

INSTANTIATE_TEST_SUITE_P(Cache, RandomOperationsTest, ::testing::Values(32, 2),
                         [](const auto& info) { return std::to_string(info.param) + "Buffers"; });

TEST_P(RandomOperationsTest, MatchAModel) {
  settings_.segmentSize = 0x1000;
  settings_.numSegmentsPerCheckPoint = 1 << 30;  // no check point adds map packets to the live bytes
  settings_.maxNumSegmentsInCache = GetParam();
  LSS& lss = Create();
  std::map<uint64, std::string> model;
  IsaacRandom random;
  random.Seed(42, 0, 0, 0);
  auto pick = [&](uint32 n) { return static_cast<uint32>(random.Next() % n); };
  ILssTransaction* txn = nullptr;
  for (int op = 0; op < 10000; ++op) {
    if (txn == nullptr) txn = lss.OpenTransaction();
    const Seid s(pick(64), 1 + pick(3));
    const uint32 what = pick(10);
    if (what < 6) {
      // Mostly small, sometimes several segments.
      const std::size_t size = pick(8) == 0 ? pick(3 * 0x1000) : pick(300);
      std::string bytes = Bytes(size, static_cast<uint32>(op));
      ICloseableOutputStream* out = txn->WriteSerialElement(s.low, s.high);
      for (std::size_t at = 0; at < size;) {
        const std::size_t n = std::min<std::size_t>(size - at, 1 + pick(500));
        out->WriteStream(bytes.data() + at, static_cast<ssize32>(n));
        at += n;
      }
      out->Close();
      model[s.Value()] = std::move(bytes);
    } else if (what < 8) {
      ASSERT_EQ(txn->DeleteSerialElement(s.low, s.high), model.erase(s.Value()) == 1) << op;
    } else {
      auto it = model.find(s.Value());
      ASSERT_EQ(what == 8 ? Read(s, 1 + pick(600)) : ReadContiguous(s), it == model.end() ? "null" : it->second)
          << op;
    }
    if (pick(4) == 0) {
      txn->Close();
      txn = nullptr;
    }
    if (pick(200) == 0) lss.GetPacketMap().ForgetLivePackets();
  }
  if (txn != nullptr) txn->Close();
  for (uint32 high = 1; high <= 3; ++high)
    for (uint32 low = 0; low < 64; ++low) {
      auto it = model.find(Seid(low, high).Value());
      ASSERT_EQ(Read(Seid(low, high)), it == model.end() ? "null" : it->second);
    }
  // The segments' live bytes add up to the live packets of the elements.
  std::vector<Seid> live;
  for (auto& [v, bytes] : model) live.push_back(Seid::FromValue(v));
  EXPECT_EQ(lss.GetSegmentUsage().GetTotalLiveBytes(), LiveBytesOf(lss, live));
}

}  // namespace
}  // namespace orvo
