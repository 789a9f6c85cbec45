// The scale and the translate control: one child, drawn scaled by the
// model's factors (ScaleCtrl) or shifted by its offsets (TranslateCtrl),
// both asked of the model at every call. Both are fixed-size views: the
// scale control suggests the child's suggested size times the factors, the
// translate control the child's suggested size alone. The child is kept in
// the node "ChildViewMixin2::child_" and gets a fresh PlacedChildContext
// when the node takes it; neither control is ever hit itself.
// The scale control passes every hit to its child, wherever it lies; the
// translate control only those inside the shifted child.
//
//   class ScaleCtrl final
//       : public FixedViewSizeMixin<ScaleCtrlMixin<ChildViewMixin2<
//             ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<ScaleCtrl>>, IScaleCtrlModel>>>>
#pragma once

#include "ovControls/ChildViewMixin.h"
#include "ovControls/containers/ChildPlacement.h"
#include "ovControls/gen/IScaleCtrlModel.h"
#include "ovControls/gen/ITranslateCtrlModel.h"

namespace orvo {

// What both controls share: the child is the model's, keys go to it, the
// mouse is not taken, and the child's context is placed by the concrete
// class's Placement() with the ambient size ChildAmbientSize().
template <class Base>
class PlacedSingleChildMixin : public Base {
 public:
  using Base::Base;

  ptr<IView> CreateChildView() { return this->Model().CreateChildView(); }
  IViewContext* MakeChildContext() {
    using Final = typename Base::Final;
    return new PlacedChildContext<Final>(this->AsView(), &this->Self());
  }
  bool OnMouseEvent(MouseEvent&) { return false; }
  bool OnKey(const WindowsKeyEvent& e) {
    const ptr<IView> child = this->GetChildView();
    return child ? child.OnKey(e) : false;
  }
  // The child's suggested size (0 x 0 without a child).
  Point2d ChildSize() {
    const ptr<IView> child = this->GetChildView();
    return child ? Point2d{child.GetSuggestedWidth(), child.GetSuggestedHeight()} : Point2d{0, 0};
  }
};

template <class Base>
class ScaleCtrlMixin : public PlacedSingleChildMixin<Base> {
 public:
  using PlacedSingleChildMixin<Base>::PlacedSingleChildMixin;

  ChildPlacement Placement() { return {{0, 0}, {this->Model().GetScaleX(), this->Model().GetScaleY()}}; }
  // The control's ambient size divided by the factors (undivided when they
  // are not usable).
  Point2d ChildAmbientSize() {
    const ChildPlacement pl = Placement();
    const Point2d a{this->GetAmbientViewWidth(), this->GetAmbientViewHeight()};
    return pl.Usable() ? Point2d{a.x / pl.s.x, a.y / pl.s.y} : a;
  }
  // The child's suggested size times the factors (0 x 0 when they are not
  // usable).
  Point2d GetSize() {
    const ChildPlacement pl = Placement();
    const Point2d c = this->ChildSize();
    return pl.Usable() ? Point2d{pl.s.x * c.x, pl.s.y * c.y} : Point2d{0, 0};
  }
  // Scaled, with TheViewRect at the control's origin in the child's
  // unscaled size; no visibility test.
  void Draw() {
    const Point2d c = this->ChildSize();
    DrawPlacedChild(this->GetChildView(), Placement(), Box2d{0, 0, c.x, c.y}, false);
  }
  void HitTest(IHitTestViewVisitor& visitor, const Point2d& p) {
    const ChildPlacement pl = Placement();
    if (!pl.Usable()) return;
    if (const ptr<IView> child = this->GetChildView()) child.HitTest(visitor, pl.ToChild(p));
  }
};

template <class Base>
class TranslateCtrlMixin : public PlacedSingleChildMixin<Base> {
 public:
  using PlacedSingleChildMixin<Base>::PlacedSingleChildMixin;

  ChildPlacement Placement() { return {{this->Model().GetTranslateX(), this->Model().GetTranslateY()}, {1, 1}}; }
  Point2d ChildAmbientSize() { return {this->GetAmbientViewWidth(), this->GetAmbientViewHeight()}; }
  Point2d GetSize() { return this->ChildSize(); }
  // Shifted, with TheViewRect at the shifted child; no visibility test.
  void Draw() {
    const ChildPlacement pl = Placement();
    const Point2d c = this->ChildSize();
    DrawPlacedChild(this->GetChildView(), pl, Box2d{pl.t.x, pl.t.y, c.x, c.y}, false);
  }
  // Only inside the shifted child: [tx, tx + w) x [ty, ty + h).
  void HitTest(IHitTestViewVisitor& visitor, const Point2d& p) {
    const ptr<IView> child = this->GetChildView();
    if (!child) return;
    const ChildPlacement pl = Placement();
    const Point2d c = this->ChildSize();
    const Point2d u = pl.ToChild(p);
    if (0 <= u.x && u.x < c.x && 0 <= u.y && u.y < c.y) child.HitTest(visitor, u);
  }
};

class ScaleCtrl final
    : public FixedViewSizeMixin<ScaleCtrlMixin<
          ChildViewMixin2<ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<ScaleCtrl>>, IScaleCtrlModel>>>> {
 public:
  using FixedViewSizeMixin::FixedViewSizeMixin;
  ~ScaleCtrl() override { CheckDestruction(); }
};

class TranslateCtrl final
    : public FixedViewSizeMixin<TranslateCtrlMixin<
          ChildViewMixin2<ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<TranslateCtrl>>, ITranslateCtrlModel>>>> {
 public:
  using FixedViewSizeMixin::FixedViewSizeMixin;
  ~TranslateCtrl() override { CheckDestruction(); }
};

}  // namespace orvo
