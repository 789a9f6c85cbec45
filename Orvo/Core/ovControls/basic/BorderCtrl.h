// Bordered controls: one child view inside a border that a model paints.
//
// - UBorderCtrl (made by CreateUBorderCtrl, ovControls.ovd) asks its
//   IUBorderCtrlModel for the child, four margins and the painting of the
//   border over the whole view; it renders that painting into a texture,
//   places the child inside the margins with a context of the reduced size,
//   draws the child live over the border, and passes hit tests inside the
//   margins, keys and size questions to the child. The margins are asked
//   anew at every call; only the painting is cached.
// - The standard control "BorderCtrl" (CreateBorderCtrl) is a shaded panel:
//   its factory wraps the application's IBorderCtrlModel, which answers
//   plain values, in UBorderCtrlModel, which paints one shaded face from
//   them.
#pragma once

#include <cairo.h>

#include <functional>

#include "ovControls/ChildViewMixin.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/gen/BorderCtrlFactory.h"
#include "ovControls/gen/CreateUBorderCtrl.h"
#include "ovControls/gen/IBorderCtrlModel.h"
#include "ovControls/gen/IUBorderCtrlModel.h"
#include "ovControls/gen/MBorderCtrlFactory.h"
#include "ovUtils/Trace.h"

namespace orvo {

class UBorderCtrl;

// Draws the child of a view over the view's own drawing, at the child's box
// in the view: the drawing state's view rectangle moves to the box; when it
// overlaps the clip (strictly on both axes), the child is made (`child`)
// and, if there is one, drawn translated by the box's corner. The view
// rectangle and the translation are restored however the drawing ends.
void DrawChildInBox(const Box2d& box, const std::function<ptr<IView>()>& child);

// The child's context: inside the border's margins. A border without a
// context of its own gives the child no room (ambient size 0), converts
// window and screen points unchanged, and holds no point inside.
class UBorderCtrlContext final : public Context<UBorderCtrl> {
 public:
  using Context::Context;
  coord_t GetAmbientWidth() override;
  coord_t GetAmbientHeight() override;
  Point2d ClientPosToScreen(const Point2d& p) override;
  Point2d ScreenPosToClient(const Point2d& p) override;
  ViewPos WindowPosToClient(const Point2d& p) override;

 private:
  bool OwnerHasContext();
};

// The border's painting: the model's, over the whole rectangle.
template <class Base>
class UBorderCtrl_Mixin_0 : public Base {
 public:
  using Base::Base;
  void CairoDraw(cairo_t* cr, const Box2d& box) { this->Model().DrawBorder(cr, box); }
};

// Drawing, hit testing and keys through the child inside the margins (the
// sizes are SizeInMarginsMixin's, the level below).
template <class Base>
class UBorderCtrlMixin : public Base {
 public:
  using Base::Base;

  // The border's texture, then the child over it when the child's box is
  // visible (a child outside the clip is neither drawn nor made).
  void Draw() {
    const Box2d box = ChildBox();
    Base::Draw();
    DrawChildInBox(box, [this] { return this->GetChildView(); });
  }
  // Only the child's box is hit, by the child with the point moved into it.
  void HitTest(IHitTestViewVisitor& visitor, const Point2d& pos) {
    const Box2d b = ChildBox();
    if (!(b.x <= pos.x && pos.x < b.x + b.w && b.y <= pos.y && pos.y < b.y + b.h)) return;
    if (const ptr<IView> child = this->GetChildView()) child.HitTest(visitor, Point2d{pos.x - b.x, pos.y - b.y});
  }
  bool OnMouseEvent(MouseEvent&) { return false; }
  bool OnKey(const WindowsKeyEvent& e) {
    const ptr<IView> child = this->GetChildView();
    return child ? child.OnKey(e) : false;
  }

  // The margins, asked of the model at every call.
  coord_t GetLeftMargin() { return this->Model().GetLeftMargin(); }
  coord_t GetTopMargin() { return this->Model().GetTopMargin(); }
  coord_t GetRightMargin() { return this->Model().GetRightMargin(); }
  coord_t GetBottomMargin() { return this->Model().GetBottomMargin(); }

