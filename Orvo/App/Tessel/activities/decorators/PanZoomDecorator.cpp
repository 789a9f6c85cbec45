/*
 * Draws a child view scaled and shifted inside this view's area, and turns mouse and key input
 * into changes of that translation and scale. Drawing, hit testing and the child's ambient size go
 * through SaneTransform, which takes the values from GetT and GetS and turns away those that
 * cannot be laid out. Input runs the other way, through the four setters, which pick the store to
 * write on each call. A pan is a sequence held in drag_: a button press begins it, and later moves
 * and the release continue it.
 */
#include "Tessel/activities/decorators/PanZoomDecorator.h"

#include "Tessel/RunTimeClass.h"
#include "Tessel/activities/decorators/Decorators.h"
#include "ovControls/MouseCapture.h"
#include "ovControls/containers/HomogTrans2DCtrl.h"
#include "ovView/DrawingState.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

void Print(TextWriter& w, const HomogTrans2DCtrlState& v) {
  w << "HomogTrans2DCtrl(";
  Print(w, v.Translation);
  w << ',';
  Print(w, v.Scale);
  w << ',' << (v.IsMouseCaptured ? "true" : "false") << ',' << (v.IsMouseOver ? "true" : "false") << ')';
}

namespace tessel {

// ---- the child's context

coord_t HomogTrans2DCtrlContext::GetAmbientWidth() {
  // The scale enlarges the room offered: a view 800 wide with s.x at 1.5 gives the child 1200.
  // Draw and HitTest form the same product, and the three have to agree.
  Point2d t, s;
  return owner->SaneTransform(t, s) ? owner->GetAmbientViewWidth() * s.x : 0;
}

coord_t HomogTrans2DCtrlContext::GetAmbientHeight() {
  Point2d t, s;
  return owner->SaneTransform(t, s) ? owner->GetAmbientViewHeight() * s.y : 0;
}

Point2d HomogTrans2DCtrlContext::Offset() { return owner->GetT(); }

// ---- the view

HomogTrans2DCtrl::HomogTrans2DCtrl(PPanZoom* settings, ptr<IView> child)
    : ChildSizedDecoratorMixin(*this, settings, "HomogTrans2DCtrl::GetChildView()", child) {
  RunTimeClass<HomogTrans2DCtrl>::NoteModelOffset(*this);
}

HomogTrans2DCtrl::~HomogTrans2DCtrl() { CheckDestruction(); }

HomogTrans2DCtrl* HomogTrans2DCtrl::Make(PPanZoom* settings, ptr<IView> child) {
  auto* view = new HomogTrans2DCtrl(settings, child);
  RegisterGcObject(view->AsIObject());
  return view;
}

const ReflectedClass& HomogTrans2DCtrl::Record() {
  return RunTimeClass<HomogTrans2DCtrl>::Record("orvo::tessel::HomogTrans2DCtrl");
}

Point2d HomogTrans2DCtrl::GetT() {
  // Transient is read on each call, so switching it changes the source at once; nothing here
  // copies the values from one store to the other.
  if (settings_->GetTransient()) {
    const MPoint2d& t = GetTranslation();
    return {t.x, t.y};
  }
  return {settings_->GetTranslation_x(), settings_->GetTranslation_y()};
}

Point2d HomogTrans2DCtrl::GetS() {
  if (settings_->GetTransient()) {
    const MPoint2d& s = GetScale();
    return {s.x, s.y};
  }
  return {settings_->GetScale_x(), settings_->GetScale_y()};
}

void HomogTrans2DCtrl::SetTX(coord_t v) {
  // The view's model is written a whole point at a time, so the other coordinate is carried over
  // from it; the settings take each axis alone.
  if (settings_->GetTransient()) SetTranslation(MPoint2d{v, GetModel().Translation.y});
  else settings_->SetTranslation_x(v);
}

void HomogTrans2DCtrl::SetTY(coord_t v) {
  if (settings_->GetTransient()) SetTranslation(MPoint2d{GetModel().Translation.x, v});
  else settings_->SetTranslation_y(v);
}

void HomogTrans2DCtrl::SetSX(coord_t v) {
  if (settings_->GetTransient()) SetScale(MPoint2d{v, GetModel().Scale.y});
  else settings_->SetScale_x(v);
}

void HomogTrans2DCtrl::SetSY(coord_t v) {
  if (settings_->GetTransient()) SetScale(MPoint2d{GetModel().Scale.x, v});
  else settings_->SetScale_y(v);
}

// Fills t and s even when it answers false, so callers must test the result first. The area is
// checked separately because a scale within the limit can still multiply a wide view past it.
bool HomogTrans2DCtrl::SaneTransform(Point2d& t, Point2d& s) {
  t = GetT();
  s = GetS();
  return IsSanePoint(t) && IsSanePoint(s) &&
         IsSanePoint({GetAmbientViewWidth() * s.x, GetAmbientViewHeight() * s.y});
}

void HomogTrans2DCtrl::Draw() {
  const ptr<IView> child = GetChildView();
  if (!child) return;
  const coord_t aw = GetAmbientViewWidth(), ah = GetAmbientViewHeight();
  // The clip is narrowed for the child and put back at the end. A return added in between would
  // leave later drawing clipped to this view.
  const Box2d old = IntersectClipRect(Box2d{0, 0, aw, ah});
  Point2d t, s;
  if (TheClipRect.w > 0 && TheClipRect.h > 0 && SaneTransform(t, s))
    DrawChildViewInRect(Box2d{t.x, t.y, s.x * aw, s.y * ah}, child);
  SetClipRect(old);
}

void HomogTrans2DCtrl::HitTest(IHitTestViewVisitor& visitor, const Point2d& pos) {
  Point2d t, s;
  if (!SaneTransform(t, s)) return;
  const Point2d local{pos.x - t.x, pos.y - t.y};
  const coord_t w = s.x * GetAmbientViewWidth(), h = s.y * GetAmbientViewHeight();
  // The far edges are outside: with T.x 100, s.x 0.5 and a view 400 wide, x from 100 up to but not
  // including 300 hits. A zero or negative scale leaves nothing to hit.
  if (!(0 <= local.x && local.x < w && 0 <= local.y && local.y < h)) return;
  visitor.Visit(AsView(), pos);
  if (const ptr<IView> child = GetChildView()) child.HitTest(visitor, local);
}

bool HomogTrans2DCtrl::OnMouseEvent(MouseEvent& e) {
  const auto [lost, over] = TrackMouseCapture(*this, e);
  // A lost capture already counts as handled; the cases below only ever add to that.
  bool handled = lost;

  switch (e.type) {
    case EMouseEventType::LBUTTON_DOWN:
      if (over && settings_->GetIsMutableTranslation()) {
        if (!FocusIsWithin(AsView())) TakeKeyboardFocus(AsView());
        SetIsMouseCaptured(true);
        e.CaptureMouse(AsView());
        // With T at (100, 50) and a press at (130, 60) the offset is (-30, -10), so the content
        // keeps its place under the pointer instead of jumping to it.
        drag_.Begin(GetT(), e.pos);
        handled = true;
      }
      break;
    case EMouseEventType::LBUTTON_UP:
    case EMouseEventType::MOVE:
      // Continue stands before the || on purpose: with handled first, a true value would
      // short-circuit and the drag step would not run.
      handled = drag_.Continue(*this, e, [&](const Point2d& t) {
        SetTX(t.x);
        SetTY(t.y);
      }) || handled;
      break;
    case EMouseEventType::LBUTTON_DBL_CLICK:
      if (!FocusIsWithin(AsView())) {
        TakeKeyboardFocus(AsView());
        handled = true;
      }
      break;
    case EMouseEventType::WHEEL:
      if (over && settings_->GetIsMutableScale() && e.zDelta != 0) {
        const float64 r = e.zDelta;
        if ((e.flags & static_cast<uint32>(EKeyModfier::Shift)) != 0) {
          // A delta of 120 moves T.x by -30. With the translation locked nothing moves, yet the
          // event is still consumed by the return below.
          if (settings_->GetIsMutableTranslation()) SetTX(GetT().x - r * 0.25);
        } else if ((e.flags & static_cast<uint32>(EKeyModfier::Ctrl)) != 0) {
          if (settings_->GetIsMutableTranslation()) SetTY(GetT().y - r * 0.25);
        } else {
          // The new placement is computed whole before the first write; reading T or S again
          // between the setters would mix old and new values.
          const ChildPlacement z = ZoomedAbout(ChildPlacement{GetT(), GetS()}, e.pos, WheelZoomFactor(e.zDelta));
          SetSX(z.s.x);
          SetSY(z.s.y);
          SetTX(z.t.x);
          SetTY(z.t.y);
        }
        return true;
      }
      break;
    default:
      break;
  }
  if (over && settings_->GetIsMutableTranslation() && DecoratorHoldsFocus(AsView()))
    e.SetCursor(EViewCursor::Hand, false);
  return handled;
}

bool HomogTrans2DCtrl::OnKey(const WindowsKeyEvent& e) {
  if (e.IsKeyDown()) {
    const coord_t step = e.ShiftDown() ? 10 : 1;
    const bool mutableT = settings_->GetIsMutableTranslation();
    switch (e.GetKeyCode()) {
      // Home is consumed even when neither part is mutable, whereas a locked arrow key breaks out
      // of the switch and reaches the child.
      case kDecoratorKeyHome:
        if (settings_->GetIsMutableScale()) {
          SetSX(1);
          SetSY(1);
        }
        if (mutableT) {
          SetTX(0);
          SetTY(0);
        }
        return true;
      case kDecoratorKeyLeft:
        if (!mutableT) break;
        SetTX(GetT().x - step);
        return true;
      case kDecoratorKeyUp:
        if (!mutableT) break;
        SetTY(GetT().y - step);
        return true;
      case kDecoratorKeyRight:
        if (!mutableT) break;
        SetTX(GetT().x + step);
        return true;
      case kDecoratorKeyDown:
        if (!mutableT) break;
        SetTY(GetT().y + step);
        return true;
      default:
        break;
    }
  }
  // Key releases, keys without a case and arrows under a locked translation end up here.
  const ptr<IView> child = GetChildView();
  return child ? child.OnKey(e) : false;
}

}  // namespace tessel

ptr<IView> PPanZoomAdapter::CreateDecoratorView(PPanZoom& settings, ptr<IView> child) {
  return tessel::HomogTrans2DCtrl::Make(&settings, child)->AsView();
}

ptr<IView> PPanZoomAdapter::CreateSettingsView(PPanZoom& settings) {
  return CreateDecoratorSettingsView(settings.AsIObject(), {});
}

}  // namespace orvo
