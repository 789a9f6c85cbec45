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
  // The connected sockets that wait to be handed over, all of them newer
  // than those handed over so far (a server's backlog); 0 when none, or
  // when the system does not say.
  virtual int32 GetWaitingCount() = 0;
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

// What both endpoints share: the acceptor, and the requests served one
// operation at a time. A request made while an operation is in flight is
// only counted; the completion that ends the operation starts the next.
class TcpEndpointBase : public OverlappedIO, public ITcpEndpoint {
 public:
  void SetAcceptor(ISocketConnectionAcceptor* acceptor) override { acceptor_ = acceptor; }
  IocpPool* GetPool() override { return pool_; }
  void RequestConnection() override;

 protected:
  explicit TcpEndpointBase(IocpPool* pool) : pool_(pool) {}
  ~TcpEndpointBase() = default;

  // Starts one accept or connect, under lock_ and not closing; false, with
  // the operation and the code that failed, when it cannot start.
  virtual bool StartOperation(int32& operation, int32& code) = 0;
  // Ends a completion: hands over the socket or reports the failure (outside
  // lock_), then serves the requests that came meanwhile.
  void Finish(SocketHandle socket, const SocketAddresses& addresses, int32 operation, int32 code);

  IocpPool* pool_;
  ISocketConnectionAcceptor* acceptor_ = nullptr;
  PendingIoCount requests_;
  std::mutex lock_;  // guards closing_ and the operation in flight
  bool closing_ = false;

 private:
  // Starts operations, reporting those that cannot start, while requests wait.
  void Serve();
};

class TcpServer final : public TcpEndpointBase {
 public:
  // Takes the listening socket, which must be associated with the pool.
  TcpServer(IocpPool* pool, SocketHandle listenSocket) : TcpEndpointBase(pool), listenSocket_(listenSocket) {}

  void CloseEndpoint() override;
  int32 GetWaitingCount() override { return GetAcceptBacklog(listenSocket_); }
  // The port it listens on.
  uint16 GetPort() const { return GetLocalPort(listenSocket_); }

 private:
  ~TcpServer() = default;
  void OnCompletion(IocpPool* pool, bool ok, uint32 bytes, uintptr_t key) override;
  bool StartOperation(int32& operation, int32& code) override;

  SocketHandle listenSocket_;
  bool acceptInFlight_ = false;
  AcceptedSocket accepted_;
};

class TcpClient final : public TcpEndpointBase {
 public:
  // address in network byte order, port in host order. lookupError: the
  // socket error of the name's lookup when it found no address (the
  // address is then 0.0.0.0), reported by every attempt; 0 otherwise.
  TcpClient(IocpPool* pool, uint32 address, uint16 port, int32 lookupError = 0)
      : TcpEndpointBase(pool), address_(address), port_(port), lookupError_(lookupError) {}

  void CloseEndpoint() override;
  int32 GetWaitingCount() override { return 0; }

 private:
  ~TcpClient() = default;
  void OnCompletion(IocpPool* pool, bool ok, uint32 bytes, uintptr_t key) override;
  bool StartOperation(int32& operation, int32& code) override;

  uint32 address_;
  uint16 port_;
  int32 lookupError_;
  SocketHandle socket_ = kNoSocket;  // of the connect in flight
};

}  // namespace orvo
