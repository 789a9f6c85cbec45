// The context of a child that lies at an offset in its parent view, asked
// anew at every call: the conversions add or subtract the offset and go on
// through the parent's own context (without one the parent lies at the
// origin and holds no point). The concrete context gives the offset, the
// ambient size, and which points of the child's coordinates the child
// holds (a point of the window lies in the child only when it lies in the
// parent too).
#pragma once

#include "ovView/IView.h"

namespace orvo {

class ShiftedContext : public IViewContext {
 public:
  using IViewContext::IViewContext;

  Point2d ChildPosToParent(const Point2d& p) override {
    const Point2d o = Offset();
    return {p.x + o.x, p.y + o.y};
  }
  Point2d ParentPosToChild(const Point2d& p) override {
    const Point2d o = Offset();
    return {p.x - o.x, p.y - o.y};
  }
  Point2d ClientPosToScreen(const Point2d& p) override {
    const Point2d inParent = ChildPosToParent(p);
    IViewContext* c = ParentContext();
    return c ? c->ClientPosToScreen(inParent) : inParent;
  }
  Point2d ScreenPosToClient(const Point2d& p) override {
    IViewContext* c = ParentContext();
    return ParentPosToChild(c ? c->ScreenPosToClient(p) : p);
  }
  ViewPos WindowPosToClient(const Point2d& p) override {
    IViewContext* c = ParentContext();
    const ViewPos inParent = c ? c->WindowPosToClient(p) : ViewPos{p, false};
    const Point2d q = ParentPosToChild(inParent.pos);
    return ViewPos{q, inParent.inside && Holds(q)};
  }

 protected:
  virtual Point2d Offset() = 0;
  virtual bool Holds(const Point2d& q) = 0;

 private:
  IViewContext* ParentContext() { return parentView ? parentView.GetContext() : nullptr; }
};

}  // namespace orvo
