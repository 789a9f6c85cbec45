/*
 * Turns counted requests into accepts or connects, one at a time per endpoint, and hands each
 * result to the acceptor. A request that finds the count at zero runs the Serve loop; a started
 * operation comes back through OnCompletion, which settles the outcome under lock_ and passes it
 * to Finish. Finish reports it, releases one request and serves again while others remain. Closing
 * sets closing_, ends the operation in flight, and waits for the count to drain before the
 * endpoint deletes itself.
 */
#include "tcp/TcpEndpoint.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include "tcp/SocketErrors.h"
#include "tcp/SocketOperation.h"

namespace orvo {

SocketHandle CreateListeningSocket(uint16 port, uint32 address) {
  const SocketHandle s = CreateTcpSocket();
  if (s == kNoSocket) return kNoSocket;
  // Lets the port be bound again while connections of an earlier listener linger in TIME_WAIT.
  const int one = 1;
  ::setsockopt(GetSocketFd(s), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  a.sin_port = htons(port);
  if (!BindSocket(s, a) || !ListenSocket(s, SOMAXCONN)) {
    // Saved first, since closing the socket may overwrite the last error that the caller is to
    // read.
    const int32 error = GetLastSocketError();
    CloseSocket(s);
    SetLastSocketError(error);
    return kNoSocket;
  }
  return s;
}

// ---------------------------------------------------------------------------
// TcpEndpointBase

void TcpEndpointBase::RequestConnection() {
  // Only the request that raises the count from 0 serves; later ones are picked up by Serve or
  // Finish.
  if (requests_.AddPending() == 0) Serve();
}

void TcpEndpointBase::Serve() {
  for (;;) {
    int32 operation, code;
    {
      std::lock_guard lock(lock_);
      if (closing_) {
        // Once closing, each request still counted is reported as aborted, so the count reaches
        // zero and CloseEndpoint can go on.
        operation = SOP_Closing;
        code = kErrOperationAborted;
      } else if (StartOperation(operation, code)) {
        return;  // its completion goes on
      }
    }
    // Called without lock_ and before the release: a request the acceptor makes from here finds
    // the count above 0, so it is only counted and Serve does not recurse.
    acceptor_->OnSocketConnectError(this, operation, code, operation == SOP_Closing);
    if (requests_.ReleasePending() < 1) return;
  }
}

void TcpEndpointBase::Finish(SocketHandle socket, const SocketAddresses& addresses, int32 operation, int32 code) {
  if (socket != kNoSocket) {
    acceptor_->OnSocketConnected(this, socket, addresses);
  } else {
    acceptor_->OnSocketConnectError(this, operation, code, operation == SOP_Closing);
  }
  // With three requests counted, the first completion leaves 2 and starts the next. At 0 the
  // endpoint may already be deleted by a waiting CloseEndpoint, so no member is touched
  // afterwards.
  if (requests_.ReleasePending() >= 1) Serve();
}

// ---------------------------------------------------------------------------
// TcpServer

bool TcpServer::StartOperation(int32& operation, int32& code) {
  accepted_ = AcceptedSocket();
  if (!StartAccept(listenSocket_, this, &accepted_)) {
    operation = SOP_Accepting;
    code = GetLastSocketError();
    return false;
  }
  // The completion may already be running on a worker, but it needs lock_, held here, so it cannot
  // clear the flag before this sets it.
  acceptInFlight_ = true;
  return true;
}

void TcpServer::OnCompletion(IocpPool*, bool ok, uint32, uintptr_t) {
  // Read before any other call can replace it.
  const int32 error = GetLastSocketError();
  SocketHandle socket = kNoSocket;
  int32 operation = SOP_Success, code = 0;
  sockaddr_in local{}, remote{};
  {
    std::lock_guard lock(lock_);
    acceptInFlight_ = false;
    if (closing_) {
      operation = SOP_Closing;
      code = kErrOperationAborted;
      // An accept that succeeded just as the endpoint closed has a socket nobody will receive.
      if (ok) CloseSocket(accepted_.socket);
    } else if (!ok) {
      operation = SOP_DequeuingAccept;
      code = error;
    } else if (!AssociateSocket(accepted_.socket, pool_)) {
      operation = SOP_Associating;
      code = GetLastSocketError();
      CloseSocket(accepted_.socket);
    } else {
      socket = accepted_.socket;
      remote = accepted_.remote;
    }
  }
  SocketAddresses addresses;
  if (socket != kNoSocket) {
    socklen_t len = sizeof local;
    if (::getsockname(GetSocketFd(socket), reinterpret_cast<sockaddr*>(&local), &len) == 0) {
      // Points into this function's locals, which outlive the acceptor's call inside Finish.
      addresses.localAddr = reinterpret_cast<const sockaddr*>(&local);
      addresses.localLen = int32(len);
    }
    addresses.remoteAddr = reinterpret_cast<const sockaddr*>(&remote);
    addresses.remoteLen = sizeof remote;
  }
  Finish(socket, addresses, operation, code);
}

void TcpServer::CloseEndpoint() {
  {
    std::lock_guard lock(lock_);
    closing_ = true;
    if (acceptInFlight_) CancelSocketIo(listenSocket_);
  }
  // Waits without lock_, which the completion needs in order to finish.
  requests_.CloseAndWait();
  CloseSocket(listenSocket_);
  delete this;
}

// ---------------------------------------------------------------------------
// TcpClient

bool TcpClient::StartOperation(int32& operation, int32& code) {
  // 0.0.0.0 is what a failed lookup leaves; the system would take it for
  // this host. The lookup's own error says what went wrong.
  if (address_ == 0) {
    operation = SOP_Connecting;
    code = lookupError_ != 0 ? lookupError_ : kWsaEAddrNotAvail;
    return false;
  }
  const SocketHandle s = CreateTcpSocket();
  if (s == kNoSocket) {
    operation = SOP_Creating;
    code = GetLastSocketError();
    return false;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address_;
  to.sin_port = htons(port_);
  bool started = AssociateSocket(s, pool_);
  // Names the step just tried, so that a failure below is reported against the right one.
  operation = SOP_Associating;
  if (started) {
    started = StartConnect(s, to, this);
    operation = SOP_Connecting;
  }
  if (!started) {
    code = GetLastSocketError();
    CloseSocket(s);
    return false;
  }
  // Set after the connect started, yet still under lock_, so the completion finds it.
  socket_ = s;
  return true;
}

void TcpClient::OnCompletion(IocpPool*, bool ok, uint32, uintptr_t) {
  const int32 error = GetLastSocketError();
  SocketHandle socket = kNoSocket;
  int32 operation = SOP_Success, code = 0;
  {
    std::lock_guard lock(lock_);
    if (closing_) {
      // CloseEndpoint closed the socket.
      operation = SOP_Closing;
      code = kErrOperationAborted;
    } else if (!ok) {
      operation = SOP_DequeuingConnect;
      code = error;
      CloseSocket(socket_);
    } else {
      socket = socket_;
    }
    // The socket now belongs to the acceptor or is closed; a later CloseEndpoint must not close
    // it.
    socket_ = kNoSocket;
  }
  sockaddr_storage local{}, remote{};
  SocketAddresses addresses;
  if (socket != kNoSocket) {
    socklen_t localLen = sizeof local, remoteLen = sizeof remote;
    const int fd = GetSocketFd(socket);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) == 0) {
      addresses.localAddr = reinterpret_cast<const sockaddr*>(&local);
      addresses.localLen = int32(localLen);
    }
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLen) == 0) {
      addresses.remoteAddr = reinterpret_cast<const sockaddr*>(&remote);
      addresses.remoteLen = int32(remoteLen);
    }
  }
  Finish(socket, addresses, operation, code);
}

void TcpClient::CloseEndpoint() {
  {
    std::lock_guard lock(lock_);
    closing_ = true;
    if (socket_ != kNoSocket) {
      CloseSocket(socket_);  // its connect completes with 995
      socket_ = kNoSocket;
    }
  }
  requests_.CloseAndWait();
  delete this;
}

}  // namespace orvo
