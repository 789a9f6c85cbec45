#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CrashSuite.h"
#include "LssTestUtil.h"
#include "ovLss/CrashSimRAS.h"
#include "ovLss/FaultRAS.h"
#include "ovLss/LSS.h"
#include "ovLss/LssBytes.h"
#include "ovLss/MemoryFileCalls.h"
#include "ovLss/RAS.h"
#include "ovUtils/Guarded.h"
#include "ovUtils/Streams.h"
#include "ovUtils/TextWriter.h"

namespace orvo {
namespace {


using test::MessageOf;
using test::Str;
using Image = CrashSimRAS::Image;
using State = std::map<uint32, std::string>;  // SeidLow in space 1 -> bytes

using test::kSegSize;

LssSettings SmallSettings() {
  LssSettings s;
  s.segmentSize = kSegSize;
  s.flushTimeMilliSec = 1000000;  // only explicit flushes
  s.validateSUTDuringCheckPoint = true;
  return s;
}

LSS* OpenOn(IRAS& ras, const LssSettings& settings = SmallSettings(), bool readOnly = false,
            bool* createdNew = nullptr) {
  bool created = false;
  LSS* store = new LSS(std::make_unique<BorrowedRAS>(ras), nullptr, created, false, settings, readOnly);
  if (createdNew) *createdNew = created;
  return store;
}

void Write(LSS& store, uint32 low, const std::string& bytes, bool flush = true) {
  ILssTransaction* txn = store.OpenTransaction();
  ICloseableOutputStream* out = txn->WriteSerialElement(low, 1);
  out->WriteStream(bytes.data(), static_cast<ssize32>(bytes.size()));
  out->Close();
  if (flush) txn->FlushWhenClose();
  txn->Close();
}

void Delete(LSS& store, uint32 low) {
  ILssTransaction* txn = store.OpenTransaction();
  txn->DeleteSerialElement(low, 1);
  txn->FlushWhenClose();
  txn->Close();
}

std::string Read(LSS& store, uint32 low) {
  IContiguousSerialElement* e = store.ReadContiguousSerialElement(low, 1);
  if (e == nullptr) return "null";
  int32 size = 0;
  const octet* p = e->GetBuffer(size);
  std::string bytes(reinterpret_cast<const char*>(p), static_cast<std::size_t>(size));
  e->Release();
  return bytes;
}

State ReadAll(LSS& store) {
  State s;
  std::vector<uint32> lows;
  store.GetSeidLows(lows, 1);
  for (uint32 low : lows) s[low] = Read(store, low);
  return s;
}

using test::ElementBytes;

// ---------------------------------------------------------------------------

TEST(LssOpen, CreateAndCloseWithoutWrites) {
  CrashSimRAS ras;
  bool createdNew = false;
  LssSettings settings;  // segments of 0x80000 bytes
  OpenOn(ras, settings, false, &createdNew)->Close();
  EXPECT_TRUE(createdNew);
  Image image = ras.GetImage();
  ASSERT_EQ(image.size(), 0x80000u);
  EXPECT_EQ(image[kRootHeaderHalfSize], 1);
  EXPECT_FALSE(InspectDivision(image.data() + kDivisionAOffset).valid);
  EXPECT_EQ(InspectDivision(image.data() + kDivisionAOffset).recordedCrc, 0u);
  DivisionState b = InspectDivision(image.data() + kDivisionBOffset);
  EXPECT_TRUE(b.valid);
  EXPECT_EQ(b.msn1, 1);

  LSS* store = OpenOn(ras, settings, false, &createdNew);
  EXPECT_FALSE(createdNew);
  EXPECT_EQ(store->GetMSSN(), 0);
  EXPECT_EQ(store->GetNumCheckPoints(), 0);
  EXPECT_EQ(store->GetNumTransactions(), 0);
  EXPECT_TRUE(ReadAll(*store).empty());
  store->Close();
}

TEST(LssOpen, ReopenKeepsElementsAndCounters) {
  CrashSimRAS ras;
  LSS* store = OpenOn(ras);
  Write(*store, 1, "one", false);
  Write(*store, 2, ElementBytes(2, 0, 3 * kSegSize), false);  // spans segments
  Delete(*store, 1);
  store->Close();

  store = OpenOn(ras);
  EXPECT_EQ(ReadAll(*store), (State{{2, ElementBytes(2, 0, 3 * kSegSize)}}));
  EXPECT_EQ(store->GetNumTransactions(), 3);
  EXPECT_EQ(store->GetMSSN(), 0);
  store->Close();

  LssSettings force = SmallSettings();
  force.forceIncrementMSSN = true;
  store = OpenOn(ras, force);
  EXPECT_EQ(store->GetMSSN(), 1);
  store->Close();
  store = OpenOn(ras);
  EXPECT_EQ(store->GetMSSN(), 1);
  store->Close();
}

// A crash after a check point and three commits: opening replays exactly
// them. Every crash counts, also when nothing is replayed.
TEST(LssRecovery, CrashReplaysCommittedTransactions) {
  CrashSimRAS ras;
  LSS* store = OpenOn(ras);
  Write(*store, 1, "before");
  store->CheckPoint();
  const int64 before = store->GetNumTransactions();
  for (uint32 k = 2; k <= 4; ++k) Write(*store, k, ElementBytes(k, 0, 100));
  Image crashed = ras.GetImage();
  store->Close();

  CrashSimRAS again(crashed);
  store = OpenOn(again);
  EXPECT_EQ(store->GetNumTransactions(), before + 3);
  EXPECT_EQ(store->GetMSSN(), 1);
  EXPECT_EQ(ReadAll(*store).size(), 4u);
  EXPECT_NE(Str(store->GetRecoveryLog()).find("LSS was not shutdown gracefully.  Incremented mssn_ to 1"),
            std::string::npos);
  // Crashes in a row with nothing to replay each count too.
  Image image = again.GetImage();
  store->Close();
  for (int32 mssn = 2; mssn <= 3; ++mssn) {
    CrashSimRAS next(image);
    store = OpenOn(next);
    EXPECT_EQ(store->GetMSSN(), mssn);
    EXPECT_EQ(store->GetNumTransactions(), before + 3);
    image = next.GetImage();
    store->Close();
  }
}

// A check point at offset 0 of a segment: the log after it names its next
// segment only in its own flush units, and the scan follows them there,
// whichever segment a new allocation would give.
TEST(LssRecovery, LogAfterACheckPointAtASegmentStartIsFollowed) {
  CrashSimRAS ras;
  LSS* store = OpenOn(ras);  // the check point of a new store lies at (1, 0)
  ASSERT_EQ(store->GetPositionOfLastCheckPoint(), (SegmentLocation{1, 0}));
  const std::string big = ElementBytes(1, 0, kSegSize + 100);  // head in segment 1, the rest in segment 2
  Write(*store, 1, big);
  Image image = ras.GetImage();
  store->Close();

  // Move segment 2 to segment 3 and make the log say so: segment 2 is then
  // the free segment that an allocation would hand out.
  auto patchNext = [&](int32 segId, int32 next) {
    octet* unit = image.data() + SegmentFileOffset(segId, kSegSize);
    lss::StoreInt32(unit + 28, next);
    lss::StoreUInt32(unit, FlushUnitCrc(unit, DecodeFlushUnitHeader(unit).size));
  };
  const auto seg2 = static_cast<std::size_t>(SegmentFileOffset(2, kSegSize));
  const auto seg3 = static_cast<std::size_t>(SegmentFileOffset(3, kSegSize));
  image.resize(std::max(image.size(), seg3 + kSegSize));
  std::copy(image.begin() + seg2, image.begin() + seg2 + kSegSize, image.begin() + seg3);
  std::fill(image.begin() + seg2, image.begin() + seg2 + kSegSize, 0);
  patchNext(1, 3);
  patchNext(3, 4);

  CrashSimRAS moved(image);
  store = OpenOn(moved);
  EXPECT_EQ(Read(*store, 1), big);
  store->Close();
}

TEST(LssRecovery, ReadOnlyOpenOfCrashedFileReplaysInMemory) {
  CrashSimRAS ras;
  LSS* store = OpenOn(ras);
  Write(*store, 1, "x");
  store->CheckPoint();
  Write(*store, 2, "y");
  Image crashed = ras.GetImage();
  store->Close();

  CrashSimRAS view(crashed);
  store = OpenOn(view, SmallSettings(), true);
  EXPECT_EQ(ReadAll(*store), (State{{1, "x"}, {2, "y"}}));
  EXPECT_EQ(store->GetMSSN(), 1);
  store->Close();
  EXPECT_EQ(view.GetImage(), crashed);
  EXPECT_EQ(view.GetNumOps(), 0u);
}

// A check point with nothing changed writes nothing.
TEST(LssCheckPoint, NothingChangedWritesNothing) {
  CrashSimRAS ras;
  LSS* store = OpenOn(ras);
  Write(*store, 1, "x");
  EXPECT_TRUE(store->CheckPoint());
  const std::size_t ops = ras.GetNumOps();
  const SegmentLocation cp = store->GetPositionOfLastCheckPoint();
  EXPECT_FALSE(store->CheckPoint());
  EXPECT_EQ(ras.GetNumOps(), ops);
  EXPECT_EQ(store->GetPositionOfLastCheckPoint(), cp);
  EXPECT_EQ(store->GetNumCheckPoints(), 1);  // the first, at creation, is not counted
  Write(*store, 2, "y");
  store->Close();
  store = OpenOn(ras);
  EXPECT_EQ(ReadAll(*store), (State{{1, "x"}, {2, "y"}}));
  store->Close();
}

// A check point whose division cannot be written leaves the store failed:
// nothing later is reported as committed.
TEST(LssCheckPoint, FailedDivisionWriteIsTheStoresFailure) {
  CrashSimRAS file;
  auto fault = std::make_unique<FaultRAS>(std::make_unique<BorrowedRAS>(file), "store");
  FaultRAS& f = *fault;
  bool createdNew = false;
  LSS* store = new LSS(std::move(fault), nullptr, createdNew, false, SmallSettings(), false);
  Write(*store, 1, "x", false);
  // The check point writes the tail of the log, then the division.
  f.FailAt(FaultRAS::EOp::Write, f.GetCount(FaultRAS::EOp::Write) + 2, EIO);
  EXPECT_EQ(test::FileErrorOf([&] { store->CheckPoint(); }), EIO);
  EXPECT_EQ(test::FileErrorOf([&] { store->OpenTransaction(); }), EIO);
  store->Close();
  EXPECT_EQ(file.GetImage()[kRootHeaderHalfSize], 0);  // not closed in order
}

// A failed sync leaves the store failed: what it should have made durable
// may be lost.
TEST(LssCheckPoint, FailedSyncIsTheStoresFailure) {
  CrashSimRAS file;
  auto fault = std::make_unique<FaultRAS>(std::make_unique<BorrowedRAS>(file), "store");
  FaultRAS& f = *fault;
  bool createdNew = false;
  LSS* store = new LSS(std::move(fault), nullptr, createdNew, false, SmallSettings(), false);
  f.FailAt(FaultRAS::EOp::Sync, f.GetCount(FaultRAS::EOp::Sync) + 1, EIO);
  EXPECT_EQ(test::FileErrorOf([&] { Write(*store, 1, "x"); }), EIO);
  EXPECT_EQ(test::FileErrorOf([&] { store->OpenTransaction(); }), EIO);
  store->Close();
  EXPECT_EQ(file.GetImage()[kRootHeaderHalfSize], 0);
}

// Runs a hook on the first sync that the armed thread makes, and notes the
// threads whose syncs are done since it was armed.
class SyncGateRAS final : public IRAS {
 public:
  explicit SyncGateRAS(std::unique_ptr<IRAS> inner) : inner_(std::move(inner)) {}
  void Arm(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    armed_ = std::this_thread::get_id();
    hook_ = std::move(hook);
    synced_.clear();
  }
  void WaitForSyncBy(std::thread::id thread) {
    std::unique_lock lock(mutex_);
    syncDone_.wait(lock, [&] { return std::find(synced_.begin(), synced_.end(), thread) != synced_.end(); });
  }
  void Close() override { inner_->Close(); }
  void Read(void* b, int64 o, int32 n) override { inner_->Read(b, o, n); }
  void Write(const void* b, int64 o, int32 n) override { inner_->Write(b, o, n); }
  int64 GetSize() override { return inner_->GetSize(); }
  void SetSize(int64 s) override { inner_->SetSize(s); }
  void DisableWrites() override { inner_->DisableWrites(); }
  void Sync() override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      if (armed_ == std::this_thread::get_id()) {
        hook.swap(hook_);
        armed_ = std::thread::id();
      }
    }
    if (hook) hook();
    inner_->Sync();
    {
      std::lock_guard lock(mutex_);
      synced_.push_back(std::this_thread::get_id());
    }
    syncDone_.notify_all();
  }

 private:
  std::unique_ptr<IRAS> inner_;
  std::mutex mutex_;
  std::condition_variable syncDone_;
  std::thread::id armed_;
  std::function<void()> hook_;
  std::vector<std::thread::id> synced_;
};

// A store over file whose syncs the test can hold through the gate.
LSS* OpenGated(CrashSimRAS& file, SyncGateRAS*& gate) {
  auto gated = std::make_unique<SyncGateRAS>(std::make_unique<BorrowedRAS>(file));
  gate = gated.get();
  bool createdNew = false;
  return new LSS(std::move(gated), nullptr, createdNew, false, SmallSettings(), false);
}

// A check point during whose first sync (its log's, before its division)
// the element low is written and committed on a thread of its own: once
// that commit has synced its unit, atCommit runs, then the check point
// goes on. Returns when both are over.
void CommitInsideACheckPoint(LSS& store, SyncGateRAS& gate, uint32 low, const std::string& bytes,
                             const std::function<void()>& atCommit = {}) {
  std::thread commit;
  gate.Arm([&] {
    commit = std::thread([&] { Write(store, low, bytes); });
    gate.WaitForSyncBy(commit.get_id());
    if (atCommit) atCommit();
  });
  store.CheckPoint();
  commit.join();
}

