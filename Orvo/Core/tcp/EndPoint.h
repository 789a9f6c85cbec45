// End points: what a program opens to take part in the network. A listening
// end point accepts peers, a connecting one keeps a connection to one server.
// Each owns its TCP endpoint (TcpEndpoint.h), the connections it made of the
// sockets it was given (MultiplexedMsgConnection.h) and a task queue on the
// pool that closes them. An `IMEndPointHandler` builds each connection with
// its sessions, decides whether more connections are wanted and hears of
// every failure.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "ovUtils/BasicTypes.h"
#include "tcp/AsyncTaskExecuter.h"
#include "tcp/MultiplexedMsgConnection.h"
#include "tcp/SocketOptions.h"
#include "tcp/TcpEndpoint.h"

namespace orvo {

class MEndPoint;

// What a failure reported to IMEndPointHandler::OnError concerns.
enum EConnectionErrorKind : int32 {
  CEK_Connect = 0,  // an accept or connect (no connection)
  CEK_Read = 1,
  CEK_Write = 2,
};

class IMEndPointHandler {
 public:
  // Whether to accept or connect once more, given the live connections.
  virtual bool WantMoreConnections(MEndPoint* endPoint, int32 numConnections) = 0;
  // Builds the connection of a connected socket (associated with the pool):
  // its sessions registered and its socket attached. Null refuses the
  // socket, which the end point then closes.
  virtual MultiplexedMsgConnection* CreateConnection(MEndPoint* endPoint, IocpPool* pool, SocketHandle socket,
                                                     const SocketAddresses& addresses) = 0;
  virtual void OnConnectionAdded(MEndPoint* endPoint, MultiplexedMsgConnection* connection) = 0;
  // The connection is being destroyed.
  virtual void OnConnectionRemoved(MEndPoint* endPoint, MultiplexedMsgConnection* connection) = 0;
  // A failure: kind (EConnectionErrorKind), operation (ESocketOperation) and
  // a socket error or session code; connection is null for kind 0. Never
  // called under the end point's lock: the handler may block here, and may
  // call CloseConnection. Write cycles end with operation 15, which is no
  // failure.
  virtual void OnError(MEndPoint* endPoint, MultiplexedMsgConnection* connection, int32 kind, int32 operation,
                       int32 code) = 0;
  // The end point is being destroyed.
  virtual void OnEndPointClosed(MEndPoint* endPoint) = 0;

 protected:
  ~IMEndPointHandler() = default;
};

// The most connections an end point holds at once unless told otherwise,
// closing ones included.
inline constexpr int32 kDefaultMaxConnections = 256;

class MEndPoint final : public ISocketConnectionAcceptor, public IMultiplexedMsgHandler {
 public:
  // An end point on the pool with the options of its connected sockets; it
  // holds at most maxConnections connections (live and closing together) and
  // asks for another only while it has fewer.
  MEndPoint(IocpPool* pool, const SocketSettings& settings, int32 maxConnections = kDefaultMaxConnections);
  // Cancels the accept or connect in flight, closes and destroys every
  // connection and tells the handler OnEndPointClosed. Not on a thread that
  // holds the end point's lock (not from a handler call other than OnError).
  ~MEndPoint();
  MEndPoint(const MEndPoint&) = delete;
  MEndPoint& operator=(const MEndPoint&) = delete;

  // Takes the TCP endpoint (owned) and asks for a first connection if the
  // handler wants one.
  void Start(IMEndPointHandler* handler, ITcpEndpoint* tcpEndpoint);

  // ISocketConnectionAcceptor
  void OnSocketConnected(ITcpEndpoint* endpoint, SocketHandle socket, const SocketAddresses& addresses) override;
  void OnSocketConnectError(ITcpEndpoint* endpoint, int32 operation, int32 code, bool closing) override;

  // IMultiplexedMsgHandler
  void OnReadError(MultiplexedMsgConnection* connection, int32 operation, int32 code) override;
  void OnWriteError(MultiplexedMsgConnection* connection, int32 operation, int32 code) override;
  void OnConnectionDestroyed(MultiplexedMsgConnection* connection) override;
  // Takes a live connection out of the end point and closes it on the pool;
  // a connection that is not live (already closing) is ignored. Any thread.
  void CloseConnection(MultiplexedMsgConnection* connection) override;

  IocpPool* GetPool() const { return pool_; }
  const SocketSettings& GetSettings() const { return settings_; }
  int32 GetMaxConnections() const { return maxConnections_; }
  // The port a listening end point listens on, or the one a connecting end
  // point connects to.
  uint16 GetPort() const { return port_; }
  void SetPort(uint16 port) { port_ = port; }
  // The live connections (a snapshot).
  int32 GetNumConnections();
  // Connections made and not yet destroyed, closing ones included.
  int32 GetNumHeldConnections();
  bool IsClosing();
  // Whether the calling thread holds the end point's lock (for checks).
  bool IsLockedByThisThread() const { return owner_.load() == std::this_thread::get_id(); }

 private:
  // The end point's lock: recursive, since the handler calls made under it
  // may come back into the end point on the same thread; it knows its owner,
  // so that failures reported inside them can be told apart.
  class Lock {
   public:
    explicit Lock(MEndPoint& e) : e_(e) { e_.Acquire(); }
    ~Lock() { e_.ReleaseLock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    MEndPoint& e_;
  };
  void Acquire();
  void ReleaseLock();

  // Under the lock: asks the TCP endpoint for one more socket when none is
  // requested, the end point is not closing, it holds fewer connections than
  // its maximum and the handler wants more.
  void AskForMore();
  void ReportConnectError(int32 operation, int32 code);
  void PostCloseTask();
  void CloseConnectionsTask();
  static void CloseAndDestroy(MultiplexedMsgConnection* connection);
  bool IsLive(MultiplexedMsgConnection* connection) const;

  IocpPool* pool_;
  IMEndPointHandler* handler_ = nullptr;
  SocketSettings settings_;
  int32 maxConnections_;
  uint16 port_ = 0;

  std::recursive_mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  int32 depth_ = 0;  // the owner's nesting

  // Guarded by the lock.
  AsyncTaskExecuter* executer_;
  ITcpEndpoint* tcpEndpoint_ = nullptr;  // null once closing
  bool requestPending_ = false;
  std::vector<MultiplexedMsgConnection*> connections_;
  std::vector<MultiplexedMsgConnection*> closingConnections_;
  int32 held_ = 0;  // made and not yet destroyed
  // The connection being started outside the lock: its closing waits.
  MultiplexedMsgConnection* starting_ = nullptr;
};

// A listening end point on the port (0: any free port, read back with
// GetPort) of the address (network byte order; loopback unless another is
// given): null, with the last socket error set, when the socket cannot
// listen. The handler hears of nothing then.
MEndPoint* CreateListeningMEndPoint(IocpPool* pool, IMEndPointHandler* handler, uint16 port,
                                    const SocketSettings& settings, uint32 address = kLoopbackAddress,
                                    int32 maxConnections = kDefaultMaxConnections);

// A connecting end point to the host (a dotted quad or a name, resolved on
// the calling thread; a name that resolves to nothing gives 0.0.0.0, whose
// connects fail and are reported) and port.
MEndPoint* CreateConnectingMEndPoint(IocpPool* pool, IMEndPointHandler* handler, const char* hostName, uint16 port,
                                     const SocketSettings& settings);

}  // namespace orvo
