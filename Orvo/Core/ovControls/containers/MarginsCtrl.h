// Margins containers: one child inside four margins that the model gives,
// in pixels (MarginsCtrl) or as fractions of the control's own ambient size
// (PropMarginsCtrl). The model (IMarginsCtrlModel) makes the child, draws
// it (so it may paint around or under it), and has the first refusal of
// keys and the whole of the mouse handling; the control never reports
// itself to hit tests, so its model hears the mouse only through a capture.
// The child is kept in the node "ChildViewMixin2::child_" and gets a fresh
// context when the node takes it. Two stock models:
// SimpleMarginsCtrlModel (a view inside fixed margins) and
// SimpleSolidBorderCtrl (the same, painted in two colours).
//
//   class MarginsCtrl final
//       : public DrawMarginsCtrlMixin<SizeInMarginsMixin<ChildViewMixin2<MarginsCtrl_Mixin_0<
//             ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<MarginsCtrl>>, IMarginsCtrlModel>>>>>
#pragma once

#include "ovControls/ChildViewMixin.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/containers/ContainerViews.h"
#include "ovControls/gen/IMarginsCtrlModel.h"
#include "ovModel/gen/ColourRGBA.h"

namespace orvo {

// The child's box in a control of ambient size (w, h), and the control's
// extent around a child's extent e along an axis whose two margins are a
// and b, for margins that are fractions of the control's size (PixelMargins,
// ChildViewMixin.h, for margins in pixels). A pair of
// fractions summing to 1 gives an infinite size (not a number around a
// child of size 0).
struct FractionMargins {
  static Box2d ChildBox(coord_t w, coord_t h, coord_t l, coord_t t, coord_t r, coord_t b) {
    return {l * w, t * h, w - r * w - l * w, h - b * h - t * h};
  }
  static coord_t Outer(coord_t e, coord_t a, coord_t b) { return e / (1 - a - b); }
};

// The context of a proportional control's child: it lies at (L x W, T x H)
// in the control, with the ambient size ((1 - L - R) x W, (1 - T - B) x H),
// and holds the points of that size.
template <class Owner>
class Context2 final : public BaseContext<Owner, ShiftedContext> {
 public:
  using BaseContext<Owner, ShiftedContext>::BaseContext;

  coord_t GetAmbientWidth() override {
    return (1 - this->owner->GetLeftMargin() - this->owner->GetRightMargin()) * this->owner->GetAmbientViewWidth();
  }
  coord_t GetAmbientHeight() override {
    return (1 - this->owner->GetTopMargin() - this->owner->GetBottomMargin()) * this->owner->GetAmbientViewHeight();
  }

 protected:
  Point2d Offset() override {
    return {this->owner->GetLeftMargin() * this->owner->GetAmbientViewWidth(),
            this->owner->GetTopMargin() * this->owner->GetAmbientViewHeight()};
  }
  bool Holds(const Point2d& q) override {
    return 0 <= q.x && q.x < GetAmbientWidth() && 0 <= q.y && q.y < GetAmbientHeight();
  }
};

// The margins of either control, asked of the model at every call, and the
// kind of the child's context.
template <class Base, template <class> class ChildContext, class Margins>
class MarginsOfModelMixin : public Base {
 public:
  using Base::Base;
  using MarginsKind = Margins;

  coord_t GetLeftMargin() { return this->Model().GetLeftMargin(); }
  coord_t GetTopMargin() { return this->Model().GetTopMargin(); }
  coord_t GetRightMargin() { return this->Model().GetRightMargin(); }
  coord_t GetBottomMargin() { return this->Model().GetBottomMargin(); }

  ptr<IView> CreateChildView() { return this->Model().CreateChildView(); }
  IViewContext* MakeChildContext() {
    using Final = typename Base::Final;
    return new ChildContext<Final>(this->AsView(), &this->Self());
  }
};

template <class Base>
using MarginsCtrl_Mixin_0 = MarginsOfModelMixin<Base, Context, PixelMargins>;
template <class Base>
using PropMarginsCtrl_Mixin_0 = MarginsOfModelMixin<Base, Context2, FractionMargins>;

// Drawing, hit testing and input of either control (Base::MarginsKind says
// how the margins apply); the sizes are SizeInMarginsMixin's, the level
// below.
template <class Base>
class DrawMarginsCtrlMixin : public Base {
  using Margins = typename Base::MarginsKind;

 public:
  using Base::Base;

  // The child's box in the control's coordinates.
  Box2d ChildBox() {
    return Margins::ChildBox(this->GetAmbientViewWidth(), this->GetAmbientViewHeight(), this->GetLeftMargin(),
                             this->GetTopMargin(), this->GetRightMargin(), this->GetBottomMargin());
  }

