// A text edited at one site and replicated to another, against two peer
// libraries doing the same in the same run: Yjs and Automerge, driven by
// peers/trace.mjs in a node process (install them first with `npm ci` in
// bench/peers/). The edits are the public editing trace of bench/data/
// (259,778 one-byte patches), each its own transaction, as a text view
// records keystrokes.
//
//   TextReplay     every patch made at site A, one transaction each
//                  (Yjs: insert/delete; Automerge: change with splice)
//   TextOneShot    A's whole history merged into an empty site B: a new
//                  connection, A's first message (WriteNextDelta) read by B
//                  (DeserialiseNextDelta); time and bytes (Yjs:
//                  encodeStateAsUpdate + applyUpdate; Automerge: save + load)
//   TextStreaming  every patch made at A, written at once and read by B;
//                  time and bytes (Yjs: each transaction's update applied at
//                  B; Automerge's runs of this kind did not end in half an
//                  hour, so it is left out)
//
// Each of our sites has its own store over its own memory file. Every
// iteration runs the sides in turn, the first turning from one iteration to
// the next, and checks that each text ends as the trace's. The iteration
// time is ours; the counters give each side's time (ours_ms, yjs_ms, ...)
// and ours over theirs (time_vs_yjs, ...), and for the exchanges the bytes
// sent (ours_bytes, ...; bytes_vs_yjs, ...). Run by hand, without sanitizers:
//   ovOperation_bench --benchmark_filter=Text --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ovLss/MemoryFileRAS.h"
#include "ovLss/OpenLSS.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ThreadState.h"
#include "ovOperation/DeltaRW.h"
#include "ovOperation/OvOperationModule.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/bench/EditTrace.h"
#include "ovOperation/bench/PeerScript.h"
#include "ovOperation/bench/TextExchangeBench.gen.h"
#include "ovOperation/ovOperation.gen.h"
#include "ovPersistStore/OidSpaceMap.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/PersistStoreTxn.h"
#include "ovPersistStore/StoreFormat.h"
#include "ovPersistStore/ThreadPSpace.h"

