/*
 * Places a child view in a translated and scaled box and lets the user edit that box with mouse
 * and keyboard. Drawing, hit testing and the child's context derive the box from the settings at
 * each call, so input only has to write the settings. A mouse event first gets its region from
 * RegionOf; a press then records the starting geometry in StartMove or StartResize, and later
 * moves go through DragTo, which relies on those recorded values. The captured flag and the hit
 * region are shared state: they freeze the region during a drag and decide which handles Draw
 * shows.
 */
#include "Tessel/activities/decorators/HomogTransDecorator.h"

#include <GL/gl.h>

#include <cmath>

#include "Tessel/RunTimeClass.h"
#include "Tessel/activities/decorators/Decorators.h"
#include "ovControls/containers/PanZoom.h"
#include "ovUtils/TextWriter.h"
#include "ovView/DrawingState.h"
#include "ovView/GLDrawing.h"

namespace orvo {

namespace {

using Region = EHomogTransHitRegion;

// The handles in the order of their hit priority.
constexpr Region kHandlesByPriority[] = {Region::TopLeft,     Region::TopCentre,    Region::TopRight,
                                         Region::RightCentre, Region::BottomRight,  Region::BottomCentre,
                                         Region::BottomLeft,  Region::LeftCentre};
// The handles in the order they are drawn.
constexpr Region kHandlesByDrawing[] = {Region::TopLeft,    Region::TopRight,  Region::BottomLeft,
                                        Region::BottomRight, Region::LeftCentre, Region::TopCentre,
                                        Region::RightCentre, Region::BottomCentre};

// The right and bottom edges are outside, so a box of width 100 holds x = 99.5 but not x = 100,
// and an empty box holds no point.
bool InBox(const Point2d& p, coord_t w, coord_t h) { return 0 <= p.x && p.x < w && 0 <= p.y && p.y < h; }

// Opposite corners share a cursor because they are dragged along the same diagonal, and opposite
// edges because they move along the same axis.
EViewCursor CursorOf(Region r) {
  switch (r) {
    case Region::TopLeft:
    case Region::BottomRight:
      return EViewCursor::SizeNWSE;
    case Region::TopCentre:
    case Region::BottomCentre:
      return EViewCursor::SizeNS;
    case Region::TopRight:
    case Region::BottomLeft:
      return EViewCursor::SizeNESW;
    case Region::RightCentre:
    case Region::LeftCentre:
      return EViewCursor::SizeWE;
    case Region::Child:
      return EViewCursor::Hand;
    default:
      return EViewCursor::None;
  }
}

}  // namespace

// A state that is not captured, with the mouse over it, prints as
// "HomogTransDecorator(false,true," followed by the region as its own Print writes it, and ")".
void Print(TextWriter& w, const HomogTransDecoratorState& v) {
  w << "HomogTransDecorator(" << (v.IsMouseCaptured ? "true" : "false") << ','
    << (v.IsMouseOver ? "true" : "false") << ',';
  Print(w, v.HitRegion);
  w << ')';
}

// TopLeft has no case of its own: its point (0, 0) is what the default returns.
Point2d HandlePoint(Region region, coord_t w, coord_t h) {
  switch (region) {
    case Region::TopCentre:
      return {w / 2, 0};
    case Region::TopRight:
      return {w, 0};
    case Region::RightCentre:
      return {w, h / 2};
    case Region::BottomRight:
      return {w, h};
    case Region::BottomCentre:
      return {w / 2, h};
    case Region::BottomLeft:
      return {0, h};
    case Region::LeftCentre:
      return {0, h / 2};
    default:
      return {0, 0};
  }
}

// In a box of 100 x 50, (-3, -3) gives TopLeft although it lies outside the box, while (4, 4)
// gives Child, since a handle's square excludes its right and bottom edges. In a box of 6 x 6 the
// squares overlap and the order of the list decides: (3, 3) is TopLeft.
Region FocusedRegionAt(const Point2d& local, coord_t w, coord_t h) {
  for (const Region r : kHandlesByPriority) {
    const Point2d c = HandlePoint(r, w, h);
    if (c.x - 4 <= local.x && local.x < c.x + 4 && c.y - 4 <= local.y && local.y < c.y + 4) return r;
  }
  return InBox(local, w, h) ? Region::Child : Region::None;
}

// ---- the child's context

coord_t HomogTransDecoratorContext::GetAmbientWidth() { return owner->ChildBoxSide(true); }

// Reads the child's suggested height, so it must not be needed while that same height is being
// worked out.
coord_t HomogTransDecoratorContext::GetAmbientHeight() { return owner->ChildBoxSide(false); }

// When a bad translation is replaced by (0, 0) here, ChildBoxSide gives 0 for both sides, so the
// child has no room at the substituted origin.
Point2d HomogTransDecoratorContext::Offset() { return owner->SaneTranslation(); }

// ---- the decorator

HomogTransDecorator::HomogTransDecorator(PHomogTrans2d* settings, ptr<IView> child)
    : ChildSizedDecoratorMixin(*this, settings, "HomogTransDecorator::GetChildView()", child) {
  RunTimeClass<HomogTransDecorator>::NoteModelOffset(*this);
}

HomogTransDecorator::~HomogTransDecorator() { CheckDestruction(); }

// Registration follows the finished constructor, so the object space never receives a half-built
// view.
HomogTransDecorator* HomogTransDecorator::Make(PHomogTrans2d* settings, ptr<IView> child) {
  auto* view = new HomogTransDecorator(settings, child);
  RegisterGcObject(view->AsIObject());
  return view;
}

const ReflectedClass& HomogTransDecorator::Record() {
  return RunTimeClass<HomogTransDecorator>::Record("orvo::HomogTransDecorator");
}

// The box is cleared first, so that a caller that goes on after false works with an empty one.
// Only the size is rounded: a child of 201 x 100 at scale 0.5 gets 101 x 50, while a translation
// of 10.3 stays as it is.
bool HomogTransDecorator::ChildBox(Box2d& box) {
  box = Box2d{0, 0, 0, 0};
  const ptr<IView> child = GetChildView();
  if (!child) return false;
  const Point2d t{settings_->GetTranslation_x(), settings_->GetTranslation_y()};
  const Point2d size{std::round(settings_->GetScale_x() * child.GetSuggestedWidth()),
                     std::round(settings_->GetScale_y() * child.GetSuggestedHeight())};
  if (!IsSanePoint(t) || !IsSanePoint(size)) return false;
  box = Box2d{t.x, t.y, size.x, size.y};
  return true;
}

coord_t HomogTransDecorator::ChildBoxSide(bool horizontal) {
  const ptr<IView> child = GetChildView();
  if (!child) return 0;
  const Point2d t{settings_->GetTranslation_x(), settings_->GetTranslation_y()};
  const Point2d scale{settings_->GetScale_x(), settings_->GetScale_y()};
  if (!IsSanePoint(t) || !IsSanePoint(scale)) return 0;
  const coord_t side = horizontal ? std::round(settings_->GetScale_x() * child.GetSuggestedWidth())
                                  : std::round(settings_->GetScale_y() * child.GetSuggestedHeight());
  return IsSaneCoord(side) ? side : 0;
}

// One bad coordinate discards both: (NaN, 40) becomes (0, 0), not (0, 40).
Point2d HomogTransDecorator::SaneTranslation() {
  const Point2d t{settings_->GetTranslation_x(), settings_->GetTranslation_y()};
  return IsSanePoint(t) ? t : Point2d{0, 0};
}

void HomogTransDecorator::Draw() {
  Box2d box;
  if (!ChildBox(box)) return;
  // The child goes first so that the outline and the handles lie on top of it.
  DrawChildViewInRect(box, GetChildView());
  const bool focused = DecoratorHoldsFocus(AsView());
  // Handles disappear while the decorator drags, and do not appear when the translation may not be
  // changed.
  const bool handles = !GetIsMouseCaptured() && settings_->GetIsMutableTranslation();
  const Region hit = GetHitRegion();
  // Without focus an outline is drawn only as a hover hint, when a press would start a move.
  // Returning before glPushMatrix keeps the matrix stack balanced.
  if (!focused && !(handles && hit == Region::Child)) return;
  glPushMatrix();
  glTranslated(box.x + 0.375, box.y + 0.375, 0);
  const Box2d outline{0, 0, box.w, box.h};
  if (focused) {
    DrawDottedRectOutline(ColourRGBA{0, 0, 0, 1}, outline);
    if (handles) {
      BeginUntexturedBlend();
      for (const Region r : kHandlesByDrawing) {
        const Point2d c = HandlePoint(r, box.w, box.h);
        const ColourRGBA fill = r == hit ? ColourRGBA{0, 1, 1, 1} : ColourRGBA{1, 1, 1, 1};
        // The drawn square is 6 wide, but FocusedRegionAt accepts 8, so a handle can be grabbed
        // slightly beyond its fill.
        FillAndOutlineRect(fill, ColourRGBA{0, 0, 0, 1}, Box2d{c.x - 3, c.y - 3, 6, 6});
      }
    }
  } else {
    BeginUntexturedBlend();
    glColor4d(0, 1, 1, 0.3);
    DrawRectOutline(outline);
  }
  glPopMatrix();
}

void HomogTransDecorator::HitTest(IHitTestViewVisitor& visitor, const Point2d& pos) {
  Box2d box;
  if (!ChildBox(box)) return;
  const Point2d local{pos.x - box.x, pos.y - box.y};
  // The box is widened by 4 on each side, half the side of a handle's hit square; otherwise the
  // outer halves of the handles could not be reached.
  if (!(-4 <= local.x && local.x < box.w + 4 && -4 <= local.y && local.y < box.h + 4)) return;
  // The child gets the point relative to its box and comes before the decorator, which gets the
  // point in its own coordinates.
  GetChildView().HitTest(visitor, local);
  visitor.Visit(AsView(), pos);
}

Region HomogTransDecorator::RegionOf(const MouseEvent& e, bool valid, const Box2d& box) {
  // During a capture the region is frozen: a drag keeps the region it began with wherever the
  // mouse goes, and when another view has the capture nothing here is hit.
  if (e.captureView) return GetIsMouseCaptured() ? GetHitRegion() : Region::None;
  const Point2d local{e.pos.x - box.x, e.pos.y - box.y};
  Region region = Region::None;
  // The order of the tests matters, because FocusIsWithin also holds when the decorator itself has
  // the focus. With the focus in a descendant the region is None, which leaves the mouse to the
  // child. Without focus only the box counts, so a press on a corner inside it means Child, not a
  // handle.
  if (!valid) region = Region::None;
  else if (DecoratorHoldsFocus(AsView())) region = FocusedRegionAt(local, box.w, box.h);
  else if (FocusIsWithin(AsView())) region = Region::None;
  else region = InBox(local, box.w, box.h) ? Region::Child : Region::None;
  if (region != GetHitRegion()) SetHitRegion(region);
  return region;
}

// For a move, pressPoint_ holds translation minus mouse position, not the position itself. With
// translation 30 and a press at 50 it is -20; a mouse at 65 then gives translation 45, so the
// child keeps its place under the pointer.
void HomogTransDecorator::StartMove(MouseEvent& e) {
  SetIsMouseCaptured(true);
  e.CaptureMouse(AsView());
  pressPoint_ = Point2d{settings_->GetTranslation_x() - e.pos.x, settings_->GetTranslation_y() - e.pos.y};
  dragRegion_ = Region::Child;
  steps_.Note(e.pos);
}

// Here pressPoint_ is the plain mouse position, and the box's edges are kept unrounded. The caller
// must have a child, which a region other than None from a valid box ensures.
void HomogTransDecorator::StartResize(MouseEvent& e, Region region) {
  SetIsMouseCaptured(true);
  e.CaptureMouse(AsView());
  const ptr<IView> child = GetChildView();
  childSizeAtPress_ = Point2d{child.GetSuggestedWidth(), child.GetSuggestedHeight()};
  const Point2d t{settings_->GetTranslation_x(), settings_->GetTranslation_y()};
  const Point2d s{settings_->GetScale_x(), settings_->GetScale_y()};
  boxMinAtPress_ = t;
  boxMaxAtPress_ = Point2d{t.x + s.x * childSizeAtPress_.x, t.y + s.y * childSizeAtPress_.y};
  pressPoint_ = e.pos;
  dragRegion_ = region;
  steps_.Note(e.pos);
}

// Works from the geometry at the press, not from the previous step, so rounding does not build up.
// For a child of 200 x 100 at scale 1 and translation (10, 20), dragging LeftCentre by +50 moves
// x0 to 60: the scale becomes 150 / 200 = 0.75, the translation 60, and the right edge stays at
// 210.
void HomogTransDecorator::DragTo(const Point2d& pos) {
  if (dragRegion_ == Region::Child) {
    settings_->SetTranslation_x(pressPoint_.x + pos.x);
    settings_->SetTranslation_y(pressPoint_.y + pos.y);
    return;
  }
  // Guards the divisions below; written as a negated test, it also turns away NaN.
  if (!(childSizeAtPress_.x > 0 && childSizeAtPress_.y > 0)) return;
  const coord_t dx = pos.x - pressPoint_.x, dy = pos.y - pressPoint_.y;
  coord_t x0 = boxMinAtPress_.x, y0 = boxMinAtPress_.y, x1 = boxMaxAtPress_.x, y1 = boxMaxAtPress_.y;
  switch (dragRegion_) {
    case Region::TopLeft:
      x0 += dx;
      y0 += dy;
      break;
    case Region::TopCentre:
      y0 += dy;
      break;
    case Region::TopRight:
      x1 += dx;
      y0 += dy;
      break;
    case Region::RightCentre:
      x1 += dx;
      break;
    case Region::BottomRight:
      x1 += dx;
      y1 += dy;
      break;
    case Region::BottomCentre:
      y1 += dy;
      break;
    case Region::BottomLeft:
      x0 += dx;
      y1 += dy;
      break;
    case Region::LeftCentre:
      x0 += dx;
      break;
    default:
      return;
  }
  const coord_t sx = (x1 - x0) / childSizeAtPress_.x, sy = (y1 - y0) / childSizeAtPress_.y;
  // An edge dragged onto or past the opposite one would give a zero or negative scale; the step is
  // dropped and the settings keep their last good values.
  if (!(sx > 0 && sy > 0)) return;
  settings_->SetScale_x(sx);
  settings_->SetScale_y(sy);
  settings_->SetTranslation_x(x0);
  settings_->SetTranslation_y(y0);
}

bool HomogTransDecorator::OnMouseEvent(MouseEvent& e) {
  bool handled = false;
  // This must precede RegionOf, which would otherwise treat the decorator as still dragging.
  if (e.type == EMouseEventType::LOSE_CAPTURE && GetIsMouseCaptured()) {
    SetHitRegion(Region::None);
    SetIsMouseCaptured(false);
    handled = true;
  }
  Box2d box;
  const bool valid = ChildBox(box);
  const Region region = RegionOf(e, valid, box);
  const bool mutableT = settings_->GetIsMutableTranslation();

  switch (e.type) {
    case EMouseEventType::LBUTTON_DOWN:
      // With a fixed translation a press is neither handled nor used to take the focus.
      if (!mutableT) break;
      if (DecoratorHoldsFocus(AsView())) {
        if (region == Region::None) break;
        if (region == Region::Child) StartMove(e);
        else StartResize(e, region);
        handled = true;
      } else if (!FocusIsWithin(AsView())) {
        // The region was found before the focus arrives, so the first press can start a move in
        // the same gesture but never a resize.
        TakeKeyboardFocus(AsView());
        if (region == Region::Child) StartMove(e);
        handled = true;
      }
      break;
    case EMouseEventType::LBUTTON_UP:
      if (GetIsMouseCaptured()) {
        // The release's position is the drag's last.
        if (steps_.Steps(e)) DragTo(e.pos);
        // The flag is cleared before the release, so a LOSE_CAPTURE event that follows finds no
        // drag to end.
        SetIsMouseCaptured(false);
        e.ReleaseMouse();
        handled = true;
      }
      break;
    case EMouseEventType::LBUTTON_DBL_CLICK:
      if (!FocusIsWithin(AsView())) {
        TakeKeyboardFocus(AsView());
        handled = true;
      }
      break;
    case EMouseEventType::MOVE:
      if (GetIsMouseCaptured()) {
        steps_.Steps(e);
        DragTo(e.pos);
        handled = true;
      } else {
        handled = handled || region != Region::None;
      }
      break;
    case EMouseEventType::WHEEL:
      // The wheel depends on the scale being mutable, while presses depend on the translation. A
      // zero delta is still handled but writes nothing.
      if (region != Region::None && DecoratorHoldsFocus(AsView()) && settings_->GetIsMutableScale()) {
        if (e.zDelta != 0) {
          const ChildPlacement z = ZoomedAbout(
              ChildPlacement{Point2d{settings_->GetTranslation_x(), settings_->GetTranslation_y()},
                             Point2d{settings_->GetScale_x(), settings_->GetScale_y()}},
              e.pos, WheelZoomFactor(e.zDelta));
          settings_->SetScale_x(z.s.x);
          settings_->SetScale_y(z.s.y);
          settings_->SetTranslation_x(z.t.x);
          settings_->SetTranslation_y(z.t.y);
        }
        handled = true;
      }
      break;
    default:
      break;
  }
  // Uses the region found before the switch; since it is frozen in a drag, the resize cursor stays
  // when the pointer leaves the handle.
  if (mutableT && region != Region::None) e.SetCursor(CursorOf(region), true);
  return handled;
}

// Keys taken here do not reach the child. Other keys, key releases, and keys that come while the
// decorator itself lacks the focus are passed on, and without a child they are declined.
bool HomogTransDecorator::OnKey(const WindowsKeyEvent& e) {
  if (e.IsKeyDown() && DecoratorHoldsFocus(AsView())) {
    const coord_t step = e.ShiftDown() ? 10 : 1;
    switch (e.GetKeyCode()) {
      case kDecoratorKeyHome:
        settings_->SetScale_x(1);
        settings_->SetScale_y(1);
        settings_->SetTranslation_x(0);
        settings_->SetTranslation_y(0);
        return true;
      case kDecoratorKeyLeft:
        settings_->SetTranslation_x(settings_->GetTranslation_x() - step);
        return true;
      case kDecoratorKeyRight:
        settings_->SetTranslation_x(settings_->GetTranslation_x() + step);
        return true;
      case kDecoratorKeyUp:
        settings_->SetTranslation_y(settings_->GetTranslation_y() - step);
        return true;
      case kDecoratorKeyDown:
        settings_->SetTranslation_y(settings_->GetTranslation_y() + step);
        return true;
      default:
        break;
    }
  }
  const ptr<IView> child = GetChildView();
  return child ? child.OnKey(e) : false;
}

// The view keeps the address of the settings and reads them through it later, so it needs this
// very object, not a copy.
ptr<IView> PHomogTrans2dAdapter::CreateDecoratorView(PHomogTrans2d& settings, ptr<IView> child) {
  return HomogTransDecorator::Make(&settings, child)->AsView();
}

// The empty policy selects the default one.
ptr<IView> PHomogTrans2dAdapter::CreateSettingsView(PHomogTrans2d& settings) {
  return CreateDecoratorSettingsView(settings.AsIObject(), {});
}

}  // namespace orvo
