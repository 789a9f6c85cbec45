// One replica of working set "WS" for the tests of two processes.
//
//   ovWorkingSetIpc_peer seed STORE
//       makes a store whose working set (data-set master) holds one SNote,
//       the space's root "note"; a copy of the file is a clone of it.
//   ovWorkingSetIpc_peer run STORE listen [PORT] [OPTIONS]
//   ovWorkingSetIpc_peer run STORE connect PORT [clone] [OPTIONS]
//       opens the store (a clone takes a site of its own) with its writer
//       running, listens on PORT of 127.0.0.1 (a free one when not given;
//       printed as "port N") or keeps one connection to the port, and
//       answers the commands read from stdin, one a line:
//         edit SEED N    N transactions of edits of the note drawn from SEED
//                        (assignments, string and vector edits)
//         digest         "digest " and the note's state
//         connections    "connections " and the number of live connections
//         established    "established " and those past their handshake
//         added          "added " and the number of connections made so far
//         maxheld        "maxheld " and the most connections live at once
//         failures       "failures " and the accepts or connects that failed
//                        in a row
//         budget         "budget " and the bytes the receive buffers hold
//                        for large frames
//         unsent         "unsent " and the bytes of messages whose sends
//                        have not completed
//         advance MS     moves the end point's manual clock on and waits
//                        until it has acted on the new time; "advanced"
//         sync           "synced" once everything changed is in the store
//                        file, durable (through the store's writer)
//         collect        "collected" after a whole collection of the
//                        space that evicts every stored object it may
//         served         "served " and five times of the steady clock (ns,
//                        0 for none): the store was open, the connect
//                        began (a client's, after its --edits), the
//                        connection was made (a listener's: accepted), the
//                        peer's handshake and its first delta were read; a
//                        listener's of its first peer that sent a delta
//         reads          "reads " and, with --read-during-merge, the
//                        number of the reads after the first and the
//                        longest of their waits for the lock (ns), the
//                        steady-clock time (ns) the first read began, how
//                        long it waited for the lock (ns) and the note's
//                        digest it read, a zero character shown as '.'
//                        (between two batches of a merge an element that a
//                        later operation erases is zero); "reads none"
//                        before the first read
//         quit           closes everything and exits
//       Every answer is one line; "ready" follows the start. An error of
//       the store (it cannot be opened or read) ends the program with its
//       text on stderr and exit code 3.
//   OPTIONS:
//       --manual-clock     the end point's times (handshakes, idleness,
//                          retries) move only by "advance"
//       --spare-fds N      the process may open only N descriptors more
//                          than it holds once it listens or connects
//       --frame-budget B   the pool's budget for the room of large frames
//       --max-connections N, --max-per-address N
//                          the end point's most connections past their
//                          handshake, in all and from one address
//       --edits SEED N     N transactions of edits (as "edit") before the
//                          end point opens
//       --drop-trace-interval MS
//                          the end point's interval of counted drops (0:
//                          each drop traced)
//       --trace FILE       the trace goes to FILE
//       --read-during-merge
//                          reads the note under the space's lock as a
//                          view would, on a thread of its own: once when
//                          the first received change of it is told (the
//                          change's thread, which holds the lock, goes on
//                          only once that read waits for the lock), then
//                          over and over, a millisecond apart (see "reads")
#include <dirent.h>
#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/FieldNotificationListeners.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ThreadState.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/ManualClock.h"
#include "ovUtils/TraceLog.h"
#include "ovWorkingSetIpc/OvWorkingSetIpcModule.h"
#include "ovWorkingSetIpc/WsipcSession.h"
#include "ovWorkingSetIpc/tests/peer/NoteEdits.h"
#include "tcp/EndPoint.h"
#include "tcp/IocpPool.h"
#include "tcp/SocketOperation.h"

namespace {

// Set while the program runs short of descriptors on purpose (--spare-fds).
std::atomic<bool> gShortOfDescriptors{false};

}  // namespace

// Under UndefinedBehaviorSanitizer, a check of an object's dynamic type that
// misses the sanitizer's small cache opens a pipe to see whether the
// object's memory can be read; with no descriptor left that fails, and the
// check ends the program though the object is sound. While the program is
// out of descriptors on purpose, such checks pass; otherwise the sanitizer's
// own handler runs. (Without the sanitizer nothing calls this.)
extern "C" void __ubsan_handle_dynamic_type_cache_miss_abort(void* data, uintptr_t pointer, uintptr_t hash) {
  if (gShortOfDescriptors.load(std::memory_order_relaxed)) return;
  using Handler = void (*)(void*, uintptr_t, uintptr_t);
  static const auto next = reinterpret_cast<Handler>(::dlsym(RTLD_NEXT, "__ubsan_handle_dynamic_type_cache_miss_abort"));
  if (next != nullptr) next(data, pointer, hash);
}

