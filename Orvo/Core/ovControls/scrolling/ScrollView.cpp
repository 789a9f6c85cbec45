#include "ovControls/scrolling/ScrollView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ovControls/gen/CreateHorizScrollBar.h"
#include "ovControls/gen/CreatePanView.h"
#include "ovControls/gen/CreateScrollView.h"
#include "ovControls/gen/CreateScrollViewFactory.h"
#include "ovControls/gen/CreateSimpleScrollView.h"
#include "ovControls/gen/CreateVertScrollBar.h"
#include "ovControls/scrolling/ShiftedContext.h"
#include "ovUtils/Trace.h"
#include "ovView/DrawingState.h"
#include "ovView/GLDrawing.h"
#include "ovView/gen/CreateViewUsingTheViewFactoryRegistry.h"

namespace orvo {

namespace {

coord_t FiniteOrZero(coord_t v) { return std::isfinite(v) ? v : 0; }

bool ContainsPoint(const Box2d& r, const Point2d& p) { return r.x <= p.x && p.x < r.x + r.w && r.y <= p.y && p.y < r.y + r.h; }
bool HasArea(const Box2d& r) { return r.w > 0 && r.h > 0; }

}  // namespace

// ---- the model's default and simple models

void SimpleScrollModel::VisitObjects(IObjectVisitor& visitor) {
  ScrollViewModelBaseMixin::VisitObjects(visitor);
  VisitPtr(visitor, content_);
}

// ---- the roles

// The inner pan view's model: the scroll model's answers, except that the
// translation is the constrained one and is constrained before it is
// stored, and the pan view itself is unlimited (the model's limits bound
// the scroll view). The pan view's destruction drops the scroll view's
// nodes.
class ScrollView::PanModelRole final : public ObjectRole<ScrollView> {
 public:
  using ObjectRole::ObjectRole;

  void OnLinkViewModel() { ptr<IViewModel>(M()).OnLinkViewModel(); }
  void OnUnlinkViewModel() { ptr<IViewModel>(M()).OnUnlinkViewModel(); }
  void OnCreateViewModel() { ptr<IViewModel>(M()).OnCreateViewModel(); }
  void OnDestroyViewModel() { owner_.EvictNodes(); }

  void SetPanView(ptr<IView> panView) { M().SetPanView(panView); }
  ptr<IView> CreateView() { return M().CreateView(); }
  void DrawChild(ptr<IView> childView, const Point2d& childSize) { M().DrawChild(childView, childSize); }
  bool OnKey(const WindowsKeyEvent& evt) { return M().OnKey(evt); }
  bool OnMouseEvent(MouseEvent& evt) { return M().OnMouseEvent(evt); }
  EPanPolicy GetPanPolicyX() { return M().GetPanPolicyX(); }
  EPanPolicy GetPanPolicyY() { return M().GetPanPolicyY(); }
  coord_t GetSpecifiedWidth() { return M().GetSpecifiedWidth(); }
  coord_t GetSpecifiedHeight() { return M().GetSpecifiedHeight(); }
  bool TranslateRelativeToLeft() { return M().TranslateRelativeToLeft(); }
  bool TranslateRelativeToTop() { return M().TranslateRelativeToTop(); }
  coord_t GetTranslateX() { return owner_.GetConstrainedTranslateX(); }
  coord_t GetTranslateY() { return owner_.GetConstrainedTranslateY(); }
  void SetTranslateX(coord_t t, coord_t, coord_t) { M().SetTranslateX(owner_.ConstrainX(t), -1, -1); }
  void SetTranslateY(coord_t t, coord_t, coord_t) { M().SetTranslateY(owner_.ConstrainY(t), -1, -1); }
  coord_t GetMinWidth() { return 0; }
  coord_t GetMinHeight() { return 0; }
  coord_t GetMaxWidth() { return DBL_MAX; }
  coord_t GetMaxHeight() { return DBL_MAX; }
  Point2d GetMouseWheelTranslationPerClick() { return M().GetMouseWheelTranslationPerClick(); }
  bool EnableDragPanViewX() { return M().EnableDragPanViewX(); }
  bool EnableDragPanViewY() { return M().EnableDragPanViewY(); }

 private:
  const ptr<IScrollViewModel>& M() { return owner_.Model(); }
};

// A bar's model: the range is the content (from 0 to the pan view's
// suggested extent), the visible part the pan view's ambient extent at the
// constrained translation; steps and pages ask the scroll model for a
// translation within [0, content - visible] (constrained again).
class ScrollView::BarModelRole final : public ObjectRole<ScrollView> {
 public:
  BarModelRole(ScrollView& owner, bool vertical) : ObjectRole(owner), vertical_(vertical) {}

