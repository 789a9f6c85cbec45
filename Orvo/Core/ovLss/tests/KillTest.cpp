// A store killed again and again: a child process commits transactions with
// FlushWhenClose and reports each acknowledged one on a pipe; the parent
// kills it with SIGKILL at random moments and checks what reopening finds.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "KillChild.h"
#include "LssTestUtil.h"
#include "ovLss/LogStructuredStore.h"
#include "ovUtils/Crc32.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Streams.h"
#include "ovUtils/TextWriter.h"

namespace orvo {
namespace {

constexpr uint32 kHigh = 1;
constexpr uint32 kCounterLow = 0;  // holds the number of the last committed transaction
constexpr uint32 kNumSlots = 200;

// The elements of a store: SeidLow -> bytes.
using Model = std::map<uint32, std::vector<octet>>;

std::vector<octet> RandomBytes(size_t n, uint32 seed) {
  std::vector<octet> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[i] = static_cast<octet>(seed >> 24);
  }
  return v;
}

std::vector<octet> CounterBytes(int64 n) {
  std::vector<octet> v(8);
  std::memcpy(v.data(), &n, 8);
  return v;
}

// What transaction n does, the same in the child and in the parent's model.
struct Op {
  uint32 low;
  bool erase;
  std::vector<octet> bytes;
};

std::vector<Op> TransactionOps(int64 n) {
  std::mt19937 rng(static_cast<uint32>(n) * 2654435761u + 17);
  std::vector<Op> ops;
  const int count = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < count; ++i) {
    Op op{1 + static_cast<uint32>(rng() % kNumSlots), rng() % 8 == 0, {}};
    if (!op.erase) {
      // Now and then an element longer than a segment.
      const size_t size = rng() % 40 == 0 ? 70000 + rng() % 70000 : rng() % 3000;
      op.bytes = RandomBytes(size, static_cast<uint32>(rng()));
    }
    ops.push_back(std::move(op));
  }
  ops.push_back({kCounterLow, false, CounterBytes(n)});
  return ops;
}

void Apply(Model& m, int64 n) {
  for (Op& op : TransactionOps(n)) {
    if (op.erase)
      m.erase(op.low);
    else
      m[op.low] = std::move(op.bytes);
  }
}

uint32 ModelCrc(const Model& m) {
  uint32 crc = kCrc32Init;
  for (const auto& [low, bytes] : m) crc = Crc32Update(crc, bytes.data(), static_cast<int64>(bytes.size()));
  return ~crc;
}

LssSettings KillSettings() {
  LssSettings s;
  s.segmentSize = 0x10000;  // many segments, check points and cleaning in little data
  s.numSegmentsPerCheckPoint = 4;
  s.flushTimeMilliSec = 50;
  s.maxNumSegmentsInCache = 8;
  s.validateSUTDuringCheckPoint = true;
  return s;
}

std::vector<octet> ReadElement(ILogStructuredStore* store, uint32 low) {
  IContiguousSerialElement* e = store->ReadContiguousSerialElement(low, kHigh);
  if (e == nullptr) return {};
  int32 size = 0;
  const octet* p = e->GetBuffer(size);
  std::vector<octet> v(p, p + size);
  e->Release();
  return v;
}

// The child: continues after the last committed transaction, forever.
[[noreturn]] void RunWriter(const std::string& path, int ackFd) {
  try {
    bool createdNew = false;
    ILogStructuredStore* store = OpenLSS(path.c_str(), nullptr, createdNew, OM_OPEN_ALWAYS, KillSettings());
    int64 n = 0;
    if (store->SerialElementExists(kCounterLow, kHigh)) {
      std::vector<octet> c = ReadElement(store, kCounterLow);
      if (c.size() != 8) ::_exit(3);
      std::memcpy(&n, c.data(), 8);
      ++n;
    }
    // Until killed: a child whose parent is gone dies writing to the pipe
    // (SIGPIPE), and one whose parent stops reading blocks on the full pipe.
    for (;; ++n) {
      ILssTransaction* txn = store->OpenTransaction();
      txn->FlushWhenClose();
      for (const Op& op : TransactionOps(n)) {
        if (op.erase) {
          txn->DeleteSerialElement(op.low, kHigh);
        } else {
          ICloseableOutputStream* out = txn->WriteSerialElement(op.low, kHigh);
          out->WriteStream(op.bytes.data(), static_cast<ssize32>(op.bytes.size()));
          out->Close();
        }
      }
      txn->Close();
      if (::write(ackFd, &n, sizeof n) != sizeof n) ::_exit(4);
    }
  } catch (...) {
    ::_exit(2);
  }
  ::_exit(0);
}

