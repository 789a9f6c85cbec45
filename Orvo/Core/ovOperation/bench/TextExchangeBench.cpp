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
//                  encodeStateAsUpdate + applyUpdate; Automerge: save + load).
//                  Repeated merges: each side merges once untimed first in
//                  the process, then three times a repetition (goal:
//                  time_vs_yjs at most 1, shown in the label)
//   TextOneShotFresh  the same merge as a fresh process's first: B in a new
//                  process of this binary taking A's messages from a file
//                  (Yjs: applyUpdate in a new node process that loads only
//                  Yjs); time, bytes, and each receiving process's resident
//                  size as the merge begins and its peak during the merge
//                  (the peak is reset then: ours_peak_KiB, ..., peak_vs_yjs;
//                  growth: the peak less the size before; goals: time_vs_yjs
//                  and growth_vs_yjs at most 1, shown in the label)
//   TextStreaming  every patch made at A, written at once and read by B;
//                  time and bytes (Yjs: each transaction's update applied at
//                  B; Automerge's runs of this kind did not end in half an
//                  hour, so it is left out)
//   TextLongMerge/N  a long history of N edits (bench::LongTrace) made at A
//                  while B, which holds the text, was away, merged by B:
//                  A's messages within A's budget, written and read in turn;
//                  time, B's part alone (apply_ms), A's writing alone
//                  (ours_write_ms), the longest B's lock was kept from
//                  another thread (lock_max_ms), and the growth of these
//                  times from N / 10 edits measured in the same process
//                  (growth_per_10x, apply_growth_per_10x,
//                  write_growth_per_10x) (Yjs:
//                  encodeStateAsUpdate from B's state vector + applyUpdate)
//   MixedLongMerge/N  the same with a note of several fields and a history
//                  of the working-set peer program's mix (bench::MixTrace):
//                  assignments of Count and Title beside the runs of its
//                  Text string and Numbers vector; the label gives the goals
//                  (growth_per_10x at most 12, time_vs_yjs at most 3 from
//                  10^7 edits on, lock_max_ms at most 50) met or not (Yjs:
//                  a Y.Map of Count and Title beside a Y.Text and a Y.Array,
//                  each edit a transaction, merged as above)
//
// Each of our sites has its own store over its own memory file. Every
// iteration runs the sides in turn, the first turning from one iteration to
// the next, and checks that each text ends as the trace's. The iteration
// time is ours; the counters give each side's time (ours_ms, yjs_ms, ...)
// and ours over theirs (time_vs_yjs, ...), each side's processor time, all
// of its process's threads (ours_cpu_ms, ...; cpu_vs_yjs, ...), and for the
// exchanges the bytes sent (ours_bytes, ...; bytes_vs_yjs, ...). Run by hand, without sanitizers:
//   ovOperation_bench --benchmark_filter=Text --benchmark_repetitions=3
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <array>
#include <atomic>
#include <span>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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
#include "ovOperation/gen/FullVectorTime.h"
#include "ovOperation/gen/IMoreToSend.h"
#include "ovOperation/gen/OpenWorkingSetMachine.h"
#include "ovOperation/gen/WorkingSetMachine.h"
#include "ovPersistStore/OidSpaceMap.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/PersistStoreTxn.h"
#include "ovPersistStore/StoreFormat.h"
#include "ovPersistStore/ThreadPSpace.h"

extern char** environ;

