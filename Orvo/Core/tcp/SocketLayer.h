// Internal: what the completion pool calls of the socket layer.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

class IocpPool;

// The data word of the pool's own eventfd in the epoll set; socket handles
// never take this value.
inline constexpr uint64 kPoolWakeTag = ~uint64(0);

// Serves one readiness report of a socket of the pool (on a worker).
void HandleSocketEvent(IocpPool* pool, uint64 handle, uint32 events);

}  // namespace orvo
