// The tab strip: a row of tabs, each around a view its model supplies. The
// strip lays the tab views out, draws the tab shapes around them with Cairo
// (the selected tab on top and open at its base), highlights the tab under
// the mouse and reports clicks and drags; everything about the tabs belongs
// to the model. Containers that pair the strip with pages watch the
// selection themselves.
//
//   class TabCtrl final
//       : public DragTabMixin<FixedViewSizeMixin<DrawTabCtrlMixin<DrawWithCairoMixin<
//             TransientTabCtrlStateModel_model_mixin<TabCtrl,
//                 ContainerViewMixin<ViewModelMixin2<...>, ITabCtrlModel>, ITabCtrl>>>>>>
#pragma once

#include <cairo.h>
#include <sys/types.h>

#include <vector>

#include "ovControls/MouseCapture.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/containers/ContainerViews.h"
#include "ovControls/gen/ETabState.h"
#include "ovControls/gen/ITabCtrl.h"
#include "ovControls/gen/ITabCtrlModel.h"
#include "ovControls/gen/MTabColours.h"
#include "ovControls/gen/TransientTabCtrlStateModel.h"
#include "ovObject/ModelMixin.h"
#include "ovView/MouseEvent.h"

namespace orvo {

// Sets the Cairo source for drawing a tab in `state` with `colours`: the
// state's colour for a fill; for an outline the colour with red, green and
// blue halved, and a line width of 1.5 for MouseOver, 1 otherwise. A state
// outside the enumeration draws in transparent black.
void SetCairoSourceForTab(cairo_t* cr, const MTabColours& colours, ETabState state, bool fill);

namespace tab_strip {

// What the layout reads of the model, in the order it reads it.
struct Measures {
  coord_t bevel = 0;
  coord_t lead = 0;
  coord_t leftMargin = 0;
  coord_t rightMargin = 0;
  coord_t lag = 0;
  coord_t spacing = 0;
  coord_t specifiedWidth = -1;
  ssize_t numTabs = 0;
};
Measures ReadMeasures(ptr<ITabCtrlModel> m);

// The width of tab i's view: the specified width when not negative, else
// the view's suggested width (0 without a view).
coord_t TabViewWidth(ptr<ITabCtrlModel> m, const Measures& k, ssize_t i);
// The left edge of every tab's slot and, last, the end of the row.
std::vector<coord_t> PosX(ptr<ITabCtrlModel> m);
// The margins and the band of the views: the specified height, else the
// tallest view's.
coord_t SuggestedHeight(ptr<ITabCtrlModel> m);
// The natural size (nw, nh) justified in the cell by j; a zero natural
// extent makes PreserveAspect count as not set.
Box2d JustifyInCell(const MJustify& j, const Box2d& cell, coord_t nw, coord_t nh);
// Every tab view's rectangle in a strip of ambient height h.
std::vector<Box2d> ChildRects(ptr<ITabCtrlModel> m, const std::vector<coord_t>& posX, coord_t h);
// The strip's shapes (without the views) over the rectangle r.
void CairoDraw(ptr<ITabCtrlModel> m, cairo_t* cr, const Box2d& r, const std::vector<Box2d>& rects,
               ssize_t mouseOverTab, coord_t dragShift);
// The outline of one tab in the box (x, y, w, h), begun as a new sub-path.
void TabPath(cairo_t* cr, coord_t x, coord_t y, coord_t w, coord_t h, coord_t lead, coord_t bevel);
// The selected tab clamped to the last one (n > 0).
inline ssize_t ClampedSelection(ssize_t sel, ssize_t n) { return sel >= n ? n - 1 : sel; }

}  // namespace tab_strip

// The default answers of a tab strip's model: the strip it was given, the
// measures of the tab shapes used by the framework's tab models, enabled,
// tabs may be dragged, and no input of its own. Tab views are kept by the
// model, which visits them itself.
template <class Base>
class TabCtrlModelBaseMixin : public Base {
 public:
  using Base::Base;

  void SetView(ptr<ITabCtrl> tc) { tabCtrl_ = tc; }
  const ptr<ITabCtrl>& GetTabCtrl() const { return tabCtrl_; }

