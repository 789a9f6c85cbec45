// Containers lay out each child on its own: a child whose layout fails (a
// size that cannot be computed, such as one that waits on itself) loses
// only its own part, and the container goes on with its other children.
#pragma once

#include <functional>

#include "ovView/IView.h"

namespace orvo {

// Runs work that places, draws, hit-tests or offers a key to one child of a
// container. When it fails, the clip rectangle is restored, the failure is
// traced once per view as a draw's is ("View <view> failed to lay out :
// <text>"; ForgetDrawFailure forgets it) and false is answered.
bool GuardChildLayout(ptr<IView> child, const std::function<void()>& work);
// Traces the failure being handled as GuardChildLayout does; called inside
// the handler.
void TraceChildLayoutFailure(ptr<IView> child);

}  // namespace orvo