namespace orvo {
namespace {

using bench::Edit;
using bench::GetEditTrace;
using bench::MixTrace;
using textbench::BNote;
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
  // The author is the working set's data-set master. With storeWriter, the
  // store's dirty-object writer runs, as in the program: it stores what
  // changed once a second.
  explicit Site(bool author, bool storeWriter = false) {
    RegisterOnce();
    PersistStoreSettings settings;
    settings.lssSettings.segmentSize = 1 << 20;
    settings.startObjectDeletion = storeWriter;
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

  // The author's text (or note): a new object in the working set's own OID
  // space.
  void MakeText() { text_ = MakeObject<BText>(); }
  void MakeNote() { note_ = MakeObject<BNote>(); }

  // The author's text at this site: the object of the same OID, in the
  // author's OID space, which this site's working set takes as one of its
  // own (what a received creation does).
  void ShareText(Site& author) { ShareText(author.TextAddress()); }

  // Where the author's text is: its data set, OID space and OID there.
  struct Address {
    Guid dataSet;
    OidSpaceGuid space;
    OID oid;
  };
  Address TextAddress() {
    Address t;
    t.oid = GetOid(text_ != nullptr ? text_->AsIPersistable() : note_->AsIPersistable());
    MakeCurrent();
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    machine_->GetOidSpaceMap().FindOidSpaceGuid(t.oid.high, t.space);
    t.dataSet = machine_->GetDataSetId();
    return t;
  }

  void ShareText(const Address& at) { text_ = ShareObject<BText>(at); }
  void ShareNote(const Address& at) { note_ = ShareObject<BNote>(at); }

  BText& Text() { return *text_; }
  BNote& Note() { return *note_; }
  WorkingSetMachine& Machine() { return *machine_; }
  CSpace* ObjectSpace() const { return space_->GetCSpace(); }

  // Whether the text is the given one.
  bool Holds(const std::string& expected) {
    MakeCurrent();
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    const xstring& s = text_->GetText();
    return static_cast<std::size_t>(s.Length()) == expected.size() &&
           std::memcmp(s.Data(), expected.data(), expected.size()) == 0;
  }

  // Whether the text is the trace's last.
  bool HoldsTheTracesEnd() { return Holds(GetEditTrace().end); }

 private:
  template <class T>
  T* NewObject() {
    auto* t = new T();
    RegisterGcObject(t->AsIObject());
    space_->GetCSpace()->AddGcRoot(t->AsIObject());
    return t;
  }

  template <class T>
  T* MakeObject() {
    MakeCurrent();
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    T* t = NewObject<T>();
    space_->SetOidHighForOidAllocations(machine_->GetWorkingSet().ownOidHigh, false);
    space_->MakeObjectPersist(0, t->AsIPersistable());
    return t;
  }

  template <class T>
  T* ShareObject(const Address& at) {
    MakeCurrent();
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    machine_->CheckCompatibleDataSetId(at.dataSet);
    const OidHigh high = machine_->GetOidSpaceMap().GetOrAllocateOidHigh(at.space);
    machine_->GetWorkingSet().RegisterNewOidSpaces();
    T* t = NewObject<T>();
    space_->MakeObjectPersistWithGivenOID(t->AsIPersistable(), OID{at.oid.low, high}, false);
    return t;
  }

  PersistStore* store_ = nullptr;
  PSpace* space_ = nullptr;
  WorkingSetMachine* machine_ = nullptr;
  BText* text_ = nullptr;
  BNote* note_ = nullptr;
};

// One patch as one write transaction at the current site.
void Apply(BText& text, int32 pos, int32 del, const std::string& ins) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  if (del != 0) text.EraseFromText(pos, pos + del);
  if (!ins.empty()) text.InsertIntoText(pos, ins.data(), static_cast<ssize32>(ins.size()));
}
void Apply(BText& text, const Edit& e) { Apply(text, e.pos, e.del, e.ins); }

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The processor time of the whole process (every thread, user and system),
// in milliseconds: on a loaded machine it says what a run cost where the
// wall time also says how long it waited for a core.
double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A run's wall and processor times, from the construction on.
struct RunTimer {
  Clock::time_point wall = Clock::now();
  double cpu = ProcessCpuMs();
  void Stop(bench::PeerRun& r) const {
    r.ms = MsSince(wall);
    r.cpuMs = ProcessCpuMs() - cpu;
  }
};

// ---- our side of each benchmark

bench::PeerRun OursReplay() {
  Site a(true);
  a.MakeText();
  const RunTimer timer;
  for (const Edit& e : GetEditTrace().edits) Apply(a.Text(), e);
  bench::PeerRun r;
  timer.Stop(r);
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
      aTime_ = aTime;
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
  // The times A's writing and B's reading took are added to the counters
  // given.
  int64 Deliver(double* writeMs = nullptr, double* readMs = nullptr) {
    message_.clear();
    bool wrote = false;
    const Clock::time_point t0 = Clock::now();
    {
      ByteVectorSink sink(message_);
      Archive ar(&sink);
      OnSite on(a_);
      wrote = toB_->WriteNextDelta(ar);
      ar.Flush();
    }
    if (writeMs) *writeMs += MsSince(t0);
    if (!wrote) return 0;
    const Clock::time_point t1 = Clock::now();
    {
      OnSite on(b_);
      bool applied = false;
      fromA_->DeserialiseNextDelta(InputArchive(message_.data(), message_.size()), applied);
    }
    if (readMs) *readMs += MsSince(t1);
    return static_cast<int64>(message_.size());
  }

  // A's time as B's end got it, and A's last message.
  const FullVectorTime& AuthorTime() const { return aTime_; }
  const std::vector<octet>& Message() const { return message_; }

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
  FullVectorTime aTime_;
};

bench::PeerRun Outcome(Site& b, const RunTimer& timer, int64 bytes) {
  bench::PeerRun r;
  timer.Stop(r);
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
  const RunTimer timer;
  int64 bytes = 0;
  {
    Link link(a, b);
    for (int64 n; (n = link.Deliver()) != 0;) bytes += n;
  }
  return Outcome(b, timer, bytes);
}

bench::PeerRun OursStreaming() {
  Site a(true);
  a.MakeText();
  Site b(false);
  b.ShareText(a);
  const RunTimer timer;
  int64 bytes = 0;
  {
    Link link(a, b);
    for (const Edit& e : GetEditTrace().edits) {
      a.MakeCurrent();
      Apply(a.Text(), e);
      bytes += link.Deliver();
    }
  }
  return Outcome(b, timer, bytes);
}

// ---- a fresh process's first merge
//
// What A writes for an empty peer goes to a file with what B needs to take
// it (where A's text is, A's time); a new process of this binary
// (--receive-oneshot FILE OUT) makes B, takes the messages and reports the
// merge's time and resident sizes, and writes B's text to OUT. Yjs does the
// same in a new node process (trace.mjs --apply-yjs UPDATE OUT).

// A folder of its own for the files, removed at exit.
const std::filesystem::path& WorkDir() {
  struct Dir {
    std::filesystem::path path;
    Dir() {
      std::string t = (std::filesystem::temp_directory_path() / "orvo-oneshot-XXXXXX").string();
      if (mkdtemp(t.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
      path = t;
    }
    ~Dir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Dir dir;
  return dir.path;
}

void WriteFile(const std::filesystem::path& path, const void* data, std::size_t n) {
  std::ofstream f(path, std::ios::binary);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

std::vector<octet> ReadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<octet> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (!f.eof() && !f) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

// The file a fresh receiver takes: the text's address, A's time and A's
// messages, made once per process. Also gives the bytes sent.
const std::filesystem::path& OursHandoff(int64& sent) {
  static int64 bytes = 0;
  static const std::filesystem::path path = [] {
    Site& a = Author();
    Site b(false);
    const Site::Address at = a.TextAddress();
    b.ShareText(at);
    std::vector<octet> out;
    ByteVectorSink sink(out);
    Archive ar(&sink);
    ar.WriteBytes16(&at.dataSet);
    ar.WriteBytes16(&at.space);
    ar.WriteInt32(static_cast<int32>(at.oid.low));
    ar.WriteInt32(static_cast<int32>(at.oid.high));
    std::vector<std::vector<octet>> messages;
    {
      Link link(a, b);
      SerialiseFullVectorTime(ar, link.AuthorTime());
      for (int64 n; (n = link.Deliver()) != 0;) {
        messages.push_back(link.Message());
        bytes += n;
      }
    }
    ar.WriteCompactUInt32(static_cast<uint32>(messages.size()));
    for (const std::vector<octet>& m : messages) {
      ar.WriteCompactUInt32(static_cast<uint32>(m.size()));
      ar.WriteBuffer(m.data(), m.size());
    }
    ar.Flush();
    const std::filesystem::path file = WorkDir() / "ours.bin";
    WriteFile(file, out.data(), out.size());
    return file;
  }();
  sent = bytes;
  return path;
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"). The peak is read
// there rather than from getrusage, whose figure a spawned process inherits
// from its parent.
int64 StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, std::strlen(key), key) == 0 && line.size() > std::strlen(key) &&
        line[std::strlen(key)] == ':')
      return std::stoll(line.substr(std::strlen(key) + 1));
  return 0;
}

// Sets the process's peak resident size (VmHWM) to its resident size now,
// so that the peak read later is the merge's own, whatever reading the
// messages took before it; the node receiver does the same.
void ResetPeakResidentSize() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  f.flush();
  if (!f) throw std::runtime_error("cannot reset the peak resident size (/proc/self/clear_refs)");
}

// A's messages, as A wrote them for a connection from A's time aTime, read
// by b over a connection of its own, each in an exclusive transaction.
void TakeMessages(Site& b, const FullVectorTime& aTime, std::span<const InputArchive> messages) {
  EmptyMoreToSendHandler handler;
  const ptr<IMoreToSend> n = gen::InterfaceOf<IMoreToSend>(&handler);
  DeltaRW* fromA = nullptr;
  {
    b.MakeCurrent();
    PSpaceTxnScope txn(ECSpaceLockMode::Exclusive);
    fromA = b.Machine().CreateDeltaRW(AnyInterface{n.Object, n.Table});
    fromA->Init(aTime);
  }
  for (const InputArchive& m : messages) {
    b.MakeCurrent();
    PSpaceTxnScope txn(ECSpaceLockMode::Exclusive);
    bool applied = false;
    fromA->DeserialiseNextDelta(m, applied);
  }
  b.MakeCurrent();
  PSpaceTxnScope txn(ECSpaceLockMode::Exclusive);
  fromA->Close();
}

// The receiving process: B made, A's messages taken, the figures printed as
// one JSON line. Returns the process's exit status.
int ReceiveOneShot(const char* handoff, const char* textOut) {
  RegisterOnce();
  const std::vector<octet> file = ReadFile(handoff);
  InputArchive in(file.data(), file.size());
  Site::Address at;
  int32 low = 0, high = 0;
  in = ReadBytes16(in, &at.dataSet);
  in = ReadBytes16(in, &at.space);
  in = ReadInt32(in, low);
  in = ReadInt32(in, high);
  at.oid = OID{static_cast<OidLow>(low), static_cast<OidHigh>(high)};
  FullVectorTime aTime;
  in = DeserialiseFullVectorTime(in, aTime);
  uint32 count = 0;
  in = DecodeCount(in, count);
  std::vector<InputArchive> messages;
  int64 bytes = 0;
  for (uint32 i = 0; i < count; ++i) {
    uint32 n = 0;
    in = DecodeCount(in, n);
    messages.emplace_back(in.GetCursor(), in.GetCursor() + n);
    in = InputArchive(in.GetCursor() + n, in.GetEnd());
    bytes += n;
  }
  Site b(false);
  b.ShareText(at);
  ResetPeakResidentSize();
  const int64 base = StatusKiB("VmRSS");
  const RunTimer timer;
  TakeMessages(b, aTime, messages);
  bench::PeerRun run;
  timer.Stop(run);
  const int64 peak = StatusKiB("VmHWM");
  {
    b.MakeCurrent();
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    const xstring& text = b.Text().GetText();
    WriteFile(textOut, text.Data(), static_cast<std::size_t>(text.Length()));
  }
  std::printf("{\"ok\": true, \"ms\": %.3f, \"cpuMs\": %.3f, \"bytes\": %lld, \"baseKiB\": %lld, \"peakKiB\": %lld}\n",
              run.ms, run.cpuMs, static_cast<long long>(bytes), static_cast<long long>(base),
              static_cast<long long>(peak));
  return 0;
}

// Runs argv in a new process and parses the JSON line it prints; the text
// it wrote to textOut must be the trace's.
bench::PeerRun RunFresh(std::vector<std::string> argv, const std::filesystem::path& textOut) {
  bench::PeerRun r;
  std::filesystem::remove(textOut);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    r.error = "pipe failed";
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string reply;
  char buf[4096];
  for (ssize_t k; (k = read(out[0], buf, sizeof buf)) != 0;) {
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) break;
    reply.append(buf, static_cast<std::size_t>(k));
  }
  close(out[0]);
  int status = 0;
  if (rc == 0)
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    r.error = argv[0] + " failed: " + reply;
    return r;
  }
  try {
    const nlohmann::json j = nlohmann::json::parse(reply);
    r.ms = j.at("ms").get<double>();
    r.cpuMs = j.at("cpuMs").get<double>();
    r.bytes = j.at("bytes").get<int64>();
    r.baseKiB = j.at("baseKiB").get<int64>();
    r.peakKiB = j.at("peakKiB").get<int64>();
  } catch (const nlohmann::json::exception& e) {
    r.error = std::string("unreadable reply: ") + e.what();
    return r;
  }
  const std::vector<octet> text = ReadFile(textOut);
  const std::string& end = GetEditTrace().end;
  r.ok = text.size() == end.size() && std::memcmp(text.data(), end.data(), end.size()) == 0;
  if (!r.ok) r.error = "the text at B differs from the trace's";
  return r;
}

