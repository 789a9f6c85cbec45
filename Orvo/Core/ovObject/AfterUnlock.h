// Work that has to wait until the calling thread no longer holds a space's
// lock: above all, joining a thread that may itself be waiting for that
// lock, which would never end while the caller holds it.
#pragma once

#include <functional>

namespace orvo {

class CSpace;

// Runs action on the calling thread as soon as it has released its
// outermost level of the space's lock (by Unlock, a guard's end or
// BeginUnlock), or at once when it holds no level. Actions run in the order
// they were given. An action must not throw: a failure is traced and
// dropped, since the release that runs it is often a guard's destructor.
void RunAfterUnlock(CSpace& space, std::function<void()> action);

}  // namespace orvo
