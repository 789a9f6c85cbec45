/*
 * Readers acquire what the exchange releases, so a thread that sees a hook also sees the memory
 * written before its installation.
 */
#include "ovObject/OperationCallBacks.h"

#include <atomic>

namespace orvo {

namespace {
std::atomic<IOperationCallBacks*> theHook{nullptr};
}

IOperationCallBacks* GetOperationCallBacks() { return theHook.load(std::memory_order_acquire); }

IOperationCallBacks* SetOperationCallBacks(IOperationCallBacks* hook) {
  return theHook.exchange(hook, std::memory_order_acq_rel);
}

}  // namespace orvo
