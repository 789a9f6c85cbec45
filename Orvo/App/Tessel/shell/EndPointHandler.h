// What the program does with the connection events of its end points: it
// makes each connection with a working-set session, counts the live ones,
// reports failures to the trace and the events log (each kind of failure
// once until five others were logged, and once in 10 s at most), and
// recognises the two refusals that mean this client must be upgraded or its
// local database deleted; the end point paces reconnection. Also the host
// information a client sends with its handshake.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "ovTessel/gen/TUserId.h"
#include "ovUtils/xstring.h"
#include "ovWorkingSetIpc/gen/WsipcHostInfo.h"
#include "tcp/EndPoint.h"
#include "tcp/Framing.h"
#include "tcp/IocpPool.h"
#include "tcp/SocketOperation.h"

namespace orvo {

class AppContext;
class WaitClock;
class WorkingSetMachine;

// What the client handler's refusals tell (clientState).
enum EClientState : int32 {
  CS_Normal = 0,
  CS_ProtocolRefused = 1,  // the server speaks another protocol: upgrade
  CS_DataSetRefused = 2,   // the server holds another data set: delete the local database
};

// The operations of the last logged failures that are not logged again.
inline constexpr size_t kRecentErrorOps = 5;
// A failure of an operation logged within this time is not logged again,
// whatever was logged since: peers can cause failures of more kinds than
// five, and a storm of them in turn would otherwise log every one.
inline constexpr int32 kErrorLogIntervalMs = 10000;

class EndPointHandler : public IMEndPointHandler {
 public:
  // The handler of the context's listening (isServer) or connecting end
  // point; the interval of its log is measured on the clock (null: the
  // steady clock; tests drive a manual one).
  EndPointHandler(AppContext* context, bool isServer, WaitClock* clock = nullptr);
  // Waits for a write of the events log under way.
  virtual ~EndPointHandler();
  EndPointHandler(const EndPointHandler&) = delete;
  EndPointHandler& operator=(const EndPointHandler&) = delete;

  // The working set of the connections made from now on; before the end
  // point opens.
  void SetWorkingSet(WorkingSetMachine* machine) { workingSet_ = machine; }
  WorkingSetMachine* GetWorkingSet() const { return workingSet_; }
  bool IsServer() const { return isServer_; }

  // A server wants every connection; a client one, when it has none.
  bool WantMoreConnections(MEndPoint* endPoint, int32 numConnections) override;
  // A connection carrying a session of the working set, sending the local
  // host's information.
  MultiplexedMsgConnection* CreateConnection(MEndPoint* endPoint, IocpPool* pool, SocketHandle socket,
                                             const SocketAddresses& addresses) override;
  void OnConnectionAdded(MEndPoint* endPoint, MultiplexedMsgConnection* connection) override;
  void OnConnectionRemoved(MEndPoint* endPoint, MultiplexedMsgConnection* connection) override;
  // 15 (a write cycle ended): nothing. 17 (the peer closed in order): the
  // connection is dropped, nothing logged. Any other: logged ("Connection",
  // "Read" or "Write", " error: " and the operation's text) unless its
  // operation is among the last five logged or was logged within
  // kErrorLogIntervalMs, the refusals 20/10043 and 20/13 noted with their
  // hints, then the connection (if any) dropped. The line is traced at once;
  // its entries reach the events log from a work thread of the pool, which
  // takes the space's lock. Nothing here waits for time to pass or for the
  // space, which a long step of a session may hold: a peer that fails again
  // and again, in whatever ways, holds no thread that serves the others.
  void OnError(MEndPoint* endPoint, MultiplexedMsgConnection* connection, int32 kind, int32 operation,
               int32 code) override;
  void OnEndPointClosed(MEndPoint* endPoint) override;

  // Read by the GUI thread's timers without a lock.
  int32 GetClientState() const { return clientState_.load(); }
  int32 GetLastErrorOp() const { return lastErrorOp_.load(); }
  int32 GetLastErrorCode() const { return lastErrorCode_.load(); }

 protected:
  // Takes the connection out of its end point (tests watch it).
  virtual void DropConnection(MEndPoint* endPoint, MultiplexedMsgConnection* connection);

 private:
  void LogError(int32 kind, int32 operation, int32 code);
  // Hands the waiting entries to a work thread (this thread when there is
  // no pool).
  void PostLogWrite();
  // Appends the waiting entries to the events log under the space's lock,
  // until none waits.
  void WriteLog();

  // The pool's packet for WriteLog.
  class LogWriter final : public OverlappedIO {
   public:
    explicit LogWriter(EndPointHandler* handler) : handler_(handler) {}
    void OnCompletion(IocpPool*, bool, uint32, uintptr_t) override { handler_->WriteLog(); }

   private:
    EndPointHandler* handler_;
  };

  AppContext* context_;
  TcpMsgReaderSettings readerSettings_;
  TcpMsgWriterSettings writerSettings_;
  WorkingSetMachine* workingSet_ = nullptr;
  const bool isServer_;

  WaitClock& clock_;
  LogWriter logWriter_{this};

  // Under recentMutex_: the operations of the last failures logged, when
  // each operation was last logged (the last slot for any other number),
  // the entries the events log has yet to take and whether a write of them
  // is posted or under way.
  std::mutex recentMutex_;
  std::deque<int32> recentErrorOps_;
  static constexpr int64 kNeverLogged = -1;
  std::array<int64, kNumSocketOperations + 1> loggedAt_;
  std::vector<xstring> pendingLog_;
  bool writingLog_ = false;
  std::condition_variable logWritten_;
  std::atomic<int32> lastErrorOp_{0};
  std::atomic<int32> lastErrorCode_{0};
  std::atomic<int32> clientState_{CS_Normal};
};

// The local host's information sent after a client's handshake, made once
// per process (the first call's user id stays).
const WsipcHostInfo& GetHostInfo(const TUserId& userId);

}  // namespace orvo