namespace orvo {
namespace {

using sessiontest::SNote;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "ovWorkingSetIpc_peer: %s\n", what);
  std::exit(2);
}

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// When a connection was made, and when its peer's handshake and first delta
// were read (steady clock, ns; 0 for not yet).
struct Served {
  int64_t connected = 0, handshake = 0, synced = 0;
};

// The session's reader, timed: notes when the peer's handshake (channel 0)
// and its first delta (the second message of channel 2, after its start)
// were read.
class TimedReader final : public IMessageReader {
 public:
  TimedReader(WsipcSession* session, std::function<void(const Served&)> onSynced)
      : session_(session), onSynced_(std::move(onSynced)) {
    served_.connected = SteadyNs();
  }
  void Release() override {
    session_->Release();
    delete this;
  }
  int32 ReadMessage(const octet* data, int32 size, int32 channel) override {
    // A message counts as read when the session takes it. What is noted of
    // it is noted first: a message the session holds for its step is
    // answered (kMessageHeld) while the step may already have resumed
    // reading on another thread, which calls here again at once.
    const int64_t now = SteadyNs();
    if (channel == 0) served_.handshake = now;
    const bool synced = channel == 2 && ++sessionMessages_ == 2;
    if (synced) served_.synced = now;
    const Served served = served_;
    const int32 r = session_->ReadMessage(data, size, channel);
    if (synced && (r == 0 || r == kMessageHeld)) onSynced_(served);
    return r;
  }

 private:
  WsipcSession* session_;
  std::function<void(const Served&)> onSynced_;
  Served served_;
  int sessionMessages_ = 0;
};

class PeerHandler final : public IMEndPointHandler {
 public:
  PeerHandler(WorkingSetMachine* machine, bool listening) : machine_(machine), listening_(listening) {
    hostInfo_.Hostname = listening ? "listener" : "client";
  }

  bool WantMoreConnections(MEndPoint*, int32 numConnections) override { return listening_ || numConnections == 0; }
  MultiplexedMsgConnection* CreateConnection(MEndPoint*, IocpPool* pool, SocketHandle socket,
                                             const SocketAddresses&) override {
    auto* connection = new MultiplexedMsgConnection;
    auto* session = new WsipcSession(machine_, connection, &hostInfo_);
    connection->RegisterWriter(session, 3);
    connection->RegisterReader(new TimedReader(session,
                                               [this](const Served& s) {
                                                 std::lock_guard lock(mutex_);
                                                 if (firstSynced_.synced == 0) firstSynced_ = s;
                                               }),
                               3);
    connection->AttachSocket(pool, socket, TcpMsgReaderSettings{}, TcpMsgWriterSettings{});
    return connection;
  }
  void OnConnectionAdded(MEndPoint*, MultiplexedMsgConnection*) override {
    std::lock_guard lock(mutex_);
    ++added_;
    maxLive_ = std::max(maxLive_, ++live_);
  }
  void OnConnectionRemoved(MEndPoint*, MultiplexedMsgConnection*) override {
    std::lock_guard lock(mutex_);
    --live_;
  }
  void OnError(MEndPoint* endPoint, MultiplexedMsgConnection* connection, int32, int32 operation, int32) override {
    if (connection != nullptr && operation != SOP_WriteStopped) endPoint->CloseConnection(connection);
  }
  void OnEndPointClosed(MEndPoint*) override {}

  // Connections added so far, and the most live at once.
  int32 Added() {
    std::lock_guard lock(mutex_);
    return added_;
  }
  int32 MaxLive() {
    std::lock_guard lock(mutex_);
    return maxLive_;
  }
  Served FirstSynced() {
    std::lock_guard lock(mutex_);
    return firstSynced_;
  }

 private:
  std::mutex mutex_;
  int32 added_ = 0, live_ = 0, maxLive_ = 0;
  Served firstSynced_;
  WorkingSetMachine* machine_;
  bool listening_;
  WsipcHostInfo hostInfo_;
};

