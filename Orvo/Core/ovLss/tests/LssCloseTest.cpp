// The store's lazy threads and its closing, over real files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LssTestUtil.h"
#include "ovLss/FaultRAS.h"
#include "ovLss/LSS.h"
#include "ovLss/LogStructuredStore.h"
#include "ovUtils/Streams.h"
#include "ovUtils/ManualClock.h"
#include "ovUtils/testing/Waits.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kLazyThreads = {"Lazy CheckPoint", "Lazy Writer", "Lazy Flusher", "Lazy Cleaner"};

// The lazy threads of this process, in the order the system numbered them.
// Thread ids count up to the system's limit and then start again from the
// bottom, so the first of them is the one after the widest gap, counted
// around the circle.
std::vector<std::string> LazyThreads() {
  std::vector<std::pair<long, std::string>> tasks;
  for (const auto& e : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(e.path() / "comm");
    std::string name;
    std::getline(in, name);
    if (name.rfind("Lazy ", 0) == 0) tasks.emplace_back(std::stol(e.path().filename().string()), name);
  }
  std::sort(tasks.begin(), tasks.end());
  long pidMax = 0;
  std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
  std::size_t first = 0;
  long widest = -1;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const long before = i == 0 ? tasks.back().first - pidMax : tasks[i - 1].first;
    if (tasks[i].first - before > widest) {
      widest = tasks[i].first - before;
      first = i;
    }
  }
  std::rotate(tasks.begin(), tasks.begin() + static_cast<std::ptrdiff_t>(first), tasks.end());
  std::vector<std::string> names;
  for (auto& t : tasks) names.push_back(t.second);
  return names;
}

using test::WaitUntil;

// A joined thread may stay listed by the system for a moment while it
// finishes exiting.
bool NoLazyThreads() {
  return WaitUntil([] { return LazyThreads().empty(); });
}

// The four lazy threads wait on the fixture's manual clock.
constexpr int32 kLazyThreadCount = 4;

std::string FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LssCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ovLss-close-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "deltas");
    path_ = (dir_ / "store.lss").string();
    settings_.segmentSize = 0x4000;
  }
  void TearDown() override {
    if (store_ != nullptr) store_->Close();
    fs::remove_all(dir_);
  }

  // Opens (or creates) the store at path; with fault, through a FaultRAS
  // that fault_ then points at.
  ILogStructuredStore* Open(EOpenMode mode, bool fault = false, const std::string& path = "") {
    const std::string p = path.empty() ? path_ : path;
    const std::string deltas = (dir_ / "deltas").string();
    bool createdNew = false;
    LssEnvironment environment;
    environment.makeRAS = [&](const char* at, EOpenMode m, const LssSettings& s) -> std::unique_ptr<IRAS> {
      std::unique_ptr<IRAS> ras = OpenStoreRAS(at, m, s);
      if (!fault) return ras;
      auto f = std::make_unique<FaultRAS>(std::move(ras), at);
      fault_ = f.get();
      return f;
    };
    environment.clock = &clock_;
    return OpenLSS(p.c_str(), deltas.c_str(), createdNew, mode, settings_, environment);
  }

  static void Write(ILogStructuredStore* store, Seid s, const std::string& bytes, bool flush) {
    ILssTransaction* txn = store->OpenTransaction();
    ICloseableOutputStream* out = txn->WriteSerialElement(s.low, s.high);
    out->WriteStream(bytes.data(), static_cast<ssize32>(bytes.size()));
    out->Close();
    if (flush) txn->FlushWhenClose();
    txn->Close();
  }

  static std::string Read(ILogStructuredStore* store, Seid s) {
    IContiguousSerialElement* e = store->ReadContiguousSerialElement(s.low, s.high);
    if (e == nullptr) return "null";
    int32 size = 0;
    const octet* p = e->GetBuffer(size);
    std::string bytes(reinterpret_cast<const char*>(p), static_cast<size_t>(size));
    e->Release();
    return bytes;
  }

  octet GracefulByte() { return static_cast<octet>(FileBytes(path_).at(1024)); }

  ManualClock clock_;
  fs::path dir_;
  std::string path_;
  LssSettings settings_;
  ILogStructuredStore* store_ = nullptr;
  FaultRAS* fault_ = nullptr;
};

