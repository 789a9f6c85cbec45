// The options of connected sockets, as the shell configures them.
#pragma once

#include "ovUtils/BasicTypes.h"
#include "tcp/Sockets.h"

namespace orvo {

// The options of an end point's connected sockets (copied into the end
// point); the shell fills the fields from its configuration keys of the same
// names.
struct SocketSettings {
  int32 sendBufSize = -1;  // bytes; negative leaves the system's size
  int32 recBufSize = -1;
  int32 reserved = 17520;  // not read by the transport
  bool enableNagle = false;
  // On unless set otherwise: a live peer that has nothing to say answers the
  // probes, which keeps it from being dropped as idle (EndPointLimits), and
  // a peer that is gone is found out by the system.
  bool enableKeepAlive = true;
  uint32 keepalivetime = 60000;     // ms of idleness before the first probe
  uint32 keepaliveinterval = 1000;  // ms between probes
};

// SO_SNDBUF and SO_RCVBUF where the settings give a size, each read back: a
// size other than the one asked for (which the system reports doubled, for
// its own bookkeeping) is traced as "??? Send buffer set to " (or "???
// Receive buffer set to ") with the size read. False, traced, when a size
// cannot be set or read.
bool ApplySocketBufferSizes(const SocketSettings& settings, SocketHandle socket);
// When enabled: SO_KEEPALIVE, then the idle time and the interval in
// seconds (rounded up, at least 1, at most the system's 32767) and 10 probes.
// False when an option is refused ("SetKeepAliveParams failed" traced for
// the times).
bool ApplyKeepAlive(const SocketSettings& settings, SocketHandle socket);
// TCP_NODELAY; "Disabling nagle failed" traced on failure.
bool DisableNagle(SocketHandle socket);

}  // namespace orvo
