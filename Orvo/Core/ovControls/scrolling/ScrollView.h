// The scroll view: a pan view with a horizontal scroll bar below it and a
// vertical one at its right, each shown never, always or when the content
// does not fit. The model (IScrollViewModel) stores the translation; the
// scroll view keeps it inside the permitted range (or, when the content
// fits, places the content by the justification proportion), lays out the
// pan view and the bars, and is itself the model of the inner pan view and
// of both bars (three roles, each an interface table of its own over this
// one object). Made through the registry as "ScrollView";
// CreateSimpleScrollView wraps any view in one.
//
// Per axis (the vertical one reads heights and the Y members), with content
// the pan view's suggested width, visible its ambient width and (Before,
// After) the model's range margins, a translation t is constrained to:
// - 0 under the pan policy AmbientSize;
// - without margins, when the content is wider: t within [visible -
//   content, 0]; when it fits: floor(justification * (visible - content)),
//   whatever t is;
// - with margins: t within [min(Before, visible - content - After),
//   max(Before, visible - content - After)].
// A translation that is not a finite number counts as 0.
//
// Everything computed is a dependency-graph node, so a new translation
// re-evaluates the constrained translations and what reads them, and the
// layout only follows sizes and policies. GUI thread only.
#pragma once

#include <memory>

#include "ovControls/LookFactory.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/gen/IPanViewModel.h"
#include "ovControls/gen/IScrollBarModel.h"
#include "ovControls/gen/IScrollViewModel.h"
#include "ovControls/gen/MScrollViewFactory.h"
#include "ovControls/gen/ScrollViewFactory.h"
#include "ovControls/scrolling/PanView.h"
#include "ovControls/scrolling/ViewNode.h"

namespace orvo {

// ---- models

// The answers of a scroll view's model that SimpleScrollModel gives: pan
// policies ChildSize, a specified size of 100 x 100, translations from the
// left and the top, sizes from 0 to 2147483647, 40 pixels a wheel notch
// vertically and none horizontally, dragging on both axes, no range
// margins, both bars AsNeeded, steps of 10, content that fits at the left
// and the top, and suggested sizes ignored. The model's class gives
// CreateView; the rest comes from below (PanViewModelBaseMixin over a
// translation mixin).
template <class Base>
class ScrollViewModelBaseMixin : public Base {
 public:
  using Base::Base;
  EPanPolicy GetPanPolicyX() { return EPanPolicy::ChildSize; }
  EPanPolicy GetPanPolicyY() { return EPanPolicy::ChildSize; }
  coord_t GetSpecifiedWidth() { return 100; }
  coord_t GetSpecifiedHeight() { return 100; }
  bool TranslateRelativeToLeft() { return true; }
  bool TranslateRelativeToTop() { return true; }
  coord_t GetMinWidth() { return 0; }
  coord_t GetMinHeight() { return 0; }
  coord_t GetMaxWidth() { return kUnboundedViewSize; }
  coord_t GetMaxHeight() { return kUnboundedViewSize; }
  Point2d GetMouseWheelTranslationPerClick() { return Point2d{0, 40}; }
  bool EnableDragPanViewX() { return true; }
  bool EnableDragPanViewY() { return true; }
  MRangeMargins GetXRangeMargins() { return MRangeMargins{0, 0}; }
  MRangeMargins GetYRangeMargins() { return MRangeMargins{0, 0}; }
  EScrollBarPolicy GetHorizScrollBarPolicy() { return EScrollBarPolicy::AsNeeded; }
  EScrollBarPolicy GetVertScrollBarPolicy() { return EScrollBarPolicy::AsNeeded; }
  coord_t GetHorizStepSize() { return 10; }
  coord_t GetVertStepSize() { return 10; }
  float64 GetHorizJustProportion() { return 0; }
  float64 GetVertJustProportion() { return 0; }
  void SetSuggestedWidth(coord_t) {}
  void SetSuggestedHeight(coord_t) {}
};

// The model of CreateSimpleScrollView: one content view, scrolled with the
// defaults above and an unclamped transient translation.
class SimpleScrollModel final
    : public ScrollViewModelBaseMixin<
          PanViewModelBaseMixin<TransientPanMixin<SimpleScrollModel, IObjectBaseMixin<SimpleScrollModel>>>> {
 public:
  explicit SimpleScrollModel(ptr<IView> content) : content_(content) {}

  ptr<IScrollViewModel> AsScrollModel() { return gen::InterfaceOf<IScrollViewModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<SimpleScrollModel, IScrollViewModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor);

  ptr<IView> CreateView() { return content_; }

 private:
  ptr<IView> content_;
};

// ---- the view

// The layout of a scroll view, with aw and ah its ambient size, hb the
// horizontal bar's suggested height and vb the vertical bar's suggested
// width (0 for a bar that is not shown), cw = aw - vb and ch = ah - hb.
struct SizeInfo {
  Point2d size;          // (aw, ah)
  ptr<IView> horizBar;   // null when not shown
  ptr<IView> vertBar;    // null when not shown
  Box2d horizBarRect;    // (0, ch, cw, ah - ch)
  Box2d vertBarRect;     // (cw, 0, aw - cw, ch)
  Box2d panRect;         // (0, 0, cw, ch)
  friend bool operator==(const SizeInfo&, const SizeInfo&) = default;
};

// Which bars are shown.
struct ScrollBarsShown {
  bool horiz = false;
  bool vert = false;
  friend bool operator==(const ScrollBarsShown&, const ScrollBarsShown&) = default;
};

class ScrollView;

// The factory registered as "ScrollView".
class ScrollViewFactoryObject final
    : public LookFactoryMixin<ScrollViewFactoryObject,
                              ScrollViewFactory_interface_mixin<
                                  ScrollViewFactoryObject,
                                  ScrollViewFactory_model_mixin<ScrollViewFactoryObject, IObjectBaseMixin<ScrollViewFactoryObject>>>,
                              ScrollView, IScrollViewModel> {
 public:
  explicit ScrollViewFactoryObject(const MScrollViewFactory& look) { _model_.Params = look; }
  const ReflectedClass* GetReflectedClass() { return &GetReflectedClass_ScrollViewFactory(); }
};

// The IObject operations of an object's role: an interface table of its
// own over a member of the object, which the collector, the interface
// lookup and the printed form see as the object itself.
template <class Owner>
class ObjectRole {
 public:
  explicit ObjectRole(Owner& owner) : owner_(owner) {}
  ObjectRole(const ObjectRole&) = delete;
  ObjectRole& operator=(const ObjectRole&) = delete;