TEST_F(LssCloseTest, AWritableStoreRunsItsFourThreadsInOrderAndClosingStopsThem) {
  ASSERT_TRUE(NoLazyThreads());
  store_ = Open(OM_CREATE_ALWAYS);
  ASSERT_TRUE(WaitUntil([] { return LazyThreads().size() == 4; })) << LazyThreads().size();
  EXPECT_EQ(LazyThreads(), kLazyThreads);  // started in this order
  store_->Close();
  store_ = nullptr;
  EXPECT_TRUE(NoLazyThreads());

  // A read-only store runs none, and closing it writes nothing.
  const std::string before = FileBytes(path_);
  store_ = Open(OM_OPEN_EXISTING_READ_ONLY);
  // Threads are started before the open returns.
  EXPECT_TRUE(LazyThreads().empty());
  store_->Close();
  store_ = nullptr;
  EXPECT_EQ(FileBytes(path_), before);
}

TEST_F(LssCloseTest, CommittedDataReachesTheFileWithoutAnExplicitFlush) {
  settings_.flushTimeMilliSec = 1000;
  store_ = Open(OM_CREATE_ALWAYS);
  Write(store_, Seid(0, 1), "lazily flushed", false);
  // What the file holds, read by a second store object over a copy.
  const std::string copy = (dir_ / "copy.lss").string();
  auto inFile = [&] {
    fs::copy_file(path_, copy, fs::copy_options::overwrite_existing);
    ILogStructuredStore* second = Open(OM_OPEN_EXISTING_READ_ONLY, false, copy);
    const bool found = Read(second, Seid(0, 1)) == "lazily flushed";
    second->Close();
    return found;
  };
  ASSERT_TRUE(clock_.AwaitWaiters(kLazyThreadCount));
  clock_.Advance(999);
  ASSERT_TRUE(clock_.AwaitWaiters(kLazyThreadCount));
  EXPECT_FALSE(inFile());
  clock_.Advance(1);  // the flusher's period
  ASSERT_TRUE(clock_.AwaitWaiters(kLazyThreadCount));
  EXPECT_TRUE(inFile());
}

TEST_F(LssCloseTest, FillingASetOfSegmentsWakesTheCheckPointerOnce) {
  settings_.flushTimeMilliSec = 60000;
  settings_.numSegmentsPerCheckPoint = 128;
  store_ = Open(OM_CREATE_ALWAYS);
  LssStats stats;
  store_->GetStats(stats);
  ASSERT_EQ(stats.numCheckPoints, 0);
  // About 147 segments in transactions of 10 elements (elements continue
  // across segments): the filled count passes 128 once.
  const std::string element(8000, 'e');
  for (uint32 i = 0; i < 300; i += 10) {
    ILssTransaction* txn = store_->OpenTransaction();
    for (uint32 k = i; k < i + 10; ++k) {
      ICloseableOutputStream* out = txn->WriteSerialElement(k, 1);
      out->WriteStream(element.data(), static_cast<ssize32>(element.size()));
      out->Close();
    }
    txn->Close();
  }
  // The wakes came from the transactions; once every thread sleeps, all
  // they caused has happened.
  ASSERT_TRUE(clock_.AwaitWaiters(kLazyThreadCount));
  store_->GetStats(stats);
  EXPECT_EQ(stats.numCheckPoints, 1);
  EXPECT_EQ(stats.numSerialElements, 300);
}

TEST_F(LssCloseTest, ABackgroundWriteFailureReachesTheNextCallAndCloseLeavesTheFileUnclean) {
  settings_.flushTimeMilliSec = 50;
  store_ = Open(OM_CREATE_ALWAYS, true);
  Write(store_, Seid(0, 1), "durable", true);
  fault_->FailAt(FaultRAS::EOp::Write, fault_->GetCount(FaultRAS::EOp::Write) + 1, ENOSPC, true);
  Write(store_, Seid(1, 1), "lost", false);
  // The lazy flusher meets the full disk; the next transaction hears of it.
  ASSERT_TRUE(clock_.AwaitWaiters(kLazyThreadCount));
  clock_.Advance(settings_.flushTimeMilliSec);
  ASSERT_TRUE(clock_.AwaitWaiters(kLazyThreadCount));
  EXPECT_EQ(test::FileErrorOf([&] { store_->OpenTransaction(); }), ENOSPC);
  EXPECT_EQ(test::FileErrorOf([&] { store_->OpenTransaction(); }), ENOSPC);

  const std::string rootBefore = FileBytes(path_).substr(0, 0x10000);
  ILogStructuredStore* store = std::exchange(store_, nullptr);
  EXPECT_NO_THROW(store->Close());  // the failure was raised where it was met
  EXPECT_TRUE(NoLazyThreads());
  // No final check point, no graceful mark: the root block is as it was.
  EXPECT_EQ(FileBytes(path_).substr(0, 0x10000), rootBefore);
  EXPECT_EQ(GracefulByte(), 0);
  EXPECT_TRUE(fs::exists(dir_ / "deltas" / "0.partial"));
  EXPECT_FALSE(fs::exists(dir_ / "deltas" / "0.lssdelta"));

  // Reopening replays up to the last write that reached the file.
  store_ = Open(OM_OPEN_EXISTING);
  EXPECT_EQ(Read(store_, Seid(0, 1)), "durable");
  EXPECT_EQ(Read(store_, Seid(1, 1)), "null");
  EXPECT_EQ(store_->GetMSSN(), 1);
}