bench::PeerRun OursOneShotFresh() {
  int64 sent = 0;
  const std::filesystem::path& handoff = OursHandoff(sent);
  const std::filesystem::path text = WorkDir() / "ours.txt";
  return RunFresh({"/proc/self/exe", "--receive-oneshot", handoff.string(), text.string()}, text);
}

// ---- a long history merged by a site that holds the text
//
// A typed the trace's end in one transaction and B took it; A then made the
// N edits of bench::LongTrace offline, and B merges them over a new
// connection: A's messages, each within A's budget, written and read in
// turn. A is made once per N (its edits untimed), B anew for every run.
// Beside the merge a thread takes B's object-space lock every half
// millisecond, as the views of a user's window would: its longest wait is
// the longest the merge kept B's other threads out (lock_max_ms).
//
// The same with a note of several fields (MixedLongMerge): A made the note
// and B took it, then A made the N edits of bench::MixTrace, the working-set
// peer program's mix (assignments of Count and Title beside the runs of
// Text and Numbers).

// One edit of the mix as one write transaction at the current site.
void Apply(BNote& note, const MixTrace::Edit& e) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  switch (e.kind) {
    case MixTrace::Kind::Count:
      note.SetCount(e.count);
      break;
    case MixTrace::Kind::Title:
      note.SetTitle(xstring(e.word.c_str()));
      break;
    case MixTrace::Kind::InsertText:
      note.InsertIntoText(e.pos, e.word.data(), static_cast<ssize32>(e.word.size()));
      break;
    case MixTrace::Kind::EraseText:
      note.EraseFromText(e.pos, e.pos + e.count);
      break;
    case MixTrace::Kind::InsertNumbers:
      note.InsertIntoNumbers(e.pos, e.numbers.data(), static_cast<ssize32>(e.numbers.size()));
      break;
    case MixTrace::Kind::EraseNumbers:
      note.EraseFromNumbers(e.pos, e.count);
      break;
  }
}