// A check point syncs its division without holding up transactions; a
// durable transaction that appended to the new interval meanwhile returns
// only once that division is durable, and raises when it could not be
// written. The transaction runs from inside the check point's first sync
// and has synced its own flush unit before the division is written.
TEST(LssCheckPoint, ADurableCommitDuringTheDivisionWaitsForIt) {
  for (const bool divisionFails : {false, true}) {
    SCOPED_TRACE(divisionFails ? "the division write fails" : "the division is written");
    CrashSimRAS file;
    auto fault = std::make_unique<FaultRAS>(std::make_unique<BorrowedRAS>(file), "store");
    FaultRAS& f = *fault;
    auto gate = std::make_unique<SyncGateRAS>(std::move(fault));
    SyncGateRAS& g = *gate;
    bool createdNew = false;
    LSS* store = new LSS(std::move(gate), nullptr, createdNew, false, SmallSettings(), false);
    Write(*store, 1, "x", false);  // something for the check point to write

    std::thread commit;
    int commitError = 0;
    std::size_t opsAtReturn = 0;
    int checkPointError = 0;
    std::thread checkPoint([&] {
      g.Arm([&] {
        commit = std::thread([&] {
          commitError = test::FileErrorOf([&] { Write(*store, 2, "y"); });
          opsAtReturn = file.GetNumOps();
        });
        g.WaitForSyncBy(commit.get_id());
        if (divisionFails) f.FailAt(FaultRAS::EOp::Write, f.GetCount(FaultRAS::EOp::Write) + 1, EIO);
      });
      checkPointError = test::FileErrorOf([&] { store->CheckPoint(); });
    });
    checkPoint.join();
    commit.join();
    store->Close();
    if (divisionFails) {
      EXPECT_EQ(checkPointError, EIO);
      EXPECT_EQ(commitError, EIO);  // not acknowledged
      continue;
    }
    EXPECT_EQ(checkPointError, -1);
    ASSERT_EQ(commitError, -1);
    // Whatever a power loss keeps of what followed, the commit is there.
    for (uint64 seed = 1; seed <= 8; ++seed) {
      CrashSimRAS crashed(file.PowerLossImageAfter(opsAtReturn, seed));
      LSS* reopened = OpenOn(crashed);
      EXPECT_EQ(ReadAll(*reopened), (State{{1, "x"}, {2, "y"}})) << "seed " << seed;
      reopened->Close();
    }
  }
}

// Transactions that run while a check point syncs its division may empty
// segments that the division still counts as live: the file is cut back no
// further than that division needs, so a crash right after the check point
// (before those transactions reach the file) leaves every element readable.
TEST(LssCheckPoint, SegmentsEmptiedWhileTheDivisionSyncsAreKeptInTheFile) {
  CrashSimRAS file;
  auto gate = std::make_unique<SyncGateRAS>(std::make_unique<BorrowedRAS>(file));
  SyncGateRAS& g = *gate;
  LssSettings settings = SmallSettings();
  settings.cleanerUtilisationPercent = 0;  // nothing moves but what the test writes
  bool createdNew = false;
  LSS* store = new LSS(std::move(gate), nullptr, createdNew, false, settings, false);
  constexpr std::size_t kElement = kSegSize / 3 - 200;
  State kept;
  // Low segments first, then the elements that stay, in the segments above.
  for (uint32 low = 1; low <= 9; ++low) Write(*store, low, ElementBytes(low, 0, kElement), false);
  for (uint32 low = 101; low <= 106; ++low) {
    kept[low] = ElementBytes(low, 0, kElement);
    Write(*store, low, kept[low], false);
  }
  const SegmentLocation first = store->GetPacketMap().Locate(Seid{101, 1});
  store->CheckPoint();
  for (uint32 low = 1; low <= 9; ++low) Delete(*store, low);
  store->CheckPoint();  // the low segments are free from here on
  // The log moves on into the freed segments below the kept elements.
  for (int32 version = 1; store->GetSegmentWriter().GetCurrentSegId() > first.segId; ++version)
    Write(*store, 200, ElementBytes(200, version, kElement), false);
  Delete(*store, 200);
  ASSERT_LT(store->GetSegmentWriter().GetCurrentSegId(), first.segId);

  // While the division syncs, the kept elements are deleted without a flush.
  g.Arm([&] {
    std::thread deleting([&] {
      for (uint32 low = 101; low <= 106; ++low) {
        ILssTransaction* txn = store->OpenTransaction();
        txn->DeleteSerialElement(low, 1);
        txn->Close();
      }
    });
    deleting.join();
  });
  store->CheckPoint();
  const std::size_t ops = file.GetNumOps();

  // A crash now: the deletions never reached the file, the division holds
  // the kept elements.
  for (const bool powerLoss : {false, true}) {
    SCOPED_TRACE(powerLoss ? "power loss" : "killed");
    CrashSimRAS crashed(powerLoss ? file.PowerLossImageAfter(ops, 1) : file.ImageAfter(ops));
    EXPECT_EQ(MessageOf<CorruptLSSException>([&] {
                LSS* reopened = OpenOn(crashed, settings);
                EXPECT_EQ(ReadAll(*reopened), kept);
                reopened->Close();
              }),
              "no exception");
  }
  store->Close();
}

// A read-only open never makes a store.
TEST(LssOpen, ReadOnlyOpenOfAnEmptyFileFails) {
  CrashSimRAS empty;
  EXPECT_EQ(MessageOf<CorruptLSSException>([&] { OpenOn(empty, SmallSettings(), true)->Close(); }),
            "File too small - cannot read LSS root block");
  EXPECT_EQ(empty.GetSize(), 0);
}

// ---------------------------------------------------------------------------
// Damaged files

struct DamageCase {
  const char* name;
  // Damages the image of a store that holds elements 1, 2 and 3 written in
  // that order after a check point (flushed, not closed); `units` are the
  // file offsets of the three transactions' flush units.
  void (*damage)(Image& image, const std::vector<int64>& units);
  State expected;        // when the open succeeds
  const char* error;     // else the start of the exception's text
  bool repaired = false; // the opening says what it mended
  const char* says = nullptr;  // and this, of what it did not keep
};

// A store with element 0 and a check point, then n flushed transactions
// (elements 1 to n, a flush unit each), crashed; `units` are the file
// offsets of the transactions' flush units.
Image CommitsAfterCheckPoint(uint32 n, std::vector<int64>& units) {
  CrashSimRAS ras;
  LSS* store = OpenOn(ras);
  Write(*store, 0, "zero");
  store->CheckPoint();
  for (uint32 k = 1; k <= n; ++k) {
    SegmentWriter& log = store->GetSegmentWriter();
    units.push_back(SegmentFileOffset(log.GetCurrentSegId(), kSegSize) + log.GetWriteOffset() - kFlushUnitHeaderSize);
    Write(*store, k, ElementBytes(k, 0, 50));
  }
  Image image = ras.GetImage();
  store->Close();
  return image;
}

Image ThreeCommitsAfterCheckPoint(std::vector<int64>& units) { return CommitsAfterCheckPoint(3, units); }

// Rewrites the division in force with another check-point segment.
void SetCheckPointSegment(Image& image, int32 segId) {
  DivisionState a = InspectDivision(image.data() + kDivisionAOffset);
  DivisionState b = InspectDivision(image.data() + kDivisionBOffset);
  bool useA = a.valid && (!b.valid || a.msn1 > b.msn1);
  octet* d = image.data() + (useA ? kDivisionAOffset : kDivisionBOffset);
  DivisionBody body = DecodeDivisionBody(d + kDivisionBodyOffset, kSegSize);
  body.lastCheckPoint.segId = segId;
  EncodeDivision(d, useA ? a.msn1 : b.msn1, body);
}

TEST(LssRecovery, DamagedFiles) {
  const DamageCase cases[] = {
      // Damage in the newest interval's units: the transaction numbers of
      // the units after it count what was not kept from there on.
      {"a flipped byte in the second transaction's unit",
       [](Image& image, const std::vector<int64>& units) { image[units[1] + 40] ^= 0x01; },
       {{0, "zero"}, {1, ElementBytes(1, 0, 50)}},
       nullptr,
       true,
       "from there on 2 flush units of the interval with 2 committed transactions were not kept"},
      // Damage need not stop at one unit (a block of the device lost).
      {"the first two transactions' units damaged",
       [](Image& image, const std::vector<int64>& units) {
         image[units[0] + 40] ^= 0x01;
         image[units[1] + 40] ^= 0x01;
       },
       {{0, "zero"}},
       nullptr,
       true,
       "from there on 3 flush units of the interval with 3 committed transactions were not kept"},
      {"the size of the second transaction's unit damaged",
       [](Image& image, const std::vector<int64>& units) { image[units[1] + 27] ^= 0x73; },
       {{0, "zero"}, {1, ElementBytes(1, 0, 50)}},
       nullptr,
       true,
       "from there on 2 flush units of the interval with 2 committed transactions were not kept"},
      // A unit's header zeroed names neither the interval nor the fsn: the
      // units after it still tell.
      {"the header of the second transaction's unit zeroed",
       [](Image& image, const std::vector<int64>& units) {
         std::fill_n(image.begin() + units[1], kFlushUnitHeaderSize, 0);
       },
       {{0, "zero"}, {1, ElementBytes(1, 0, 50)}},
       nullptr,
       true,
       "from there on 2 flush units of the interval with 2 committed transactions were not kept"},
      // A power loss can leave the log's tail so (a write that reached the
      // device in part): the log ends there, and the opening says so.
      {"the last transaction's unit torn",
       [](Image& image, const std::vector<int64>& units) { image[units[2] + 40] ^= 0x01; },
       {{0, "zero"}, {1, ElementBytes(1, 0, 50)}, {2, ElementBytes(2, 0, 50)}},
       nullptr,
       true,
       "what it held was not kept, and no sound flush unit of the interval lay beyond it"},
      // A file grows in whole steps and is cut back only to whole segments
      // by a check point: any other length is a cut, whatever it took.
      {"cut inside the last unit",
       [](Image& image, const std::vector<int64>& units) { image.resize(units[2] + 100); },
       {},
       "LSS is corrupt : The file is "},
      {"cut between two units",
       [](Image& image, const std::vector<int64>& units) { image.resize(units[1]); },
       {},
       "LSS is corrupt : The file is "},
      {"the newer division damaged",
       [](Image& image, const std::vector<int64>&) {
         DivisionState a = InspectDivision(image.data() + kDivisionAOffset);
         DivisionState b = InspectDivision(image.data() + kDivisionBOffset);
         image[(a.msn1 > b.msn1 ? kDivisionAOffset : kDivisionBOffset) + 100] ^= 0xFF;
       },
       // Replayed from the older check point, on through the newer one.
       {{0, "zero"}, {1, ElementBytes(1, 0, 50)}, {2, ElementBytes(2, 0, 50)}, {3, ElementBytes(3, 0, 50)}},
       nullptr,
       true},
      // Bytes left past the log's end by an earlier use of the segment may
      // name the fsn due where a header would; a unit of the interval there
      // would also name its next segment.
      {"stale bytes past the log's end that name the fsn due",
       [](Image& image, const std::vector<int64>& units) {
         FlushUnitHeader stale;
         stale.crc = 0x12345678;
         stale.cpid.Data1 = 0x3583DB72;
         stale.fsn = 4;
         stale.size = 0x26d;
         stale.nextSegId = 788959573;
         EncodeFlushUnitHeader(image.data() + units[2] + kSectorSize, stale);
       },
       {{0, "zero"}, {1, ElementBytes(1, 0, 50)}, {2, ElementBytes(2, 0, 50)}, {3, ElementBytes(3, 0, 50)}},
       nullptr,
       false},
      {"a check point in segment 0",
       [](Image& image, const std::vector<int64>&) { SetCheckPointSegment(image, 0); },
       {},
       "LSS is corrupt : Check point position bad"},
      {"a check point past the segments in use",
       [](Image& image, const std::vector<int64>&) { SetCheckPointSegment(image, 0x7FFFFFFF); },
       {},
       "LSS is corrupt : Check point position bad"},
      {"the log names a next segment far past the table",
       [](Image& image, const std::vector<int64>&) {
         // Every flush unit of segment 1, which holds the check point.
         octet* seg = image.data() + SegmentFileOffset(1, kSegSize);
         ForEachValidFlushUnit(seg, kSegSize, kSectorSize, [&](int32 offset, const FlushUnitHeader& h) {
           lss::StoreInt32(seg + offset + 28, 0x7FFFFFF0);
           lss::StoreUInt32(seg + offset, FlushUnitCrc(seg + offset, h.size));
           return true;
         });
       },
       {},
       "LSS is corrupt : Bad next segment id"},
  };
  for (const DamageCase& c : cases) {
    std::vector<int64> units;
    Image image = ThreeCommitsAfterCheckPoint(units);
    c.damage(image, units);
    CrashSimRAS ras(image);
    if (c.error == nullptr) {
      LSS* const store = Guarded<IException>([&] { return OpenOn(ras); }, [&] {
                           StringTextWriter text;
                           WriteCurrentExceptionText(text);
                           ADD_FAILURE() << c.name << " did not open" << Str(text.ToXString());
                         }).value_or(nullptr);
      if (store == nullptr) continue;
      EXPECT_EQ(ReadAll(*store), c.expected) << c.name;
      EXPECT_EQ(store->GetOpenRepair().empty(), !c.repaired) << c.name << ": " << store->GetOpenRepair();
      if (c.says != nullptr) {
        EXPECT_NE(store->GetOpenRepair().find(c.says), std::string::npos) << c.name << ": " << store->GetOpenRepair();
      }
      store->Close();
    } else {
      EXPECT_EQ(MessageOf<CorruptLSSException>([&] { OpenOn(ras)->Close(); }).rfind(c.error, 0), 0u) << c.name;
      EXPECT_TRUE(ras.GetImage() == image) << c.name << ": the refused file was changed";
    }
  }
}