  void OnLinkViewModel() {}
  void OnUnlinkViewModel() {}
  void OnCreateViewModel() {}
  void OnDestroyViewModel() {}

  bool AllowShowFullSizedThumb() {
    return (vertical_ ? M().GetVertScrollBarPolicy() : M().GetHorizScrollBarPolicy()) != EScrollBarPolicy::Always;
  }
  bool InvertAxis() { return !(vertical_ ? M().TranslateRelativeToTop() : M().TranslateRelativeToLeft()); }
  float64 RangeMin() { return 0; }
  float64 RangeMax() { return Content(); }
  float64 PosMin() { return -Translation(); }
  float64 PosMax() { return Visible() - Translation(); }

  void OnScrollButtonEvent(EScrollBarButtonEvent e) {
    const coord_t pos = -Translation();
    const coord_t step = vertical_ ? M().GetVertStepSize() : M().GetHorizStepSize();
    const coord_t content = Content(), visible = Visible();
    coord_t v;
    switch (e) {
      case EScrollBarButtonEvent::StepBack: v = std::max(pos - step, 0.0); break;
      case EScrollBarButtonEvent::StepForward: v = std::min(pos + step, content - visible); break;
      case EScrollBarButtonEvent::PageBack: v = std::max(pos - visible, 0.0); break;
      case EScrollBarButtonEvent::PageForward: v = std::min(pos + visible, content - visible); break;
      default: return;
    }
    Store(-v);
  }
  void OnDragScrollBar(float64 posMin) { Store(-posMin); }

 private:
  const ptr<IScrollViewModel>& M() { return owner_.Model(); }
  coord_t Translation() {
    return vertical_ ? owner_.GetConstrainedTranslateY() : owner_.GetConstrainedTranslateX();
  }
  coord_t Content() {
    const ptr<IView> pan = owner_.GetPanView();
    return pan ? (vertical_ ? pan.GetSuggestedHeight() : pan.GetSuggestedWidth()) : 0;
  }
  coord_t Visible() {
    const ptr<IView> pan = owner_.GetPanView();
    return pan ? (vertical_ ? pan.GetAmbientViewHeight() : pan.GetAmbientViewWidth()) : 0;
  }
  void Store(coord_t t) {
    if (vertical_)
      M().SetTranslateY(owner_.ConstrainY(t), -1, -1);
    else
      M().SetTranslateX(owner_.ConstrainX(t), -1, -1);
  }

  bool vertical_;
};

ptr<IPanViewModel> ScrollView::AsPanViewModel() { return gen::InterfaceOf<IPanViewModel>(panRole_.get()); }
ptr<IScrollBarModel> ScrollView::AsHorizScrollBarModel() {
  return gen::InterfaceOf<IScrollBarModel>(horizRole_.get());
}
ptr<IScrollBarModel> ScrollView::AsVertScrollBarModel() { return gen::InterfaceOf<IScrollBarModel>(vertRole_.get()); }

// ---- the contexts of the parts

namespace {

// The pan view's ambient width (height): the scroll view's less the bar
// across it when that is shown, never below 0. The width reads the view's
// height only when the vertical bar's policy needs it (AsNeeded), and the
// height the width only when the horizontal bar's does: a container that
// sizes a row by the height of wrapped text in it gives that text its
// width without asking its own row's height.
coord_t PanAreaExtent(ScrollView& v, bool vertical) {
  const ScrollBarsShown shown = v.HaveScrollBars();
  if (vertical)
    return shown.horiz ? std::max(v.GetAmbientViewHeight() - v.GetHorizScrollBar().GetSuggestedHeight(), 0.0)
                       : v.GetAmbientViewHeight();
  return shown.vert ? std::max(v.GetAmbientViewWidth() - v.GetVertScrollBar().GetSuggestedWidth(), 0.0)
                    : v.GetAmbientViewWidth();
}

}  // namespace

// The context of the inner pan view (at the origin, as large as the area
// the bars leave, never negative) or of a bar (at its rectangle of the
// layout, as long as the pan area and as thick as it suggests). The window
// and screen conversions go through the scroll view's own context; a bar
// holds only the points inside its rectangle.
class ScrollView::PartContext final : public ShiftedContext {
 public:
  enum class Part { Pan, HorizBar, VertBar };
  PartContext(ScrollView& owner, Part part) : ShiftedContext(owner.AsView()), owner_(owner), part_(part) {}