  EDirection2D GetLocation() { return EDirection2D::Up; }
  coord_t GetTabViewLeftMargin() { return 0; }
  coord_t GetTabViewRightMargin() { return 0; }
  coord_t GetTabViewTopMargin() { return 3.0; }
  coord_t GetTabViewBottomMargin() { return 2.0; }
  coord_t GetBevel() { return 5.0; }
  coord_t GetLead() { return 7.0; }
  coord_t GetLag() { return 7.0; }
  coord_t GetTabSpacing() { return -18.0; }
  coord_t GetSpecifiedTabViewWidth() { return -1.0; }
  coord_t GetSpecifiedTabViewHeight() { return -1.0; }
  MJustify GetJustification() {
    return MJustify{EHorizJustification::Centre, EVertJustification::Centre, true, true, false};
  }
  bool IsEnabled() { return true; }
  bool EnableDragTab() { return true; }
  bool OnKey(const WindowsKeyEvent&) { return false; }
  bool OnMouseEvent(MouseEvent&) { return false; }

  void VisitObjects(IObjectVisitor& visitor) {
    Base::VisitObjects(visitor);
    VisitPtr(visitor, tabCtrl_);
  }

 private:
  ptr<ITabCtrl> tabCtrl_;
};

// Layout, drawing and the ITabCtrl operations of the strip, from the
// cached positions and view rectangles.
template <class Base>
class DrawTabCtrlMixin : public Base {
 public:
  using Base::Base;

  const std::vector<coord_t>& GetPosX() { return posX_.Get(); }
  const std::vector<Box2d>& GetChildrenBoundingRects() { return rects_.Get(); }
  Point2d GetSize() { return Point2d{suggestedWidth_.Get(), suggestedHeight_.Get()}; }

  void CairoDraw(cairo_t* cr, const Box2d& r) {
    tab_strip::CairoDraw(this->Model(), cr, r, GetChildrenBoundingRects(), this->GetMouseOverTab(),
                         this->GetDragTabShift());
  }

  // The texture, then every tab view but the selected one from the last to
  // the first, then the selected one moved by the drag shift.
  void Draw() {
    Base::Draw();
    const std::vector<Box2d> rects = GetChildrenBoundingRects();
    const ptr<ITabCtrlModel>& m = this->Model();
    const ssize_t n = static_cast<ssize_t>(rects.size());
    if (n <= 0) return;
    const ssize_t sel = tab_strip::ClampedSelection(m.GetTabSelected(), n);
    for (ssize_t i = n - 1; i >= 0; --i)
      if (i != sel) DrawTabView(i, rects[static_cast<size_t>(i)]);
    if (sel >= 0) {
      Box2d r = rects[static_cast<size_t>(sel)];
      r.x += this->GetDragTabShift();
      DrawTabView(sel, r);
    }
  }

  void HitTest(IHitTestViewVisitor& visitor, const Point2d& p) {
    visitor.Visit(this->AsView(), p);
    const std::vector<Box2d> rects = GetChildrenBoundingRects();
    for (size_t i = 0; i < rects.size(); ++i) {
      if (!RectContains(rects[i], p)) continue;
      if (const ptr<IView> v = this->Model().GetTabView(static_cast<ssize_t>(i)))
        v.HitTest(visitor, Point2d{p.x - rects[i].x, p.y - rects[i].y});
    }
  }

  bool OnKey(const WindowsKeyEvent& e) {
    if (!this->IsLinked()) return false;
    const ptr<ITabCtrlModel>& m = this->Model();
    if (m.OnKey(e)) return true;
    const ssize_t n = m.GetNumTabs();
    for (ssize_t i = 0; i < n; ++i)
      if (const ptr<IView> v = m.GetTabView(i))
        if (v.OnKey(e)) return true;
    return false;
  }

