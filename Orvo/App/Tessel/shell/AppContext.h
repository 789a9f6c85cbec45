// The application context: everything the program opens, in the order it
// opens it (the configuration, the local user's id, the local database and
// its persistent space, the working set "WS", the completion pool, the
// listening and connecting end points, the browser and the arena), and
// closes again in reverse.
#pragma once

#include <atomic>

#include "Tessel/shell/EndPointHandler.h"
#include "Tessel/world/ArenaHost.h"
#include "Tessel/world/TesselConfig.h"
#include "ovModel/gen/MVersion.h"
#include "ovTessel/gen/TUserId.h"
#include "ovUtils/Guid.h"

namespace orvo {

class Arena;
class Browser;
class EventsLog;
class IException;
class IocpPool;
class MEndPoint;
class PersistStore;
class PSpace;
class WorkingSetMachine;

// The program's product name, which with the application id marks a local
// database as its own.
inline constexpr const char* kProductName = "OrvoTessel";
// The program's version, shown as "0.31".
inline constexpr MVersion kProgramVersion{0, 31, 0, 0};
inline constexpr const char* kProgramVersionText = "0.31";
// The application id stored in the database's version root.
inline constexpr Guid kApplicationId{0x5e1a7c3d, 0x41b2, 0x4f0e, {0x9a, 0x6d, 0x2c, 0x88, 0x13, 0x57, 0xb4, 0x0e}};
// The name of the persistent space and of the working set.
inline constexpr const char* kPSpaceName = "TesselPSpace";
inline constexpr const char* kWorkingSetName = "WS";

class AppContext final : public ArenaHost {
 public:
  // The configuration holds its built-in defaults; the handlers are made,
  // nothing is opened.
  AppContext();
  // Closes what Start opened: the client end point, the server end point,
  // the completion pool, the working set, the persistent space (writing
  // its changed objects) and the store; the thread's spaces are cleared.
  ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  // Opens everything in order on the calling thread (the program's GUI
  // thread), whose spaces become the persistent space's. False after a
  // failure has been shown; what was opened stays for the destructor.
  bool Start();
  // Whether Start gave up because the program was asked to stop (SIGINT or
  // SIGTERM) while it waited for the server's first data: an orderly stop.
  bool WasStopped() const { return stopped_; }
  // The Online command: each enabled end point goes off line ("client
  // going offline", "server going offline" posted in every open room, a
  // pause of 100 ms without the lock, the end point deleted), or, when
  // off line, comes back ("... going online" posted, a new end point).
  void ToggleOnline();
  // Whether either end point is open (the Online command's check mark).
  bool IsOnline() const { return clientEndPoint_ != nullptr || serverEndPoint_ != nullptr; }

  TesselConfig& Config() { return config_; }
  // The local database's path from the root (the configuration's lss is
  // relative to the configuration's folder); empty before Start opens it.
  const xstring& GetStorePath() const { return storePath_; }
  const TUserId& GetUserId() const { return userId_; }
  Arena* GetArena() const { return arena_; }
  Browser* GetBrowser() const { return browser_; }
  EventsLog* GetEventsLog() const { return eventsLog_; }
  PersistStore* GetStore() const { return store_; }
  PSpace* GetPSpace() const override { return pspace_; }
  WorkingSetMachine* GetWorkingSet() const override { return workingSet_; }
  IocpPool* GetPool() const { return pool_; }
  MEndPoint* GetServerEndPoint() const { return serverEndPoint_; }
  MEndPoint* GetClientEndPoint() const { return clientEndPoint_; }
  EndPointHandler& GetServerHandler() { return serverHandler_; }
  EndPointHandler& GetClientHandler() { return clientHandler_; }

  // Live connections of both end points; changed by the handlers' workers,
  // read without a lock.
  int32 GetConnectionCount() const override { return connectionCount_.load(); }
  void AddConnection() { connectionCount_.fetch_add(1); }
  void RemoveConnection() { connectionCount_.fetch_sub(1); }

 private:
  // False after a refusal of the database has been shown.
  bool OpenStore();
  // A database that could not be opened: the whole error to the trace, one
  // line to the user naming the file, and the system's reason (a file
  // error) or the reader's last line and what to do (a damaged file).
  void RefuseStore(const IException& e, const char* opening, bool damaged);
  bool CheckVersionRoot();
  // A data-set master makes its data set (the working set, whose id names
  // it) only in a store that this start made: in a store that was there
  // without one (it opened as empty, or damaged) nothing is made, and the
  // start is refused. False after the refusal has been shown. (An arena is
  // still made in a data set that has none: a start that stops before its
  // last step leaves one so.)
  bool CheckDataSetOfExistingStore();
  // Under a Transaction lock. A port that cannot be listened on is told
  // to the trace and to stderr, and kept for the box (listenFailure_).
  void OpenServerEndPoint();
  // With windows, the box that tells the failure of the last listening:
  // the address, the port, the system's reason, and that nobody else can
  // join. The program goes on without listening.
  void ShowListenFailure();
  void OpenClientEndPoint();
  // Posts the text in every open room under a Transaction lock, then
  // pauses 100 ms without it.
  void PostAndPause(const char* text);
  // One end point of the Online command: "<side> going offline" and the
  // end point deleted, or "<side> going online" and a new one opened.
  void ToggleEndPoint(MEndPoint*& endPoint, const char* side, void (AppContext::*open)());

  TesselConfig config_;
  xstring storePath_;
  // Why the listening end point could not be opened, the last time it was
  // tried; empty when it was.
  xstring listenFailure_;
  bool stopped_ = false;
  TUserId userId_{};
  Arena* arena_ = nullptr;
  Browser* browser_ = nullptr;
  EventsLog* eventsLog_ = nullptr;
  std::atomic<int32> connectionCount_{0};
  EndPointHandler serverHandler_;
  EndPointHandler clientHandler_;
  PersistStore* store_ = nullptr;
  PSpace* pspace_ = nullptr;
  WorkingSetMachine* workingSet_ = nullptr;
  IocpPool* pool_ = nullptr;
  MEndPoint* serverEndPoint_ = nullptr;
  MEndPoint* clientEndPoint_ = nullptr;
};

// The application context that hosts the arena; null for an arena without
// one (as in tests).
AppContext* AppContextOf(Arena* arena);

}  // namespace orvo
