/*
 * Shows one child view through the area of this view, shifted by an offset that can be larger than
 * the view itself. The translation lives in the model, measured from the left or right (top or
 * bottom) edge; drags, wheel turns and requests to show a rectangle write a new one there.
 * GetChildOffset turns it into the child's position, which drawing, hit testing and the child's
 * context share, so that they agree. A policy per axis picks the size the child is told it has.
 * The child and the suggested sizes are cached in members that OnDestroyView evicts. The free
 * functions at the end make a view and walk up through the ancestors.
 */
#include "ovControls/scrolling/PanView.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "ovControls/gen/CreatePanView.h"
#include "ovControls/scrolling/ShiftedContext.h"
#include "ovUtils/Trace.h"
#include "ovView/DrawingState.h"

namespace orvo {

namespace {

// A translation as the layout takes it: one that is not a finite number
// counts as 0.
coord_t Finite(coord_t v) { return std::isfinite(v) ? v : 0; }

}  // namespace

void DrawPanViewChild(ptr<IView> childView) {
  if (childView) DrawView(childView);
}

// Limits t to [min(0, ambient - child), 0], with NaN taken as 0. With ambient 100 and child 250
// the range is [-150, 0]: -200 becomes -150 and 20 becomes 0. A child of 60 fits, so the lower
// limit of 40 is cut to 0 and the result is 0.
coord_t ClampPanTranslation(coord_t t, coord_t ambient, coord_t child) {
  if (std::isnan(t) || t > 0) t = 0;
  coord_t lo = ambient - child;
  if (lo > 0) lo = 0;
  if (lo > t) t = lo;
  return t;
}

// What one axis of the view reads, in the order of the reads.
struct PanView::Axis {
  EPanPolicy policy;
  bool fromStart;  // the translation is relative to the left (top)
  coord_t ambient;
  coord_t childSize;
  coord_t specified;

  coord_t ChildAmbient() const {
    switch (policy) {
      case EPanPolicy::ChildSize: return childSize;
      case EPanPolicy::AmbientSize: return ambient;
      case EPanPolicy::SpecifiedSize: return specified;
      case EPanPolicy::Max: return std::max(childSize, ambient);
    }
    return childSize;
  }
  // Where the child starts, in this view's coordinates. Measured from the far edge, a translation
  // grows as the content moves back towards the start, hence the minus sign. Under ChildSize with
  // ambient 100, child 250 and t = -30 the offset is 100 - 250 + 30 = -120, so the child ends at
  // 130, 30 past the view's edge; t = 0 would make both edges meet.
  coord_t Offset(coord_t t) const {
    t = Finite(t);
    if (fromStart) return t;
    switch (policy) {
      case EPanPolicy::AmbientSize: return -t;
      case EPanPolicy::ChildSize: return ambient - childSize - t;
      case EPanPolicy::Max: return ambient - std::max(ambient, childSize) - t;
      case EPanPolicy::SpecifiedSize: return specified - childSize - t;
    }
    return t;
  }
};

PanView::Axis PanView::XAxis() {
  const ptr<IView> child = GetChild();
  const ptr<IPanViewModel>& m = Model();
  return Axis{m.GetPanPolicyX(), m.TranslateRelativeToLeft(), GetAmbientViewWidth(),
              child ? child.GetSuggestedWidth() : 0, m.GetSpecifiedWidth()};
}

PanView::Axis PanView::YAxis() {
  const ptr<IView> child = GetChild();
  const ptr<IPanViewModel>& m = Model();
  return Axis{m.GetPanPolicyY(), m.TranslateRelativeToTop(), GetAmbientViewHeight(),
              child ? child.GetSuggestedHeight() : 0, m.GetSpecifiedHeight()};
}

// The context of the pan view's child: its ambient size and its offset are
// asked of the pan view at every call.
class PanView::ChildContext final : public ShiftedContext {
 public:
  explicit ChildContext(PanView& pan) : ShiftedContext(pan.AsView()), pan_(pan) {}

  coord_t GetAmbientWidth() override { return pan_.ChildAmbient(false); }
  coord_t GetAmbientHeight() override { return pan_.ChildAmbient(true); }