  // ---- ITabCtrl
  coord_t GetActualChildWidth(ssize_t i) { return TabViewExtent(i, false); }
  coord_t GetActualChildHeight(ssize_t i) { return TabViewExtent(i, true); }
  Point2d ChildPosToParent(ssize_t i, const Point2d& p) { return Geometry(i).ChildPosToParent(p); }
  Point2d ParentPosToChild(ssize_t i, const Point2d& p) { return Geometry(i).ParentPosToChild(p); }
  Point2d ClientPosToScreen(ssize_t i, const Point2d& p) { return Geometry(i).ClientPosToScreen(p); }
  Point2d ScreenPosToClient(ssize_t i, const Point2d& p) { return Geometry(i).ScreenPosToClient(p); }
  ViewPos WindowPosToClient(ssize_t i, const Point2d& p) { return Geometry(i).WindowPosToClient(p); }

  void OnDestroyView() {
    Base::OnDestroyView();
    posX_.Evict();
    suggestedWidth_.Evict();
    suggestedHeight_.Evict();
    rects_.Evict();
  }

 private:
  void DrawTabView(ssize_t i, const Box2d& r) {
    if (const ptr<IView> v = this->Model().GetTabView(i)) DrawAtChildRect(r, [&] { v.Draw(); });
  }
  coord_t TabViewExtent(ssize_t i, bool heights) {
    const ptr<IView> v = this->Model().GetTabView(i);
    if (!v) return 0;
    return heights ? v.GetSuggestedHeight() : v.GetSuggestedWidth();
  }
  ChildGeometry Geometry(ssize_t i) {
    const std::vector<Box2d>& rects = GetChildrenBoundingRects();
    const Box2d r = i >= 0 && static_cast<size_t>(i) < rects.size() ? rects[static_cast<size_t>(i)] : Box2d{};
    return ChildGeometry{this->GetContext(), r};
  }
  coord_t ComputeSuggestedWidth() {
    const coord_t s = this->Model().GetTabSpacing();
    return GetPosX().back() - s;
  }
  std::vector<Box2d> ComputeRects() {
    return tab_strip::ChildRects(this->Model(), GetPosX(), this->GetAmbientViewHeight());
  }

  static DrawTabCtrlMixin& Of(void* m) { return *static_cast<DrawTabCtrlMixin*>(m); }
  gen::NodeOwner Owner() {
    return {this, [](void* m) { return Of(m).Self().AsIObject(); }};
  }
  template <class T>
  using Node = gen::DGCachedMember<T>;

  Node<std::vector<coord_t>> posX_{Owner(), "DrawTabCtrlMixin::GetPosX()",
                                   [](void* m) { return tab_strip::PosX(Of(m).Model()); }};
  Node<coord_t> suggestedWidth_{Owner(), "DrawTabCtrlMixin::GetSuggestedWidth()",
                                [](void* m) { return Of(m).ComputeSuggestedWidth(); }};
  Node<coord_t> suggestedHeight_{Owner(), "DrawTabCtrlMixin::GetSuggestedHeight()",
                                 [](void* m) { return tab_strip::SuggestedHeight(Of(m).Model()); }};
  Node<std::vector<Box2d>> rects_{Owner(), "DrawTabCtrlMixin::GetChildrenBoundingRects()",
                                  [](void* m) { return Of(m).ComputeRects(); }};
};

// The strip's mouse: hover, clicks that select, and dragging a tab past its
// neighbours.
template <class Base>
class DragTabMixin : public Base {
 public:
  using Base::Base;

  bool OnMouseEvent(MouseEvent& e);

 private:
  // The dragged tab follows the pointer at x = mx; past three quarters of
  // its own width towards a neighbour it swaps places with it, and again
  // with the next one, as often as the pointer's place asks: where a drag
  // leaves the tab depends on where the pointer went, not on how many
  // motion events told it. Each step reads the strip's rectangles anew
  // (the swap before it moved them), as the next event would, and all of
  // them go one way, so the steps end.
  void DragTabTo(coord_t mx);