// Reads of the note while the program runs (--read-during-merge), each
// under the space's lock as a view takes it, noting how long it waited for
// it: once the first received change of a vector of the note is told, the
// note's digest (the change's thread, which holds the lock, goes on only
// once that read waits for the lock); then, on the same thread, the sizes
// of the note's fields over and over, a millisecond apart.
class NoteReader : public IObjectBaseMixin<NoteReader> {
 public:
  NoteReader(PSpace* space, SNote* note) : space_(space), note_(note) {
    GetVectorFieldListeners().Add(AnyInterface{this, &kTable});
  }
  ~NoteReader() {
    GetVectorFieldListeners().Remove(AnyInterface{this, &kTable});
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  NoteReader(const NoteReader&) = delete;
  NoteReader& operator=(const NoteReader&) = delete;

  std::string Report() {
    std::lock_guard lock(mutex_);
    if (!firstDone_) return "none";
    std::string digest = firstDigest_;
    std::replace(digest.begin(), digest.end(), '\0', '.');
    return std::to_string(reads_) + " " + std::to_string(longest_) + " " + std::to_string(firstBegan_) + " " +
           std::to_string(firstWaited_) + " " + digest;
  }

 private:
  // Reads under the lock; answers the time waited for it (ns).
  template <class F>
  int64_t Read(F read) {
    const int64_t began = SteadyNs();
    locking_ = true;
    CSpaceLock lock(space_->GetCSpace(), ECSpaceLockMode::Exclusive);
    const int64_t waited = SteadyNs() - began;
    read();
    return waited;
  }
  void Run() {
    SetThreadPSpace(space_);
    SetThreadCSpace(space_->GetCSpace());
    const int64_t began = SteadyNs();
    std::string digest;
    const int64_t waited = Read([&] { digest = sessiontest::NoteDigest(note_); });
    {
      std::lock_guard lock(mutex_);
      firstBegan_ = began;
      firstWaited_ = waited;
      firstDigest_ = std::move(digest);
      firstDone_ = true;
    }
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      int64_t size = 0;
      const int64_t w = Read([&] { size = note_->GetText().Length() + note_->GetNumbers().Count() + note_->GetCount(); });
      (void)size;
      std::lock_guard lock(mutex_);
      ++reads_;
      longest_ = std::max(longest_, w);
    }
  }
  static void OnChange(void* p, bool local, ptr<IObject> object, const Path&, FieldAddress, ssize32, ssize32) {
    auto& self = *static_cast<NoteReader*>(p);
    if (local || self.thread_.joinable() || object.Object != self.note_) return;
    self.thread_ = std::thread([&self] { self.Run(); });
    while (!self.locking_ || !self.space_->GetCSpace()->HasWaiters()) std::this_thread::yield();
  }
  static constexpr IVectorFieldNotifications::Table kTable{kIObjectTable, &OnChange, &OnChange};

  PSpace* space_;
  SNote* note_;
  std::mutex mutex_;
  std::atomic<bool> stop_{false}, locking_{false};
  std::thread thread_;
  bool firstDone_ = false;
  int64_t firstBegan_ = 0, firstWaited_ = 0;
  std::string firstDigest_;
  int64_t reads_ = 0, longest_ = 0;
};

struct Store {
  PersistStore* store = nullptr;
  PSpace* space = nullptr;

  Store(const char* path, EOpenMode mode, bool clone) {
    PersistStoreSettings settings;  // the writer runs
    settings.lssSettings.forceIncrementMSSN = clone;
    store = OpenPersistStore(path, mode, settings);
    space = OpenPSpace(store, "S", mode, nullptr);
    SetThreadPSpace(space);
    SetThreadCSpace(space->GetCSpace());
  }
  void Close() {
    space->WriteDirtyObjectsToLss(true);
    space->Close();
    store->Close();
  }
};

int Seed(const char* path) {
  Store s(path, OM_CREATE_ALWAYS, false);
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    WorkingSetMachine* m = OpenWorkingSetMachine("WS", true);
    sessiontest::SeedNote(*s.space, *m);
    m->Close();
  }
  s.Close();
  std::puts("seeded");
  return 0;
}

struct Options {
  bool listening = false;
  uint16 port = 0;
  bool clone = false;
  bool manualClock = false;
  int spareFds = -1;
  int64 frameBudget = -1;
  int32 maxConnections = -1;
  int32 maxPerAddress = -1;
  int32 dropTraceInterval = -1;
  uint32 editSeed = 0;
  int32 edits = 0;
  const char* trace = nullptr;
  bool readDuringMerge = false;
};

