// The transform controls: one child, which the model (an
// IHomogTrans2DCtrlModel, an indirection model with a scale and a
// translation) owns and names, shown under the model's translation and
// scale. Both present themselves to the model as an IIndirectionCtrl,
// whose CreateChildContext makes the child's context.
//
// - HomogTrans2DCtrl lays the child out in a box of its suggested size
//   times the scale (the child's ambient size), placed at the translation.
//   The user pans it by dragging with the left button, zooms it with the
//   wheel about the pointer and resets it with Home; the values are
//   written through the model's setters, which may limit them. It reports
//   itself to hit tests inside the box, after the child.
// - HomogTrans2DCtrl_old draws the child at its own size under an OpenGL
//   translation and scale; it has no input of its own and is never hit
//   itself, and its hit test has no bounds.
//
// Both suggest the child's unscaled size.
#pragma once

#include "ovControls/ChildViewMixin.h"
#include "ovControls/containers/ChildPlacement.h"
#include "ovControls/containers/IndirectionCtrl.h"
#include "ovControls/containers/PanZoom.h"
#include "ovControls/gen/IHomogTrans2DCtrlModel.h"
#include "ovControls/gen/IIndirectionCtrl.h"
#include "ovControls/gen/TransientHomogTrans2DCtrlStateModel.h"

namespace orvo {

// The toolkit's key code of the Home key.
inline constexpr int32 kHomeKeyCode = 313;

// What both controls share: the model's child, its suggested size as the
// control's, keys to the child, and the child's context (placed by the
// concrete class's Placement() with the ambient size ChildAmbientSize()).
template <class Base>
class TransformCtrlMixin : public Base {
 public:
  using Base::Base;

  ptr<IIndirectionCtrl> AsIndirectionCtrl() { return gen::InterfaceOf<IIndirectionCtrl>(&this->Self()); }
  ptr<IView> CurrentChild() { return this->Model().GetChildView(); }
  void VisitChildViews(IViewVisitor& visitor) { this->Model().VisitChildViews(visitor); }
  // The scale and the translation, all four read before use.
  ChildPlacement Transform() {
    const ptr<IHomogTrans2DCtrlModel>& m = this->Model();
    const coord_t sx = m.GetScaleX(), sy = m.GetScaleY(), tx = m.GetTranslateX(), ty = m.GetTranslateY();
    return ChildPlacement{{tx, ty}, {sx, sy}};
  }
  Point2d GetSize() {
    const ptr<IView> child = CurrentChild();
    return child ? Point2d{child.GetSuggestedWidth(), child.GetSuggestedHeight()} : Point2d{0, 0};
  }
  bool OnKey(const WindowsKeyEvent& e) {
    const ptr<IView> child = CurrentChild();
    return child ? child.OnKey(e) : false;
  }
  IViewContext* CreateChildContext() {
    using Final = typename Base::Final;
    return new PlacedChildContext<Final>(this->AsView(), &this->Self());
  }
};

class HomogTrans2DCtrl;
using HomogTrans2DCtrlContext = PlacedChildContext<HomogTrans2DCtrl>;

class HomogTrans2DCtrl final
    : public TransformCtrlMixin<FixedViewSizeMixin<TransientHomogTrans2DCtrlStateModel_model_mixin<
          HomogTrans2DCtrl, ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<HomogTrans2DCtrl>>, IHomogTrans2DCtrlModel>>>> {
 public:
  // Hands itself to the model (SetView) before it is registered.
  explicit HomogTrans2DCtrl(ptr<IHomogTrans2DCtrlModel> model);
  ~HomogTrans2DCtrl() override;

  // The child's box: its suggested size times the scale (empty without a
  // child or with a scale that is not usable).
  Point2d ChildAmbientSize();
  // The child lies at the translation, unscaled (its box is its room).
  ChildPlacement Placement();

  // ---- IView
  void Draw();
  void HitTest(IHitTestViewVisitor& visitor, const Point2d& p);
  bool OnMouseEvent(MouseEvent& e);
  bool OnKey(const WindowsKeyEvent& e);

  // The model's values scaled by z about q (in this view's coordinates).
  void ZoomAbout(const Point2d& q, coord_t z);
  // The translation minus the pointer's position at the drag's press.
  Point2d GetDragOffset() const { return drag_.Offset(); }

 private:
  PanDrag drag_;
};

class HomogTrans2DCtrl_old final
    : public TransformCtrlMixin<FixedViewSizeMixin<
          ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<HomogTrans2DCtrl_old>>, IHomogTrans2DCtrlModel>>> {
 public:
  explicit HomogTrans2DCtrl_old(ptr<IHomogTrans2DCtrlModel> model);
  ~HomogTrans2DCtrl_old() override { CheckDestruction(); }

  // The owner's own ambient size.
  Point2d ChildAmbientSize() { return {GetAmbientViewWidth(), GetAmbientViewHeight()}; }
  ChildPlacement Placement() { return Transform(); }

  // ---- IView
  void Draw();
  void HitTest(IHitTestViewVisitor& visitor, const Point2d& p);
  bool OnMouseEvent(MouseEvent&) { return false; }
};

}  // namespace orvo