// Damage before the check point in its own segment is not repaired: the
// exception carries the whole recovery log.
TEST(LssRecovery, DamageBeforeTheCheckPointInItsSegment) {
  CrashSimRAS ras;
  LSS* store = OpenOn(ras);
  Write(*store, 1, "first");
  store->CheckPoint();
  SegmentLocation cp = store->GetPositionOfLastCheckPoint();
  ASSERT_GT(cp.offset, 0);
  Image image = ras.GetImage();
  store->Close();
  image[SegmentFileOffset(cp.segId, kSegSize) + 40] ^= 0x01;

  CrashSimRAS damaged(image);
  std::string text = MessageOf<CorruptLSSException>([&] { OpenOn(damaged)->Close(); });
  EXPECT_EQ(text.rfind("Root block diagnostic information", 0), 0u) << text;
  const std::string tail = "LSS is corrupt : Bad flush unit(s) in the segment containing the last valid check point";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_NE(text.find("ERROR: Invalid FU: <FU in seg "), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// One damaged byte

// A store of several segments whose two divisions are both written, closed
// in order or left by a crash after flushed transactions that follow its
// last check point; the state its transactions committed, and the place of
// a live packet in a segment before the last check point's.
struct MadeStore {
  Image image;
  State state;
  SegmentLocation oldPacket;
};

MadeStore MakeStore(bool crash) {
  CrashSimRAS ras;
  LSS* store = OpenOn(ras);
  MadeStore made;
  auto put = [&](uint32 key, int32 version, std::size_t n) {
    made.state[key] = ElementBytes(key, version, n);
    Write(*store, key, made.state[key]);
  };
  put(1, 0, 300);
  put(2, 0, 2 * kSegSize + 100);
  store->CheckPoint();
  for (uint32 k = 3; k < 12; ++k) put(k, 0, 1500 + 900 * (k % 3));
  Delete(*store, 4);
  made.state.erase(4);
  store->CheckPoint();
  put(5, 1, 700);
  put(12, 0, kSegSize / 2);
  store->CheckPoint();
  made.oldPacket = store->GetPacketMap().Locate(Seid(1, 1));
  if (crash) {
    put(13, 0, 400);
    put(3, 1, 900);
    made.image = ras.GetImage();
    store->Close();
  } else {
    store->Close();
    made.image = ras.GetImage();
  }
  return made;
}

// The offset inside a division of the first byte of a body field: the
// first byte that `change` moves.
int64 FieldOffset(const DivisionBody& body, const std::function<void(DivisionBody&)>& change) {
  std::vector<octet> a(kDivisionSize), b(kDivisionSize);
  DivisionBody changed = body;
  change(changed);
  EncodeDivision(a.data(), 1, body);
  EncodeDivision(b.data(), 1, changed);
  for (int32 i = kDivisionBodyOffset; i < kDivisionMsn2Offset; ++i)
    if (a[i] != b[i]) return i;
  return -1;
}

// One byte changed (XOR 0x73) in the header, in either division or in the
// log of a store closed in order and of one left by a crash, and each field
// of either division damaged: the store opens with every committed
// transaction, or refuses and leaves the file as it was, or (damage that
// only reading meets) refuses the read. Which division is the newer is what
// the log shows: after a crash, the newer interval's units follow the older
// division's interval and are replayed whatever the damaged division says;
// after an orderly close nothing follows, and the older division's interval
// is replayed. The mssn goes up by one for each opening that replays, and
// never by more than the damaged division may have held.
TEST(LssRecovery, OneDamagedByte) {
  enum class E { Whole, Repaired, Refused, ReadRefused };
  for (const bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "crashed" : "closed in order");
    const MadeStore made = MakeStore(crash);
    const RootBlock rb = DecodeRootBlock(made.image.data(), static_cast<int64>(made.image.size()), kSectorSize);
    ASSERT_TRUE(rb.divisionA.valid && rb.divisionB.valid);
    const int64 newer = DivisionFileOffset(rb.current);
    const int64 older = DivisionFileOffset(rb.current == EDivision::A ? EDivision::B : EDivision::A);
    const SegmentLocation cp = rb.body.lastCheckPoint;
    ASSERT_GT(cp.offset, kSectorSize);
    ASSERT_NE(made.oldPacket.segId, cp.segId);
    const std::vector<std::pair<const char*, int64>> fields = {
        {"its check point's place", FieldOffset(rb.body, [](DivisionBody& b) { b.lastCheckPoint.offset ^= 1; })},
        {"its check point id", FieldOffset(rb.body, [](DivisionBody& b) { b.cpid.Data1 ^= 1; })},
        {"mssn", FieldOffset(rb.body, [](DivisionBody& b) { b.mssn ^= 1; })},
        {"its count of transactions", FieldOffset(rb.body, [](DivisionBody& b) { b.numTransactions ^= 1; })},
        {"its count of check points", FieldOffset(rb.body, [](DivisionBody& b) { b.numCheckPoints ^= 1; })},
    };
    const int32 olderSequence = rb.sequence - 1;
    const auto setSequences = [](int64 division, int32 sequence) {
      return [=](Image& image) {
        lss::StoreInt32(image.data() + division + 4, sequence);
        lss::StoreInt32(image.data() + division + kDivisionMsn2Offset, sequence);
      };
    };
    const auto zero = [](int64 division) {
      return [=](Image& image) { std::fill_n(image.begin() + division, kDivisionSize, 0); };
    };
    struct Case {
      std::string name;
      std::function<void(Image&)> damage;
      E outcome;
    };
    const auto flip = [](int64 at) { return [=](Image& image) { image[static_cast<std::size_t>(at)] ^= 0x73; }; };
    std::vector<Case> cases = {
        {"header: magic", flip(3), E::Refused},
        {"header: schema", flip(12), E::Refused},
        {"header: segment size", flip(25), E::Refused},
        {"header: sector size", flip(28), E::Refused},
        {"header: reserved bytes", flip(500), E::Whole},
        {"header: graceful-shutdown mark", flip(kRootHeaderHalfSize), E::Repaired},
        {"header: reserved bytes after the mark", flip(1500), E::Whole},
        {"log: before the check point in its segment", flip(SegmentFileOffset(cp.segId, kSegSize) + 40), E::Refused},
        // A store closed in order opens without reading its file whole: only
        // the read meets the damage. After a crash the opening reads every
        // unit and refuses, before it writes, a store whose packets lie in
        // damaged units.
        {"log: a live packet of an older segment",
         flip(SegmentFileOffset(made.oldPacket.segId, kSegSize) + made.oldPacket.offset + kPacketHeaderSize + 10),
         crash ? E::Refused : E::ReadRefused},
    };
    for (const bool isNewer : {true, false}) {
      // A damaged newer division is replaced from the log; an older one is
      // not needed.
      const E outcome = isNewer ? E::Repaired : E::Whole;
      const int64 d = isNewer ? newer : older;
      const std::string division = isNewer ? "newer division: " : "older division: ";
      const auto add = [&](const std::string& what, std::function<void(Image&)> damage) {
        cases.push_back({division + what, std::move(damage), outcome});
      };
      add("CRC", flip(d));
      add("first sequence copy", flip(d + 4));
      add("second sequence copy", flip(d + kDivisionMsn2Offset));
      add("both sequence copies 0", setSequences(d, 0));
      add("both sequence copies below the older one's", setSequences(d, olderSequence - 1));
      add("begin marker", flip(d + 12));
      for (const auto& [what, at] : fields) {
        ASSERT_GT(at, 0) << what;
        add(what, flip(d + at));
      }
      add("mssn 0x7FFFFFFF", [=, at = fields[2].second](Image& image) {
        lss::StoreInt32(image.data() + d + at, 0x7FFFFFFF);
      });
      add("unused bytes", flip(d + 20000));
      add("zeroed", zero(d));
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Image damaged = made.image;
      c.damage(damaged);
      CrashSimRAS ras(damaged);
      if (c.outcome == E::Refused) {
        EXPECT_NE(MessageOf<CorruptLSSException>([&] { OpenOn(ras)->Close(); }), "no exception");
        EXPECT_TRUE(ras.GetImage() == damaged) << "the refused file was changed";
        continue;
      }
      LSS* store = Guarded<IException>([&] { return OpenOn(ras); }, [&] {
                     StringTextWriter text;
                     WriteCurrentExceptionText(text);
                     ADD_FAILURE() << "did not open: " << Str(text.ToXString());
                   }).value_or(nullptr);
      if (store == nullptr) continue;
      EXPECT_EQ(store->GetOpenRepair().empty(), c.outcome != E::Repaired) << store->GetOpenRepair();
      if (c.outcome == E::ReadRefused) {
        EXPECT_NE(MessageOf<CorruptLSSException>([&] { ReadAll(*store); }), "no exception");
        store->Close();
        continue;
      }
      EXPECT_EQ(ReadAll(*store), made.state);
      // The newer division's mssn, one more when the opening replayed, and
      // at most one more again when the newer division was damaged.
      const int32 mssn = store->GetMSSN();
      if (c.outcome == E::Whole) {
        EXPECT_EQ(mssn, rb.body.mssn + (crash ? 1 : 0));
      } else {
        EXPECT_GE(mssn, rb.body.mssn + 1);
        EXPECT_LE(mssn, rb.body.mssn + 2);
      }
      store->Close();
      // What the opening mended stays mended.
      CrashSimRAS again(ras.GetImage());
      store = OpenOn(again);
      EXPECT_EQ(store->GetOpenRepair(), "");
      EXPECT_EQ(ReadAll(*store), made.state);
      EXPECT_EQ(store->GetMSSN(), mssn);
      store->Close();
    }
  }
}

// A division whose counts no store reaches (sound otherwise, its CRC
// right) is refused as it stands: the opening's check point or the
// transactions it replays would overflow them.
TEST(LssRecovery, CountsAtTheirLimitAreRefused) {
  const struct {
    const char* name;
    std::function<void(DivisionBody&)> set;
  } cases[] = {
      {"check points at their limit", [](DivisionBody& b) { b.numCheckPoints = INT32_MAX; }},
      {"transactions near their limit", [](DivisionBody& b) { b.numTransactions = INT64_MAX - 1; }},
      {"a negative count of transactions", [](DivisionBody& b) { b.numTransactions = -1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CrashSimRAS ras;
    LSS* store = OpenOn(ras);
    Write(*store, 1, ElementBytes(1, 0, 300));
    store->CheckPoint();
    for (uint32 k = 2; k <= 4; ++k) Write(*store, k, ElementBytes(k, 0, 300));
    Image image = ras.GetImage();
    store->Close();
    const RootBlock rb = DecodeRootBlock(image.data(), static_cast<int64>(image.size()), kSectorSize);
    DivisionBody body = rb.body;
    c.set(body);
    EncodeDivision(image.data() + DivisionFileOffset(rb.current), rb.sequence, body);

    CrashSimRAS damaged(image);
    EXPECT_EQ(MessageOf<CorruptLSSException>([&] { OpenOn(damaged)->Close(); }),
              "LSS is corrupt : Bad count of check points or transactions");
    EXPECT_TRUE(damaged.GetImage() == image) << "the refused file was changed";
  }
}

// A crashed store whose graceful-shutdown mark is damaged opens as after a
// crash: a mark other than 1 is not an orderly close, and one that reads 1
// is not believed while units of the interval follow the last check point.
// Each opening that replays counts one more mssn.
TEST(LssRecovery, ADamagedGracefulShutdownMarkOfACrashedStore) {
  const struct {
    const char* name;
    bool writesAfterCheckPoint;
    octet mask;
  } cases[] = {
      {"nothing after the check point, the mark damaged", false, 0x73},
      {"units after the check point, the mark reading 1", true, 0x01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CrashSimRAS ras;
    LSS* store = OpenOn(ras);
    State state;
    state[1] = ElementBytes(1, 0, 300);
    Write(*store, 1, state[1]);
    store->CheckPoint();
    if (c.writesAfterCheckPoint) {
      for (uint32 k = 2; k <= 4; ++k) {
        state[k] = ElementBytes(k, 0, 300);
        Write(*store, k, state[k]);
      }
    }
    Image image = ras.GetImage();
    store->Close();
    const RootBlock rb = DecodeRootBlock(image.data(), static_cast<int64>(image.size()), kSectorSize);
    ASSERT_EQ(image[kRootHeaderHalfSize], 0);
    image[kRootHeaderHalfSize] ^= c.mask;

    CrashSimRAS damaged(image);
    store = OpenOn(damaged);
    EXPECT_EQ(ReadAll(*store), state);
    EXPECT_EQ(store->GetMSSN(), rb.body.mssn + 1);
    EXPECT_NE(store->GetOpenRepair(), "");
    store->Close();
  }
}

// A usage table of the large form (its pages in segments of their own, as
// a store of more than 5,114 segments keeps it), and a damaged newer
// division whose check point let the older table's page segment go: once
// the log after it has taken that segment, the older table reads as damage
// (the page begins with a flush unit's header), and the store is refused as
// it was.
TEST(LssRecovery, ANewerIntervalThatTookAnOlderTablePageIsRefused) {
  CrashSimRAS ras;
  LSS* store = OpenOn(ras);
  Write(*store, 1, ElementBytes(1, 0, 300));
  store->CheckPoint();
  Write(*store, 2, ElementBytes(2, 0, 300));
  store->CheckPoint();
  const int32 before = store->GetSegmentWriter().GetCurrentSegId();
  Write(*store, 3, ElementBytes(3, 0, 2 * kSegSize));  // the log moves on to other segments
  const int32 taken = store->GetSegmentWriter().GetCurrentSegId();
  ASSERT_NE(taken, before);
  Image image = ras.GetImage();
  store->Close();

  const RootBlock rb = DecodeRootBlock(image.data(), static_cast<int64>(image.size()), kSectorSize);
  const EDivision older = rb.current == EDivision::A ? EDivision::B : EDivision::A;
  const DivisionState olderState = InspectDivision(image.data() + DivisionFileOffset(older));
  DivisionBody body = DecodeDivisionBody(image.data() + DivisionFileOffset(older) + kDivisionBodyOffset, kSegSize);
  body.sut.isSmall = false;
  body.sut.numSegments = static_cast<int32>(body.sut.utilisation.size());
  body.sut.utilisation.clear();
  body.sut.pageSegIds = {taken};
  EncodeDivision(image.data() + DivisionFileOffset(older), olderState.msn1, body);
  image[DivisionFileOffset(rb.current) + 20000] ^= 0x73;

  CrashSimRAS damaged(image);
  EXPECT_EQ(MessageOf<CorruptLSSException>([&] { OpenOn(damaged)->Close(); }),
            "LSS is corrupt : Bad segment usage table");
  EXPECT_TRUE(damaged.GetImage() == image) << "the refused file was changed";
}

// ---------------------------------------------------------------------------
// What the whole file shows

// The sound flush units of an image whose cpid is `cpid`, walking each
// segment from its start, in the order of their file offsets.
std::vector<int64> UnitsOfInterval(const Image& image, const Guid& cpid) {
  std::vector<int64> found;
  for (int64 base = kRootBlockSize; base + kSegSize <= static_cast<int64>(image.size()); base += kSegSize)
    ForEachValidFlushUnit(image.data() + base, kSegSize, kSectorSize, [&](int32 offset, const FlushUnitHeader& h) {
      if (h.cpid == cpid) found.push_back(base + offset);
      return true;
    });
  return found;
}

int64 FileOffsetOf(SegmentLocation at) { return SegmentFileOffset(at.segId, kSegSize) + at.offset; }

// Opens an image, expecting CorruptLSSException and the file as it was.
void ExpectRefusedAsItStands(const Image& image, const std::string& why) {
  SCOPED_TRACE(why);
  CrashSimRAS ras(image);
  EXPECT_NE(MessageOf<CorruptLSSException>([&] { OpenOn(ras)->Close(); }), "no exception");
  EXPECT_TRUE(ras.GetImage() == image) << "the refused file was changed";
}

// The commit record in a unit of an image, found by parsing the unit.
octet* CommitNumberOf(Image& image, int64 unitAt) {
  octet* unit = image.data() + unitAt;
  FlushUnitHeader h;
  EXPECT_TRUE(ReadValidFlushUnit(unit, kSegSize - static_cast<int32>((unitAt - kRootBlockSize) % kSegSize), 0, h));
  struct CommitAt final : ILogRecordVisitor {
    SegmentLocation at{0, -1};
    void VisitPacket(const PacketView&) override {}
    void VisitCommit(SegmentLocation where, const CommitRecord&) override { at = where; }
  } commit;
  ParseLogRecords(unit, 0, 0, h, commit);
  EXPECT_GE(commit.at.offset, 0);
  return unit + commit.at.offset + 1;
}

// Sets the transaction number of a unit's commit and seals the unit again.
void SetCommitNumber(Image& image, int64 unitAt, int64 number) {
  octet* unit = image.data() + unitAt;
  lss::StoreInt64(CommitNumberOf(image, unitAt), number);
  lss::StoreUInt32(unit, FlushUnitCrc(unit, DecodeFlushUnitHeader(unit).size));
}

// A crashed store whose newest interval has a damaged or missing unit
// before others: the transaction numbers of those after it count exactly
// what the opening does not keep. It makes them unreadable before it
// writes, lowest numbers first: an opening cut short there says the same,
// and the next one says nothing.
TEST(LssRecovery, DamageInTheNewestIntervalIsToldExactly) {
  const struct {
    const char* name;
    void (*damage)(octet* unit);
  } damages[] = {
      {"its header zeroed", [](octet* unit) { std::fill_n(unit, kFlushUnitHeaderSize, 0); }},
      {"its first sector zeroed", [](octet* unit) { std::fill_n(unit, kSectorSize, 0); }},
      {"its CRC damaged", [](octet* unit) { unit[0] ^= 0x73; }},
  };
  constexpr uint32 kCommits = 5;
  for (const auto& d : damages) {
    for (const uint32 first : {0u, 2u}) {
      SCOPED_TRACE(std::string(d.name) + ", unit " + std::to_string(first));
      std::vector<int64> units;
      Image image = CommitsAfterCheckPoint(kCommits, units);
      d.damage(image.data() + units[first]);
      State kept{{0, "zero"}};
      for (uint32 k = 1; k <= first; ++k) kept[k] = ElementBytes(k, 0, 50);
      const std::string lost = std::to_string(kCommits - first);
      const std::string told = "from there on " + lost + " flush units of the interval with " + lost +
                               " committed transactions were not kept";

      CrashSimRAS ras(image);
      const std::size_t opsBefore = ras.GetNumOps();
      LSS* store = OpenOn(ras);
      EXPECT_EQ(ReadAll(*store), kept);
      EXPECT_NE(store->GetOpenRepair().find(told), std::string::npos) << store->GetOpenRepair();
      store->Close();
      const Image written = ras.GetImage();
      for (uint32 k = first + 1; k < kCommits; ++k)
        EXPECT_TRUE(std::all_of(written.begin() + units[k], written.begin() + units[k] + kSectorSize,
                                [](octet b) { return b == 0; }))
            << "unit " << k << " is still there";

      CrashSimRAS again(ras.GetImage());
      store = OpenOn(again);
      EXPECT_EQ(ReadAll(*store), kept);
      EXPECT_EQ(store->GetOpenRepair(), "");
      store->Close();

      // Cut short after its first unit made unreadable: the lowest numbers
      // went first, and the highest still count the same.
      std::size_t firstZeroed = opsBefore;
      while (firstZeroed < ras.GetNumOps() && !(ras.GetOp(firstZeroed).kind == CrashSimRAS::EOp::Write &&
                                                ras.GetOp(firstZeroed).offset == units[first + 1]))
        ++firstZeroed;
      ASSERT_LT(firstZeroed, ras.GetNumOps());
      CrashSimRAS cut(ras.ImageAfter(firstZeroed + 1));
      store = OpenOn(cut);
      EXPECT_EQ(ReadAll(*store), kept);
      EXPECT_NE(store->GetOpenRepair().find(told), std::string::npos) << store->GetOpenRepair();
      store->Close();
    }
  }
  // The interval's last unit fails its check too (a torn last write): it
  // counts among the units not kept, its transactions not.
  {
    std::vector<int64> units;
    Image image = CommitsAfterCheckPoint(kCommits, units);
    image[units[1]] ^= 0x73;
    image[units[kCommits - 1]] ^= 0x73;
    CrashSimRAS ras(image);
    LSS* store = OpenOn(ras);
    EXPECT_EQ(ReadAll(*store), (State{{0, "zero"}, {1, ElementBytes(1, 0, 50)}}));
    EXPECT_NE(store->GetOpenRepair().find("from there on 4 flush units of the interval with 3 committed transactions "
                                          "were not kept, and the last of them was torn, its own not counted"),
              std::string::npos)
        << store->GetOpenRepair();
    store->Close();
  }
}

// Two faults at once: the newer division and a unit of either interval.
// A store closed in order may not open without what it committed; nor may a
// crashed one whose newer division fails its check open older than that
// division: the older interval must be whole. Each is refused as the file
// stands, never opened at an older state, never refused after writing. Only
// the newest interval's own units may go, and the opening says exactly
// what went.
TEST(LssRecovery, TwoFaultsAtOnce) {
  for (const bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "crashed" : "closed in order");
    const MadeStore made = MakeStore(crash);
    const RootBlock rb = DecodeRootBlock(made.image.data(), static_cast<int64>(made.image.size()), kSectorSize);
    ASSERT_TRUE(rb.otherBody);
    const std::vector<int64> newer = UnitsOfInterval(made.image, rb.body.cpid);
    const std::vector<int64> older = UnitsOfInterval(made.image, rb.otherBody->cpid);
    ASSERT_EQ(newer.empty(), !crash);
    ASSERT_GE(older.size(), 3u);
    const auto bothDamaged = [&](int64 unit) {
      Image image = made.image;
      image[DivisionFileOffset(rb.current)] ^= 0x73;
      image[unit] ^= 0x73;
      return image;
    };
    ExpectRefusedAsItStands(bothDamaged(older.front()), "the newer division and the older interval's first unit");
    {
      // The newer division zeroed, so that no count of its body refuses:
      // the older interval's later units carry what the store committed.
      Image image = made.image;
      std::fill_n(image.begin() + DivisionFileOffset(rb.current), kDivisionSize, 0);
      image[older.front()] ^= 0x73;
      ExpectRefusedAsItStands(image, "the newer division zeroed and the older interval's first unit");
    }
    ExpectRefusedAsItStands(bothDamaged(older[1]), "the newer division and the older interval's second unit");
    if (!crash) {
      // The older interval's last unit holds its last transaction (written
      // without a flush) and the newer check point's nodes: lost with the
      // newer division, nothing after it in the log shows it; nor, where it
      // is the interval's only unit, before it. The interval must end with
      // the check point's nodes, its first unit must not be one that fails
      // its check, and the newer division's body, where it reads, must not
      // count more than the log reaches.
      enum class EOlder { TwoUnits, OneUnit, ALargeElement };
      const auto closedStore = [](EOlder older) {
        CrashSimRAS ras;
        LSS* store = OpenOn(ras);
        Write(*store, 1, "one");
        store->CheckPoint();
        if (older == EOlder::TwoUnits) Write(*store, 2, "two");
        // A large element: its first units hold no commit.
        Write(*store, 3, older == EOlder::ALargeElement ? ElementBytes(3, 0, kSegSize) : "three", false);
        store->CheckPoint();
        store->Close();
        return ras.GetImage();
      };
      const struct {
        const char* name;
        EOlder older;
        bool zeroDivision;
        bool zeroUnit;
      } cases[] = {
          {"the newer division zeroed, the older interval's last unit zeroed", EOlder::TwoUnits, true, true},
          {"the newer division zeroed, the last unit of the older interval's one transaction zeroed",
           EOlder::ALargeElement, true, true},
          {"the newer division damaged, the older interval's one unit damaged", EOlder::OneUnit, false, false},
          {"the newer division damaged, the older interval's one unit zeroed", EOlder::OneUnit, false, true},
      };
      for (const auto& c : cases) {
        Image image = closedStore(c.older);
        const RootBlock closed = DecodeRootBlock(image.data(), static_cast<int64>(image.size()), kSectorSize);
        const std::vector<int64> units = UnitsOfInterval(image, closed.otherBody->cpid);
        ASSERT_EQ(units.size(), c.older == EOlder::OneUnit ? 1u : 2u);
        if (c.zeroDivision)
          std::fill_n(image.begin() + DivisionFileOffset(closed.current), kDivisionSize, 0);
        else
          image[DivisionFileOffset(closed.current)] ^= 0x73;
        if (c.zeroUnit)
          std::fill_n(image.begin() + units.back(), kSectorSize, 0);
        else
          image[units.back()] ^= 0x73;
        ExpectRefusedAsItStands(image, c.name);
      }
      continue;
    }
    // Three faults: the newer division, the older interval's last unit
    // with a commit (the newer check point's nodes follow it) and the newer
    // interval's first unit. The newer interval is not found where the
    // older one ends, and its units carry the numbers after the older
    // interval's: yet the older interval breaks off before units of its
    // own, damage outside the newest interval.
    {
      const auto commitsIn = [&](int64 at) {
        struct Count final : ILogRecordVisitor {
          int32 n = 0;
          void VisitPacket(const PacketView&) override {}
          void VisitCommit(SegmentLocation, const CommitRecord&) override { ++n; }
        } count;
        FlushUnitHeader h;
        const int32 inSegment = static_cast<int32>((at - kRootBlockSize) % kSegSize);
        EXPECT_TRUE(ReadValidFlushUnit(made.image.data() + at - inSegment, kSegSize, inSegment, h));
        ParseLogRecords(made.image.data() + at - inSegment, 1, inSegment, h, count);
        return count.n;
      };
      ASSERT_EQ(commitsIn(older.back()), 0);
      std::size_t lastCommit = older.size() - 1;
      while (lastCommit > 0 && commitsIn(older[lastCommit]) == 0) --lastCommit;
      ASSERT_GT(commitsIn(older[lastCommit]), 0);
      Image image = made.image;
      std::fill_n(image.begin() + DivisionFileOffset(rb.current), kDivisionSize, 0);
      image[older[lastCommit]] ^= 0x73;
      std::fill_n(image.begin() + newer.front(), kSectorSize, 0);
      ExpectRefusedAsItStands(image, "the newer division, the older interval's last commit and the newer's first unit");
    }
    // The newer division and the older interval's one unit (its last
    // transaction and the newer check point's nodes) lost: the newer
    // interval's first unit, sound where the older interval's end would be,
    // shows that end missing.
    {
      CrashSimRAS ras;
      LSS* store = OpenOn(ras);
      Write(*store, 1, "one");
      store->CheckPoint();
      Write(*store, 2, "two", false);
      store->CheckPoint();
      Write(*store, 3, "three");
      Image image = ras.GetImage();
      store->Close();
      const RootBlock rb2 = DecodeRootBlock(image.data(), static_cast<int64>(image.size()), kSectorSize);
      const std::vector<int64> olderUnits = UnitsOfInterval(image, rb2.otherBody->cpid);
      ASSERT_EQ(olderUnits.size(), 1u);
      std::fill_n(image.begin() + DivisionFileOffset(rb2.current), kDivisionSize, 0);
      std::fill_n(image.begin() + olderUnits.front(), kSectorSize, 0);
      ExpectRefusedAsItStands(image, "the newer division and the older interval's one unit zeroed");
    }
    // The older interval whole, the newer interval's first unit damaged:
    // the newer division's state, without the newer interval's two
    // transactions.
    CrashSimRAS ras(bothDamaged(newer.front()));
    LSS* store = OpenOn(ras);
    State state = made.state;
    state.erase(13);
    state[3] = ElementBytes(3, 0, 1500);  // as written before the newer check point
    EXPECT_EQ(ReadAll(*store), state);
    EXPECT_NE(
        store->GetOpenRepair().find("from there on 2 flush units of the interval with 2 committed transactions were "
                                    "not kept"),
        std::string::npos)
        << store->GetOpenRepair();
    store->Close();
  }
}

// Fills the segment being written with elements, then writes all but the
// first of them again elsewhere: the first segment thins out, and the
// cleaner chooses it. Answers that segment.
int32 FillASegmentAndThinIt(LSS& store, State& state) {
  const int32 filled = store.GetSegmentWriter().GetCurrentSegId();
  for (uint32 k = 1; store.GetSegmentWriter().GetCurrentSegId() == filled; ++k) {
    state[k] = ElementBytes(k, 0, kSegSize / 5);
    Write(store, k, state[k]);
  }
  for (auto& [k, bytes] : state) {
    if (k == 1) continue;
    bytes = ElementBytes(k, 1, kSegSize / 5);
    Write(store, k, bytes);
  }
  return filled;
}

// The first write of a root block division among a file's operations from
// `from` on (the number of operations where there is none).
std::size_t DivisionWriteFrom(const CrashSimRAS& ras, std::size_t from) {
  std::size_t i = from;
  while (i < ras.GetNumOps() &&
         !(ras.GetOp(i).kind == CrashSimRAS::EOp::Write && ras.GetOp(i).size == kDivisionSize))
    ++i;
  return i;
}

// The newer division and the first unit of its interval damaged: the
// interval in force was closed by the newer check point, which held what
// followed its last commit, the cleaner's copies among it. The opening
// keeps them: the segment they were copied from was freed by that check
// point and written over by the newer interval.
TEST(LssRecovery, TheCopiesAClosedIntervalEndedWithAreKept) {
  CrashSimRAS ras;
  LSS* store = OpenOn(ras);
  State state;
  const int32 cleaned = FillASegmentAndThinIt(*store, state);
  ASSERT_EQ(store->GetPacketMap().Locate(Seid(1, 1)).segId, cleaned);
  store->CheckPoint();
  state[50] = "fifty";
  Write(*store, 50, state[50]);
  store->CleanerRound();  // element 1 copied to the end of the log, after the last commit
  ASSERT_NE(store->GetPacketMap().Locate(Seid(1, 1)).segId, cleaned);
  store->CheckPoint();  // the newer: the first segment is free from here on
  // The newer interval writes over the first segment.
  for (uint32 k = 100; store->GetSegmentWriter().GetCurrentSegId() != cleaned; ++k) {
    ASSERT_LT(k, 200u);
    Write(*store, k, ElementBytes(k, 0, kSegSize / 5));
  }
  Write(*store, 200, ElementBytes(200, 0, kSegSize / 5));
  Image image = ras.GetImage();
  store->Close();

  const RootBlock rb = DecodeRootBlock(image.data(), static_cast<int64>(image.size()), kSectorSize);
  image[DivisionFileOffset(rb.current)] ^= 0x73;
  image[FileOffsetOf(rb.body.lastCheckPoint)] ^= 0x73;
  CrashSimRAS damaged(image);
  store = OpenOn(damaged);
  EXPECT_EQ(ReadAll(*store), state);
  EXPECT_NE(store->GetOpenRepair().find("from there on "), std::string::npos) << store->GetOpenRepair();
  store->Close();
}

// A store whose first segment was filled, its elements but the first
// written again, a check point taken, one more element written and a
// cleaner round run: the cleaner's copies of the first segment's live
// element lie in the log past the check point.
void FillAndCleanPastACheckPoint(CrashSimRAS& file, LSS*& store, State& state) {
  store = OpenOn(file);
  const int32 cleaned = FillASegmentAndThinIt(*store, state);
  store->CheckPoint();
  state[50] = "fifty";
  Write(*store, 50, state[50]);
  store->CleanerRound();
  ASSERT_NE(store->GetPacketMap().Locate(Seid(1, 1)).segId, cleaned);
}

// A power loss tears the division of a check point that ended its interval
// with the cleaner's copies: its first sectors (the body and the first copy
// of its sequence number) reach the file, its last (the second copy) does
// not. The opening keeps the division before it, drops the copies (no
// commit follows them) and writes its own check point over their place,
// then its division into the same place as the torn one. A second power
// loss while that division is written keeps only its last sector: the two
// writes, had they carried one sequence number, would make a division that
// checks, the torn one's body naming copies that are no longer there. The
// store opens at its last commit.
TEST(LssRecovery, TwoTornWritesOfADivisionNeverMakeOneThatChecks) {
  CrashSimRAS file;
  LSS* store = nullptr;
  State state;
  ASSERT_NO_FATAL_FAILURE(FillAndCleanPastACheckPoint(file, store, state));
  const std::size_t before = file.GetNumOps();
  store->CheckPoint();
  const std::size_t first = DivisionWriteFrom(file, before);
  ASSERT_LT(first, file.GetNumOps());
  store->Close();
  const Image torn = file.TornImageAfter(first + 1, file.GetNumSectors(first) - 1);
  const int64 slot = file.GetOp(first).offset;
  ASSERT_FALSE(InspectDivision(torn.data() + slot).valid);

  CrashSimRAS opening(torn);
  store = OpenOn(opening);
  EXPECT_EQ(ReadAll(*store), state);
  store->Close();
  const std::size_t second = DivisionWriteFrom(opening, 0);
  ASSERT_LT(second, opening.GetNumOps());
  ASSERT_EQ(opening.GetOp(second).offset, slot);
  Image lost = opening.ImageAfter(second);
  const Image written = opening.ImageAfter(second + 1);
  const int64 lastSector = slot + kDivisionSize - kSectorSize;
  std::copy_n(written.begin() + lastSector, kSectorSize, lost.begin() + lastSector);

  CrashSimRAS ras(lost);
  ASSERT_EQ(MessageOf<CorruptLSSException>([&] { store = OpenOn(ras); }), "no exception");
  EXPECT_EQ(ReadAll(*store), state);
  store->Close();
}

// Every mix of sectors that power losses leave of the divisions written
// over a torn one. The store of the test above: a check point that ended
// its interval with the cleaner's copies, its division write torn in one
// of many patterns (sectors of the new write kept, the rest the old
// division's); the opening then writes its own check point and division
// into that place, torn again in each pattern; the next opening's division
// torn once more in a few. Also a second check point of the first opening's
// session (into the other place) torn so, an opening that is killed
// before its division is written and opened again, and a read-only opening
// before the one that writes. A mix is either the division of the write
// whole or fails its check, and every store opens with every transaction
// acknowledged.
TEST(LssRecovery, EveryMixOfDivisionWritesOverATornOneOpensWithAllAcknowledged) {
  struct Pattern {
    const char* name;
    bool (*kept)(int32 sector, int32 sectors);
  };
  static const Pattern kPatterns[] = {
      {"none", [](int32, int32) { return false; }},
      {"all", [](int32, int32) { return true; }},
      {"only the last", [](int32 s, int32 n) { return s == n - 1; }},
      {"only the first", [](int32 s, int32) { return s == 0; }},
      {"all but the last", [](int32 s, int32 n) { return s != n - 1; }},
      {"all but the first", [](int32 s, int32) { return s != 0; }},
      {"the first and the last", [](int32 s, int32 n) { return s == 0 || s == n - 1; }},
      {"the middle", [](int32 s, int32 n) { return s != 0 && s != n - 1; }},
      {"every other from the first", [](int32 s, int32) { return s % 2 == 0; }},
      {"every other from the second", [](int32 s, int32) { return s % 2 == 1; }},
  };
  constexpr int32 kSectors = kDivisionSize / kSectorSize;
  // The file as division write `index` left it when only the sectors of
  // the pattern reached the device; checks that the division there is the
  // one written, the one before it, or fails its check.
  const auto kept = [](const CrashSimRAS& ras, std::size_t index, const Pattern& p, const std::string& where) {
    const Image old = ras.ImageAfter(index);
    const Image written = ras.ImageAfter(index + 1);
    Image image = old;
    const int64 slot = ras.GetOp(index).offset;
    for (int32 s = 0; s < kSectors; ++s)
      if (p.kept(s, kSectors))
        std::copy_n(written.begin() + slot + int64{s} * kSectorSize, kSectorSize,
                    image.begin() + slot + int64{s} * kSectorSize);
    const auto same = [&](const Image& as) {
      return std::equal(image.begin() + slot, image.begin() + slot + kDivisionSize, as.begin() + slot);
    };
    EXPECT_TRUE(same(written) || same(old) || !InspectDivision(image.data() + slot).valid)
        << where << ": a mix that checks";
    return image;
  };
  // Opens, reads, closes: the store holds `state` and says no exception.
  const auto opens = [](CrashSimRAS& ras, const State& state, const std::string& where, bool readOnly = false) {
    LSS* store = nullptr;
    const std::string message = MessageOf<CorruptLSSException>(
        [&] { store = OpenOn(ras, SmallSettings(), readOnly); });
    EXPECT_EQ(message, "no exception") << where;
    if (store == nullptr) return false;
    EXPECT_EQ(ReadAll(*store), state) << where;
    store->Close();
    return true;
  };

  CrashSimRAS file;
  LSS* store = nullptr;
  State state;
  ASSERT_NO_FATAL_FAILURE(FillAndCleanPastACheckPoint(file, store, state));
  const std::size_t before = file.GetNumOps();
  store->CheckPoint();
  const std::size_t first = DivisionWriteFrom(file, before);
  ASSERT_LT(first, file.GetNumOps());
  store->Close();

  State later = state;
  later[60] = "sixty";
  int32 mixes = 0;
  for (const Pattern& q : kPatterns) {
    const std::string torn = std::string("first write: ") + q.name;
    const Image image1 = kept(file, first, q, torn);
    {
      CrashSimRAS readOnly(image1);
      opens(readOnly, state, torn + ", read-only", true);
    }
    // An opening killed before its division, then opened again.
    CrashSimRAS killed(image1);
    if (!opens(killed, state, torn)) continue;
    const std::size_t killedAt = DivisionWriteFrom(killed, 0);
    ASSERT_LT(killedAt, killed.GetNumOps()) << torn;
    CrashSimRAS again(killed.ImageAfter(killedAt));
    if (!opens(again, state, torn + ", its opening killed before its division")) continue;
    const std::size_t againAt = DivisionWriteFrom(again, 0);
    ASSERT_LT(againAt, again.GetNumOps()) << torn;
    for (const Pattern& p : kPatterns) {
      CrashSimRAS ras(kept(again, againAt, p, torn + ", opened again, its division: " + p.name));
      opens(ras, state, torn + ", opened again, its division: " + p.name);
    }

    CrashSimRAS opening(image1);
    store = OpenOn(opening);
    EXPECT_EQ(ReadAll(*store), state) << torn;
    const std::size_t second = DivisionWriteFrom(opening, 0);
    ASSERT_LT(second, opening.GetNumOps()) << torn;
    // A second check point of the same session, into the other place.
    Write(*store, 60, later[60]);
    const std::size_t checkPointAt = opening.GetNumOps();
    store->CheckPoint();
    const std::size_t third = DivisionWriteFrom(opening, checkPointAt);
    ASSERT_LT(third, opening.GetNumOps()) << torn;
    store->Close();
    for (const Pattern& p : kPatterns) {
      const std::string where = torn + ", the session's second check point: " + p.name;
      CrashSimRAS ras(kept(opening, third, p, where));
      opens(ras, later, where);
    }
    for (const Pattern& p : kPatterns) {
      const std::string twice = torn + ", the opening's division: " + p.name;
      CrashSimRAS o2(kept(opening, second, p, twice));
      if (!opens(o2, state, twice)) continue;
      const std::size_t next = DivisionWriteFrom(o2, 0);
      ASSERT_LT(next, o2.GetNumOps()) << twice;
      for (const Pattern& r : {kPatterns[2], kPatterns[3], kPatterns[4], kPatterns[6]}) {
        const std::string thrice = twice + ", the next opening's division: " + r.name;
        CrashSimRAS o3(kept(o2, next, r, thrice));
        if (!opens(o3, state, thrice)) continue;
        CrashSimRAS o4(o3.GetImage());
        opens(o4, state, thrice + ", opened once more");
        ++mixes;
      }
    }
  }
  EXPECT_EQ(mixes, 10 * 10 * 4);
}

// The divisions of a store that took another number over a torn division
// differ by three, not one. A session on such a store (commits, one
// unflushed, a check point, more commits, its close) is crashed after
// each of its operations (killed, its last division write torn both ways,
// the power lost), each crash also with division A or B zeroed or the
// first sector of one of its last two flush units zeroed. Each image is
// opened beside its twin, whose sequence numbers from the jump on are
// brought down by two (the divisions of a store that never jumped, the
// bytes otherwise the same): both open at the same state with the same
// words, or both are refused with the same words.
TEST(LssRecovery, DivisionsThreeApartOpenAsDivisionsOneApart) {
  CrashSimRAS file;
  LSS* store = OpenOn(file);
  const int32 cleaned = store->GetSegmentWriter().GetCurrentSegId();
  for (uint32 k = 1; store->GetSegmentWriter().GetCurrentSegId() == cleaned; ++k)
    Write(*store, k, ElementBytes(k, 0, kSegSize / 5));
  for (uint32 k = 2; k < 5; ++k) Write(*store, k, ElementBytes(k, 1, kSegSize / 5));
  store->CheckPoint();
  Write(*store, 50, "fifty");
  store->CleanerRound();
  const std::size_t before = file.GetNumOps();
  store->CheckPoint();
  const std::size_t first = DivisionWriteFrom(file, before);
  ASSERT_LT(first, file.GetNumOps());
  store->Close();

  // The opening over the torn division takes the number three above the
  // one in force; then the session.
  CrashSimRAS session(file.TornImageAfter(first + 1, file.GetNumSectors(first) - 1));
  store = OpenOn(session);
  const std::size_t jump = DivisionWriteFrom(session, 0);
  ASSERT_LT(jump, session.GetNumOps());
  const Image jumped = session.ImageAfter(jump + 1);
  const DivisionState a = InspectDivision(jumped.data() + kDivisionAOffset);
  const DivisionState b = InspectDivision(jumped.data() + kDivisionBOffset);
  ASSERT_TRUE(a.valid && b.valid);
  ASSERT_EQ(b.msn1, a.msn1 + 3);
  const int32 jumpedTo = b.msn1;
  Write(*store, 60, ElementBytes(60, 0, kSegSize / 3));
  Write(*store, 61, "sixty-one", false);
  Write(*store, 62, ElementBytes(62, 0, kSegSize / 2));
  store->CheckPoint();
  Write(*store, 63, ElementBytes(63, 0, kSegSize / 3));
  Write(*store, 64, "sixty-four");
  store->Close();

  const auto twin = [jumpedTo](Image image) {
    for (const int64 at : {kDivisionAOffset, kDivisionBOffset}) {
      octet* d = image.data() + at;
      const DivisionState s = InspectDivision(d);
      if (s.valid) {
        if (s.msn1 >= jumpedTo) SealDivision(d, s.msn1 - 2);
        continue;
      }
      if (s.msn1 >= jumpedTo) StoreInt32(d + 4, s.msn1 - 2);
      if (s.msn2 >= jumpedTo) StoreInt32(d + kDivisionMsn2Offset, s.msn2 - 2);
    }
    return image;
  };
  struct Outcome {
    std::string message;
    State state;
    std::string repair;
    bool operator==(const Outcome&) const = default;
  };
  const auto open = [](const Image& image) {
    CrashSimRAS ras(image);
    Outcome o;
    LSS* s = nullptr;
    o.message = MessageOf<CorruptLSSException>([&] { s = OpenOn(ras); });
    // Some refusals carry the opening's whole log, which prints the
    // sequence numbers: their last line says why.
    if (const std::size_t why = o.message.rfind("LSS is corrupt"); why != std::string::npos)
      o.message = o.message.substr(why, o.message.find('\n', why) - why);
    if (s != nullptr) {
      o.state = ReadAll(*s);
      o.repair = s->GetOpenRepair();
      s->Close();
    }
    return o;
  };
  int32 compared = 0;
  int32 refused = 0;
  for (std::size_t k = jump + 2; k <= session.GetNumOps(); ++k) {
    std::vector<std::pair<std::string, Image>> crashes{{"killed", session.ImageAfter(k)}};
    if (session.GetOp(k - 1).kind == CrashSimRAS::EOp::Write && session.GetOp(k - 1).size == kDivisionSize) {
      crashes.emplace_back("its division's first sector kept", session.TornImageAfter(k, 1));
      crashes.emplace_back("its division's last sector lost",
                           session.TornImageAfter(k, session.GetNumSectors(k - 1) - 1));
    }
    crashes.emplace_back("the power lost", session.PowerLossImageAfter(k, k));
    std::vector<int64> units;
    for (std::size_t i = jump + 1; i < k; ++i)
      if (session.GetOp(i).kind == CrashSimRAS::EOp::Write && session.GetOp(i).offset >= kRootBlockSize)
        units.push_back(session.GetOp(i).offset);
    for (const auto& [how, crashed] : crashes) {
      std::vector<std::pair<std::string, Image>> damaged{{"", crashed}};
      for (const int64 at : {kDivisionAOffset, kDivisionBOffset}) {
        Image d = crashed;
        std::fill_n(d.begin() + at, kDivisionSize, octet{0});
        damaged.emplace_back(at == kDivisionAOffset ? ", A zeroed" : ", B zeroed", std::move(d));
      }
      for (std::size_t u = units.size() > 2 ? units.size() - 2 : 0; u < units.size(); ++u) {
        Image d = crashed;
        if (units[u] + kSectorSize > static_cast<int64>(d.size())) continue;
        std::fill_n(d.begin() + units[u], kSectorSize, octet{0});
        damaged.emplace_back(", the unit at " + std::to_string(units[u]) + " zeroed", std::move(d));
      }
      for (const auto& [what, image] : damaged) {
        const Outcome three = open(image);
        const Outcome one = open(twin(image));
        EXPECT_EQ(three, one) << "after operation " << k << ", " << how << what << ": " << three.message << " / "
                              << one.message << "; " << three.repair << " / " << one.repair;
        ++compared;
        if (three.message != "no exception") ++refused;
      }
    }
  }
  EXPECT_GT(compared, 100);
  EXPECT_GT(refused, 0);
}

// A crash inside a store's first check point after its creation, before
// that check point's division (the first in A) is written: beside B of
// sequence 1, a blank A is one never written, and the opening says nothing
// of a damaged division, whatever it makes of the interval the check point
// began.
TEST(LssRecovery, ADivisionNeverWrittenIsNotCalledDamaged) {
  CrashSimRAS file;
  SyncGateRAS* gate = nullptr;
  LSS* store = OpenGated(file, gate);
  Write(*store, 1, "one");
  Image crashed;
  CommitInsideACheckPoint(*store, *gate, 2, "two", [&] { crashed = file.GetImage(); });
  store->Close();
  ASSERT_TRUE(InspectDivision(crashed.data() + kDivisionAOffset).blank);

  CrashSimRAS ras(crashed);
  store = OpenOn(ras);
  const State state = ReadAll(*store);
  EXPECT_TRUE(state == (State{{1, "one"}}) || state == (State{{1, "one"}, {2, "two"}}));
  EXPECT_EQ(store->GetOpenRepair(), "");
  store->Close();
}

// A newer interval told of, its division and its first unit damaged: that
// division was written by an opening, which counted one session more than
// the older division. The opening that tells of the interval counts above
// it, so that no two sessions share an mssn.
TEST(LssRecovery, AToldNewerIntervalCountsAboveTheMssnOfItsDamagedDivision) {
  CrashSimRAS first;
  LSS* store = OpenOn(first);
  Write(*store, 1, "one");
  store->CheckPoint();
  Write(*store, 2, "two");
  const Image crashed = first.GetImage();
  store->Close();
  CrashSimRAS second(crashed);
  store = OpenOn(second);
  const int32 damagedMssn = store->GetMSSN();  // the opening's division holds it
  Write(*store, 3, "three");
  Write(*store, 4, "four");
  Image image = second.GetImage();
  store->Close();

  const RootBlock rb = DecodeRootBlock(image.data(), static_cast<int64>(image.size()), kSectorSize);
  ASSERT_EQ(rb.body.mssn, damagedMssn);
  const std::vector<int64> newer = UnitsOfInterval(image, rb.body.cpid);
  ASSERT_EQ(newer.size(), 2u);
  std::fill_n(image.begin() + DivisionFileOffset(rb.current), kDivisionSize, 0);
  std::fill_n(image.begin() + newer.front(), kSectorSize, 0);
  CrashSimRAS damaged(image);
  LSS* opened = nullptr;
  ASSERT_EQ(MessageOf<CorruptLSSException>([&] { opened = OpenOn(damaged); }), "no exception");
  EXPECT_EQ(ReadAll(*opened), (State{{1, "one"}, {2, "two"}}));
  EXPECT_NE(opened->GetOpenRepair().find("from there on 2 flush units of the interval with 2 committed transactions"),
            std::string::npos)
      << opened->GetOpenRepair();
  EXPECT_GT(opened->GetMSSN(), damagedMssn);
  opened->Close();
}

// A file that grows in steps, cut at a step below the segments its
// division counts as live, above its check point's: a length growth gives
// a file, yet it does not hold what the store holds. Closed in order, the
// store would open from its check point without reading the file whole; it
// is refused as it stands.
TEST(LssRecovery, AFileCutAtAGrowthStepBelowItsLiveSegmentsIsRefused) {
  constexpr int64 kStep = 4 * kSegSize;
  CrashSimRAS ras({}, kStep);
  LssSettings settings = SmallSettings();
  settings.cleanerUtilisationPercent = 0;  // nothing moves but what the test writes
  LSS* store = OpenOn(ras, settings);
  Write(*store, 1, ElementBytes(1, 0, 3 * kSegSize));
  Write(*store, 2, ElementBytes(2, 0, 3 * kSegSize));
  Write(*store, 1, "short");  // the segments of element 1 empty out
  store->CheckPoint();
  // The log goes on in those segments, and the check point lies there.
  for (uint32 k = 3; store->GetSegmentWriter().GetCurrentSegId() > 3; ++k) {
    ASSERT_LT(k, 40u);
    Write(*store, k, ElementBytes(k, 0, 1500));
  }
  store->CheckPoint();
  ASSERT_LE(store->GetPositionOfLastCheckPoint().segId, 4);
  store->Close();
  Image image = ras.GetImage();
  const int64 cutAt = kRootBlockSize + 4 * kSegSize;
  ASSERT_EQ(cutAt % kStep, 0);
  ASSERT_GT(static_cast<int64>(image.size()), cutAt + kSegSize);
  image.resize(static_cast<std::size_t>(cutAt));
  CrashSimRAS cut(image, kStep);
  const std::string refused = MessageOf<CorruptLSSException>([&] { OpenOn(cut)->Close(); });
  EXPECT_EQ(refused.rfind("LSS is corrupt : The file is ", 0), 0u) << refused;
  EXPECT_TRUE(cut.GetImage() == image) << "the refused file was changed";
}

// Two intervals past the one in force carry transaction numbers it does
// not reach: the newer one's, whose division and first unit are damaged,
// and one after it whose check point's division was never written (its
// commits never returned). Which of them is the newest, the numbers alone
// do not show: the store is refused as it stands. Rows: the one whose
// division was never written lies first in the file (it went on in
// segments the newer check point freed, which the older interval had
// entered and emptied); or the two lie in the order written, the interval
// in force whole, and the first of them begins with no sound unit, as the
// newest would where only its first unit was lost (the second shows that
// it is not the only one).
TEST(LssRecovery, TwoIntervalsPastTheOneInForceAreRefused) {
  for (const bool neverFirst : {true, false}) {
    SCOPED_TRACE(neverFirst ? "the interval never named lies first" : "in the order written");
    CrashSimRAS ras;
    LssSettings settings = SmallSettings();
    settings.cleanerUtilisationPercent = 0;  // nothing moves but what the test writes
    LSS* store = OpenOn(ras, settings);
    Write(*store, 1, "one");
    store->CheckPoint();
    if (neverFirst) {
      // Segments the older interval enters and empties: free from the
      // newer check point on, and no part of the older division's state.
      Write(*store, 5, ElementBytes(5, 0, 3 * kSegSize));
      Write(*store, 5, "short");
    } else {
      Write(*store, 5, "five");
    }
    store->CheckPoint();
    const int32 freedBelow = store->GetPositionOfLastCheckPoint().segId;
    Write(*store, 2, "two");
    Write(*store, 3, "three");
    const Image beforeThird = ras.GetImage();
    store->CheckPoint();
    for (uint32 k = 4; neverFirst && store->GetSegmentWriter().GetCurrentSegId() >= freedBelow; ++k) {
      ASSERT_LT(k, 60u);
      Write(*store, k, ElementBytes(k, 0, 1500));
    }
    Write(*store, 98, "after the third check point");
    Write(*store, 99, "and one more");
    Image image = ras.GetImage();
    store->Close();

    // The third check point's division never written: the one it took the
    // place of, as it was.
    const RootBlock third = DecodeRootBlock(image.data(), static_cast<int64>(image.size()), kSectorSize);
    const int64 division = DivisionFileOffset(third.current);
    std::copy_n(beforeThird.begin() + division, kDivisionSize, image.begin() + division);
    const RootBlock rb = DecodeRootBlock(image.data(), static_cast<int64>(image.size()), kSectorSize);
    ASSERT_NE(rb.current, third.current);
    const std::vector<int64> newer = UnitsOfInterval(image, rb.body.cpid);
    const std::vector<int64> never = UnitsOfInterval(image, third.body.cpid);
    ASSERT_EQ(newer.size(), 3u);  // two commits and the third check point's nodes
    ASSERT_GE(never.size(), 2u);
    if (neverFirst)
      ASSERT_LT(never.front(), newer.front());
    else
      ASSERT_LT(newer.back(), never.front());
    std::fill_n(image.begin() + DivisionFileOffset(rb.current), kDivisionSize, 0);
    std::fill_n(image.begin() + newer.front(), kSectorSize, 0);
    ExpectRefusedAsItStands(image, "the newer division and its interval's first unit, an interval after it");
  }
}

// A transaction cut short by a crash left its first packets in the unit of
// the last commit; the opening after the crash took its check point after
// that unit. With that check point's division damaged later, the interval
// before it is replayed as the check point closed it: the cut transaction
// is no part of it.
TEST(LssRecovery, ATransactionACrashCutShortIsNoPartOfTheIntervalItEnds) {
  CrashSimRAS ras;
  LSS* store = OpenOn(ras);
  Write(*store, 1, "one");
  store->CheckPoint();
  Write(*store, 2, "two", false);
  ILssTransaction* txn = store->OpenTransaction();
  const std::string big = ElementBytes(9, 0, kSegSize);  // from the unit of the last commit into the next segment
  ICloseableOutputStream* out = txn->WriteSerialElement(9, 1);
  out->WriteStream(big.data(), static_cast<ssize32>(big.size()));
  out->Close();
  store->GetSegmentWriter().Flush();
  CrashSimRAS cut(ras.GetImage());
  txn->Close();
  store->Close();

  store = OpenOn(cut);
  EXPECT_EQ(ReadAll(*store), (State{{1, "one"}, {2, "two"}}));
  Write(*store, 10, "ten");
  Image image = cut.GetImage();
  store->Close();

  const RootBlock rb = DecodeRootBlock(image.data(), static_cast<int64>(image.size()), kSectorSize);
  image[DivisionFileOffset(rb.current)] ^= 0x73;
  CrashSimRAS damaged(image);
  store = OpenOn(damaged);
  EXPECT_EQ(ReadAll(*store), (State{{1, "one"}, {2, "two"}, {10, "ten"}}));
  store->Close();
}

// An opening after a crash moves the log back to its last commit: its
// check point writes the packet map's nodes there, at the place and fsn of
// the first unit of the transaction the crash cut short. Killed before its
// division, it leaves a log whose replay ends after those nodes, with that
// transaction's later units, sound and without a commit, past a place where
// no unit of the interval lies: the next opening keeps every committed
// transaction and has nothing to tell. Where the log ends at a unit whose
// header was damaged instead, what that unit held is told as not kept.
TEST(LssRecovery, AnOpeningKilledInItsCheckPointLeavesNothingToTell) {
  CrashSimRAS ras;
  LSS* store = OpenOn(ras);
  Write(*store, 1, "one");
  store->CheckPoint();
  Write(*store, 2, ElementBytes(2, 0, 700));
  // A transaction cut short: two units written, no commit.
  ILssTransaction* txn = store->OpenTransaction();
  for (uint32 k = 100; k < 102; ++k) {
    const std::string bytes = ElementBytes(k, 0, 2500);
    ICloseableOutputStream* out = txn->WriteSerialElement(k, 1);
    out->WriteStream(bytes.data(), static_cast<ssize32>(bytes.size()));
    out->Close();
    store->GetSegmentWriter().Flush();
  }
  const Image crashed = ras.GetImage();
  txn->Close();
  store->Close();
  const State state{{1, "one"}, {2, ElementBytes(2, 0, 700)}};
  {
    // The cut-short transaction's first unit: the one after element 2's.
    const RootBlock rb = DecodeRootBlock(crashed.data(), static_cast<int64>(crashed.size()), kSectorSize);
    const std::vector<int64> units = UnitsOfInterval(crashed, rb.body.cpid);
    ASSERT_EQ(units.size(), 3u);
    Image image = crashed;
    std::fill_n(image.begin() + units[1], kFlushUnitHeaderSize, 0);
    CrashSimRAS damaged(image);
    LSS* opened = nullptr;
    ASSERT_EQ(MessageOf<CorruptLSSException>([&] { opened = OpenOn(damaged); }), "no exception");
    EXPECT_EQ(ReadAll(*opened), state);
    EXPECT_NE(opened->GetOpenRepair().find("what it held was not kept, and 1 sound flush unit of the interval, with no "
                                           "committed transaction, lay beyond it"),
              std::string::npos)
        << opened->GetOpenRepair();
    opened->Close();
  }

  CrashSimRAS opening(crashed);
  OpenOn(opening)->Close();
  std::size_t division = 0;
  while (division < opening.GetNumOps() && !(opening.GetOp(division).kind == CrashSimRAS::EOp::Write &&
                                              opening.GetOp(division).size == kDivisionSize))
    ++division;
  ASSERT_LT(division, opening.GetNumOps());
  CrashSimRAS killed(opening.ImageAfter(division));
  LSS* reopened = nullptr;
  ASSERT_EQ(MessageOf<CorruptLSSException>([&] { reopened = OpenOn(killed); }), "no exception");
  EXPECT_EQ(ReadAll(*reopened), state);
  EXPECT_EQ(reopened->GetOpenRepair(), "");
  reopened->Close();
}

// A crash inside a check point, after its log and before its division: a
// transaction that appended to the new interval meanwhile never returned.
// The next opening keeps nothing of that interval and makes its unit
// unreadable before it writes its own division, whose check point lands
// where that unit lay: whichever division is damaged afterwards, the
// dropped transaction never comes back, and no line calls the older
// division the newer.
TEST(LssRecovery, UnitsAnOpeningDropsNeverComeBack) {
  CrashSimRAS file;
  SyncGateRAS* gate = nullptr;
  LSS* store = OpenGated(file, gate);
  Write(*store, 1, "one");
  store->CheckPoint();
  Write(*store, 2, "two");
  Image crashed;
  // The third commit's unit is in the file, the division is not.
  CommitInsideACheckPoint(*store, *gate, 3, "three", [&] { crashed = file.GetImage(); });
  store->Close();

  const RootBlock before = DecodeRootBlock(crashed.data(), static_cast<int64>(crashed.size()), kSectorSize);
  CrashSimRAS opened(crashed);
  store = OpenOn(opened);
  EXPECT_EQ(ReadAll(*store), (State{{1, "one"}, {2, "two"}}));
  EXPECT_EQ(store->GetOpenRepair(), "");
  const SegmentLocation dropped = store->GetPositionOfLastCheckPoint();
  store->Close();
  const Image image = opened.GetImage();
  const RootBlock rb = DecodeRootBlock(image.data(), static_cast<int64>(image.size()), kSectorSize);
  // The shape the test is about: the opening's check point lies where the
  // dropped unit was, with nothing written after it.
  FlushUnitHeader h;
  ASSERT_TRUE(
      ReadValidFlushUnit(crashed.data() + SegmentFileOffset(dropped.segId, kSegSize), kSegSize, dropped.offset, h));
  ASSERT_FALSE(h.cpid == before.body.cpid);
  ASSERT_EQ(h.fsn, 1);
  EXPECT_TRUE(std::all_of(image.begin() + FileOffsetOf(dropped), image.begin() + FileOffsetOf(dropped) + kSectorSize,
                          [](octet b) { return b == 0; }))
      << "the dropped unit is still there";

  for (const EDivision d : {EDivision::A, EDivision::B}) {
    const bool isNewer = d == rb.current;
    const std::string letter(1, d == EDivision::A ? 'A' : 'B');
    for (const bool zeroed : {false, true}) {
      SCOPED_TRACE(std::string(isNewer ? "the newer" : "the older") + " division " + (zeroed ? "zeroed" : "damaged"));
      Image damaged = image;
      if (zeroed)
        std::fill_n(damaged.begin() + DivisionFileOffset(d), kDivisionSize, 0);
      else
        damaged[DivisionFileOffset(d)] ^= 0x73;
      CrashSimRAS ras(damaged);
      store = OpenOn(ras);
      EXPECT_EQ(ReadAll(*store), (State{{1, "one"}, {2, "two"}}));
      const std::string repair = store->GetOpenRepair();
      if (isNewer)
        EXPECT_NE(repair.find("root block division " + letter + " (the newer) is damaged"), std::string::npos)
            << repair;
      else
        EXPECT_EQ(repair.find("(the newer)"), std::string::npos) << repair;
      store->Close();
    }
  }
}

// A crash that tears the division of a store's first check point, after a
// transaction appended to the new interval meanwhile, into a segment of its
// own: the interval of the division in force entered segments that the new
// store's table does not count yet, and the later interval, found where it
// ends, names a segment past them. The store opens with every transaction
// whose commit returned, whatever part of the division reached the file.
TEST(LssRecovery, ATornDivisionAfterALogThatEnteredSegmentsOpensWhole) {
  CrashSimRAS file;
  SyncGateRAS* gate = nullptr;
  LSS* store = OpenGated(file, gate);
  State expected;
  for (uint32 low = 1; low <= 6; ++low) {
    expected[low] = std::string(kSegSize - 1000, static_cast<char>('a' + low));
    Write(*store, low, expected[low]);
  }
  expected[7] = std::string(kSegSize + 2000, 'z');  // enters a segment of its own
  const std::size_t from = file.GetNumOps();
  CommitInsideACheckPoint(*store, *gate, 7, expected[7]);
  std::size_t division = file.GetNumOps();
  for (std::size_t i = from; i < file.GetNumOps() && division == file.GetNumOps(); ++i)
    if (file.GetOp(i).kind == CrashSimRAS::EOp::Write && file.GetOp(i).size == kDivisionSize) division = i;
  ASSERT_LT(division, file.GetNumOps());
  const int32 pieces = file.GetNumSectors(division);
  store->Close();

  for (const int32 kept : {1, pieces / 2, pieces - 1}) {
    SCOPED_TRACE("the division torn after " + std::to_string(kept) + " of " + std::to_string(pieces) + " pieces");
    CrashSimRAS crashed(file.TornImageAfter(division + 1, kept));
    LSS* opened = nullptr;
    try {
      opened = OpenOn(crashed);
    } catch (const IException& e) {
      FAIL() << Str(ExceptionText(e));
    }
    EXPECT_EQ(ReadAll(*opened), expected);
    opened->Close();
  }
}

// A crash after the log entered segments that no division's table counts
// yet, the newer division damaged: the opening replays the older
// interval and the later one, whose segments it adds to the table, and its
// check point writes a table that the next opening reads. Opened twice,
// with what the log of either interval wrote, written over or deleted.
TEST(LssRecovery, ALaterIntervalThatEnteredNewSegmentsOpensTwice) {
  const struct {
    const char* name;
    bool olderEnters;  // the older interval enters new segments too
    bool deletes;      // the later interval deletes what the older one wrote
  } shapes[] = {
      {"the later interval enters new segments", false, false},
      {"both intervals enter new segments", true, false},
      {"the later interval deletes and writes over the older one's elements", true, true},
  };
  for (const auto& shape : shapes) {
    for (const bool zeroed : {false, true}) {
      SCOPED_TRACE(std::string(shape.name) + (zeroed ? ", the newer division zeroed" : ", its first byte damaged"));
      CrashSimRAS ras;
      LSS* store = OpenOn(ras);
      State state;
      const auto put = [&](uint32 key, int32 version, std::size_t n) {
        state[key] = ElementBytes(key, version, n);
        Write(*store, key, state[key]);
      };
      put(1, 0, 300);
      put(2, 0, 900);
      store->CheckPoint();
      put(3, 0, shape.olderEnters ? 2 * kSegSize + 300 : 700);
      put(2, 1, 1200);
      store->CheckPoint();
      const int32 counted = static_cast<int32>(
          DecodeRootBlock(ras.GetImage().data(), static_cast<int64>(ras.GetImage().size()), kSectorSize)
              .body.sut.utilisation.size());
      if (shape.deletes) {
        Delete(*store, 3);
        state.erase(3);
        put(2, 2, 500);
      }
      put(4, 0, 3 * kSegSize + 100);
      put(5, 0, 200);
      ASSERT_GE(store->GetSegmentWriter().GetCurrentSegId(), counted);
      Image image = ras.GetImage();
      store->Close();

      const RootBlock rb = DecodeRootBlock(image.data(), static_cast<int64>(image.size()), kSectorSize);
      if (zeroed)
        std::fill_n(image.begin() + DivisionFileOffset(rb.current), kDivisionSize, 0);
      else
        image[DivisionFileOffset(rb.current)] ^= 0x73;
      CrashSimRAS damaged(image);
      for (const char* opening : {"first", "second"}) {
        SCOPED_TRACE(std::string("the ") + opening + " opening");
        LSS* opened = nullptr;
        EXPECT_EQ(MessageOf<CorruptLSSException>([&] { opened = OpenOn(damaged); }), "no exception");
        if (opened == nullptr) break;
        EXPECT_EQ(ReadAll(*opened), state);
        opened->Close();
      }
    }
  }
}

// A transaction in progress after the newer check point has written its
// units over the older interval's log (in segments that check point
// freed), and none of them commits: with the newer division damaged, no
// transaction number shows what the older interval lost where it was
// written over. The unit of another interval that lies where the older
// interval's log goes on does: the store is refused as it stands.
TEST(LssRecovery, AnOlderIntervalWrittenOverIsNotOpenedForADamagedNewerDivision) {
  CrashSimRAS ras;
  LssSettings settings = SmallSettings();
  settings.cleanerUtilisationPercent = 0;  // nothing moves but what the test writes
  LSS* store = OpenOn(ras, settings);
  Write(*store, 1, ElementBytes(1, 0, 3 * kSegSize));
  Write(*store, 9, "stays");  // keeps the older check point's segment in use
  store->CheckPoint();
  const int32 olderCheckPoint = store->GetPositionOfLastCheckPoint().segId;
  // The older interval: element 2 written over and over, element 1 made
  // short: the segments it fills empty out.
  std::vector<int32> olderLog;
  for (int32 v = 0; v < 40; ++v) {
    const int32 seg = store->GetSegmentWriter().GetCurrentSegId();
    if (seg != olderCheckPoint && std::find(olderLog.begin(), olderLog.end(), seg) == olderLog.end())
      olderLog.push_back(seg);
    Write(*store, 2, ElementBytes(2, v, 1500));
  }
  Write(*store, 1, "short");
  store->CheckPoint();
  // The segment of the newer check point stays in use.
  olderLog.erase(std::find(olderLog.begin(), olderLog.end(), store->GetPositionOfLastCheckPoint().segId));
  ASSERT_GE(olderLog.size(), 2u);
  // The newer interval: one transaction, not committed, until the log
  // writes in a segment of the older interval's log.
  ILssTransaction* txn = store->OpenTransaction();
  for (uint32 k = 100;
       std::find(olderLog.begin(), olderLog.end(), store->GetSegmentWriter().GetCurrentSegId()) == olderLog.end();
       ++k) {
    ASSERT_LT(k, 200u);
    const std::string bytes = ElementBytes(k, 0, 1500);
    ICloseableOutputStream* out = txn->WriteSerialElement(k, 1);
    out->WriteStream(bytes.data(), static_cast<ssize32>(bytes.size()));
    out->Close();
  }
  store->GetSegmentWriter().Flush();
  Image image = ras.GetImage();
  txn->Close();
  store->Close();

  // The scene as it crashed opens whole; with the newer division damaged it
  // is refused.
  {
    CrashSimRAS whole(image);
    LSS* reopened = OpenOn(whole);
    EXPECT_EQ(Read(*reopened, 2), ElementBytes(2, 39, 1500));
    EXPECT_EQ(Read(*reopened, 100), "null");
    reopened->Close();
  }
  const RootBlock rb = DecodeRootBlock(image.data(), static_cast<int64>(image.size()), kSectorSize);
  image[DivisionFileOffset(rb.current)] ^= 0x73;
  ExpectRefusedAsItStands(image, "the newer division damaged");
}

// The proof of a later interval: its first commit carries the transaction
// number due after the older interval. A unit of another interval there
// with a lower number is left from an earlier use of the segment and is not
// replayed (the damaged division's cpid, which could name it, damaged too).
TEST(LssRecovery, ALaterIntervalIsBelievedOnlyWithTheTransactionNumberDue) {
  CrashSimRAS ras;
  LSS* store = OpenOn(ras);
  Write(*store, 1, "one");
  store->CheckPoint();
  Write(*store, 2, "two");
  store->CheckPoint();
  Write(*store, 3, "three");
  Image image = ras.GetImage();
  store->Close();

  const RootBlock rb = DecodeRootBlock(image.data(), static_cast<int64>(image.size()), kSectorSize);
  // The later interval's first unit: its commit number set one below the one due.
  const int64 unit = FileOffsetOf(rb.body.lastCheckPoint);
  ASSERT_EQ(lss::LoadInt64(CommitNumberOf(image, unit)), rb.body.numTransactions);
  SetCommitNumber(image, unit, rb.body.numTransactions - 1);
  // The newer division's cpid damaged.
  image[DivisionFileOffset(rb.current) + FieldOffset(rb.body, [](DivisionBody& b) { b.cpid.Data1 ^= 1; })] ^= 0x73;

  CrashSimRAS damaged(image);
  store = OpenOn(damaged);
  EXPECT_EQ(ReadAll(*store), (State{{1, "one"}, {2, "two"}}));
  store->Close();
}

// The log commits the store's transactions in order. A replayed unit whose
// commit carries another number than the one due is no part of the
// interval: the store is refused as it stands (it must not count that
// unit among those it did not keep, and make it unreadable).
TEST(LssRecovery, AReplayedCommitOfAnotherNumberIsRefused) {
  std::vector<int64> units;
  const Image made = CommitsAfterCheckPoint(3, units);
  for (const int64 off : {7, -1}) {
    Image image = made;
    const int64 due = lss::LoadInt64(CommitNumberOf(image, units[1]));
    SetCommitNumber(image, units[1], due + off);
    ExpectRefusedAsItStands(image, "the second commit numbered " + std::to_string(off) + " from the one due");
  }
  // A second sound unit of the interval's fsn 1, past the log's end in its
  // segment, whose commit carries a number the log does not reach: no write
  // of the store makes two units of one place in the log.
  {
    Image image = made;
    const int32 length = PaddedFlushUnitLength(DecodeFlushUnitHeader(image.data() + units[0]).size, kSectorSize);
    const int64 last = units[2] + PaddedFlushUnitLength(DecodeFlushUnitHeader(image.data() + units[2]).size, kSectorSize);
    const int64 copy = last + 2 * kSectorSize;
    ASSERT_EQ((units[0] - kRootBlockSize) / kSegSize, (copy + length - 1 - kRootBlockSize) / kSegSize);
    std::copy_n(image.begin() + units[0], length, image.begin() + copy);
    SetCommitNumber(image, copy, lss::LoadInt64(CommitNumberOf(image, units[2])) + 5);
    ExpectRefusedAsItStands(image, "a copy of the interval's first unit carrying a number past the log's");
  }
}

// A crashed store whose newer division fails its check and whose older
// interval breaks off at a damaged unit in its last segment: the later
// interval, which begins the next segment (its check point closed the
// older interval at the end of a segment) and holds no commit yet, is found
// where the log goes on, named by the damaged division. The older
// interval does not end with the later check point's nodes: damage outside
// the newest interval, refused as the file stands (it opened without the
// transactions the damaged unit and those after it carried, and said
// nothing of them).
TEST(LssRecovery, AnOlderIntervalBrokenOffBeforeALaterOneFoundInTheNextSegmentIsRefused) {
  bool shaped = false;
  for (int32 last = 200; last < kSegSize && !shaped; last += 100) {
    CrashSimRAS ras;
    LSS* store = OpenOn(ras);
    Write(*store, 1, "one");
    store->CheckPoint();
    const Image first = ras.GetImage();
    const Guid older = DecodeRootBlock(first.data(), static_cast<int64>(first.size()), kSectorSize).body.cpid;
    for (uint32 k = 2; k < 6; ++k) Write(*store, k, ElementBytes(k, 0, 1200));
    Write(*store, 6, ElementBytes(6, 0, static_cast<std::size_t>(last)));
    store->CheckPoint();
    const SegmentLocation newer = store->GetPositionOfLastCheckPoint();
    // The later interval: a transaction not committed yet, its unit written.
    ILssTransaction* txn = store->OpenTransaction();
    ICloseableOutputStream* out = txn->WriteSerialElement(7, 1);
    out->WriteStream("seven", 5);
    out->Close();
    store->GetSegmentWriter().Flush();
    Image image = ras.GetImage();
    txn->Close();
    store->Close();
    if (newer.offset != kSegSize) continue;
    // The older interval's last two units lie in the segment it ends in.
    const std::vector<int64> units = UnitsOfInterval(image, older);
    ASSERT_GE(units.size(), 3u);
    const int64 damaged = units[units.size() - 2];
    if (damaged < FileOffsetOf({newer.segId, 0})) continue;
    shaped = true;
    const RootBlock rb = DecodeRootBlock(image.data(), static_cast<int64>(image.size()), kSectorSize);
    image[DivisionFileOffset(rb.current)] ^= 0x73;
    std::fill_n(image.begin() + damaged, kFlushUnitHeaderSize, 0);
    ExpectRefusedAsItStands(image, "the newer division and the older interval's next to last unit");
  }
  EXPECT_TRUE(shaped) << "no older interval closed at the end of a segment with its last two units in it";
}

// Transaction 0 is a number like any other. The store's first interval
// (of the all-zero cpid) left its first units, which commit transaction 0
// on, in a segment that the check point after it freed and the interval in
// force named as its next: with the other division failing its check, that
// unit is no later interval. The other division fails either as the older
// (the store's first, damaged in a store closed in order) or as the newer,
// its write torn before its last sector by a crash inside the next check
// point: the interval in force, which that check point closed, holds every
// committed transaction either way.
TEST(LssRecovery, TheFirstIntervalsUnitWhereTheLogGoesOnIsNoLaterInterval) {
  for (const bool torn : {false, true}) {
    SCOPED_TRACE(torn ? "the next check point's division torn" : "closed, the older division damaged");
    CrashSimRAS ras;
    LSS* store = OpenOn(ras);
    SegmentWriter& log = store->GetSegmentWriter();
    Write(*store, 9, ElementBytes(9, 0, kSegSize + kSegSize / 2));  // segment 1, and segment 2 in part
    Delete(*store, 9);
    Write(*store, 1, "one");
    store->CheckPoint();  // segment 1 is free from here on
    State state{{1, "one"}};
    // The interval in force fills its segments until the next one it names
    // is segment 1.
    uint32 k = 2;
    for (FlushUnitHeader h; !(ReadValidFlushUnit(log.GetCurrentBuffer()->Data(), kSegSize, 0, h) && h.nextSegId == 1);
         ++k) {
      ASSERT_LT(k, 40u);
      state[k] = ElementBytes(k, 0, 2000);
      Write(*store, k, state[k]);
    }
    Image image;
    if (torn) {
      const std::size_t before = ras.GetNumOps();
      store->CheckPoint();
      std::size_t division = before;
      while (division < ras.GetNumOps() && !(ras.GetOp(division).kind == CrashSimRAS::EOp::Write &&
                                              ras.GetOp(division).size == kDivisionSize))
        ++division;
      ASSERT_LT(division, ras.GetNumOps());
      image = ras.TornImageAfter(division + 1, ras.GetNumSectors(division) - 1);
      store->Close();
    } else {
      image = ras.GetImage();
      store->Close();
    }
    const RootBlock rb = DecodeRootBlock(image.data(), static_cast<int64>(image.size()), kSectorSize);
    FlushUnitHeader first;
    ASSERT_TRUE(ReadValidFlushUnit(image.data() + SegmentFileOffset(1, kSegSize), kSegSize, 0, first));
    ASSERT_TRUE(first.cpid == Guid{});
    if (torn) {
      // Division B, the newer, holds its new first sequence copy and its
      // old second one.
      ASSERT_EQ(rb.current, EDivision::A);
      ASSERT_FALSE(rb.divisionB.valid);
      ASSERT_GT(rb.divisionB.msn1, rb.divisionB.msn2);
    } else {
      ASSERT_EQ(rb.sequence, 2);  // the store's first division, B, is the older
      image[kDivisionBOffset] ^= 0x73;
    }

    CrashSimRAS damaged(image);
    store = nullptr;
    EXPECT_EQ(MessageOf<CorruptLSSException>([&] { store = OpenOn(damaged); }), "no exception");
    if (store == nullptr) continue;
    EXPECT_EQ(ReadAll(*store), state);
    EXPECT_EQ(store->GetNumTransactions(), static_cast<int64>(k) + 1);
    EXPECT_EQ(store->GetOpenRepair(), "");
    store->Close();
  }
}

// A store closed in order with both divisions valid opens from its check
// point without reading the file whole; after a crash the opening reads it
// all.
TEST(LssOpen, OnlyACrashOrADamagedDivisionReadsTheFileWhole) {
  class CountingRAS final : public IRAS {
   public:
    explicit CountingRAS(IRAS& inner) : inner_(inner) {}
    void Close() override {}
    void Read(void* b, int64 o, int32 n) override {
      read_ += n;
      inner_.Read(b, o, n);
    }
    void Write(const void* b, int64 o, int32 n) override { inner_.Write(b, o, n); }
    int64 GetSize() override { return inner_.GetSize(); }
    int64 GetGrowthStep() override { return inner_.GetGrowthStep(); }
    void SetSize(int64 s) override { inner_.SetSize(s); }
    void DisableWrites() override { inner_.DisableWrites(); }
    void Sync() override { inner_.Sync(); }
    int64 BytesRead() const { return read_; }

   private:
    IRAS& inner_;
    int64 read_ = 0;
  };
  for (const bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "crashed" : "closed in order");
    // A file past one growth step (a smaller one is read whole to tell an
    // unfinished creation).
    CrashSimRAS made;
    LSS* store = OpenOn(made);
    for (uint32 k = 1; k <= 40; ++k) Write(*store, k, ElementBytes(k, 0, kSegSize), false);
    store->CheckPoint();
    Write(*store, 41, "after");
    Image image = made.GetImage();
    store->Close();
    if (!crash) image = made.GetImage();
    ASSERT_GT(image.size(), static_cast<std::size_t>(kFileGrowthStep));

    CrashSimRAS file(image);
    bool createdNew = false;
    auto counting = std::make_unique<CountingRAS>(file);
    CountingRAS& c = *counting;
    store = new LSS(std::move(counting), nullptr, createdNew, false, SmallSettings(), false);
    const int64 read = c.BytesRead();
    store->Close();
    const auto size = static_cast<int64>(image.size());
    if (crash)
      EXPECT_GE(read, size - kRootBlockSize);
    else
      EXPECT_LE(read, kRootBlockSize + 2 * kSegSize);
  }
}

// An opening refused after its replay (a packet of an older interval lies
// in a damaged unit) leaves the delta files as they were too: the replayed
// units reach them only once every check has passed.
TEST(LssRecovery, ARefusedOpeningWritesNoDeltaFile) {
  const MadeStore made = MakeStore(true);
  Image image = made.image;
  image[FileOffsetOf(made.oldPacket) + kPacketHeaderSize + 10] ^= 0x73;
  MemoryFileCalls calls("/deltas");
  LssEnvironment environment;
  environment.files = &calls;
  CrashSimRAS ras(image);
  bool createdNew = false;
  EXPECT_NE(
      MessageOf<CorruptLSSException>([&] {
        (new LSS(std::make_unique<BorrowedRAS>(ras), "/deltas", createdNew, false, SmallSettings(), false, environment))
            ->Close();
      }),
      "no exception");
  EXPECT_TRUE(calls.GetFiles().empty());
  EXPECT_TRUE(ras.GetImage() == image);
}

// ---------------------------------------------------------------------------
// The crash suite

TEST(LssCrashSuite, EveryCrashOpensOnACommittedPrefix) {
  test::TraceCapture trace;
  CrashSimRAS ras;
  std::vector<State> states{State{}};  // after each commit
  std::vector<std::size_t> acks{0};    // operations done when commit k was acknowledged
  {
    LSS* store = OpenOn(ras);
    acks[0] = ras.GetNumOps();
    State model;
    for (int32 t = 1; t <= 14; ++t) {
      const uint32 key = static_cast<uint32>(t % 5);
      if (t % 6 == 0) {
        Delete(*store, key);
        model.erase(key);
      } else {
        // Small and large elements: the log crosses segments.
        std::string bytes = ElementBytes(key, t, t % 3 == 0 ? 2 * kSegSize + 100 : 300);
        Write(*store, key, bytes);
        model[key] = bytes;
      }
      states.push_back(model);
      acks.push_back(ras.GetNumOps());
      if (t % 4 == 0) {
        store->CheckPoint();
        store->CleanerRound();
      }
    }
    store->Close();
  }

  std::vector<std::string> failures;
  test::CrashSuiteResult r = test::RunCrashSuite(
      ras, {.powerLossRuns = 200},
      [&](Image image, std::size_t issued, const std::string& label) {
        std::size_t acked = 0;
        for (std::size_t k = 0; k < acks.size(); ++k)
          if (acks[k] <= issued) acked = k;
        CrashSimRAS crashed(std::move(image));
        try {
          LSS* store = OpenOn(crashed);
          State s = ReadAll(*store);
          store->Close();
          std::size_t k = acked;
          while (k < states.size() && states[k] != s) ++k;
          if (k == states.size()) failures.push_back(label + ": not a committed state at or after commit " +
                                                     std::to_string(acked));
        } catch (const IException& e) {
          failures.push_back(label + ": " + Str(ExceptionText(e)));
        }
      });
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures.front();
  EXPECT_GT(r.prefixCases, 50u);
  EXPECT_GT(r.tornCases, 300u);
  EXPECT_EQ(r.powerLossCases, 200u);
  EXPECT_EQ(trace.Text().find("**** ERROR : Seg"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The cleaner

TEST(LssCleaner, OverwritesKeepTheFileBounded) {
  test::TraceCapture trace;
  CrashSimRAS ras;
  LssSettings settings = SmallSettings();
  settings.segmentSize = 0x80000;
  LSS* store = OpenOn(ras, settings);
  // 1,000 elements of 1 KB; each round rewrites a random half of them, so
  // that the segments keep a mix of live and dead packets.
  constexpr uint32 kElements = 1000;
  std::vector<int32> version(kElements, 0);
  std::mt19937 draw(7);
  for (int32 round = 0; round < 40; ++round) {
    for (uint32 first = 0; first < kElements; first += 100) {
      ILssTransaction* txn = store->OpenTransaction();
      for (uint32 k = first; k < first + 100; ++k) {
        if (round > 0 && (draw() & 1) != 0) continue;
        version[k] = round;
        std::string bytes = ElementBytes(k, round, 1024);
        ICloseableOutputStream* out = txn->WriteSerialElement(k, 1);
        out->WriteStream(bytes.data(), static_cast<ssize32>(bytes.size()));
        out->Close();
      }
      txn->Close();
    }
    store->CheckPoint();
    store->CleanerRound();
  }
  store->CheckPoint();
  // About 1 MB is live; without cleaning the file passes 6.5 MB here and
  // keeps growing.
  EXPECT_LT(ras.GetSize(), 8 * 0x80000);
  State s = ReadAll(*store);
  ASSERT_EQ(s.size(), kElements);
  for (uint32 k = 0; k < kElements; ++k) ASSERT_EQ(s[k], ElementBytes(k, version[k], 1024)) << k;
  store->Close();
  EXPECT_EQ(trace.Text().find("**** ERROR : Seg"), std::string::npos);
  EXPECT_EQ(trace.Text().find("CLN: *********** ERROR"), std::string::npos);
}

// A segment whose packets are damaged ends the round; the store fails.
TEST(LssCleaner, DamageMetByTheCleanerIsTheStoresFailure) {
  test::TraceCapture trace;
  CrashSimRAS ras;
  LSS* store = OpenOn(ras);
  Write(*store, 1, ElementBytes(1, 0, 100));
  Write(*store, 2, ElementBytes(2, 0, 100));
  Write(*store, 3, ElementBytes(3, 0, 2 * kSegSize));  // fills segment 1 and goes on
  Write(*store, 3, "short");                    // segment 1 thins out
  ASSERT_TRUE(store->CheckPoint());
  // A packet header in segment 1 made invalid behind a valid CRC.
  SegmentBuffer* b = store->GetSegmentCache().GetSegment(1);
  octet* unit = b->Data();
  lss::StoreUInt32(unit + kFlushUnitHeaderSize + 5, 0);  // SeidHigh 0
  lss::StoreUInt32(unit, FlushUnitCrc(unit, DecodeFlushUnitHeader(unit).size));
  store->GetSegmentCache().ReleaseSegment(b);

  store->CleanerRound();
  EXPECT_EQ(MessageOf<CorruptLSSException>([&] { store->OpenTransaction(); }), "LSS is corrupt : Bad packet header");
  store->Close();
  EXPECT_NE(trace.Text().find("CLN: Exception: LSS is corrupt : Bad packet header"), std::string::npos);
}

}  // namespace
}  // namespace orvo
