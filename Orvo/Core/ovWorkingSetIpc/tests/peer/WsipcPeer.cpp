// One replica of working set "WS" for the tests of two processes.
//
//   ovWorkingSetIpc_peer seed STORE
//       makes a store whose working set (data-set master) holds one SNote,
//       the space's root "note"; a copy of the file is a clone of it.
//   ovWorkingSetIpc_peer run STORE listen
//   ovWorkingSetIpc_peer run STORE connect PORT [clone]
//       opens the store (a clone takes a site of its own), listens on a
//       port of 127.0.0.1 (printed as "port N") or keeps one connection to
//       the port, and answers the commands read from stdin, one a line:
//         edit SEED N    N transactions of edits of the note drawn from SEED
//                        (assignments, string and vector edits)
//         digest         "digest " and the note's state
//         connections    "connections " and the number of live connections
//         added          "added " and the number of connections made so far
//         maxheld        "maxheld " and the most connections live at once
//         quit           closes everything and exits
//       Every answer is one line; "ready" follows the start.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ThreadState.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/TraceLog.h"
#include "ovWorkingSetIpc/OvWorkingSetIpcModule.h"
#include "ovWorkingSetIpc/WsipcSession.h"
#include "ovWorkingSetIpc/tests/peer/NoteEdits.h"
#include "tcp/EndPoint.h"
#include "tcp/IocpPool.h"
#include "tcp/SocketOperation.h"

namespace orvo {
namespace {

using sessiontest::SNote;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "ovWorkingSetIpc_peer: %s\n", what);
  std::exit(2);
}

class PeerHandler final : public IMEndPointHandler {
 public:
  PeerHandler(WorkingSetMachine* machine, bool listening) : machine_(machine), listening_(listening) {
    hostInfo_.Hostname = listening ? "listener" : "client";
  }

  bool WantMoreConnections(MEndPoint*, int32 numConnections) override { return listening_ || numConnections == 0; }
  MultiplexedMsgConnection* CreateConnection(MEndPoint*, IocpPool* pool, SocketHandle socket,
                                             const SocketAddresses&) override {
    return CreateWsipcMsgConnection(pool, machine_, socket, &hostInfo_, TcpMsgReaderSettings{},
                                    TcpMsgWriterSettings{});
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

 private:
  std::mutex mutex_;
  int32 added_ = 0, live_ = 0, maxLive_ = 0;
  WorkingSetMachine* machine_;
  bool listening_;
  WsipcHostInfo hostInfo_;
};

struct Store {
  PersistStore* store = nullptr;
  PSpace* space = nullptr;

  Store(const char* path, EOpenMode mode, bool clone) {
    PersistStoreSettings settings;
    settings.startObjectDeletion = false;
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

int Run(const char* path, bool listening, uint16 port, bool clone) {
  Store s(path, OM_OPEN_EXISTING, clone);
  WorkingSetMachine* machine;
  SNote* note;
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    machine = OpenWorkingSetMachine("WS", listening);
    machine->SetIsCustodian(listening);
    note = sessiontest::FindNote(*s.space);
    if (note == nullptr) Fail("no note");
  }
  IocpPool* pool = CreateIocpPool(2);
  PeerHandler handler(machine, listening);
  MEndPoint* endPoint = listening ? CreateListeningMEndPoint(pool, &handler, 0, SocketSettings{})
                                  : CreateConnectingMEndPoint(pool, &handler, "127.0.0.1", port, SocketSettings{});
  if (endPoint == nullptr) Fail("no end point");
  if (listening) std::printf("port %u\n", unsigned(endPoint->GetPort()));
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
    } else if (std::strcmp(command, "added") == 0) {
      std::printf("added %d\n", int(handler.Added()));
    } else if (std::strcmp(command, "maxheld") == 0) {
      std::printf("maxheld %d\n", int(handler.MaxLive()));
    } else if (std::strcmp(command, "quit") == 0) {
      break;
    } else {
      std::printf("unknown %s\n", command);
    }
    std::fflush(stdout);
  }
  delete endPoint;
  ReleaseIocpPool(pool);
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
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
  if (argc == 4 && std::strcmp(argv[1], "run") == 0 && std::strcmp(argv[3], "listen") == 0) {
    return Run(argv[2], true, 0, false);
  }
  if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "run") == 0 && std::strcmp(argv[3], "connect") == 0) {
    return Run(argv[2], false, uint16(std::atoi(argv[4])), argc == 6 && std::strcmp(argv[5], "clone") == 0);
  }
  std::fputs("usage: ovWorkingSetIpc_peer seed STORE | run STORE (listen | connect PORT [clone])\n", stderr);
  return 2;
}
