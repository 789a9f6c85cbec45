// The hand-written classes of the view contracts that the generated
// interfaces (ovView.ovd) name in their signatures. Their definitions use
// those interfaces and so follow them, in IView.h.
#pragma once

namespace orvo {

class IHitTestViewVisitor;
class IViewContext;
class IViewVisitor;
class IViewWindow;
struct MouseEvent;
struct WindowsKeyEvent;

}  // namespace orvo