  // The pan area's extents each read on their own (PanAreaExtent).
  coord_t GetAmbientWidth() override {
    if (part_ == Part::VertBar) return Bar().GetSuggestedWidth();
    return PanAreaExtent(owner_, false);
  }
  coord_t GetAmbientHeight() override {
    if (part_ == Part::HorizBar) return Bar().GetSuggestedHeight();
    return PanAreaExtent(owner_, true);
  }

 private:
  ptr<IView> Bar() { return part_ == Part::HorizBar ? owner_.GetHorizScrollBar() : owner_.GetVertScrollBar(); }
  Box2d Rect() {
    const SizeInfo& info = owner_.GetSizeInfo();
    return part_ == Part::HorizBar ? info.horizBarRect : part_ == Part::VertBar ? info.vertBarRect : info.panRect;
  }
  Point2d Offset() override {
    if (part_ == Part::Pan) return {0, 0};
    const Box2d r = Rect();
    return {r.x, r.y};
  }
  bool Holds(const Point2d& q) override {
    if (part_ == Part::Pan) return true;
    const Box2d r = Rect();
    return 0 <= q.x && q.x < r.w && 0 <= q.y && q.y < r.h;
  }

  ScrollView& owner_;
  Part part_;
};

// ---- the view

namespace {

ScrollView& ScrollViewOf(void* p) { return *static_cast<ScrollView*>(p); }
ptr<IObject> ScrollViewObjectOf(void* p) { return ScrollViewOf(p).AsIObject(); }

}  // namespace

ScrollView::ScrollView(ptr<IScrollViewModel> model, ScrollViewFactoryObject* factory)
    : ViewModelMixin(model, factory),
      panRole_(std::make_unique<PanModelRole>(*this)),
      horizRole_(std::make_unique<BarModelRole>(*this, false)),
      vertRole_(std::make_unique<BarModelRole>(*this, true)),
      constrainedX_({this, &ScrollViewObjectOf}, "DrawScrollViewMixin::GetConstrainedTranslateX()",
                    [](void* p) { return ScrollViewOf(p).ConstrainX(ScrollViewOf(p).Model().GetTranslateX()); },
                    DGF_NO_STALE_PROPAGATION),
      constrainedY_({this, &ScrollViewObjectOf}, "DrawScrollViewMixin::GetConstrainedTranslateY()",
                    [](void* p) { return ScrollViewOf(p).ConstrainY(ScrollViewOf(p).Model().GetTranslateY()); },
                    DGF_NO_STALE_PROPAGATION),
      vertBar_(this, &ScrollViewObjectOf, "DrawScrollViewMixin::GetVertScrollBar()",
               [](void* p) { return CreateVertScrollBar(ScrollViewOf(p).AsVertScrollBarModel()); },
               [](void* p) -> IViewContext* { return new PartContext(ScrollViewOf(p), PartContext::Part::VertBar); }),
      horizBar_(this, &ScrollViewObjectOf, "DrawScrollViewMixin::GetHorizScrollBar()",
                [](void* p) { return CreateHorizScrollBar(ScrollViewOf(p).AsHorizScrollBarModel()); },
                [](void* p) -> IViewContext* { return new PartContext(ScrollViewOf(p), PartContext::Part::HorizBar); }),
      barsShown_({this, &ScrollViewObjectOf}, "DrawScrollViewMixin::HaveScrollBars()",
                 [](void* p) { return ScrollViewOf(p).ComputeBarsShown(); }),
      pan_(this, &ScrollViewObjectOf, "DrawScrollViewMixin::GetPanView()",
           [](void* p) { return CreatePanView(ScrollViewOf(p).AsPanViewModel()); },
           [](void* p) -> IViewContext* { return new PartContext(ScrollViewOf(p), PartContext::Part::Pan); }),
      sizeInfo_({this, &ScrollViewObjectOf}, "DrawScrollViewMixin::GetSizeInfo()",
                [](void* p) { return ScrollViewOf(p).ComputeSizeInfo(); }) {}

// (The nodes detach themselves; the parts may be freed already when the
// collector frees the view.)
ScrollView::~ScrollView() { CheckDestruction(); }

void ScrollView::VisitObjects(IObjectVisitor& visitor) {
  ViewModelMixin::VisitObjects(visitor);
  VisitPtr(visitor, horizBar_.Last());
  VisitPtr(visitor, vertBar_.Last());
  VisitPtr(visitor, pan_.Last());
}

void ScrollView::EvictNodes() {
  constrainedX_.Evict();
  constrainedY_.Evict();
  vertBar_.Evict();
  horizBar_.Evict();
  barsShown_.Evict();
  pan_.Evict();
  sizeInfo_.Evict();
}

void ScrollView::OnDestroyView() {
  ViewModelMixin::OnDestroyView();
  EvictNodes();
}

void ScrollView::VisitChildViews(IViewVisitor& visitor) {
  for (const ptr<IView>& v : {horizBar_.Last(), vertBar_.Last(), pan_.Last()})
    if (v) visitor.Visit(v);
}

coord_t ScrollView::Constrain(coord_t t, bool vertical) {
  const ptr<IScrollViewModel>& m = Model();
  if ((vertical ? m.GetPanPolicyY() : m.GetPanPolicyX()) == EPanPolicy::AmbientSize) return 0;
  const ptr<IView> pan = GetPanView();
  if (!pan) return t;
  const float64 j = vertical ? m.GetVertJustProportion() : m.GetHorizJustProportion();
  const coord_t content = vertical ? pan.GetSuggestedHeight() : pan.GetSuggestedWidth();
  const coord_t visible = vertical ? pan.GetAmbientViewHeight() : pan.GetAmbientViewWidth();
  const MRangeMargins margins = vertical ? m.GetYRangeMargins() : m.GetXRangeMargins();
  t = FiniteOrZero(t);
  coord_t r;
  if (margins.Before == 0 && margins.After == 0) {
    const coord_t d = visible - content;
    if (d < 0) {
      r = std::min(t, 0.0);
      if (r < d) r = d;
    } else {
      r = std::floor(j * d);
    }
  } else {
    const coord_t end = visible - content - margins.After;
    const coord_t lo = std::min(margins.Before, end), hi = std::max(margins.Before, end);
    r = t;
    if (r < lo) r = lo;
    if (r > hi) r = hi;
  }
  return FiniteOrZero(r);
}

ScrollBarsShown ScrollView::ComputeBarsShown() {
  const ptr<IScrollViewModel>& m = Model();
  const EScrollBarPolicy hp = m.GetHorizScrollBarPolicy(), vp = m.GetVertScrollBarPolicy();
  const ptr<IView> pan = GetPanView();
  // The content's size is asked only where a policy needs it: content laid
  // out at the width it is given (wrapped text) asks the pan view's width,
  // which follows from the bars.
  const auto cw = [&] { return pan ? pan.GetSuggestedWidth() : 0; };
  const auto ch = [&] { return pan ? pan.GetSuggestedHeight() : 0; };
  // The view's size too: a policy that shows its bar whatever the content
  // asks neither.
  const auto aw = [this] { return GetAmbientViewWidth(); };
  const auto ah = [this] { return GetAmbientViewHeight(); };
  // A bar is made when its size is first needed.
  const auto hb = [this] { return GetHorizScrollBar().GetSuggestedHeight(); };
  const auto vb = [this] { return GetVertScrollBar().GetSuggestedWidth(); };
  const auto vertFor = [&] {
    return vp == EScrollBarPolicy::Always || (vp == EScrollBarPolicy::AsNeeded && ch() > ah());
  };
  ScrollBarsShown s;
  if (hp == EScrollBarPolicy::Never) {
    s.vert = vertFor();
  } else if (hp == EScrollBarPolicy::Always) {
    s.horiz = true;
    s.vert = vp == EScrollBarPolicy::Always || (vp == EScrollBarPolicy::AsNeeded && ch() + hb() > ah());
  } else if (m.GetPanPolicyX() == EPanPolicy::AmbientSize) {
    s.vert = vertFor();
  } else if (vp == EScrollBarPolicy::Never) {
    s.horiz = cw() > aw();
  } else if (vp == EScrollBarPolicy::Always) {
    s.vert = true;
    s.horiz = cw() + vb() > aw();
  } else if (m.GetPanPolicyY() == EPanPolicy::AmbientSize) {
    s.horiz = cw() > aw();
  } else {
    s.horiz = cw() > aw();
    s.vert = (s.horiz ? ch() + hb() : ch()) > ah();
    if (s.vert && cw() + vb() > aw()) s.horiz = true;
  }
  return s;
}

SizeInfo ScrollView::ComputeSizeInfo() {
  const coord_t aw = GetAmbientViewWidth(), ah = GetAmbientViewHeight();
  const ScrollBarsShown shown = HaveScrollBars();
  SizeInfo info;
  info.size = {aw, ah};
  if (shown.horiz) info.horizBar = GetHorizScrollBar();
  if (shown.vert) info.vertBar = GetVertScrollBar();
  const coord_t hb = info.horizBar ? info.horizBar.GetSuggestedHeight() : 0;
  const coord_t vb = info.vertBar ? info.vertBar.GetSuggestedWidth() : 0;
  const coord_t ch = ah - hb, cw = aw - vb;
  info.horizBarRect = Box2d{0, ch, cw, ah - ch};
  info.vertBarRect = Box2d{cw, 0, aw - cw, ch};
  info.panRect = Box2d{0, 0, cw, ch};
  return info;
}

Point2d ScrollView::PanAreaSize() { return {PanAreaExtent(*this, false), PanAreaExtent(*this, true)}; }

coord_t ScrollView::GetSuggestedWidth() {
  const ptr<IScrollViewModel>& m = Model();
  coord_t w = GetPanView().GetSuggestedWidth();
  if (m.GetVertScrollBarPolicy() == EScrollBarPolicy::Always) w += GetVertScrollBar().GetSuggestedWidth();
  return std::min(std::max(w, m.GetMinWidth()), m.GetMaxWidth());
}

coord_t ScrollView::GetSuggestedHeight() {
  const ptr<IScrollViewModel>& m = Model();
  coord_t h = GetPanView().GetSuggestedHeight();
  if (m.GetHorizScrollBarPolicy() == EScrollBarPolicy::Always) h += GetHorizScrollBar().GetSuggestedHeight();
  return std::min(std::max(h, m.GetMinHeight()), m.GetMaxHeight());
}

bool ScrollView::OnMouseEvent(MouseEvent& evt) {
  if (evt.type != EMouseEventType::WHEEL) return false;
  // Over the content the pan view has had the turn already.
  const Box2d& r = GetSizeInfo().panRect;
  if (r.x <= evt.pos.x && evt.pos.x < r.x + r.w && r.y <= evt.pos.y && evt.pos.y < r.y + r.h) return false;
  const ptr<IView> pan = GetPanView();
  return pan && static_cast<PanView*>(pan.Object)->TurnWheel(evt);
}

void ScrollView::Draw() {
  const SizeInfo info = GetSizeInfo();
  const ColourRGBA& c = GetFactory().GetModel().Params.ScrollBarsBackgndColour;
  if (c.A != 0) {
    if (HasArea(info.horizBarRect)) FillRectRGBA(c, info.horizBarRect);
    if (HasArea(info.vertBarRect)) FillRectRGBA(c, info.vertBarRect);
    const Box2d corner{info.panRect.w, info.panRect.h, info.size.x - info.panRect.w, info.size.y - info.panRect.h};
    if (HasArea(corner)) FillRectRGBA(c, corner);
  }
  if (const ptr<IView> pan = GetPanView()) DrawView(pan);
  if (info.horizBar) DrawChildViewInRect(info.horizBarRect, info.horizBar);
  if (info.vertBar) DrawChildViewInRect(info.vertBarRect, info.vertBar);
}

void ScrollView::HitTest(IHitTestViewVisitor& visitor, const Point2d& pos) {
  visitor.Visit(AsView(), pos);
  const SizeInfo info = GetSizeInfo();
  const ptr<IView> pan = GetPanView();
  if (pan && ContainsPoint(info.panRect, pos)) pan.HitTest(visitor, pos);
  if (info.horizBar && ContainsPoint(info.horizBarRect, pos))
    info.horizBar.HitTest(visitor, Point2d{pos.x - info.horizBarRect.x, pos.y - info.horizBarRect.y});
  if (info.vertBar && ContainsPoint(info.vertBarRect, pos))
    info.vertBar.HitTest(visitor, Point2d{pos.x - info.vertBarRect.x, pos.y - info.vertBarRect.y});
}

bool ScrollView::OnKey(const WindowsKeyEvent& evt) {
  if (!GetContext() || !GetContext()->viewWindow) return false;
  for (const ptr<IView>& v : {pan_.Last(), horizBar_.Last(), vertBar_.Last()})
    if (v && v.OnKey(evt)) return true;
  return false;
}

// ---- functions

ptr<IViewFactory> CreateScrollViewFactory(const MScrollViewFactory& m) {
  return MakeRegisteredFactory<ScrollViewFactoryObject>(m);
}

void SerialiseValue(Archive& ar, const ScrollViewFactory& v) { SerialiseFactoryLook(ar, v.Params); }
InputArchive DeserialiseValue(InputArchive in, ScrollViewFactory& v) { return DeserialiseFactoryLook(in, v.Params); }

ptr<IView> CreateScrollView(ptr<IScrollViewModel> vm) {
  return CreateViewUsingTheViewFactoryRegistry("ScrollView", &IScrollViewModel::GetReflectedInterface(), vm);
}

ptr<IView> CreateSimpleScrollView(ptr<IView> view) {
  auto* model = new SimpleScrollModel(view);
  RegisterGcObject(model->AsIObject());
  return CreateScrollView(model->AsScrollModel());
}

}  // namespace orvo