  Point2d anchor_{0, 0};
  DragSteps steps_;
};

class TabCtrl final
    : public DragTabMixin<FixedViewSizeMixin<DrawTabCtrlMixin<DrawWithCairoMixin<TransientTabCtrlStateModel_model_mixin<
          TabCtrl,
          ContainerViewMixin<ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<TabCtrl>>, ITabCtrlModel>, ITabCtrl>>>>>> {
 public:
  // Hands itself to the model (SetView) before it is registered.
  explicit TabCtrl(ptr<ITabCtrlModel> model) : DragTabMixin(model) { model.SetView(AsViewInterface()); }
  ~TabCtrl() override { CheckDestruction(); }
};

template <class Base>
bool DragTabMixin<Base>::OnMouseEvent(MouseEvent& e) {
  const ptr<ITabCtrlModel>& m = this->Model();
  if (m.OnMouseEvent(e)) return true;

  const std::vector<Box2d> rects = this->GetChildrenBoundingRects();
  const coord_t b = m.GetBevel(), lead = m.GetLead(), ml = m.GetTabViewLeftMargin(), mr = m.GetTabViewRightMargin(),
                lag = m.GetLag();
  const coord_t left = lead * 0.5 + b + ml;
  const coord_t extra = lag * 0.5 + mr + b + left;
  const ssize_t n = static_cast<ssize_t>(rects.size());
  const coord_t mx = e.pos.x;

  bool handled = false;
  if (e.type == EMouseEventType::LOSE_CAPTURE && this->GetDragTab() != -1) {
    this->SetDragTabShift(0);
    this->SetDragTab(-1);
    handled = true;
  }

  ssize_t u = -1;
  if (e.isMouseInView && m.IsEnabled() && !e.captureView && n > 0)
    for (ssize_t i = 0; i < n; ++i) {
      const Box2d& r = rects[static_cast<size_t>(i)];
      if (r.x - left <= mx && mx < r.x - left + r.w + extra) {
        u = i;
        break;
      }
    }
  if (this->GetMouseOverTab() != u) this->SetMouseOverTab(u);

  switch (e.type) {
    case EMouseEventType::LBUTTON_DOWN:
    case EMouseEventType::LBUTTON_DBL_CLICK:
      if (u != -1 && m.EnableDragTab()) {
        this->SetDragTab(u);
        e.CaptureMouse(this->AsView());
        anchor_ = e.pos;
        steps_.Note(e.pos);
        this->SetDragTabShift(0);
        handled = true;
      }
      break;
    case EMouseEventType::LBUTTON_UP:
      if (this->GetDragTab() != -1) {
        // The release's position is the drag's last.
        if (steps_.Steps(e)) DragTabTo(mx);
        this->SetDragTabShift(0);
        this->SetDragTab(-1);
        e.ReleaseMouse();
        handled = true;
      }
      break;
    case EMouseEventType::LBUTTON_CLICK:
      if (u != -1) {
        m.OnTabSelected(u);
        handled = true;
      }
      break;
    case EMouseEventType::MOVE:
      if (this->GetDragTab() == -1) break;
      steps_.Steps(e);
      DragTabTo(mx);
      handled = true;
      break;
    default:
      break;
  }
  return handled;
}

template <class Base>
void DragTabMixin<Base>::DragTabTo(coord_t mx) {
  const ptr<ITabCtrlModel>& m = this->Model();
  this->SetDragTabShift(mx - anchor_.x);
  int direction = 0;
  for (;;) {
    const std::vector<Box2d> rects = this->GetChildrenBoundingRects();
    const ssize_t n = static_cast<ssize_t>(rects.size());
    const ssize_t d = this->GetDragTab();
    const coord_t shift = mx - anchor_.x;
    if (d < 0 || d >= n) return;
    const coord_t wd = rects[static_cast<size_t>(d)].w;
    ssize_t t = -1;
    if (direction <= 0 && d > 0 && shift < -0.75 * wd) t = d - 1;
    else if (direction >= 0 && d < n - 1 && shift > 0.75 * wd) t = d + 1;
    if (t == -1) return;
    direction = t < d ? -1 : 1;
    const coord_t delta = rects[static_cast<size_t>(t)].x - rects[static_cast<size_t>(d)].x;
    m.SwapTabs(d, t);
    m.OnTabSelected(t);
    this->SetDragTab(t);
    anchor_.x += delta;
    this->SetDragTabShift(shift - delta);
  }
}

}  // namespace orvo
