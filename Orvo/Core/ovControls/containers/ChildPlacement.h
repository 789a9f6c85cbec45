// A child placed in its parent by a translation and a scale (parent point
// = t + s * child point, per axis), as the board, the scale and translate
// controls and the transform controls place theirs, and the context that
// such a parent gives its child.
//
// The scales come from replicated settings: a scale with a component that
// is 0 or not a finite number is not usable. A parent draws and hits
// nothing of a child so placed, and the conversions leave points
// unchanged (no division by zero).
#pragma once

#include <cmath>

#include "ovControls/ChildViewMixin.h"
#include "ovGeom/Geom2D.h"

namespace orvo {

struct ChildPlacement {
  Point2d t{0, 0};
  Point2d s{1, 1};

  bool Usable() const { return std::isfinite(s.x) && std::isfinite(s.y) && s.x != 0 && s.y != 0; }
  Point2d ToParent(const Point2d& p) const { return Usable() ? Point2d{t.x + s.x * p.x, t.y + s.y * p.y} : p; }
  Point2d ToChild(const Point2d& p) const {
    return Usable() ? Point2d{(p.x - t.x) / s.x, (p.y - t.y) / s.y} : p;
  }
};

// The context of a child placed by its owner: the owner's
// Placement() and ChildAmbientSize() (a point: width, height), asked
// at every call; the window and screen conversions go on through the
// owner's own context (without one the owner lies at the origin and holds
// no point). A point of the window lies inside the child when it lies
// inside the owner: the child's area does not narrow it.
template <class Owner>
class PlacedChildContext final : public BaseContext<Owner> {
 public:
  using BaseContext<Owner>::BaseContext;

  coord_t GetAmbientWidth() override { return this->owner->ChildAmbientSize().x; }
  coord_t GetAmbientHeight() override { return this->owner->ChildAmbientSize().y; }
  Point2d ChildPosToParent(const Point2d& p) override { return this->owner->Placement().ToParent(p); }
  Point2d ParentPosToChild(const Point2d& p) override { return this->owner->Placement().ToChild(p); }
  Point2d ClientPosToScreen(const Point2d& p) override {
    const Point2d q = ChildPosToParent(p);
    IViewContext* c = this->owner->GetContext();
    return c ? c->ClientPosToScreen(q) : q;
  }
  Point2d ScreenPosToClient(const Point2d& p) override {
    IViewContext* c = this->owner->GetContext();
    return ParentPosToChild(c ? c->ScreenPosToClient(p) : p);
  }
  ViewPos WindowPosToClient(const Point2d& p) override {
    IViewContext* c = this->owner->GetContext();
    const ViewPos r = c ? c->WindowPosToClient(p) : ViewPos{p, false};
    return ViewPos{ParentPosToChild(r.pos), r.inside};
  }
};

// Draws the child placed at pl (in the current view's coordinates) with
// TheViewRect set to `rect` (in the same coordinates) for the duration: the
// model-view matrix is pushed, translated by pl.t and scaled by pl.s. When
// `visibleOnly` is set the child is drawn only when rect is visible. An
// unusable placement draws nothing. TheViewRect and the matrix are restored
// however the drawing ends.
void DrawPlacedChild(ptr<IView> child, const ChildPlacement& pl, const Box2d& rect, bool visibleOnly);

}  // namespace orvo
