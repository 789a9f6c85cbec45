/*
 * Shows one child under the model's scale and translation, in two ways. HomogTrans2DCtrl turns the
 * scale into the size of the child's box, and its drawing and hit testing share Placement() and
 * ChildAmbientSize() so that they agree. Drags, the wheel and Home only write to the model, and
 * the next draw reads the values back. In HomogTrans2DCtrl_old the placement itself carries the
 * scale.
 */
#include "ovControls/containers/HomogTrans2DCtrl.h"

#include "ovControls/MouseCapture.h"
#include "ovControls/containers/ContainerViews.h"
#include "ovControls/gen/CreateHomogTrans2DCtrl.h"
#include "ovControls/gen/CreateHomogTrans2DCtrl_old.h"

namespace orvo {

// ---- HomogTrans2DCtrl

HomogTrans2DCtrl::HomogTrans2DCtrl(ptr<IHomogTrans2DCtrlModel> model) : TransformCtrlMixin(model) {
  model.SetView(AsIndirectionCtrl());
}

HomogTrans2DCtrl::~HomogTrans2DCtrl() { CheckDestruction(); }

Point2d HomogTrans2DCtrl::ChildAmbientSize() {
  const ChildPlacement tr = Transform();
  // A child of 100 by 50 at scale (2, 3) gets a box of 200 by 150; an unusable scale gives an
  // empty box, which no point hits.
  if (!tr.Usable()) return {0, 0};
  const Point2d c = GetSize();
  return {c.x * tr.s.x, c.y * tr.s.y};
}

// The scale is already in the box size, so it stays 1 here; passing it on as well would apply it
// twice.
ChildPlacement HomogTrans2DCtrl::Placement() { return ChildPlacement{Transform().t, {1, 1}}; }

// TheViewRect is the child's box where it lies in the window (at the
// translation), so that what the child works out of it (its visible part)
// matches where it is drawn.
void HomogTrans2DCtrl::Draw() {
  const ptr<IView> child = CurrentChild();
  if (!child || !Transform().Usable()) return;
  const ChildPlacement pl = Placement();
  const Point2d box = ChildAmbientSize();
  DrawPlacedChild(child, pl, Box2d{pl.t.x, pl.t.y, box.x, box.y}, false);
}

void HomogTrans2DCtrl::HitTest(IHitTestViewVisitor& visitor, const Point2d& p) {
  const ChildPlacement pl = Placement();
  const Point2d box = ChildAmbientSize();
  const Point2d d = pl.ToChild(p);
  // The box is half open: at width 200, x = 0 hits and x = 200 misses. The negated form also turns
  // away coordinates that are not numbers.
  if (!(0 <= d.x && d.x < box.x && 0 <= d.y && d.y < box.y)) return;
  if (const ptr<IView> child = CurrentChild()) child.HitTest(visitor, d);
  visitor.Visit(AsView(), p);
}

bool HomogTrans2DCtrl::OnKey(const WindowsKeyEvent& e) {
  if (e.IsKeyDown() && e.GetKeyCode() == kHomeKeyCode) {
    const ptr<IHomogTrans2DCtrlModel>& m = Model();
    m.SetScaleX(1.0);
    m.SetScaleY(1.0);
    m.SetTranslateX(0.0);
    m.SetTranslateY(0.0);
    return true;
  }
  return TransformCtrlMixin::OnKey(e);
}

void HomogTrans2DCtrl::ZoomAbout(const Point2d& q, coord_t z) {
  // All four values are worked out before the first setter runs, so a value the model limits does
  // not alter the others.
  const ChildPlacement zoomed = ZoomedAbout(Transform(), q, z);
  const ptr<IHomogTrans2DCtrlModel>& m = Model();
  m.SetScaleX(zoomed.s.x);
  m.SetScaleY(zoomed.s.y);
  m.SetTranslateX(zoomed.t.x);
  m.SetTranslateY(zoomed.t.y);
}

bool HomogTrans2DCtrl::OnMouseEvent(MouseEvent& e) {
  const ptr<IHomogTrans2DCtrlModel>& m = Model();
  const auto [lost, over] = TrackMouseCapture(*this, e);
  bool handled = lost;

  switch (e.type) {
    case EMouseEventType::LBUTTON_DOWN:
    case EMouseEventType::LBUTTON_DBL_CLICK:
      if (over && m.IsMutableTranslation()) {
        TakeKeyboardFocus(AsView());
        SetIsMouseCaptured(true);
        e.CaptureMouse(AsView());
        drag_.Begin(Point2d{m.GetTranslateX(), m.GetTranslateY()}, e.pos);
        handled = true;
      }
      break;
    case EMouseEventType::LBUTTON_UP:
    case EMouseEventType::MOVE:
      // Continue stands left of the || so that it runs even when handled is already true;
      // otherwise the drag would miss that event.
      handled = drag_.Continue(*this, e, [&](const Point2d& t) {
        m.SetTranslateX(t.x);
        m.SetTranslateY(t.y);
      }) || handled;
      break;
    case EMouseEventType::WHEEL:
      if (over && m.IsMutableScale()) {
        if (e.zDelta != 0) ZoomAbout(e.pos, WheelZoomFactor(e.zDelta));
        return true;
      }
      break;
    default:
      break;
  }
  const bool pans = over && m.IsMutableTranslation();
  if (pans) e.SetCursor(EViewCursor::Hand, true);
  // Over a control that can be panned, other mouse events count as handled, but a wheel event that
  // reaches this line does so only if lost was set.
  return handled || (pans && e.type != EMouseEventType::WHEEL);
}

// ---- HomogTrans2DCtrl_old

HomogTrans2DCtrl_old::HomogTrans2DCtrl_old(ptr<IHomogTrans2DCtrlModel> model) : TransformCtrlMixin(model) {
  model.SetView(AsIndirectionCtrl());
}

// Magnified by OpenGL; TheViewRect is the child's unscaled size at the
// translation.
void HomogTrans2DCtrl_old::Draw() {
  const ChildPlacement pl = Placement();
  const Point2d c = GetSize();
  DrawPlacedChild(CurrentChild(), pl, Box2d{pl.t.x, pl.t.y, c.x, c.y}, false);
}

void HomogTrans2DCtrl_old::HitTest(IHitTestViewVisitor& visitor, const Point2d& p) {
  const ChildPlacement pl = Placement();
  // Checked before ToChild maps the point, because here the placement carries the model's own
  // scale.
  if (!pl.Usable()) return;
  if (const ptr<IView> child = CurrentChild()) child.HitTest(visitor, pl.ToChild(p));
}

// ---- functions

ptr<IView> CreateHomogTrans2DCtrl(ptr<IHomogTrans2DCtrlModel> m) {
  return MakeViewOverModel<HomogTrans2DCtrl>("CreateHomogTrans2DCtrl", m);
}

ptr<IView> CreateHomogTrans2DCtrl_old(ptr<IHomogTrans2DCtrlModel> m) {
  return MakeViewOverModel<HomogTrans2DCtrl_old>("CreateHomogTrans2DCtrl_old", m);
}

}  // namespace orvo
