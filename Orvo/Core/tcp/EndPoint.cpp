#include "tcp/EndPoint.h"

#include <algorithm>

#include "ovUtils/Assert.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"
#include "tcp/IPv4.h"
#include "tcp/SocketErrors.h"
#include "tcp/SocketOperation.h"

namespace orvo {

MEndPoint::MEndPoint(IocpPool* pool, const SocketSettings& settings, int32 maxConnections)
    : pool_(pool), settings_(settings), maxConnections_(maxConnections), executer_(new AsyncTaskExecuter(pool)) {}

MEndPoint::~MEndPoint() {
  ovAssert(!IsLockedByThisThread());
  ITcpEndpoint* tcpEndpoint;
  AsyncTaskExecuter* executer;
  std::vector<MultiplexedMsgConnection*> live, closing;
  {
    Lock lock(*this);
    tcpEndpoint = tcpEndpoint_;
    tcpEndpoint_ = nullptr;  // closing from now on
    executer = executer_;
    executer_ = nullptr;
    live.swap(connections_);
    closing.swap(closingConnections_);
  }
  // The closing tasks already queued run first.
  delete executer;
  if (tcpEndpoint != nullptr) tcpEndpoint->CloseEndpoint();
  for (MultiplexedMsgConnection* c : live) CloseAndDestroy(c);
  for (MultiplexedMsgConnection* c : closing) CloseAndDestroy(c);
  if (handler_ != nullptr) handler_->OnEndPointClosed(this);
}

void MEndPoint::Acquire() {
  mutex_.lock();
  if (depth_++ == 0) owner_.store(std::this_thread::get_id());
}

void MEndPoint::ReleaseLock() {
  if (--depth_ == 0) owner_.store(std::thread::id());
  mutex_.unlock();
}

void MEndPoint::Start(IMEndPointHandler* handler, ITcpEndpoint* tcpEndpoint) {
  handler_ = handler;
  Lock lock(*this);
  tcpEndpoint_ = tcpEndpoint;
  AskForMore();
}

void MEndPoint::AskForMore() {
  if (tcpEndpoint_ == nullptr || requestPending_ || held_ >= maxConnections_) return;
  if (!handler_->WantMoreConnections(this, int32(connections_.size()))) return;
  requestPending_ = true;
  // A request that cannot start is reported inside this call; see
  // OnSocketConnectError.
  tcpEndpoint_->RequestConnection();
}

bool MEndPoint::IsLive(MultiplexedMsgConnection* connection) const {
  return std::find(connections_.begin(), connections_.end(), connection) != connections_.end();
}

void MEndPoint::OnSocketConnected(ITcpEndpoint*, SocketHandle socket, const SocketAddresses& addresses) {
  MultiplexedMsgConnection* connection;
  {
    Lock lock(*this);
    requestPending_ = false;
    if (tcpEndpoint_ == nullptr) {
      // Closing began while the accept or connect completed.
      CloseSocket(socket);
      return;
    }
    if (ApplySocketBufferSizes(settings_, socket) && ApplyKeepAlive(settings_, socket) && !settings_.enableNagle) {
      DisableNagle(socket);
    }
    try {
      connection = handler_->CreateConnection(this, pool_, socket, addresses);
    } catch (...) {
      Tracer t;
      t.WritePointer(this);
      t.WriteCStr(" CreateConnection failed");
      WriteCurrentExceptionText(t);
      t.Put('\n');
      connection = nullptr;
    }
    if (connection == nullptr) {
      CloseSocket(socket);
      AskForMore();
      return;
    }
    connections_.push_back(connection);
    ++held_;
    handler_->OnConnectionAdded(this, connection);
    starting_ = connection;
  }
  // Reading starts outside the lock: a failure to start is reported to the
  // handler at once, on this thread, and the handler hears of failures only
  // outside the lock. Until it is started the connection is not destroyed:
  // the closing task leaves it alone, and the end point's destructor waits
  // for this completion before it destroys connections.
  connection->Start(this);
  Lock lock(*this);
  starting_ = nullptr;
  if (IsLive(connection)) connection->MoreToSend();  // the sessions' first messages
  if (!closingConnections_.empty() && executer_ != nullptr) PostCloseTask();
  AskForMore();
}

void MEndPoint::OnSocketConnectError(ITcpEndpoint*, int32 operation, int32 code, bool closing) {
  if (!closing) {
    if (IsLockedByThisThread()) {
      // A request that could not start, reported inside RequestConnection
      // under the lock: the handler hears of it from a task, outside the
      // lock, and the request stays pending until then.
      executer_->Post([this, operation, code] { ReportConnectError(operation, code); });
      return;
    }
    handler_->OnError(this, nullptr, CEK_Connect, operation, code);
  }
  Lock lock(*this);
  requestPending_ = false;
  AskForMore();
}

void MEndPoint::ReportConnectError(int32 operation, int32 code) {
  handler_->OnError(this, nullptr, CEK_Connect, operation, code);
  Lock lock(*this);
  requestPending_ = false;
  AskForMore();
}

void MEndPoint::OnReadError(MultiplexedMsgConnection* connection, int32 operation, int32 code) {
  handler_->OnError(this, connection, CEK_Read, operation, code);
}

void MEndPoint::OnWriteError(MultiplexedMsgConnection* connection, int32 operation, int32 code) {
  handler_->OnError(this, connection, CEK_Write, operation, code);
}

void MEndPoint::CloseConnection(MultiplexedMsgConnection* connection) {
  Lock lock(*this);
  if (tcpEndpoint_ == nullptr) return;
  const auto it = std::find(connections_.begin(), connections_.end(), connection);
  if (it == connections_.end()) return;
  connections_.erase(it);
  closingConnections_.push_back(connection);
  // One task serves every connection queued before it runs.
  if (closingConnections_.size() == 1) PostCloseTask();
  AskForMore();
}

void MEndPoint::PostCloseTask() {
  executer_->Post([this] { CloseConnectionsTask(); });
}

void MEndPoint::CloseConnectionsTask() {
  std::vector<MultiplexedMsgConnection*> batch;
  {
    Lock lock(*this);
    // A connection still being started stays queued; its start posts
    // another task.
    std::vector<MultiplexedMsgConnection*> kept;
    for (MultiplexedMsgConnection* c : closingConnections_) (c == starting_ ? kept : batch).push_back(c);
    closingConnections_.swap(kept);
  }
  for (MultiplexedMsgConnection* c : batch) CloseAndDestroy(c);
}

void MEndPoint::CloseAndDestroy(MultiplexedMsgConnection* connection) {
  // Its socket first (waiting for the operations in flight), then the
  // connection, which releases its sessions and reports its destruction.
  connection->CloseSocket();
  delete connection;
}

void MEndPoint::OnConnectionDestroyed(MultiplexedMsgConnection* connection) {
  Lock lock(*this);
  --held_;
  handler_->OnConnectionRemoved(this, connection);
  AskForMore();
}

int32 MEndPoint::GetNumConnections() {
  Lock lock(*this);
  return int32(connections_.size());
}

int32 MEndPoint::GetNumHeldConnections() {
  Lock lock(*this);
  return held_;
}

bool MEndPoint::IsClosing() {
  Lock lock(*this);
  return tcpEndpoint_ == nullptr;
}

// ---------------------------------------------------------------------------

MEndPoint* CreateListeningMEndPoint(IocpPool* pool, IMEndPointHandler* handler, uint16 port,
                                    const SocketSettings& settings, uint32 address, int32 maxConnections) {
  auto* endPoint = new MEndPoint(pool, settings, maxConnections);
  const SocketHandle listener = CreateListeningSocket(port, address);
  if (listener == kNoSocket || !AssociateSocket(listener, pool)) {
    const int32 error = GetLastSocketError();
    if (listener != kNoSocket) CloseSocket(listener);
    delete endPoint;
    SetLastSocketError(error);
    return nullptr;
  }
  auto* server = new TcpServer(pool, listener);
  endPoint->SetPort(server->GetPort());
  server->SetAcceptor(endPoint);
  endPoint->Start(handler, server);
  return endPoint;
}

MEndPoint* CreateConnectingMEndPoint(IocpPool* pool, IMEndPointHandler* handler, const char* hostName, uint16 port,
                                     const SocketSettings& settings) {
  const uint32 address = ResolveIPv4Host(hostName);
  auto* endPoint = new MEndPoint(pool, settings);
  auto* client = new TcpClient(pool, address, port);
  endPoint->SetPort(port);
  {
    Tracer t;
    t.WritePointer(endPoint);
    t.WriteCStr(" Connecting to ");
    WriteIPv4(t, address);
    t.WriteCStr(" on port ");
    t.WriteUInt32(port);
    t.Put('\n');
  }
  client->SetAcceptor(endPoint);
  endPoint->Start(handler, client);
  return endPoint;
}

}  // namespace orvo