TEST(KillTest, EveryAcknowledgedTransactionSurvivesSigkill) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("ovLss-kill-" + std::to_string(::getpid()) + ".lss")).string();
  std::filesystem::remove(path);
  std::mt19937 rng(12345);
  Model model;
  int64 modelAt = -1;  // the model holds transactions 0 to modelAt
  int64 lastAcked = -1;
  int kills = 0;
  for (; kills < 30; ++kills) {
    // Kill at a random moment: now and then while the child is still
    // opening (and recovering), else after up to 40 commits.
    const test::KilledChild k =
        test::ForkAndKill(rng, 40, lastAcked, [&](int ackFd) { RunWriter(path, ackFd); });
    ASSERT_TRUE(WIFSIGNALED(k.status)) << "the writer ended by itself with status " << WEXITSTATUS(k.status);
    lastAcked = k.lastAcked;

    // Reopen read-only: the committed transactions are replayed in memory
    // and the file stays as the crash left it for the next writer.
    bool createdNew = false;
    ILogStructuredStore* store = nullptr;
    try {
      store = OpenLSS(path.c_str(), nullptr, createdNew, OM_OPEN_EXISTING_READ_ONLY, KillSettings());
    } catch (const IException& e) {
      // Killed while the store was still being created: the next writer
      // creates it again. Anything later must open.
      ASSERT_EQ(lastAcked, -1) << test::Str(ExceptionText(e));
      continue;
    }
    int64 committed = -1;
    if (store->SerialElementExists(kCounterLow, kHigh)) {
      std::vector<octet> c = ReadElement(store, kCounterLow);
      ASSERT_EQ(c.size(), 8u);
      std::memcpy(&committed, c.data(), 8);
    }
    // Every acknowledged transaction is there; at most the one being
    // acknowledged when the kill came is there too.
    ASSERT_GE(committed, lastAcked) << "kill " << kills;
    ASSERT_LE(committed, lastAcked + 1) << "kill " << kills;
    ASSERT_GE(committed, modelAt) << "a reopen lost committed transactions";
    while (modelAt < committed) Apply(model, ++modelAt);
    lastAcked = committed;

    std::vector<uint32> lows;
    store->GetSeidLows(lows, kHigh);
    std::vector<uint32> expected;
    for (const auto& [low, bytes] : model) expected.push_back(low);
    ASSERT_EQ(lows, expected) << "kill " << kills;
    for (const auto& [low, bytes] : model) ASSERT_EQ(ReadElement(store, low), bytes) << "element " << low;

    LssStats stats;
    StringTextWriter w;
    LssDumpOptions options;
    options.segments = true;
    options.crcOfAllData = true;
    store->Dump(stats, w, options);
    const std::string dump = test::Str(w.ToXString());
    EXPECT_EQ(dump.find("ERROR"), std::string::npos) << dump;
    const std::string crcLabel = "32 bit CRC on all objects in the store = ";
    const size_t at = dump.find(crcLabel);
    ASSERT_NE(at, std::string::npos) << dump;
    EXPECT_EQ(std::stoul(dump.substr(at + crcLabel.size(), 8), nullptr, 16), ModelCrc(model)) << "kill " << kills;
    store->Close();
  }
  RecordProperty("kills", kills);
  RecordProperty("transactions", static_cast<int>(modelAt + 1));
  EXPECT_GT(modelAt, 0) << "no transaction was ever committed";

  // A last writable open recovers, checks and closes in order.
  bool createdNew = false;
  ILogStructuredStore* store = OpenLSS(path.c_str(), nullptr, createdNew, OM_OPEN_EXISTING, KillSettings());
  EXPECT_EQ(ReadElement(store, kCounterLow), CounterBytes(modelAt));
  store->Close();
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace orvo