// The note's fields as text, as the peer program shows them: Count, Title,
// Text in brackets, then each of Numbers after a space.
std::string Digest(Site& s) {
  s.MakeCurrent();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  BNote& note = s.Note();
  const xstring& title = note.GetTitle();
  const xstring& text = note.GetText();
  std::string d = std::to_string(note.GetCount()) + " " + std::string(title.begin(), title.end()) + " [" +
                  std::string(text.begin(), text.end()) + "]";
  for (const int32 x : note.GetNumbers()) d += " " + std::to_string(x);
  return d;
}

struct LongAuthor {
  // A long history of the text (mixed: of the note).
  LongAuthor(int64 edits, bool mixed) : site(true), edits(edits), mixed(mixed) {
    if (mixed) {
      site.MakeNote();
    } else {
      site.MakeText();
      site.MakeCurrent();
      Apply(site.Text(), 0, 0, bench::LongTrace::Start());
    }
    at = site.TextAddress();
    {
      Site b(false);
      Share(b);
      Link link(site, b);
      baseTime = link.AuthorTime();
      for (int64 n; (n = link.Deliver()) != 0;) base.push_back(link.Message());
    }
    site.MakeCurrent();
    if (mixed) {
      MixTrace(edits).ForEach([&](const MixTrace::Edit& e) { Apply(site.Note(), e); });
      end = Digest(site);
    } else {
      const bench::LongTrace trace(edits);
      trace.ForEach([&](int32 pos, int32 del, const std::string& ins) { Apply(site.Text(), pos, del, ins); });
      end = trace.End();
      if (!site.Holds(end)) throw std::runtime_error("A's text differs from the long trace's");
    }
  }