  AnyInterface QueryInterface(const ReflectedInterface& i) { return owner_.QueryInterface(i); }
  AnyInterface BindInterface(const ReflectedInterface& i) { return owner_.BindInterface(i); }
  const ReflectedClass* GetReflectedClass() { return owner_.GetReflectedClass(); }
  void VisitObjects(IObjectVisitor& v) { owner_.VisitObjects(v); }
  void OnGarbageCollect() { owner_.OnGarbageCollect(); }
  // The object is destroyed as a whole, never through a role.
  void Destroy() {}
  ObjSysState* GetSysState() { return owner_.GetSysState(); }

 protected:
  Owner& owner_;
};

class ScrollView final
    : public ViewModelMixin<BaseViewMixin<IObjectBaseMixin<ScrollView>>, IScrollViewModel, ScrollViewFactoryObject> {
 public:
  ScrollView(ptr<IScrollViewModel> model, ScrollViewFactoryObject* factory);
  ~ScrollView() override;
  void VisitObjects(IObjectVisitor& visitor);

  // ---- IView
  void OnDestroyView();
  void VisitChildViews(IViewVisitor& visitor);
  void Draw();
  void HitTest(IHitTestViewVisitor& visitor, const Point2d& pos);
  bool OnKey(const WindowsKeyEvent& evt);
  // The pan view and the bars handle the mouse; a wheel turn over a bar
  // (which takes none) turns the pan view as it would over the content.
  bool OnMouseEvent(MouseEvent& evt);
  coord_t GetSuggestedWidth();
  coord_t GetSuggestedHeight();
  coord_t GetMinWidth() { return GetPanView().GetMinWidth(); }
  coord_t GetMaxWidth() { return GetPanView().GetMaxWidth(); }
  coord_t GetMinHeight() { return GetPanView().GetMinHeight(); }
  coord_t GetMaxHeight() { return GetPanView().GetMaxHeight(); }
  void SetSuggestedWidth(coord_t w) { Model().SetSuggestedWidth(w); }
  void SetSuggestedHeight(coord_t h) { Model().SetSuggestedHeight(h); }
  ESizeCaps GetSizeCaps() { return GetPanView().GetSizeCaps(); }
  VarSizePriority GetVarWidthPriority() { return GetPanView().GetVarWidthPriority(); }
  VarSizePriority GetVarHeightPriority() { return GetPanView().GetVarHeightPriority(); }

  // ---- the parts, each made on first need and kept
  ptr<IView> GetPanView() { return pan_.Get(); }
  ptr<IView> GetHorizScrollBar() { return horizBar_.Get(); }
  ptr<IView> GetVertScrollBar() { return vertBar_.Get(); }
  // The bars made so far (none is made here).
  ptr<IView> MadeHorizScrollBar() const { return horizBar_.Last(); }
  ptr<IView> MadeVertScrollBar() const { return vertBar_.Last(); }
  ScrollBarsShown HaveScrollBars() { return barsShown_.Get(); }
  const SizeInfo& GetSizeInfo() { return sizeInfo_.Get(); }
  coord_t GetConstrainedTranslateX() { return constrainedX_.Get(); }
  coord_t GetConstrainedTranslateY() { return constrainedY_.Get(); }
  // The range rule (see above) for a translation on each axis.
  coord_t ConstrainX(coord_t t) { return Constrain(t, false); }
  coord_t ConstrainY(coord_t t) { return Constrain(t, true); }

  // The three roles of the scroll view.
  ptr<IPanViewModel> AsPanViewModel();
  ptr<IScrollBarModel> AsHorizScrollBarModel();
  ptr<IScrollBarModel> AsVertScrollBarModel();

 private:
  class PanModelRole;
  class BarModelRole;
  class PartContext;

  coord_t Constrain(coord_t t, bool vertical);
  ScrollBarsShown ComputeBarsShown();
  SizeInfo ComputeSizeInfo();
  // Where the pan view's area ends: its ambient width and height.
  Point2d PanAreaSize();
  void EvictNodes();

  std::unique_ptr<PanModelRole> panRole_;
  std::unique_ptr<BarModelRole> horizRole_;
  std::unique_ptr<BarModelRole> vertRole_;
  gen::DGCachedMember<coord_t> constrainedX_;
  gen::DGCachedMember<coord_t> constrainedY_;
  ViewNode vertBar_;
  ViewNode horizBar_;
  gen::DGCachedMember<ScrollBarsShown> barsShown_;
  ViewNode pan_;
  gen::DGCachedMember<SizeInfo> sizeInfo_;
};

}  // namespace orvo
