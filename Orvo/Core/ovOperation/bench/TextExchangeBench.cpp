// A text edited at one site and replicated to another, against two peer
// libraries doing the same in the same run: Yjs and Automerge, driven by
// peers/trace.mjs in a node process (install them first with `npm ci` in
// bench/peers/). The edits are the public editing trace of bench/data/
// (259,778 one-byte patches), each its own transaction, as a text view
// records keystrokes.
//
//   TextReplay     every patch made at site A, one transaction each
//                  (Yjs: insert/delete; Automerge: change with splice)
//
// Each of our sites has its own store over its own memory file. Every
// iteration runs the three sides in turn, the first turning from one
// iteration to the next, and checks that each text ends as the trace's.
// The iteration time is ours; the counters give each side's time
// (ours_ms, yjs_ms, automerge_ms) and ours over theirs (time_vs_yjs,
// time_vs_automerge). Run by hand, without sanitizers:
//   ovOperation_bench --benchmark_filter=Text --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ovLss/OpenLSS.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ThreadState.h"
#include "ovOperation/OvOperationModule.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/bench/EditTrace.h"
#include "ovOperation/bench/PeerScript.h"
#include "ovOperation/bench/TextExchangeBench.gen.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"

namespace orvo {
namespace {

using bench::Edit;
using bench::GetEditTrace;
using textbench::BText;

// A store file in memory, owned by the store that opens it.
class MemoryRAS final : public IRAS {
 public:
  void Close() override {}
  void Read(void* buffer, int64 offset, int32 n) override {
    const int64 size = GetSize();
    const int64 k = offset >= size ? 0 : std::min<int64>(n, size - offset);
    if (k > 0) std::memcpy(buffer, bytes_.data() + offset, static_cast<std::size_t>(k));
    std::memset(static_cast<octet*>(buffer) + k, 0, static_cast<std::size_t>(n - k));
  }
  void Write(const void* buffer, int64 offset, int32 n) override {
    if (!writable_) return;
    if (offset + n > GetSize()) bytes_.resize(static_cast<std::size_t>(offset + n));
    std::memcpy(bytes_.data() + offset, buffer, static_cast<std::size_t>(n));
  }
  int64 GetSize() override { return static_cast<int64>(bytes_.size()); }
  void SetSize(int64 size) override {
    if (writable_ && size < GetSize()) bytes_.resize(static_cast<std::size_t>(size));
  }
  void DisableWrites() override { writable_ = false; }
  void Sync() override {}

 private:
  std::vector<octet> bytes_;
  bool writable_ = true;
};

void RegisterOnce() {
  static const bool done = [] {
    RegisterOvOperationModule();
    textbench::RegisterTypes_ovTextExchangeBench();
    return true;
  }();
  (void)done;
}

// One replica: a store over its own memory file, its persistent space, the
// working set "Text" open in it and the text object.
class Site {
 public:
  Site() {
    RegisterOnce();
    PersistStoreSettings settings;
    settings.lssSettings.segmentSize = 1 << 20;
    settings.startObjectDeletion = false;
    LssEnvironment environment;
    environment.makeRAS = [](const char*, EOpenMode, const LssSettings&) { return std::make_unique<MemoryRAS>(); };
    store_ = OpenPersistStore("site", OM_CREATE_ALWAYS, settings, environment);
    space_ = OpenPSpace(store_, "bench", OM_CREATE_ALWAYS, nullptr);
    MakeCurrent();
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    machine_ = OpenWorkingSetMachine("Text", true);
  }
  ~Site() {
    MakeCurrent();
    {
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      machine_->Close();
    }
    space_->Close();
    store_->Close();
    SetThreadPSpace(nullptr);
    SetThreadCSpace(nullptr);
  }
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  // The thread works on this site's spaces until another is made current.
  void MakeCurrent() const {
    SetThreadPSpace(space_);
    SetThreadCSpace(space_->GetCSpace());
  }