  // The object of A's history at b.
  void Share(Site& b) const {
    if (mixed)
      b.ShareNote(at);
    else
      b.ShareText(at);
  }
  // Whether b's object ends as A's.
  bool EndsAs(Site& b) const { return mixed ? Digest(b) == end : b.Holds(end); }

  Site site;
  int64 edits;
  bool mixed;
  Site::Address at;
  // What B takes to hold the start: A's time then and A's messages for a
  // site that held nothing.
  FullVectorTime baseTime;
  std::vector<std::vector<octet>> base;
  // The text at the end (mixed: the note's digest).
  std::string end;
};

// The author of N edits; one at a time, made on first use.
LongAuthor& LongAuthorOf(int64 edits, bool mixed) {
  static std::unique_ptr<LongAuthor> author;
  if (!author || author->edits != edits || author->mixed != mixed) {
    author.reset();
    author = std::make_unique<LongAuthor>(edits, mixed);
  }
  return *author;
}

// FNV-1a of the bytes.
int64 TextHash(const std::string& s) {
  uint32 h = 0x811c9dc5u;
  for (const char c : s) h = (h ^ static_cast<uint8>(c)) * 0x01000193u;
  return h;
}

// Takes the object-space lock over and over, half a millisecond apart,
// until stopped; answers the longest wait.
class LockProbe {
 public:
  explicit LockProbe(CSpace* space) : thread_([this, space] { Run(space); }) {}
  ~LockProbe() { Stop(); }
  LockProbe(const LockProbe&) = delete;
  LockProbe& operator=(const LockProbe&) = delete;

