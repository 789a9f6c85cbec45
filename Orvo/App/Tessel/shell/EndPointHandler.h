// What the program does with the connection events of its end points: it
// makes each connection with a working-set session, counts the live ones,
// reports failures to the trace and the events log (each kind of failure
// once until five others were logged), recognises the two refusals that
// mean this client must be upgraded or its local database deleted, and
// paces reconnection by pausing the reporting worker after each failure.
// Also the host information a client sends with its handshake.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>

#include "ovTessel/gen/TUserId.h"
#include "ovWorkingSetIpc/gen/WsipcHostInfo.h"
#include "tcp/EndPoint.h"
#include "tcp/Framing.h"

namespace orvo {

class AppContext;
class WorkingSetMachine;

// What the client handler's refusals tell (clientState).
enum EClientState : int32 {
  CS_Normal = 0,
  CS_ProtocolRefused = 1,  // the server speaks another protocol: upgrade
  CS_DataSetRefused = 2,   // the server holds another data set: delete the local database
};

// The operations of the last logged failures that are not logged again.
inline constexpr size_t kRecentErrorOps = 5;

class EndPointHandler : public IMEndPointHandler {
 public:
  // The handler of the context's listening (isServer) or connecting end
  // point.
  EndPointHandler(AppContext* context, bool isServer);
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
  // operation is among the last five logged, the refusals 20/10043 and 20/13
  // noted with their hints, then the connection (if any) dropped. Nothing
  // here waits for time to pass, and a failure not logged again takes no
  // lock of the space: a peer that fails again and again holds no thread
  // that serves the others.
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

  AppContext* context_;
  TcpMsgReaderSettings readerSettings_;
  TcpMsgWriterSettings writerSettings_;
  WorkingSetMachine* workingSet_ = nullptr;
  const bool isServer_;

  std::mutex recentMutex_;
  std::deque<int32> recentErrorOps_;  // under recentMutex_
  std::atomic<int32> lastErrorOp_{0};
  std::atomic<int32> lastErrorCode_{0};
  std::atomic<int32> clientState_{CS_Normal};
};

// The local host's information sent after a client's handshake, made once
// per process (the first call's user id stays).
const WsipcHostInfo& GetHostInfo(const TUserId& userId);

}  // namespace orvo