  // The child's box (L, T, W - L - R, H - T - B), the margins asked left,
  // right, top, bottom.
  Box2d ChildBox() {
    const coord_t w = this->GetAmbientViewWidth(), h = this->GetAmbientViewHeight();
    const coord_t l = GetLeftMargin(), r = GetRightMargin(), t = GetTopMargin(), b = GetBottomMargin();
    return Box2d{l, t, w - l - r, h - t - b};
  }
};

class UBorderCtrl final
    : public UBorderCtrlMixin<SizeInMarginsMixin<ChildViewMixin2<UBorderCtrl_Mixin_0<
          DrawWithCairoMixin<ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<UBorderCtrl>>, IUBorderCtrlModel>>>>>> {
 public:
  explicit UBorderCtrl(ptr<IUBorderCtrlModel> model) : UBorderCtrlMixin(model) {}
  ~UBorderCtrl() override { CheckDestruction(); }

  // What the child's level asks.
  ptr<IView> CreateChildView() { return Model().CreateChildView(); }
  IViewContext* MakeChildContext() { return new UBorderCtrlContext(AsView(), this); }

  // The child's node, for the tests of its eviction.
  DGDepNode& ChildNodeForTesting() { return child_; }
};

// The bordered control over a new border model (class BorderModel, made on
// the application's model and the factory and registered with the thread's
// object space) when asked for IModel; null for any other interface, and
// for a null model.
template <class BorderModel, class IModel, class Factory>
ptr<IView> CreateBorderedView(const ReflectedInterface* ri, AnyInterface vm, Factory* factory) {
  if (ri != &IModel::GetReflectedInterface()) return nullptr;
  if (!vm) {
    Tracer t;
    t << "CreateView(" << IModel::GetReflectedInterface().Name << ") : no model\n";
    return nullptr;
  }
  auto* border = new BorderModel(ptr<IModel>::FromAny(vm), factory);
  RegisterGcObject(border->AsIObject());
  return CreateUBorderCtrl(gen::InterfaceOf<IUBorderCtrlModel>(border));
}

// ---- the standard "BorderCtrl"

class BorderCtrlFactoryObject;

// The border model that the factory makes for each panel: the application
// model's child and margins, and one shaded face of its bevel, colour and
// effects over the whole view. The application model's own life-cycle
// calls are not made.
class UBorderCtrlModel final
    : public ViewModelMixin<ViewModelBaseMixin<IObjectBaseMixin<UBorderCtrlModel>>, IBorderCtrlModel,
                            BorderCtrlFactoryObject> {
 public:
  using ViewModelMixin::ViewModelMixin;

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<UBorderCtrlModel, IViewModel, IUBorderCtrlModel>(this, i);
  }

  ptr<IView> CreateChildView() { return Model().CreateView(); }
  void DrawBorder(cairo_t* cr, const Box2d& rect);
  coord_t GetLeftMargin() { return Model().GetLeftMargin(); }
  coord_t GetTopMargin() { return Model().GetTopMargin(); }
  coord_t GetRightMargin() { return Model().GetRightMargin(); }
  coord_t GetBottomMargin() { return Model().GetBottomMargin(); }
};

// The factory registered as "BorderCtrl"; its look has no fields.
class BorderCtrlFactoryObject final
    : public BorderCtrlFactory_interface_mixin<
          BorderCtrlFactoryObject,
          BorderCtrlFactory_model_mixin<BorderCtrlFactoryObject, IObjectBaseMixin<BorderCtrlFactoryObject>>> {
 public:
  explicit BorderCtrlFactoryObject(const MBorderCtrlFactory& look) { _model_.Params = look; }
  const ReflectedClass* GetReflectedClass() { return &GetReflectedClass_BorderCtrlFactory(); }
  // A panel for an IBorderCtrlModel; null for any other interface, and for
  // a null model.
  ptr<IView> CreateView(const ReflectedInterface* ri, AnyInterface vm);
};

}  // namespace orvo