  double Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return longestMs_;
  }

 private:
  void Run(CSpace* space) {
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      const Clock::time_point t0 = Clock::now();
      CSpaceLock lock(space, ECSpaceLockMode::Exclusive);
      longestMs_ = std::max(longestMs_, MsSince(t0));
    }
  }

  std::atomic<bool> stop_{false};
  double longestMs_ = 0;
  std::thread thread_;
};

bench::PeerRun OursLongMerge(int64 edits, bool mixed) {
  LongAuthor& a = LongAuthorOf(edits, mixed);
  Site b(false, true);
  a.Share(b);
  std::vector<InputArchive> base;
  for (const std::vector<octet>& m : a.base) base.emplace_back(m.data(), m.size());
  TakeMessages(b, a.baseTime, base);
  bench::PeerRun r;
  {
    LockProbe probe(b.ObjectSpace());
    const RunTimer timer;
    {
      Link link(a.site, b);
      for (int64 n; (n = link.Deliver(&r.writeMs, &r.applyMs)) != 0;) r.bytes += n;
    }
    timer.Stop(r);
    r.lockMaxMs = probe.Stop();
  }
  r.ok = a.EndsAs(b);
  if (!r.ok) r.error = mixed ? "the note at B differs from A's" : "the text at B differs from the long trace's";
  r.textHash = TextHash(a.end);
  return r;
}

// ---- the comparison

bench::PeerScript& Peers() {
  static bench::PeerScript* const peers = new bench::PeerScript();
  return *peers;
}

bench::PeerRun YjsOneShotFresh() {
  static const std::string update = [] {
    const std::string path = (WorkDir() / "yjs.bin").string();
    const bench::PeerRun saved = Peers().Run("yjs", ("save " + path).c_str());
    if (!saved.ok) throw std::runtime_error(saved.error);
    return path;
  }();
  const std::filesystem::path text = WorkDir() / "yjs.txt";
  return RunFresh({"node", std::string(ORVO_BENCH_PEERS) + "/trace.mjs", "--apply-yjs", update, text.string()}, text);
}

struct Side {
  std::string name;
  std::function<bench::PeerRun()> run;
};

// A peer library's run of the phase in the node process.
Side Peer(const char* name, std::string phase) {
  return {name, [name, phase] { return Peers().Run(name, phase.c_str()); }};
}