// The descriptor limit under which exactly `spare` numbers are free now
// (new descriptors take the lowest free numbers).
rlim_t LimitWithSpareFds(int spare) {
  std::vector<bool> open;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const int fd = std::atoi(e->d_name);
      if (fd == ::dirfd(d)) continue;
      if (size_t(fd) >= open.size()) open.resize(size_t(fd) + 1);
      open[size_t(fd)] = true;
    }
    ::closedir(d);
  }
  rlim_t n = 0;
  for (int free = 0; free < spare; ++n) {
    if (n >= open.size() || !open[n]) ++free;
  }
  return n;
}

// Waits (polling) until done() holds; false after a minute.
template <class F>
bool PollUntil(F done) {
  for (int i = 0; i < 60000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

int Run(const char* path, const Options& o) {
  if (o.trace != nullptr && !TraceLog::Instance().AttachFile(o.trace)) Fail("no trace file");
  Store s(path, OM_OPEN_EXISTING, o.clone);
  WorkingSetMachine* machine;
  SNote* note;
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    machine = OpenWorkingSetMachine("WS", o.listening);
    machine->SetIsCustodian(o.listening);
    note = sessiontest::FindNote(*s.space);
    if (note == nullptr) Fail("no note");
    // The root's reference is evictable: a collection may take the note
    // out of memory once it is stored and older than the objects a long
    // merge or many edits bring in, and a later bind loads another
    // instance. The program keeps using this one, so it holds it.
    s.space->GetCSpace()->AddGcRoot(note->AsIObject());
  }
  const int64_t opened = SteadyNs();
  if (o.edits > 0) sessiontest::EditNote(note, o.editSeed, o.edits);
  std::unique_ptr<NoteReader> reader;
  if (o.readDuringMerge) reader = std::make_unique<NoteReader>(s.space, note);
  IocpPool* pool = CreateIocpPool(2);
  if (o.frameBudget >= 0) pool->GetFrameBudget().SetLimit(o.frameBudget);
  ManualClock clock;
  EndPointLimits limits;
  if (o.manualClock) limits.clock = &clock;
  if (o.maxConnections >= 0) limits.maxConnections = o.maxConnections;
  if (o.maxPerAddress >= 0) limits.maxConnectionsPerAddress = o.maxPerAddress;
  if (o.dropTraceInterval >= 0) limits.dropTraceIntervalMs = o.dropTraceInterval;
  PeerHandler handler(machine, o.listening);
  const int64_t connectBegan = o.listening ? 0 : SteadyNs();
  MEndPoint* endPoint =
      o.listening ? CreateListeningMEndPoint(pool, &handler, o.port, SocketSettings{}, kLoopbackAddress, limits)
                  : CreateConnectingMEndPoint(pool, &handler, "127.0.0.1", o.port, SocketSettings{}, limits);
  if (endPoint == nullptr) Fail("no end point");
  if (o.spareFds >= 0) {
    gShortOfDescriptors = true;
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = LimitWithSpareFds(o.spareFds);
    if (::setrlimit(RLIMIT_NOFILE, &r) != 0) Fail("no descriptor limit");
  }
  if (o.listening) std::printf("port %u\n", unsigned(endPoint->GetPort()));
  std::puts("ready");
  std::fflush(stdout);

  std::string line;
  while (std::getline(std::cin, line)) {
    char command[32] = {};
    unsigned seed = 0;
    int n = 0;
    std::sscanf(line.c_str(), "%31s %u %d", command, &seed, &n);
    if (std::strcmp(command, "edit") == 0) {
      sessiontest::EditNote(note, seed, n);
      std::puts("edited");
    } else if (std::strcmp(command, "digest") == 0) {
      std::string digest;
      {
        CSpaceLock lock(ECSpaceLockMode::Exclusive);
        digest = sessiontest::NoteDigest(note);
      }
      std::printf("digest %s\n", digest.c_str());
    } else if (std::strcmp(command, "connections") == 0) {
      std::printf("connections %d\n", int(endPoint->GetNumConnections()));
    } else if (std::strcmp(command, "established") == 0) {
      std::printf("established %d\n", int(endPoint->GetNumEstablishedConnections()));
    } else if (std::strcmp(command, "added") == 0) {
      std::printf("added %d\n", int(handler.Added()));
    } else if (std::strcmp(command, "maxheld") == 0) {
      std::printf("maxheld %d\n", int(handler.MaxLive()));
    } else if (std::strcmp(command, "failures") == 0) {
      std::printf("failures %d\n", int(endPoint->GetFailuresInARow()));
    } else if (std::strcmp(command, "budget") == 0) {
      std::printf("budget %lld\n", static_cast<long long>(pool->GetFrameBudget().GetUsed()));
    } else if (std::strcmp(command, "unsent") == 0) {
      std::printf("unsent %lld\n", static_cast<long long>(endPoint->GetUnsentBytes()));
    } else if (std::strcmp(command, "advance") == 0) {
      // The end point's watching thread is the clock's only waiter: once
      // it sleeps at the new time (and a connect it started has been
      // reported, which wakes it once more), it has acted on the time.
      clock.Advance(int32(seed));
      bool settled = clock.AwaitWaiters(1);
      if (!o.listening) {
        settled = settled && PollUntil([&] { return !endPoint->IsRequestPending(); }) && clock.AwaitWaiters(1);
      }
      std::puts(settled ? "advanced" : "not settled");
    } else if (std::strcmp(command, "sync") == 0) {
      s.store->WriteAllDirtyObjectsToLss(true);
      std::puts("synced");
    } else if (std::strcmp(command, "collect") == 0) {
      CSpace* space = s.space->GetCSpace();
      const ssize32 threshold = space->GetEvictionThreshold();
      space->SetEvictionThreshold(0);
      space->SynchronousGc();
      space->SetEvictionThreshold(threshold);
      std::puts("collected");
    } else if (std::strcmp(command, "served") == 0) {
      const Served s = handler.FirstSynced();
      std::printf("served %lld %lld %lld %lld %lld\n", static_cast<long long>(opened),
                  static_cast<long long>(connectBegan),
                  static_cast<long long>(s.connected), static_cast<long long>(s.handshake),
                  static_cast<long long>(s.synced));
    } else if (std::strcmp(command, "reads") == 0) {
      std::printf("reads %s\n", reader ? reader->Report().c_str() : "none");
    } else if (std::strcmp(command, "quit") == 0) {
      break;
    } else {
      std::printf("unknown %s\n", command);
    }
    std::fflush(stdout);
  }
  delete endPoint;
  ReleaseIocpPool(pool);
  reader.reset();
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    s.space->GetCSpace()->RemoveGcRoot(note->AsIObject());
    machine->Close();
  }
  s.Close();
  std::puts("bye");
  return 0;
}

}  // namespace
}  // namespace orvo