TEST_F(LssCloseTest, AFailingFinalCheckPointIsRaisedAfterTheStoreIsTornDown) {
  settings_.flushTimeMilliSec = 60000;
  store_ = Open(OM_CREATE_ALWAYS, true);
  Write(store_, Seid(0, 1), "flushed", true);
  Write(store_, Seid(1, 1), "committed", false);
  fault_->FailAt(FaultRAS::EOp::Write, fault_->GetCount(FaultRAS::EOp::Write) + 1, EIO);
  ILogStructuredStore* store = std::exchange(store_, nullptr);
  EXPECT_EQ(test::FileErrorOf([&] { store->Close(); }), EIO);
  EXPECT_TRUE(NoLazyThreads());
  EXPECT_EQ(GracefulByte(), 0);
  // The file was closed: it opens again (its lock is gone) and recovers.
  store_ = Open(OM_OPEN_EXISTING);
  EXPECT_EQ(Read(store_, Seid(0, 1)), "flushed");
  EXPECT_EQ(store_->GetMSSN(), 1);
}

TEST_F(LssCloseTest, AFailedOpeningStopsTheThreadsItStarted) {
  // Creating starts the threads, then takes the first check point, whose
  // first barrier fails.
  bool createdNew = false;
  const std::string deltas = (dir_ / "deltas").string();
  EXPECT_EQ(test::FileErrorOf([&] {
              LssEnvironment environment;
              environment.makeRAS = [](const char* at, EOpenMode m, const LssSettings& s) -> std::unique_ptr<IRAS> {
                auto f = std::make_unique<FaultRAS>(OpenStoreRAS(at, m, s), at);
                f->FailAt(FaultRAS::EOp::Sync, 1, EIO);
                return f;
              };
              OpenLSS(path_.c_str(), deltas.c_str(), createdNew, OM_CREATE_ALWAYS, settings_, environment);
            }),
            EIO);
  EXPECT_TRUE(NoLazyThreads());
}

// A store that opening refuses is left byte for byte as it was, although
// it was closed in order and a writable opening marks the file open.
TEST_F(LssCloseTest, AStoreRefusedAtOpeningIsNotWritten) {
  SegmentLocation cp;
  store_ = Open(OM_CREATE_ALWAYS);
  Write(store_, Seid(0, 1), std::string(3000, 'a'), true);
  static_cast<LSS*>(store_)->CheckPoint();
  cp = static_cast<LSS*>(store_)->GetPositionOfLastCheckPoint();
  store_->Close();
  store_ = nullptr;
  ASSERT_GT(cp.offset, 0);
  const std::string sound = FileBytes(path_);
  const int64 cpAt = SegmentFileOffset(cp.segId, settings_.segmentSize) + cp.offset;

  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* error;  // how the message ends
  };
  const std::vector<Case> cases = {
      {"cut before the check point", [&](std::string& b) { b.resize(static_cast<size_t>(cpAt - 600)); },
       "it was cut short"},
      {"a flush unit's byte before the check point changed",
       [&](std::string& b) { b[static_cast<size_t>(SegmentFileOffset(cp.segId, settings_.segmentSize) + 40)] ^= 1; },
       "Bad flush unit(s) in the segment containing the last valid check point"},
      {"cut inside the root block", [](std::string& b) { b.resize(3000); }, "cannot read LSS root block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = sound;
    c.damage(bytes);
    std::ofstream(path_, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const std::string message = test::MessageOf<CorruptLSSException>([&] { Open(OM_OPEN_ALWAYS)->Close(); });
    const std::string end = c.error;
    EXPECT_TRUE(message.size() >= end.size() && message.compare(message.size() - end.size(), end.size(), end) == 0)
        << message;
    EXPECT_TRUE(FileBytes(path_) == bytes) << "the refused file changed";
  }
  EXPECT_TRUE(NoLazyThreads());
}

}  // namespace
}  // namespace orvo