// What a comparison reports besides each side's time.
enum CompareFigures : unsigned {
  kBytes = 1,   // the bytes sent
  kMemory = 2,  // resident sizes of fresh processes
  kMerge = 4,   // the receiver's part alone, the longest lock hold (ours)
};

// Runs our side and each peer's in turn for every iteration, the first
// turning from one iteration to the next, and reports each side's time (and
// what `figures` asks for) and ours over theirs. Sides that give their
// text's hash must give the same one.
void Compare(benchmark::State& state, const std::vector<Side>& sides, unsigned figures) {
  const bool exchanges = figures & kBytes, memory = figures & kMemory, merges = figures & kMerge;
  static std::size_t turn = 0;
  (void)GetEditTrace();  // read before anything is timed
  std::vector<double> ms(sides.size()), cpu(sides.size()), bytes(sides.size()), peak(sides.size()),
      growth(sides.size()), apply(sides.size()), write(sides.size());
  double lockMax = 0;
  for (auto _ : state) {
    const std::size_t first = turn++ % sides.size();
    std::vector<bench::PeerRun> runs(sides.size());
    for (std::size_t k = 0; k < sides.size(); ++k) {
      const std::size_t side = (first + k) % sides.size();
      runs[side] = sides[side].run();
    }
    for (std::size_t side = 0; side < sides.size(); ++side) {
      if (runs[side].ok) continue;
      state.SkipWithError((sides[side].name + ": " + runs[side].error).c_str());
      return;
    }
    for (std::size_t side = 1; side < sides.size(); ++side) {
      if (runs[0].textHash < 0 || runs[side].textHash < 0 || runs[0].textHash == runs[side].textHash) continue;
      state.SkipWithError((sides[side].name + ": its text differs from ours").c_str());
      return;
    }
    lockMax = std::max(lockMax, runs[0].lockMaxMs);
    for (std::size_t side = 0; side < sides.size(); ++side) {
      apply[side] += runs[side].applyMs;
      write[side] += runs[side].writeMs;
      ms[side] += runs[side].ms;
      cpu[side] += runs[side].cpuMs;
      bytes[side] += static_cast<double>(runs[side].bytes);
      peak[side] += static_cast<double>(runs[side].peakKiB);
      growth[side] += static_cast<double>(runs[side].peakKiB - runs[side].baseKiB);
    }
    state.SetIterationTime(runs[0].ms / 1000);
  }
  const double n = static_cast<double>(state.iterations());
  for (std::size_t side = 0; side < sides.size(); ++side) {
    const std::string& name = sides[side].name;
    state.counters[name + "_ms"] = ms[side] / n;
    state.counters[name + "_cpu_ms"] = cpu[side] / n;
    if (exchanges) state.counters[name + "_bytes"] = bytes[side] / n;
    if (memory) {
      state.counters[name + "_peak_KiB"] = peak[side] / n;
      state.counters[name + "_growth_KiB"] = growth[side] / n;
    }
    if (merges) state.counters[name + "_apply_ms"] = apply[side] / n;
    if (merges && side == 0) state.counters[name + "_write_ms"] = write[side] / n;
    if (side == 0) continue;
    state.counters["time_vs_" + name] = ms[0] / ms[side];
    state.counters["cpu_vs_" + name] = cpu[0] / cpu[side];
    if (exchanges) state.counters["bytes_vs_" + name] = bytes[0] / bytes[side];
    if (memory) {
      state.counters["peak_vs_" + name] = peak[0] / peak[side];
      state.counters["growth_vs_" + name] = growth[0] / growth[side];
    }
    if (merges) state.counters["apply_vs_" + name] = apply[0] / apply[side];
  }
  if (merges) state.counters["lock_max_ms"] = lockMax;
}

void TextReplay(benchmark::State& state) {
  Compare(state, {{"ours", OursReplay}, Peer("yjs", "replay"), Peer("automerge", "replay")}, 0);
}
// The label: each figure against its goal (at most the value given), met or
// not.
void LabelGoals(benchmark::State& state, std::initializer_list<std::pair<const char*, double>> goals) {
  std::string label;
  for (const auto& [name, most] : goals) {
    const auto it = state.counters.find(name);
    if (it == state.counters.end()) continue;
    char text[96];
    std::snprintf(text, sizeof text, "%s%s %.2f (goal <= %g: %s)", label.empty() ? "" : ", ", name,
                  it->second.value, most, it->second.value <= most ? "met" : "not met");
    label += text;
  }
  state.SetLabel(label);
}