namespace orvo {
namespace {

using bench::Edit;
using bench::GetEditTrace;
using textbench::BText;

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
  // The author is the working set's data-set master.
  explicit Site(bool author) {
    RegisterOnce();
    PersistStoreSettings settings;
    settings.lssSettings.segmentSize = 1 << 20;
    settings.startObjectDeletion = false;
    LssEnvironment environment;
    environment.makeRAS = [](const char*, EOpenMode, const LssSettings&) { return std::make_unique<MemoryFileRAS>(); };
    store_ = OpenPersistStore("site", OM_CREATE_ALWAYS, settings, environment);
    space_ = OpenPSpace(store_, "bench", OM_CREATE_ALWAYS, nullptr);
    MakeCurrent();
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    machine_ = OpenWorkingSetMachine("Text", author);
    machine_->GetSiteId();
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

  // The author's text at this site: the object of the same OID, in the
  // author's OID space, which this site's working set takes as one of its
  // own (what a received creation does).
  void ShareText(Site& author) {
    const OID oid = GetOid(author.text_->AsIPersistable());
    OidSpaceGuid guid;
    Guid dataSet;
    {
      author.MakeCurrent();
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      author.machine_->GetOidSpaceMap().FindOidSpaceGuid(oid.high, guid);
      dataSet = author.machine_->GetDataSetId();
    }
    MakeCurrent();
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    machine_->CheckCompatibleDataSetId(dataSet);
    const OidHigh high = machine_->GetOidSpaceMap().GetOrAllocateOidHigh(guid);
    machine_->GetWorkingSet().RegisterNewOidSpaces();
    text_ = NewText();
    space_->MakeObjectPersistWithGivenOID(text_->AsIPersistable(), OID{oid.low, high}, false);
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
  Site a(true);
  a.MakeText();
  const Clock::time_point t0 = Clock::now();
  for (const Edit& e : GetEditTrace().edits) Apply(a.Text(), e);
  bench::PeerRun r;
  r.ms = MsSince(t0);
  r.ok = a.HoldsTheTracesEnd();
  if (!r.ok) r.error = "our text differs from the trace's";
  return r;
}

// A connection from one site to another: a DeltaRW at each end, each
// given the other's vector time, and A's messages carried to B as bytes.
class Link {
 public:
  Link(Site& a, Site& b) : a_(a), b_(b) {
    const ptr<IMoreToSend> n = gen::InterfaceOf<IMoreToSend>(&handler_);
    const AnyInterface notifier{n.Object, n.Table};
    FullVectorTime aTime, bTime;
    {
      OnSite on(a_);
      toB_ = a_.Machine().CreateDeltaRW(notifier);
      a_.Machine().GetVectorTime(aTime);
    }
    {
      OnSite on(b_);
      fromA_ = b_.Machine().CreateDeltaRW(notifier);
      b_.Machine().GetVectorTime(bTime);
      fromA_->Init(aTime);
    }
    OnSite on(a_);
    toB_->Init(bTime);
  }
  ~Link() {
    {
      OnSite on(a_);
      toB_->Close();
    }
    OnSite on(b_);
    fromA_->Close();
  }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // A's next message read by B; its size, 0 when A had nothing to write.
  int64 Deliver() {
    message_.clear();
    bool wrote = false;
    {
      ByteVectorSink sink(message_);
      Archive ar(&sink);
      OnSite on(a_);
      wrote = toB_->WriteNextDelta(ar);
      ar.Flush();
    }
    if (!wrote) return 0;
    OnSite on(b_);
    bool applied = false;
    fromA_->DeserialiseNextDelta(InputArchive(message_.data(), message_.size()), applied);
    return static_cast<int64>(message_.size());
  }

 private:
  // A site current in an exclusive transaction of its space for the scope.
  class OnSite {
   public:
    explicit OnSite(const Site& s) {
      s.MakeCurrent();
      txn_.emplace(ECSpaceLockMode::Exclusive);
    }

   private:
    std::optional<PSpaceTxnScope> txn_;
  };

  Site& a_;
  Site& b_;
  EmptyMoreToSendHandler handler_;
  DeltaRW* toB_ = nullptr;
  DeltaRW* fromA_ = nullptr;
  std::vector<octet> message_;
};

bench::PeerRun Outcome(Site& b, double ms, int64 bytes) {
  bench::PeerRun r;
  r.ms = ms;
  r.bytes = bytes;
  r.ok = b.HoldsTheTracesEnd();
  if (!r.ok) r.error = "the text at B differs from the trace's";
  return r;
}

// The author of the one-shot runs, made once per process.
Site& Author() {
  static Site* const a = [] {
    auto* site = new Site(true);
    site->MakeText();
    for (const Edit& e : GetEditTrace().edits) Apply(site->Text(), e);
    return site;
  }();
  return *a;
}

bench::PeerRun OursOneShot() {
  Site& a = Author();
  Site b(false);
  b.ShareText(a);
  const Clock::time_point t0 = Clock::now();
  int64 bytes = 0;
  {
    Link link(a, b);
    for (int64 n; (n = link.Deliver()) != 0;) bytes += n;
  }
  return Outcome(b, MsSince(t0), bytes);
}

bench::PeerRun OursStreaming() {
  Site a(true);
  a.MakeText();
  Site b(false);
  b.ShareText(a);
  const Clock::time_point t0 = Clock::now();
  int64 bytes = 0;
  {
    Link link(a, b);
    for (const Edit& e : GetEditTrace().edits) {
      a.MakeCurrent();
      Apply(a.Text(), e);
      bytes += link.Deliver();
    }
  }
  return Outcome(b, MsSince(t0), bytes);
}

// ---- the comparison

bench::PeerScript& Peers() {
  static bench::PeerScript* const peers = new bench::PeerScript();
  return *peers;
}

// Runs our side and each peer's in turn for every iteration, the first
// turning from one iteration to the next, and reports each side's time (and
// bytes, when the phase exchanges any) and ours over theirs.
void Compare(benchmark::State& state, const char* phase, const std::function<bench::PeerRun()>& ours,
             const std::vector<std::string>& peers, bool exchanges) {
  static std::size_t turn = 0;
  (void)GetEditTrace();  // read before anything is timed
  std::vector<std::string> sides{"ours"};
  sides.insert(sides.end(), peers.begin(), peers.end());
  std::vector<double> ms(sides.size()), bytes(sides.size());
  for (auto _ : state) {
    const std::size_t first = turn++ % sides.size();
    std::vector<bench::PeerRun> runs(sides.size());
    for (std::size_t k = 0; k < sides.size(); ++k) {
      const std::size_t side = (first + k) % sides.size();
      runs[side] = side == 0 ? ours() : Peers().Run(sides[side].c_str(), phase);
    }
    for (std::size_t side = 0; side < sides.size(); ++side) {
      if (runs[side].ok) continue;
      state.SkipWithError((sides[side] + ": " + runs[side].error).c_str());
      return;
    }
    for (std::size_t side = 0; side < sides.size(); ++side) {
      ms[side] += runs[side].ms;
      bytes[side] += static_cast<double>(runs[side].bytes);
    }
    state.SetIterationTime(runs[0].ms / 1000);
  }
  const double n = static_cast<double>(state.iterations());
  for (std::size_t side = 0; side < sides.size(); ++side) {
    state.counters[sides[side] + "_ms"] = ms[side] / n;
    if (exchanges) state.counters[sides[side] + "_bytes"] = bytes[side] / n;
    if (side == 0) continue;
    state.counters["time_vs_" + sides[side]] = ms[0] / ms[side];
    if (exchanges) state.counters["bytes_vs_" + sides[side]] = bytes[0] / bytes[side];
  }
}

void TextReplay(benchmark::State& state) { Compare(state, "replay", OursReplay, {"yjs", "automerge"}, false); }
void TextOneShot(benchmark::State& state) { Compare(state, "oneshot", OursOneShot, {"yjs", "automerge"}, true); }
void TextStreaming(benchmark::State& state) { Compare(state, "streaming", OursStreaming, {"yjs"}, true); }

// An Automerge run takes minutes: one iteration per repetition.
BENCHMARK(TextReplay)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(TextOneShot)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(TextStreaming)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace orvo