  // The model draws the child at its box when the box is visible (the node
  // is brought up to date only then; a null child is still handed over).
  void Draw();
  // Only the child's box is hit, by the child; never the control.
  void HitTest(IHitTestViewVisitor& visitor, const Point2d& pos) {
    const Box2d b = ChildBox();
    if (!RectContains(b, pos)) return;
    if (const ptr<IView> child = this->GetChildView()) child.HitTest(visitor, Point2d{pos.x - b.x, pos.y - b.y});
  }
  bool OnMouseEvent(MouseEvent& e) { return this->Model().OnMouseEvent(e); }
  bool OnKey(const WindowsKeyEvent& e) {
    if (this->Model().OnKey(e)) return true;
    const ptr<IView> child = this->GetChildView();
    return child ? child.OnKey(e) : false;
  }
};

template <class Base>
void DrawMarginsCtrlMixin<Base>::Draw() {
  const Box2d b = ChildBox();
  DrawAtChildRect(b, [&] { this->Model().DrawChild(this->GetChildView(), Point2d{b.w, b.h}); });
}

class MarginsCtrl final
    : public DrawMarginsCtrlMixin<SizeInMarginsMixin<ChildViewMixin2<
          MarginsCtrl_Mixin_0<ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<MarginsCtrl>>, IMarginsCtrlModel>>>>> {
 public:
  // Hands itself to the model (SetView) before it is registered.
  explicit MarginsCtrl(ptr<IMarginsCtrlModel> model) : DrawMarginsCtrlMixin(model) { model.SetView(AsView()); }
  ~MarginsCtrl() override { CheckDestruction(); }
  DGDepNode& ChildNodeForTesting() { return child_; }
};

class PropMarginsCtrl final
    : public DrawMarginsCtrlMixin<SizeInMarginsMixin<ChildViewMixin2<PropMarginsCtrl_Mixin_0<
          ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<PropMarginsCtrl>>, IMarginsCtrlModel>>>,
                                             FractionMargins>> {
 public:
  explicit PropMarginsCtrl(ptr<IMarginsCtrlModel> model) : DrawMarginsCtrlMixin(model) { model.SetView(AsView()); }
  ~PropMarginsCtrl() override { CheckDestruction(); }
};

// ---- stock models

// A given view inside fixed margins: the control given by SetView, the
// content view and the margins; no input of its own, and the child drawn
// as it draws itself.
template <class Final>
class SimpleMarginsModelMixin : public ViewModelBaseMixin<IObjectBaseMixin<Final>> {
 public:
  SimpleMarginsModelMixin(ptr<IView> view, const MMargins& margins) : view_(view), margins_(margins) {}

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<Final, IViewModel, IMarginsCtrlModel>(static_cast<Final*>(this), i);
  }
  ptr<IMarginsCtrlModel> AsModel() { return gen::InterfaceOf<IMarginsCtrlModel>(static_cast<Final*>(this)); }
  void VisitObjects(IObjectVisitor& visitor) {
    VisitPtr(visitor, control_);
    VisitPtr(visitor, view_);
  }

  void SetView(ptr<IView> v) { control_ = v; }
  ptr<IView> CreateChildView() { return view_; }
  bool OnKey(const WindowsKeyEvent&) { return false; }
  bool OnMouseEvent(MouseEvent&) { return false; }
  coord_t GetLeftMargin() { return margins_.Left; }
  coord_t GetTopMargin() { return margins_.Top; }
  coord_t GetRightMargin() { return margins_.Right; }
  coord_t GetBottomMargin() { return margins_.Bottom; }
  const MMargins& Margins() const { return margins_; }

 private:
  ptr<IView> control_;
  ptr<IView> view_;
  MMargins margins_;
};

class SimpleMarginsCtrlModel final : public SimpleMarginsModelMixin<SimpleMarginsCtrlModel> {
 public:
  using SimpleMarginsModelMixin::SimpleMarginsModelMixin;
  void DrawChild(ptr<IView> childView, const Point2d& childSize);
};

// A given view inside fixed margins painted in two colours: the band
// between the control's edge and the child in the outer colour, the
// child's box in the inner colour (under the child).
class SimpleSolidBorderCtrl final : public SimpleMarginsModelMixin<SimpleSolidBorderCtrl> {
 public:
  SimpleSolidBorderCtrl(ptr<IView> view, const MMargins& margins, const ColourRGBA& innerColour,
                        const ColourRGBA& outerColour)
      : SimpleMarginsModelMixin(view, margins), innerColour(innerColour), outerColour(outerColour) {}
  void DrawChild(ptr<IView> childView, const Point2d& childSize);

  ColourRGBA innerColour;
  ColourRGBA outerColour;
};

}  // namespace orvo
