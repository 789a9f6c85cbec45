// The pan view: one child shifted by a translation inside the view's own
// rectangle and clipped to it, the moving part of every scrolling surface.
// The child, the sizing policy of each axis and the translation come from
// the model (IPanViewModel); the view turns wheel turns and left-button
// drags into new translations that it asks the model to store, and pans a
// rectangle into sight on request (PanToShowRect, PanAncestorsToShowRect).
//
// Per axis (the vertical one reads heights, GetPanPolicyY,
// TranslateRelativeToTop and the y members), with W the view's ambient
// width, sw the child's suggested width and tx the model's translation:
// - the child's ambient width is sw (ChildSize), W (AmbientSize), the
//   model's specified width (SpecifiedSize) or max(sw, W) (Max);
// - the child lies at tx when the translation is relative to the left; else
//   at -tx (AmbientSize), W - sw - tx (ChildSize), W - max(W, sw) - tx (Max)
//   or specified - sw - tx (SpecifiedSize);
// - the view suggests the specified width under SpecifiedSize, else
//   min(max(model's minimum, sw), model's maximum) (the model's minimum
//   without a child).
// A translation that is not a finite number places the child as 0 would.
//
// The view reports itself to hit tests before its child, so the child is
// offered each mouse event first. A view that may be dragged takes every
// mouse event over it but a wheel turn, which it takes only when the turn
// moves it (TurnWheel). GUI thread only, under the object-space lock of the
// window's event.
#pragma once

#include "ovControls/MouseCapture.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/gen/ClampedTransientPanMixin_Mixin_0.h"
#include "ovControls/gen/IPanView.h"
#include "ovControls/gen/IPanViewModel.h"
#include "ovControls/gen/TransientPanMixin_Mixin_0.h"
#include "ovControls/gen/TransientPanViewStateModel.h"
#include "ovControls/scrolling/ViewNode.h"
#include "ovObject/ModelMixin.h"

namespace orvo {

// ---- models

// The defaults of a pan view's model: the view-model notifications do
// nothing, except that the view's destruction drops the nodes of the
// translation's fields (the model's transient translation mixin lies
// below); the pan view given at creation is kept; the child is drawn as it
// draws itself; keys and mouse events are not taken.
template <class Base>
class PanViewModelBaseMixin : public ViewModelBaseMixin<Base> {
 public:
  using ViewModelBaseMixin<Base>::ViewModelBaseMixin;

  void OnDestroyViewModel() {
    if constexpr (requires(Base& b) { b.EvictModelFieldNodes(); }) this->EvictModelFieldNodes();
  }
  void SetPanView(ptr<IView> panView) { panView_ = panView; }
  ptr<IView> GetPanView() const { return panView_; }
  void DrawChild(ptr<IView> childView, const Point2d&);
  bool OnKey(const WindowsKeyEvent&) { return false; }
  bool OnMouseEvent(MouseEvent&) { return false; }

  void VisitObjects(IObjectVisitor& visitor) {
    Base::VisitObjects(visitor);
    VisitPtr(visitor, panView_);
  }

 private:
  ptr<IView> panView_;
};

void DrawPanViewChild(ptr<IView> childView);
template <class Base>
void PanViewModelBaseMixin<Base>::DrawChild(ptr<IView> childView, const Point2d&) {
  DrawPanViewChild(childView);
}

// The translation stored as it is asked (the size arguments are ignored),
// in the transient fields "TransientPanMixin_Mixin_0::_model_.TranslateX"
// and "...TranslateY", 0 at first. Final is the model's class.
template <class Final, class Base>
class TransientPanMixin : public TransientPanMixin_Mixin_0_model_mixin<Final, Base> {
  using Fields = TransientPanMixin_Mixin_0_model_mixin<Final, Base>;

 public:
  using Fields::Fields;
  using Fields::SetTranslateX;
  using Fields::SetTranslateY;
  void SetTranslateX(coord_t tx, coord_t, coord_t) { Fields::SetTranslateX(tx); }
  void SetTranslateY(coord_t ty, coord_t, coord_t) { Fields::SetTranslateY(ty); }
};

// The translation a left- and top-relative model may take: within
// [min(ambient - child, 0), 0], so that content wider than the view can be
// pulled left until its right edge meets the view's, and narrower content
// stays at 0. A translation that is not a number is stored as 0.
coord_t ClampPanTranslation(coord_t t, coord_t ambient, coord_t child);

// The translation clamped as ClampPanTranslation says, in the transient
// fields "ClampedTransientPanMixin_Mixin_0::_model_.TranslateX" and
// "...TranslateY".
template <class Final, class Base>
class ClampedTransientPanMixin : public ClampedTransientPanMixin_Mixin_0_model_mixin<Final, Base> {
  using Fields = ClampedTransientPanMixin_Mixin_0_model_mixin<Final, Base>;

