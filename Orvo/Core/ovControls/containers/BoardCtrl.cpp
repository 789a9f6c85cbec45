/*
 * Draws, hit-tests and passes keys to children that a model places by a translation and a scale,
 * and converts points between a child, the board, the screen and the window. Each operation asks
 * the model for its views and transforms, and ChildPlacement does the arithmetic between board and
 * child. Conversions beyond the board go through its own context; without one, board coordinates
 * stand in for screen and window ones.
 */
#include "ovControls/containers/BoardCtrl.h"
#include "ovControls/gen/CreateBoardCtrl.h"

namespace orvo {

namespace {

// Whether u lies in the child's suggested area [0, w) x [0, h).
bool InChild(ptr<IView> child, const Point2d& u) {
  return 0 <= u.x && u.x < child.GetSuggestedWidth() && 0 <= u.y && u.y < child.GetSuggestedHeight();
}

}  // namespace

ChildPlacement BoardCtrl::Placement(ssize_t i) {
  const MHomogTrans2d h = Model().GetHomogTrans(i);
  return ChildPlacement{Point2d{h.Translation.x, h.Translation.y}, Point2d{h.Scale.x, h.Scale.y}};
}

void BoardCtrl::Draw() {
  const ptr<IBoardCtrlModel>& m = Model();
  const ssize_t n = m.GetNumChildren();
  // The hook runs n + 1 times, even at an index without a view: two children give hook 2, child 1,
  // hook 1, child 0, hook 0.
  m.DrawHook(n);
  for (ssize_t i = n - 1; i >= 0; --i) {
    if (const ptr<IView> c = m.GetChildView(i)) {
      const ChildPlacement pl = Placement(i);
      const Box2d rect{pl.t.x, pl.t.y, pl.s.x * c.GetSuggestedWidth(), pl.s.y * c.GetSuggestedHeight()};
      DrawPlacedChild(c, pl, rect, true);
    }
    m.DrawHook(i);
  }
}

void BoardCtrl::HitTest(IHitTestViewVisitor& visitor, const Point2d& p) {
  const ptr<IBoardCtrlModel>& m = Model();
  for (ssize_t i = m.GetNumChildren() - 1; i >= 0; --i) {
    const ptr<IView> c = m.GetChildView(i);
    if (!c) continue;
    const ChildPlacement pl = Placement(i);
    // ToChild returns p unchanged for an unusable scale, which could pass for a hit. Otherwise t.x
    // = 10 and s.x = 2 take p.x = 30 to u.x = 10.
    if (!pl.Usable()) continue;
    const Point2d u = pl.ToChild(p);
    if (InChild(c, u)) c.HitTest(visitor, u);
  }
  visitor.Visit(AsView(), p);
}

bool BoardCtrl::OnKey(const WindowsKeyEvent& e) {
  if (!IsLinked()) return false;
  const ptr<IBoardCtrlModel>& m = Model();
  if (m.OnKey(e)) return true;
  const ssize_t n = m.GetNumChildren();
  // Child 0, the one on top, is asked first, and the first to take the key ends the walk.
  for (ssize_t i = 0; i < n; ++i)
    if (const ptr<IView> c = m.GetChildView(i))
      if (c.OnKey(e)) return true;
  return false;
}

coord_t BoardCtrl::GetActualChildWidth(ssize_t i) {
  const ptr<IView> c = Model().GetChildView(i);
  return c ? c.GetSuggestedWidth() : 0;
}

coord_t BoardCtrl::GetActualChildHeight(ssize_t i) {
  const ptr<IView> c = Model().GetChildView(i);
  return c ? c.GetSuggestedHeight() : 0;
}

Point2d BoardCtrl::ClientPosToScreen(ssize_t i, const Point2d& p) {
  const Point2d q = ChildPosToParent(i, p);
  IViewContext* own = GetContext();
  return own ? own->ClientPosToScreen(q) : q;
}

Point2d BoardCtrl::ScreenPosToClient(ssize_t i, const Point2d& p) {
  IViewContext* own = GetContext();
  return ParentPosToChild(i, own ? own->ScreenPosToClient(p) : p);
}

ViewPos BoardCtrl::WindowPosToClient(ssize_t i, const Point2d& p) {
  IViewContext* own = GetContext();
  const ViewPos r = own ? own->WindowPosToClient(p) : ViewPos{p, false};
  const ChildPlacement pl = Placement(i);
  const Point2d u = pl.ToChild(r.pos);
  const ptr<IView> c = Model().GetChildView(i);
  // Unlike PlacedChildContext, the board narrows the answer to the child's own area.
  return ViewPos{u, r.inside && c && pl.Usable() && InChild(c, u)};
}

ptr<IView> CreateBoardCtrl(ptr<IBoardCtrlModel> m) { return MakeViewOverModel<BoardCtrl>("CreateBoardCtrl", m); }

}  // namespace orvo
