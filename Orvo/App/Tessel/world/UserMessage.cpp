/*
 * Passes an error text to the registered function, or to the trace when there is none.
 */
#include "Tessel/world/UserMessage.h"

#include <atomic>

#include "ovUtils/Trace.h"

namespace orvo {
namespace {

std::atomic<UserErrorBox> theBox{nullptr};

}  // namespace

void SetUserErrorBox(UserErrorBox box) { theBox.store(box); }

void TellTheUser(const xstring& text, const xstring& caption) {
  // Loaded once, so the pointer tested is also the one called.
  if (const UserErrorBox box = theBox.load()) {
    box(text, caption);
    return;
  }
  Tracer t;
  t << caption << ": " << text << '\n';
}

}  // namespace orvo