void TextOneShot(benchmark::State& state) {
  const std::vector<Side> sides{{"ours", OursOneShot}, Peer("yjs", "oneshot"), Peer("automerge", "oneshot")};
  // Repeated merges are measured warm: node compiles Yjs's and Automerge's
  // decoding over their first runs, and our first merge touches new pages.
  static const bool warm = [&] {
    for (const Side& side : sides) (void)side.run();
    return true;
  }();
  (void)warm;
  Compare(state, sides, kBytes);
  LabelGoals(state, {{"time_vs_yjs", 1}});
}
void TextOneShotFresh(benchmark::State& state) {
  Compare(state, {{"ours", OursOneShotFresh}, {"yjs", YjsOneShotFresh}}, kBytes | kMemory);
  LabelGoals(state, {{"time_vs_yjs", 1}, {"growth_vs_yjs", 1}});
}
void TextStreaming(benchmark::State& state) {
  Compare(state, {{"ours", OursStreaming}, Peer("yjs", "streaming")}, kBytes);
}
// Our times by N, in this process, for the growth per 10x of history.
using MergeTimes = std::map<int64, std::array<double, 3>>;

void LongMerge(benchmark::State& state, bool mixed, MergeTimes& measured) {
  const int64 edits = state.range(0);
  const std::string phase = std::string(mixed ? "mixmerge " : "longmerge ") + std::to_string(edits);
  Compare(state, {{"ours", [edits, mixed] { return OursLongMerge(edits, mixed); }}, Peer("yjs", phase)},
          kBytes | kMerge);
  state.counters["edits"] = static_cast<double>(edits);
  if (state.error_occurred()) return;
  const std::array<double, 3> now{state.counters["ours_ms"], state.counters["ours_apply_ms"],
                                  state.counters["ours_write_ms"]};
  measured[edits] = now;
  if (const auto tenth = measured.find(edits / 10); edits % 10 == 0 && tenth != measured.end()) {
    state.counters["growth_per_10x"] = now[0] / tenth->second[0];
    state.counters["apply_growth_per_10x"] = now[1] / tenth->second[1];
    state.counters["write_growth_per_10x"] = now[2] / tenth->second[2];
  }
}

void TextLongMerge(benchmark::State& state) {
  static MergeTimes measured;
  LongMerge(state, false, measured);
}

// The label: the growth per 10x of history (goal at most 12), the time
// against Yjs's (goal at most 3 from 10^7 edits on) and the longest lock
// hold (goal at most 50 ms), each met or not.
void MixedLongMerge(benchmark::State& state) {
  static MergeTimes measured;
  LongMerge(state, true, measured);
  if (state.error_occurred()) return;
  if (state.range(0) >= 10'000'000)
    LabelGoals(state, {{"growth_per_10x", 12}, {"time_vs_yjs", 3}, {"lock_max_ms", 50}});
  else
    LabelGoals(state, {{"growth_per_10x", 12}, {"lock_max_ms", 50}});
}

// An Automerge run takes seconds to minutes: one iteration per repetition,
// but for the repeated one-shot merges (three, each a second or two).
BENCHMARK(TextReplay)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(TextOneShot)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(TextOneShotFresh)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(TextStreaming)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
// Each N's author is made once per process (10^7 edits: minutes, on both
// sides), before its first iteration.
BENCHMARK(TextLongMerge)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Arg(100000)->Arg(1000000)->Arg(10000000);
BENCHMARK(MixedLongMerge)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Arg(100000)->Arg(1000000)->Arg(10000000);

}  // namespace
}  // namespace orvo

// With --receive-oneshot HANDOFF TEXT, the receiving process of
// TextOneShotFresh; otherwise the benchmarks.
int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--receive-oneshot") == 0) {
    try {
      return orvo::ReceiveOneShot(argv[2], argv[3]);
    } catch (const std::exception& e) {
      std::printf("%s\n", e.what());
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