int main(int argc, char** argv) {
  using namespace orvo;
  RegisterOvWorkingSetIpcModule();
  sessiontest::RegisterTypes_ovSessionModel();
  if (argc == 3 && std::strcmp(argv[1], "seed") == 0) return Seed(argv[2]);
  const auto usage = [] {
    std::fputs("usage: ovWorkingSetIpc_peer seed STORE | run STORE (listen [PORT] | connect PORT [clone]) [OPTIONS]\n",
               stderr);
    return 2;
  };
  if (argc < 4 || std::strcmp(argv[1], "run") != 0) return usage();
  Options o;
  int i = 3;
  if (std::strcmp(argv[i], "listen") == 0) {
    o.listening = true;
    ++i;
    if (i < argc && argv[i][0] != '-') o.port = uint16(std::atoi(argv[i++]));
  } else if (std::strcmp(argv[i], "connect") == 0 && i + 1 < argc) {
    o.port = uint16(std::atoi(argv[i + 1]));
    i += 2;
    if (i < argc && std::strcmp(argv[i], "clone") == 0) {
      o.clone = true;
      ++i;
    }
  } else {
    return usage();
  }
  for (; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--manual-clock") == 0) {
      o.manualClock = true;
    } else if (std::strcmp(argv[i], "--spare-fds") == 0 && hasValue) {
      o.spareFds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--frame-budget") == 0 && hasValue) {
      o.frameBudget = std::atoll(argv[++i]);
    } else if (std::strcmp(argv[i], "--max-connections") == 0 && hasValue) {
      o.maxConnections = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--max-per-address") == 0 && hasValue) {
      o.maxPerAddress = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--drop-trace-interval") == 0 && hasValue) {
      o.dropTraceInterval = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--edits") == 0 && i + 2 < argc) {
      o.editSeed = uint32(std::strtoul(argv[++i], nullptr, 10));
      o.edits = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--read-during-merge") == 0) {
      o.readDuringMerge = true;
    } else if (std::strcmp(argv[i], "--trace") == 0 && hasValue) {
      o.trace = argv[++i];
    } else {
      return usage();
    }
  }
  try {
    return Run(argv[2], o);
  } catch (const IException& e) {
    // A store it cannot open or read: the error's text, and out at once (the
    // store is left as the failure found it).
    const xstring text = ExceptionText(e);
    std::fprintf(stderr, "ovWorkingSetIpc_peer: %.*s\n", int(text.Length()), text.Data());
    std::fflush(stderr);
    std::_Exit(3);
  }
}