 private:
  Point2d Offset() override { return pan_.GetChildOffset(); }
  // Tests a position in the child's coordinates against the size the policy gives the child, not
  // the size of the pan view; the right and bottom edges are outside.
  bool Holds(const Point2d& q) override {
    const Point2d size = pan_.GetChildAmbientSize();
    return 0 <= q.x && q.x < size.x && 0 <= q.y && q.y < size.y;
  }

  PanView& pan_;
};

namespace {

PanView& PanViewOf(void* p) { return *static_cast<PanView*>(p); }
ptr<IObject> PanViewObjectOf(void* p) { return PanViewOf(p).AsIObject(); }

}  // namespace

// The cached members get this view as an untyped pointer and cast it back in their callbacks,
// which therefore must be given a PanView and nothing else.
PanView::PanView(ptr<IPanViewModel> model)
    : TransientPanViewStateModel_model_mixin(model),
      child_(this, &PanViewObjectOf, "PanViewMixin::GetChild()",
             [](void* p) { return PanViewOf(p).Model().CreateView(); },
             [](void* p) -> IViewContext* { return new ChildContext(PanViewOf(p)); }),
      suggestedWidth_({this, &PanViewObjectOf}, "PanViewMixin::GetSuggestedWidth()",
                      [](void* p) { return PanViewOf(p).ComputeSuggested(false); }),
      suggestedHeight_({this, &PanViewObjectOf}, "PanViewMixin::GetSuggestedHeight()",
                       [](void* p) { return PanViewOf(p).ComputeSuggested(true); }) {}

// (The nodes detach themselves; the child may be freed already when the
// collector frees the view.)
PanView::~PanView() { CheckDestruction(); }

void PanView::VisitObjects(IObjectVisitor& visitor) {
  TransientPanViewStateModel_model_mixin::VisitObjects(visitor);
  VisitPtr(visitor, child_.Last());
}

void PanView::OnDestroyView() {
  TransientPanViewStateModel_model_mixin::OnDestroyView();
  child_.Evict();
  suggestedWidth_.Evict();
  suggestedHeight_.Evict();
}

// Uses child_.Last() instead of GetChild(), and visits nothing when it is null.
void PanView::VisitChildViews(IViewVisitor& visitor) {
  if (child_.Last()) visitor.Visit(child_.Last());
}

// A specified size is returned as it is, without asking the child or applying the minimum and
// maximum. Otherwise the child's size is raised to the minimum and then cut to the maximum, so the
// maximum wins if the two cross: with 50 and 200, a child of 20 gives 50 and one of 300 gives 200.
// Without a child the minimum is returned uncut.
coord_t PanView::ComputeSuggested(bool vertical) {
  const ptr<IPanViewModel>& m = Model();
  const EPanPolicy policy = vertical ? m.GetPanPolicyY() : m.GetPanPolicyX();
  if (policy == EPanPolicy::SpecifiedSize) return vertical ? m.GetSpecifiedHeight() : m.GetSpecifiedWidth();
  const ptr<IView> child = GetChild();
  const coord_t lo = vertical ? m.GetMinHeight() : m.GetMinWidth();
  if (!child) return lo;
  const coord_t own = vertical ? child.GetSuggestedHeight() : child.GetSuggestedWidth();
  return std::min(std::max(lo, own), vertical ? m.GetMaxHeight() : m.GetMaxWidth());
}

Point2d PanView::GetChildOffset() {
  const Axis x = XAxis();
  const coord_t tx = Model().GetTranslateX();
  const Axis y = YAxis();
  const coord_t ty = Model().GetTranslateY();
  return {x.Offset(tx), y.Offset(ty)};
}

Point2d PanView::GetChildAmbientSize() { return {ChildAmbient(false), ChildAmbient(true)}; }

coord_t PanView::ChildAmbient(bool vertical) {
  const ptr<IPanViewModel>& m = Model();
  const EPanPolicy policy = vertical ? m.GetPanPolicyY() : m.GetPanPolicyX();
  // The two sizes are lambdas so that the switch asks just for what the policy needs: ChildSize
  // does not read the ambient size, nor AmbientSize the child's.
  const auto child = [&]() -> coord_t {
    const ptr<IView> c = GetChild();
    return c ? (vertical ? c.GetSuggestedHeight() : c.GetSuggestedWidth()) : 0;
  };
  const auto ambient = [&] { return vertical ? GetAmbientViewHeight() : GetAmbientViewWidth(); };
  switch (policy) {
    case EPanPolicy::ChildSize: return child();
    case EPanPolicy::AmbientSize: return ambient();
    case EPanPolicy::SpecifiedSize: return vertical ? m.GetSpecifiedHeight() : m.GetSpecifiedWidth();
    case EPanPolicy::Max: return std::max(child(), ambient());
  }
  return child();
}

ESizeCaps PanView::GetSizeCaps() {
  const ptr<IView> child = GetChild();
  return child ? child.GetSizeCaps() : ESizeCaps::VariableWidthVariableHeight;
}

namespace {

// ChildSize leaves the switch and passes the child's own priority through; the other policies
// replace it with a fixed one.
VarSizePriority PriorityOf(EPanPolicy policy, VarSizePriority child) {
  switch (policy) {
    case EPanPolicy::AmbientSize:
    case EPanPolicy::Max: return 200;
    case EPanPolicy::SpecifiedSize: return 100;
    case EPanPolicy::ChildSize: break;
  }
  return child;
}

}  // namespace

VarSizePriority PanView::GetVarWidthPriority() {
  const ptr<IView> child = GetChild();
  return child ? PriorityOf(Model().GetPanPolicyX(), child.GetVarWidthPriority()) : 0;
}

VarSizePriority PanView::GetVarHeightPriority() {
  const ptr<IView> child = GetChild();
  return child ? PriorityOf(Model().GetPanPolicyY(), child.GetVarHeightPriority()) : 0;
}

void PanView::Draw() {
  const ptr<IView> child = GetChild();
  if (!child) return;
  // The clip narrowed to the view, restored and applied however drawing
  // ends.
  struct RestoreClip {
    Box2d saved;
    ~RestoreClip() { SetClipRect(saved); }
  } restoreClip{IntersectClipRect(Box2d{0, 0, GetAmbientViewWidth(), GetAmbientViewHeight()})};
  // Written as a negated test so that a NaN extent also counts as empty. The clip is still
  // restored on this return.
  if (!(TheClipRect.w > 0 && TheClipRect.h > 0)) return;

  const Point2d offset = GetChildOffset();
  const Point2d size = GetChildAmbientSize();
  struct RestoreView {
    Box2d saved;
    Point2d offset;
    // Runs before RestoreClip's destructor, since locals are destroyed in reverse order. The
    // matrix is not pushed, so the opposite translation undoes the shift.
    ~RestoreView() {
      glTranslated(-offset.x, -offset.y, 0);
      SetViewRect(saved);
    }
  } restoreView{TheViewRect, offset};
  // The view rectangle and the OpenGL matrix must move by the same offset, or what the child draws
  // would not match the rectangle it reads.
  SetViewRect(Box2d{TheViewRect.x + offset.x, TheViewRect.y + offset.y, size.x, size.y});
  glTranslated(offset.x, offset.y, 0);
  Model().DrawChild(child, size);
}

void PanView::HitTest(IHitTestViewVisitor& visitor, const Point2d& pos) {
  visitor.Visit(AsView(), pos);
  const ptr<IView> child = GetChild();
  if (!child) return;
  // The child is asked only inside this view's area, so parts of it panned out of sight are not
  // hit. With offset -120, a position at x = 10 reaches the child as 130.
  if (0 <= pos.x && pos.x < GetAmbientViewWidth() && 0 <= pos.y && pos.y < GetAmbientViewHeight()) {
    const Point2d o = GetChildOffset();
    child.HitTest(visitor, Point2d{pos.x - o.x, pos.y - o.y});
  }
}

bool PanView::OnKey(const WindowsKeyEvent& evt) {
  // Without a context or a window neither the model nor the child sees the key; otherwise the
  // model comes first.
  if (!GetContext() || !GetContext()->viewWindow) return false;
  if (Model().OnKey(evt)) return true;
  const ptr<IView> child = GetChild();
  return child && child.OnKey(evt);
}

bool PanView::OnMouseEvent(MouseEvent& e) {
  const ptr<IPanViewModel>& m = Model();
  if (m.OnMouseEvent(e)) return true;
  const ptr<IView> child = GetChild();
  if (!child) return false;
  const coord_t w = GetAmbientViewWidth(), h = GetAmbientViewHeight();
  const coord_t sw = child.GetSuggestedWidth(), sh = child.GetSuggestedHeight();

  bool handled = false;
  // Capture is cleared before `over` is worked out, which reads it; the early return waits until
  // the mouse-over state is updated too.
  if (e.type == EMouseEventType::LOSE_CAPTURE && GetIsMouseCaptured()) {
    SetIsMouseCaptured(false);
    handled = true;
  }
  const bool over = e.isMouseInView && (m.EnableDragPanViewX() || m.EnableDragPanViewY()) &&
                    (!e.captureView || GetIsMouseCaptured());
  if (over != GetIsMouseOver()) SetIsMouseOver(over);
  if (handled) return true;

  const coord_t sx = m.TranslateRelativeToLeft() ? 1 : -1;
  const coord_t sy = m.TranslateRelativeToTop() ? 1 : -1;
  if (e.type == EMouseEventType::WHEEL) {
    handled = TurnWheel(e);
  } else if (IsLeftPress(e) && over) {
    SetIsMouseCaptured(true);
    e.CaptureMouse(AsView());
    // The anchor is chosen so that pos * s + anchor gives back the present translation. Measured
    // from the right (s = -1), t = -30 pressed at x = 50 gives anchor 20; moving to 60 gives -40,
    // which shifts the content 10 to the right with the pointer.
    anchor_ = Point2d{m.GetTranslateX() - e.pos.x * sx, m.GetTranslateY() - e.pos.y * sy};
    steps_.Note(e.pos);
    handled = true;
  } else if (MovesLeftDrag(e) && GetIsMouseCaptured()) {
    // Every move pans, and the release as the last one ends the drag.
    if (steps_.Steps(e)) {
      if (m.EnableDragPanViewX()) m.SetTranslateX(e.pos.x * sx + anchor_.x, w, sw);
      if (m.EnableDragPanViewY()) m.SetTranslateY(e.pos.y * sy + anchor_.y, h, sh);
    }
    // The release ends the capture even when Steps took no move from this event.
    if (e.type == EMouseEventType::LBUTTON_UP) {
      SetIsMouseCaptured(false);
      e.ReleaseMouse();
    }
    handled = true;
  }
  if (GetIsMouseCaptured()) e.SetCursor(EViewCursor::Hand, true);
  // A wheel turn is taken only when it moved the content: a drag-enabled
  // view under the pointer does not keep a turn from the view around it.
  return handled || (over && e.type != EMouseEventType::WHEEL);
}

bool PanView::TurnWheel(const MouseEvent& e) {
  const ptr<IView> child = GetChild();
  if (!child) return false;
  const ptr<IPanViewModel>& m = Model();
  const Point2d d = m.GetMouseWheelTranslationPerClick();
  const coord_t x = m.GetTranslateX(), y = m.GetTranslateY();
  if (d.x != 0) {
    const coord_t sx = m.TranslateRelativeToLeft() ? 1 : -1;
    // Multiplying before dividing keeps the arithmetic in coord_t, so partial turns count: 30 per
    // click with zDelta 60 moves by 15.
    m.SetTranslateX(d.x * sx * e.zDelta / 120 + x, GetAmbientViewWidth(), child.GetSuggestedWidth());
  }
  if (d.y != 0) {
    const coord_t sy = m.TranslateRelativeToTop() ? 1 : -1;
    m.SetTranslateY(d.y * sy * e.zDelta / 120 + y, GetAmbientViewHeight(), child.GetSuggestedHeight());
  }
  // A translation that is not a number is no place to compare with: a turn
  // from it counts as moving.
  const auto moved = [](coord_t before, coord_t after) { return !(before == after); };
  // The translations are read back from the model, so a turn that it did not let change anything
  // returns false, and the caller leaves the event unhandled.
  return (d.x != 0 && moved(x, m.GetTranslateX())) || (d.y != 0 && moved(y, m.GetTranslateY()));
}

namespace {

// How far one axis must move a rectangle [at, at + size) so that it lies in
// [0, extent): not at all when it does; when it cannot fit, so that its
// leading edge (fromStart) or its trailing edge meets the view's.
coord_t ShowShift(coord_t extent, coord_t at, coord_t size, bool fromStart) {
  // With extent 100, a size of 150 at 20 moves by -20 to align the leading edges, or by 100 - 170
  // = -70 for the trailing ones. A size of 20 at 130 fits and moves by -50.
  if (extent < size) return fromStart ? -at : extent - (at + size);
  if (at < 0) return -at;
  if (at + size > extent) return extent - (at + size);
  return 0;
}

}  // namespace

// r is in this view's coordinates and is moved along with the content, so that the caller can go
// on with its new place.
void PanView::PanToShowRect(Box2d& r) {
  const ptr<IView> child = GetChild();
  if (!child) return;
  const ptr<IPanViewModel>& m = Model();
  const coord_t h = GetAmbientViewHeight(), w = GetAmbientViewWidth();
  const coord_t sh = child.GetSuggestedHeight(), sw = child.GetSuggestedWidth();
  const coord_t ty = m.GetTranslateY(), tx = m.GetTranslateX();
  const bool left = m.TranslateRelativeToLeft(), top = m.TranslateRelativeToTop();
  const coord_t dy = ShowShift(h, r.y, r.h, top);
  const coord_t dx = ShowShift(w, r.x, r.w, left);
  r.x += dx;
  r.y += dy;
  // A far-edge translation runs against the content, so the shift changes sign: dx = -50 takes tx
  // from 0 to -50 measured from the left, but from -120 to -70 measured from the right. A zero
  // shift leaves the model alone.
  if (dx != 0) m.SetTranslateX(tx + (left ? dx : -dx), w, sw);
  if (dy != 0) m.SetTranslateY(ty + (top ? dy : -dy), h, sh);
}

// ---- functions

ptr<IView> CreatePanView(ptr<IPanViewModel> m) {
  if (!m) {
    Tracer t;
    t << "CreatePanView : no model\n";
    return nullptr;
  }
  auto* view = new PanView(m);
  m.SetPanView(view->AsView());
  RegisterGcObject(view->AsIObject());
  return view->AsView();
}

// The search starts at the parent, so v itself is not returned even if it is a pan view; the
// nearest one above wins, and null means there is none.
ptr<IPanView> FindAncestorPanView(ptr<IView> v) {
  IViewContext* c = v ? v.GetContext() : nullptr;
  while (c && c->parentView) {
    const ptr<IView> parent = c->parentView;
    if (const auto pan = parent.Query<IPanView>()) return pan;
    c = parent.GetContext();
  }
  return nullptr;
}

void PanAncestorsToShowRect(const Box2d& r, ptr<IView> v) {
  Box2d box = r;
  IViewContext* c = v ? v.GetContext() : nullptr;
  while (c && c->parentView) {
    // Both opposite corners are mapped and the box rebuilt from their minimum and distance, so its
    // size stays non-negative even if a context flips an axis.
    const Point2d a = c->ChildPosToParent(Point2d{box.x, box.y});
    const Point2d b = c->ChildPosToParent(Point2d{box.x + box.w, box.y + box.h});
    box = Box2d{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
    const ptr<IView> parent = c->parentView;
    // Works from the innermost view outwards: the box as moved by this pan view is what the next
    // ancestor has to show.
    if (const auto pan = parent.Query<IPanView>()) pan.PanToShowRect(box);
    c = parent.GetContext();
  }
}

}  // namespace orvo
