// IPv4 TCP sockets driven by the completion pool.
//
// A socket is named by a `SocketHandle`: the index of its slot in the
// process's socket table and the slot's generation, so a handle that outlives
// its socket names nothing (each call then fails, and a readiness report
// still on its way to a worker is dropped) even when the slot and the
// descriptor number are in use again. Sockets are non-blocking and
// close-on-exec.
//
// Operations (receive, send, accept, connect) are started on a socket that
// is associated with a pool; at most one receive or accept and one send or
// connect are in flight per socket. A start may do the work at once, but its
// completion always arrives on a worker. A start that returns false did not
// start (the last socket error says why) and completes never; otherwise the
// operation completes exactly once, with ok false and the error as the last
// socket error when the system reported one, or with 995 when the socket was
// closed or its operations cancelled first.
#pragma once

#include <netinet/in.h>

#include "ovUtils/BasicTypes.h"

namespace orvo {

class IocpPool;
class OverlappedIO;

using SocketHandle = uint64;
inline constexpr SocketHandle kNoSocket = 0;

// 127.0.0.1 in network byte order.
inline constexpr uint32 kLoopbackAddress = 0x0100007Fu;

// A new IPv4 stream socket, or kNoSocket.
SocketHandle CreateTcpSocket();
// Takes a stream socket descriptor made elsewhere (made non-blocking here);
// kNoSocket, and the descriptor closed, when the table is full.
SocketHandle WrapSocketFd(int fd);
// Routes the socket's completions to the pool.
bool AssociateSocket(SocketHandle s, IocpPool* pool);
bool BindSocket(SocketHandle s, const sockaddr_in& address);
bool ListenSocket(SocketHandle s, int backlog);
// Closes the socket; its operations in flight complete with 995. False for a
// handle that names no socket.
bool CloseSocket(SocketHandle s);
// Makes the socket's operations in flight complete with 995; the socket stays.
void CancelSocketIo(SocketHandle s);
// The same for its receive only, or its send only.
void CancelSocketReceive(SocketHandle s);
void CancelSocketSend(SocketHandle s);
bool ShutdownSocketSend(SocketHandle s);

// The descriptor, for socket options and address queries; -1 for a handle
// that names no socket. Valid while the owner keeps the socket open.
int GetSocketFd(SocketHandle s);
// The bound local port (host order), 0 when unknown.
uint16 GetLocalPort(SocketHandle s);
// The TCP segments received from the peer so far (data, acknowledgements
// and keep-alive answers alike); false when the system does not say.
bool GetSegmentsIn(SocketHandle s, uint32& segments);
// The bytes sent on a connected socket that its peer acknowledged so far
// (its system took them in: it reads, or has room to); false when the system
// does not say. Unlike the sends completed, this moves as soon as the peer
// takes any bytes, however many wait in the socket's own buffer.
bool GetBytesAcknowledged(SocketHandle s, uint64& bytes);
// The connections waiting in a listening socket's backlog to be accepted;
// 0 when the system does not say.
int32 GetAcceptBacklog(SocketHandle listener);
// The bytes received on a connected socket and not yet read; 0 when the
// system does not say.
int32 GetBytesReceived(SocketHandle s);

// Receives at most len (> 0) bytes; 0 bytes transferred is the peer's end of
// stream.
bool StartReceive(SocketHandle s, void* buffer, uint32 len, OverlappedIO* io);
// Sends at most len (> 0) bytes: a completion may report fewer (the rest is
// the caller's to send again).
bool StartSend(SocketHandle s, const void* data, uint32 len, OverlappedIO* io);

struct AcceptedSocket {
  SocketHandle socket = kNoSocket;  // not yet associated with a pool
  sockaddr_in remote{};
};
// Accepts one connection on a listening socket into *out (filled before the
// completion).
bool StartAccept(SocketHandle listener, OverlappedIO* io, AcceptedSocket* out);
// Connects; a failure that the system reports at once fails the start.
bool StartConnect(SocketHandle s, const sockaddr_in& to, OverlappedIO* io);

// Whether a send or connect (send true) or a receive or accept (false) waits
// for the socket's readiness; for tests and statistics.
bool HasOperationInFlight(SocketHandle s, bool send);

// For tests: called on the worker with each socket readiness report before
// the report is served (null to remove).
void SetSocketEventHookForTesting(void (*hook)(SocketHandle));

}  // namespace orvo