  // The author's text: a new object in the working set's own OID space.
  void MakeText() {
    MakeCurrent();
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    text_ = NewText();
    space_->SetOidHighForOidAllocations(machine_->GetWorkingSet().ownOidHigh, false);
    space_->MakeObjectPersist(0, text_->AsIPersistable());
  }

  BText& Text() { return *text_; }
  WorkingSetMachine& Machine() { return *machine_; }

  // Whether the text is the trace's last.
  bool HoldsTheTracesEnd() {
    MakeCurrent();
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    const xstring& s = text_->GetText();
    const std::string& end = GetEditTrace().end;
    return static_cast<std::size_t>(s.Length()) == end.size() && std::memcmp(s.Data(), end.data(), end.size()) == 0;
  }

 private:
  BText* NewText() {
    auto* t = new BText();
    RegisterGcObject(t->AsIObject());
    space_->GetCSpace()->AddGcRoot(t->AsIObject());
    return t;
  }

  PersistStore* store_ = nullptr;
  PSpace* space_ = nullptr;
  WorkingSetMachine* machine_ = nullptr;
  BText* text_ = nullptr;
};

// One patch of the trace as one write transaction at the current site.
void Apply(BText& text, const Edit& e) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  if (e.del != 0) text.EraseFromText(e.pos, e.pos + e.del);
  if (!e.ins.empty()) text.InsertIntoText(e.pos, e.ins.data(), static_cast<ssize32>(e.ins.size()));
}

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// ---- our side of each benchmark

bench::PeerRun OursReplay() {
  Site a;
  a.MakeText();
  const Clock::time_point t0 = Clock::now();
  for (const Edit& e : GetEditTrace().edits) Apply(a.Text(), e);
  bench::PeerRun r;
  r.ms = MsSince(t0);
  r.ok = a.HoldsTheTracesEnd();
  if (!r.ok) r.error = "our text differs from the trace's";
  return r;
}

// ---- the comparison

bench::PeerScript& Peers() {
  static bench::PeerScript* const peers = new bench::PeerScript();
  return *peers;
}

constexpr std::array<const char*, 3> kSides{"ours", "yjs", "automerge"};

// Runs our side and both peers' in turn for every iteration and reports
// each side's time (and bytes, when the phase exchanges any) and the ratios.
void Compare(benchmark::State& state, const char* phase, const std::function<bench::PeerRun()>& ours,
             bool exchanges) {
  static int turn = 0;
  (void)GetEditTrace();  // read before anything is timed
  std::array<double, 3> ms{}, bytes{};
  for (auto _ : state) {
    const int first = turn++ % 3;
    std::array<bench::PeerRun, 3> runs;
    for (int k = 0; k < 3; ++k) {
      const int side = (first + k) % 3;
      runs[side] = side == 0 ? ours() : Peers().Run(kSides[side], phase);
    }
    for (int side = 0; side < 3; ++side) {
      if (runs[side].ok) continue;
      state.SkipWithError((std::string(kSides[side]) + ": " + runs[side].error).c_str());
      return;
    }
    for (int side = 0; side < 3; ++side) {
      ms[side] += runs[side].ms;
      bytes[side] += static_cast<double>(runs[side].bytes);
    }
    state.SetIterationTime(runs[0].ms / 1000);
  }
  const double n = static_cast<double>(state.iterations());
  for (int side = 0; side < 3; ++side) {
    state.counters[std::string(kSides[side]) + "_ms"] = ms[side] / n;
    if (exchanges) state.counters[std::string(kSides[side]) + "_bytes"] = bytes[side] / n;
  }
  state.counters["time_vs_yjs"] = ms[0] / ms[1];
  state.counters["time_vs_automerge"] = ms[0] / ms[2];
  if (exchanges) {
    state.counters["bytes_vs_yjs"] = bytes[0] / bytes[1];
    state.counters["bytes_vs_automerge"] = bytes[0] / bytes[2];
  }
}

void TextReplay(benchmark::State& state) { Compare(state, "replay", OursReplay, false); }

// An Automerge run takes up to a minute: one iteration per repetition.
BENCHMARK(TextReplay)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace orvo
