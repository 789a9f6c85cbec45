/*
 * Applies buffer sizes, keep-alive and TCP_NODELAY to a socket's descriptor. A refused option
 * leaves its code in the thread's last socket error and ends the call with false, while options
 * set before it stay set. A handle that names no socket gives descriptor -1, which the system
 * refuses as EBADF (10009).
 */
#include "tcp/SocketOptions.h"

#include <linux/tcp.h>  // as Sockets.cpp, which needs the kernel's whole tcp_info
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include "ovUtils/Trace.h"
#include "tcp/SocketErrors.h"

namespace orvo {
namespace {

void TraceLine(const char* text) {
  Tracer t;
  t.WriteCStr(text);
}

// Stores the error at once, before the caller traces, since tracing may change errno.
bool SetInt(int fd, int level, int name, int value) {
  if (::setsockopt(fd, level, name, &value, sizeof value) == 0) return true;
  SetLastSocketErrorFromErrno();
  return false;
}

bool ApplyBufferSize(int fd, int name, int32 size, const char* setFailed, const char* getFailed,
                     const char* differs) {
  if (size < 0) return true;
  if (!SetInt(fd, SOL_SOCKET, name, size)) {
    TraceLine(setFailed);
    return false;
  }
  int actual = 0;
  socklen_t len = sizeof actual;
  if (::getsockopt(fd, SOL_SOCKET, name, &actual, &len) != 0) {
    SetLastSocketErrorFromErrno();
    TraceLine(getFailed);
    return false;
  }
  // Asking for 65536 and reading 131072 is the normal doubling. Another size, as when the system
  // caps the request, is only traced and still counts as success. The 64-bit sum keeps the
  // doubling from overflowing.
  if (int64(actual) != int64(size) && int64(actual) != 2 * int64(size)) {
    Tracer t;
    t.WriteCStr(differs);
    t.WriteInt32(actual);
    t.Put('\n');
  }
  return true;
}

// Milliseconds as whole seconds for the keep-alive options.
int KeepAliveSeconds(uint32 ms) {
  // 1500 ms gives 2 s, and 0 ms is raised to 1. Widening first keeps the added 999 from wrapping
  // near the top of uint32.
  const uint64 s = (uint64(ms) + 999) / 1000;
  return int(std::clamp<uint64>(s, 1, 32767));
}

}  // namespace

bool ApplySocketBufferSizes(const SocketSettings& settings, SocketHandle socket) {
  const int fd = GetSocketFd(socket);
  return ApplyBufferSize(fd, SO_SNDBUF, settings.sendBufSize, "SetSendBufSize failed\n", "GetSendBufSize failed\n",
                         "??? Send buffer set to ") &&
         ApplyBufferSize(fd, SO_RCVBUF, settings.recBufSize, "SetRecvBufSize failed\n", "GetRecvBufSize failed\n",
                         "??? Receive buffer set to ");
}

bool ApplyKeepAlive(const SocketSettings& settings, SocketHandle socket) {
  if (!settings.enableKeepAlive) return true;
  const int fd = GetSocketFd(socket);
  if (!SetInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1)) return false;
  // With the default settings a silent peer is given up after about 70 s: 60 idle, then 10 probes
  // 1 s apart.
  if (!SetInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, KeepAliveSeconds(settings.keepalivetime)) ||
      !SetInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, KeepAliveSeconds(settings.keepaliveinterval)) ||
      !SetInt(fd, IPPROTO_TCP, TCP_KEEPCNT, 10)) {
    TraceLine("SetKeepAliveParams failed\n");
    return false;
  }
  return true;
}

// Does not look at enableNagle; that choice is the caller's.
bool DisableNagle(SocketHandle socket) {
  if (SetInt(GetSocketFd(socket), IPPROTO_TCP, TCP_NODELAY, 1)) return true;
  TraceLine("Disabling nagle failed\n");
  return false;
}

}  // namespace orvo
