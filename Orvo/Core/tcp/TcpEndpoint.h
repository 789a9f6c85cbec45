// The two endpoints that produce connected sockets: `TcpServer` accepts on a
// listening socket, `TcpClient` connects to one address and port. Each keeps
// at most one accept or connect in flight and hands every connected socket,
// or every failure, to its `ISocketConnectionAcceptor`.
#pragma once

#include <mutex>

#include <sys/socket.h>

#include "ovUtils/BasicTypes.h"
#include "tcp/IocpPool.h"
#include "tcp/PendingIoCount.h"
#include "tcp/Sockets.h"

namespace orvo {

class ISocketConnectionAcceptor;

class ITcpEndpoint {
 public:
  virtual void SetAcceptor(ISocketConnectionAcceptor* acceptor) = 0;
  virtual IocpPool* GetPool() = 0;
  // Asks for one more accepted (server) or connected (client) socket.
  virtual void RequestConnection() = 0;
  // Cancels the operation in flight, waits until it has been reported and
  // deletes the endpoint.
  virtual void CloseEndpoint() = 0;

 protected:
  ~ITcpEndpoint() = default;
};

// The addresses of a connected socket; a missing one is null with length 0.
// Valid only during the call that receives them.
struct SocketAddresses {
  const sockaddr* localAddr = nullptr;
  int32 localLen = 0;
  const sockaddr* remoteAddr = nullptr;
  int32 remoteLen = 0;
};

class ISocketConnectionAcceptor {
 public:
  // A connected socket, associated with the endpoint's pool; the acceptor
  // owns it and closes it when it does not use it.
  virtual void OnSocketConnected(ITcpEndpoint* endpoint, SocketHandle socket, const SocketAddresses& addresses) = 0;
  // An accept or connect failed at `operation` (ESocketOperation) with the
  // error `code`; `closing` exactly when operation is 1 (the endpoint closes).
  virtual void OnSocketConnectError(ITcpEndpoint* endpoint, int32 operation, int32 code, bool closing) = 0;

 protected:
  ~ISocketConnectionAcceptor() = default;
};

// A listening IPv4 socket bound to the address (network order; loopback
// unless another is given) and the port (0: any free port) with
// SO_REUSEADDR, listening with backlog SOMAXCONN; kNoSocket, with the error
// of the failing call, otherwise. Not yet associated with a pool.
SocketHandle CreateListeningSocket(uint16 port, uint32 address = kLoopbackAddress);

class TcpServer final : public OverlappedIO, public ITcpEndpoint {
 public:
  // Takes the listening socket, which must be associated with the pool.
  TcpServer(IocpPool* pool, SocketHandle listenSocket) : pool_(pool), listenSocket_(listenSocket) {}

  void SetAcceptor(ISocketConnectionAcceptor* acceptor) override { acceptor_ = acceptor; }
  IocpPool* GetPool() override { return pool_; }
  void RequestConnection() override;
  void CloseEndpoint() override;
  // The port it listens on.
  uint16 GetPort() const { return GetLocalPort(listenSocket_); }

 private:
  ~TcpServer() = default;
  void OnCompletion(IocpPool* pool, bool ok, uint32 bytes, uintptr_t key) override;
  // Starts accepts and reports those that cannot start while requests wait.
  void Serve();
  bool StartAcceptOp(int32& operation, int32& code);

  IocpPool* pool_;
  ISocketConnectionAcceptor* acceptor_ = nullptr;
  SocketHandle listenSocket_;
  PendingIoCount requests_;
  std::mutex lock_;  // guards acceptInFlight_, closing_ and accepted_
  bool acceptInFlight_ = false;
  bool closing_ = false;
  AcceptedSocket accepted_;
};

class TcpClient final : public OverlappedIO, public ITcpEndpoint {
 public:
  // address in network byte order, port in host order.
  TcpClient(IocpPool* pool, uint32 address, uint16 port) : pool_(pool), address_(address), port_(port) {}

  void SetAcceptor(ISocketConnectionAcceptor* acceptor) override { acceptor_ = acceptor; }
  IocpPool* GetPool() override { return pool_; }
  void RequestConnection() override;
  void CloseEndpoint() override;

 private:
  ~TcpClient() = default;
  void OnCompletion(IocpPool* pool, bool ok, uint32 bytes, uintptr_t key) override;
  void Serve();
  bool StartConnectOp(int32& operation, int32& code);

  IocpPool* pool_;
  ISocketConnectionAcceptor* acceptor_ = nullptr;
  uint32 address_;
  uint16 port_;
  PendingIoCount requests_;
  std::mutex lock_;  // guards socket_ and closing_
  SocketHandle socket_ = kNoSocket;
  bool closing_ = false;
};

}  // namespace orvo
