/*
 * Works out a stack's size, child placement, drawing, hit testing and key handling as functions of
 * the model and an ambient size passed in, keeping no state between calls. Drawing and hit testing
 * take their rectangles from the same ChildRect, so a child is hit where it is placed. Both skip
 * hidden children, as key handling does, while the suggested size and the priority count them too.
 */
#include "ovControls/containers/StackCtrl.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "ovControls/gen/CreateStackCtrl.h"
#include "ovView/ChildLayoutGuard.h"
#include "ovUtils/Guarded.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace stack_layout {

namespace {

// Counts the views a hit test visits, passing each on.
class CountingHitVisitor final : public IHitTestViewVisitor {
 public:
  explicit CountingHitVisitor(IHitTestViewVisitor& inner) : inner_(inner) {}
  void Visit(ptr<IView> view, const Point2d& pos) override {
    ++count;
    inner_.Visit(view, pos);
  }
  ssize_t count = 0;

 private:
  // Held by reference, so the counter must not outlive the visitor it wraps.
  IHitTestViewVisitor& inner_;
};

}  // namespace

coord_t Suggested(ptr<IStackCtrlModel> m, bool rows) {
  const coord_t own = rows ? m.GetSuggestedHeight() : m.GetSuggestedWidth();
  // Zero is a valid size of the model's own; only a negative answer falls through to the children.
  if (own >= 0) return own;
  const ssize_t n = m.GetNumChildren();
  coord_t largest = 0;
  for (ssize_t i = 0; i < n; ++i) {
    const MMargins mm = m.GetChildMargins(i);
    // The margins count even without a child view: margins of 5 and 5 around a child 100 wide give
    // 110, and 10 with no view.
    coord_t e = rows ? mm.Top + mm.Bottom : mm.Left + mm.Right;
    if (const ptr<IView> child = m.GetChildView(i)) e += rows ? child.GetSuggestedHeight() : child.GetSuggestedWidth();
    largest = std::max(largest, e);
  }
  return largest;
}

VarSizePriority Priority(ptr<IStackCtrlModel> m, bool rows) {
  const ssize_t n = m.GetNumChildren();
  VarSizePriority largest = 0;
  for (ssize_t i = 0; i < n; ++i)
    if (const ptr<IView> child = m.GetChildView(i))
      largest = std::max(largest, rows ? child.GetVarHeightPriority() : child.GetVarWidthPriority());
  return largest;
}

Box2d ChildRect(ptr<IStackCtrlModel> m, ssize_t i, coord_t w, coord_t h) {
  const MMargins mm = m.GetChildMargins(i);
  const ptr<IView> child = m.GetChildView(i);
  const MJustify j = EffectiveJustification(m.GetChildJustification(i), child);
  // The box is passed as edges, not sizes: with w = 200 and left and right margins of 10 and 20,
  // it runs from 10 to 180.
  return PlaceChildInBox(j, mm.Left, w - mm.Right, mm.Top, h - mm.Bottom, child);
}

coord_t ActualChildExtent(ptr<IStackCtrlModel> m, ssize_t i, const std::function<coord_t()>& w,
                          const std::function<coord_t()>& h, bool rows) {
  const MMargins mm = m.GetChildMargins(i);
  const ptr<IView> child = m.GetChildView(i);
  const MJustify j = EffectiveJustification(m.GetChildJustification(i), child);
  const bool bothAxes = child && j.PreserveAspect;
  // The axis not asked for stays 0 and its function is not called, which keeps that size from
  // being computed here.
  const coord_t cw = rows && !bothAxes ? 0 : w() - (mm.Left + mm.Right);
  const coord_t ch = !rows && !bothAxes ? 0 : h() - (mm.Top + mm.Bottom);
  return rows ? ActualChildHeight(j, cw, ch, child, true) : ActualChildWidth(j, cw, ch, child, true);
}

// Each child is placed, drawn, hit and offered keys on its own
// (GuardChildLayout): a child that fails to lay out is left out and the
// others, the stack's menus over a failing page among them, go on working.
void Draw(ptr<IStackCtrlModel> m, coord_t w, coord_t h) {
  for (ssize_t i = m.GetNumChildren() - 1; i >= 0; --i) {
    if (!m.ShowChildView(i)) continue;
    const ptr<IView> child = m.GetChildView(i);
    if (!child) continue;
    GuardChildLayout(child, [&] {
      const Box2d r = ChildRect(m, i, w, h);
      DrawAtChildRect(r, [&] { m.DrawChild(i, child, Point2d{r.w, r.h}); });
    });
  }
}

void HitTest(ptr<IStackCtrlModel> m, IHitTestViewVisitor& visitor, const Point2d& p, coord_t w, coord_t h) {
  CountingHitVisitor counting(visitor);
  // The -1 tells the model that this is the call before the children; the later call passes a
  // count of 0 or more.
  m.HitTest(counting, p, -1);
  const ssize_t before = counting.count;
  for (ssize_t i = m.GetNumChildren() - 1; i >= 0; --i) {
    if (!m.ShowChildView(i)) continue;
    const ptr<IView> child = m.GetChildView(i);
    if (!child) continue;
    GuardChildLayout(child, [&] {
      const Box2d r = ChildRect(m, i, w, h);
      if (RectContains(r, p)) child.HitTest(counting, Point2d{p.x - r.x, p.y - r.y});
    });
  }
  // Views the model visited in its first call are subtracted: 1 from the model and then 2 from the
  // children give 3 - 1 = 2.
  m.HitTest(visitor, p, counting.count - before);
}

bool OnKey(ptr<IStackCtrlModel> m, const WindowsKeyEvent& e) {
  // The model can take a key before any child sees it.
  if (m.OnKey(e)) return true;
  const ssize_t n = m.GetNumChildren();
  for (ssize_t i = 0; i < n; ++i) {
    if (!m.ShowChildView(i)) continue;
    // A child that fails is traced and counts as not having taken the key, so the next child is
    // still asked.
    if (const ptr<IView> child = m.GetChildView(i))
      if (Guarded([&] { return child.OnKey(e); }, [&] { TraceChildLayoutFailure(child); }).value_or(false))
        return true;
  }
  return false;
}

}  // namespace stack_layout

ptr<IView> CreateStackCtrl(ptr<IStackCtrlModel> m) { return MakeViewOverModel<StackCtrl>("CreateStackCtrl", m); }

}  // namespace orvo