 public:
  using Fields::Fields;
  using Fields::SetTranslateX;
  using Fields::SetTranslateY;
  void SetTranslateX(coord_t tx, coord_t ambientWidth, coord_t childWidth) {
    Fields::SetTranslateX(ClampPanTranslation(tx, ambientWidth, childWidth));
  }
  void SetTranslateY(coord_t ty, coord_t ambientHeight, coord_t childHeight) {
    Fields::SetTranslateY(ClampPanTranslation(ty, ambientHeight, childHeight));
  }
};

// ---- the view

class PanView final
    : public TransientPanViewStateModel_model_mixin<
          PanView, ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<PanView>>, IPanViewModel>> {
 public:
  explicit PanView(ptr<IPanViewModel> model);
  ~PanView() override;

  ptr<IPanView> AsPanView() { return gen::InterfaceOf<IPanView>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) { return gen::QueryInterface<PanView, IView, IPanView>(this, i); }
  void VisitObjects(IObjectVisitor& visitor);

  // ---- IView
  void OnDestroyView();
  // The child as last computed.
  void VisitChildViews(IViewVisitor& visitor);
  void Draw();
  void HitTest(IHitTestViewVisitor& visitor, const Point2d& pos);
  bool OnKey(const WindowsKeyEvent& evt);
  bool OnMouseEvent(MouseEvent& evt);
  coord_t GetSuggestedWidth() { return suggestedWidth_.Get(); }
  coord_t GetSuggestedHeight() { return suggestedHeight_.Get(); }
  coord_t GetMinWidth() { return Model().GetMinWidth(); }
  coord_t GetMaxWidth() { return Model().GetMaxWidth(); }
  coord_t GetMinHeight() { return Model().GetMinHeight(); }
  coord_t GetMaxHeight() { return Model().GetMaxHeight(); }
  void SetSuggestedWidth(coord_t) {}
  void SetSuggestedHeight(coord_t) {}
  ESizeCaps GetSizeCaps();
  VarSizePriority GetVarWidthPriority();
  VarSizePriority GetVarHeightPriority();

  // ---- IPanView: pans so that r (in this view's coordinates) lies inside
  // the view as far as it fits; r is moved to where it now lies.
  void PanToShowRect(Box2d& r);

  // Turns a wheel event into translations (the model's per-click
  // translation times the notches) and answers whether the translation
  // moved: a wheel turn that moves nothing (no child, no per-click
  // translation, content at the end it turns toward or that fits) is left
  // to the views under this one, so that the wheel scrolls the innermost
  // view under the pointer that it can scroll.
  bool TurnWheel(const MouseEvent& e);

  // The child, brought up to date (null when the model gives none).
  ptr<IView> GetChild() { return child_.Get(); }
  // Where the child's origin lies in this view, and the child's ambient
  // size (the child is brought up to date).
  Point2d GetChildOffset();
  Point2d GetChildAmbientSize();
  // The child's ambient width (height when vertical): only what the axis's
  // policy needs is read, so that a child whose size follows the width it
  // is given under ChildSize does not depend on the pan view's own size.
  coord_t ChildAmbient(bool vertical);
  // The translation a drag adds the pointer's position to.
  Point2d GetDragAnchor() const { return anchor_; }

 private:
  class ChildContext;
  struct Axis;

  Axis XAxis();
  Axis YAxis();
  coord_t ComputeSuggested(bool vertical);

  ViewNode child_;
  gen::DGCachedMember<coord_t> suggestedWidth_;
  gen::DGCachedMember<coord_t> suggestedHeight_;
  Point2d anchor_{0, 0};
  DragSteps steps_;
};

// ---- functions

// The nearest ancestor of v (from the parent its context records) that is a
// pan view; null when the chain of contexts ends without one.
ptr<IPanView> FindAncestorPanView(ptr<IView> v);

// Pans every pan view among v's ancestors, innermost first, so that r (in
// v's coordinates) comes into sight: the rectangle is carried up through
// each context and each pan view on the way corrects it before it goes on.
// The caller's rectangle is not changed.
void PanAncestorsToShowRect(const Box2d& r, ptr<IView> v);

}  // namespace orvo
