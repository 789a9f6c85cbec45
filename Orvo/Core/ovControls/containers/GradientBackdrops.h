// Gradient backdrops: a linear colour gradient over the whole of the view's
// ambient area, then one child over it in the same area (the child's
// context, ContextWithAmbientSize, puts it in the backdrop's place). The
// sizes come from the child; keys and hit tests go to the child; the
// backdrop itself is never hit and takes no mouse events.
//
// - LinearGradientBackdropCtrl: one quad whose corners have the colours its
//   model (ILinearGradientBackdropModel) gives; the stock model
//   SimpleLinearGradientBackdropModel holds an MCornerColours.
// - SimpleLinearGradientArrayBackdropCtrl: a grid of quads between the stops
//   of its own copy of an MLinearGradientArray; it has no model.
//
//   class LinearGradientBackdropCtrl final
//       : public BackdropMixin<SizeOfChildMixin<ChildViewMixin2<ViewModelMixin2<
//             BaseViewMixin<IObjectBaseMixin<LinearGradientBackdropCtrl>>, ILinearGradientBackdropModel>>>>
#pragma once

#include <vector>

#include "ovControls/ChildViewMixin.h"
#include "ovControls/containers/IndirectionCtrl.h"
#include "ovControls/gen/ILinearGradientBackdropModel.h"
#include "ovControls/gen/MCornerColours.h"
#include "ovControls/gen/MLinearGradientArray.h"
#include "ovModel/gen/ColourRGBA.h"
#include "ovModel/gen/ERectCorner.h"
#include "ovView/DrawingState.h"

namespace orvo {

// One corner of a gradient quad: its position and colour.
struct GradientVertex {
  Point2d pos;
  ColourRGBA colour;
};

// The quad of four corner colours over (w, h): (0, 0) top left, (w, 0) top
// right, (w, h) bottom right, (0, h) bottom left.
std::vector<GradientVertex> CornerGradientQuad(ptr<ILinearGradientBackdropModel> m, coord_t w, coord_t h);
// The quads of a gradient array over (w, h), four vertices each, row by row
// and column by column: (X[j], Y[i]), (X[j+1], Y[i]), (X[j+1], Y[i+1]),
// (X[j], Y[i+1]) scaled by (w, h). None with fewer than two positions on an
// axis, or with fewer colours than stops. Positions are not clamped.
std::vector<GradientVertex> GradientArrayQuads(const MLinearGradientArray& lga, coord_t w, coord_t h);
// Sends the quads as one batch, each vertex after its colour, with depth
// testing and texturing off and alpha blending on (left so).
void PaintGradientQuads(const std::vector<GradientVertex>& quads);

// What both backdrops do: the concrete class's GradientQuads(w, h) over the
// ambient size, then the child at the same origin; input and hits go to the
// child.
template <class Base>
class BackdropMixin : public Base {
 public:
  using Base::Base;

  void Draw() {
    PaintGradientQuads(this->Self().GradientQuads(this->GetAmbientViewWidth(), this->GetAmbientViewHeight()));
    if (const ptr<IView> child = this->GetChildView()) DrawView(child);
  }
  void HitTest(IHitTestViewVisitor& visitor, const Point2d& pos) {
    if (const ptr<IView> child = this->GetChildView()) child.HitTest(visitor, pos);
  }
  bool OnMouseEvent(MouseEvent&) { return false; }
  bool OnKey(const WindowsKeyEvent& e) {
    const ptr<IView> child = this->GetChildView();
    return child ? child.OnKey(e) : false;
  }
  IViewContext* MakeChildContext() {
    using Final = typename Base::Final;
    return new ContextWithAmbientSize<Final>(this->AsView(), &this->Self());
  }
};

class LinearGradientBackdropCtrl final
    : public BackdropMixin<SizeOfChildMixin<ChildViewMixin2<ViewModelMixin2<
          BaseViewMixin<IObjectBaseMixin<LinearGradientBackdropCtrl>>, ILinearGradientBackdropModel>>>> {
 public:
  using BackdropMixin::BackdropMixin;
  ~LinearGradientBackdropCtrl() override { CheckDestruction(); }

  ptr<IView> CreateChildView() { return Model().CreateChildView(); }
  std::vector<GradientVertex> GradientQuads(coord_t w, coord_t h) { return CornerGradientQuad(Model(), w, h); }
};

class SimpleLinearGradientArrayBackdropCtrl final
    : public BackdropMixin<SizeOfChildMixin<
          ChildViewMixin2<BaseViewMixin<IObjectBaseMixin<SimpleLinearGradientArrayBackdropCtrl>>>>> {
 public:
  SimpleLinearGradientArrayBackdropCtrl(ptr<IView> view, const MLinearGradientArray& lga) : view_(view), lga_(lga) {}
  ~SimpleLinearGradientArrayBackdropCtrl() override { CheckDestruction(); }

  ptr<IViewModel> GetViewModel() { return nullptr; }
  void VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, view_); }
  ptr<IView> CreateChildView() { return view_; }
  std::vector<GradientVertex> GradientQuads(coord_t w, coord_t h) { return GradientArrayQuads(lga_, w, h); }

 private:
  ptr<IView> view_;
  MLinearGradientArray lga_;
};

// The model of CreateSimpleLinearGradientBackdrop: a view and a copy of
// four corner colours (any corner value but the first three answers the
// bottom-left colour).
class SimpleLinearGradientBackdropModel final
    : public ViewModelBaseMixin<IObjectBaseMixin<SimpleLinearGradientBackdropModel>> {
 public:
  SimpleLinearGradientBackdropModel(ptr<IView> view, const MCornerColours& colours)
      : view_(view), colours_(colours) {}

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<SimpleLinearGradientBackdropModel, IViewModel, ILinearGradientBackdropModel>(this, i);
  }
  ptr<ILinearGradientBackdropModel> AsModel() { return gen::InterfaceOf<ILinearGradientBackdropModel>(this); }
  void VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, view_); }

  ColourRGBA GetCornerColour(ERectCorner corner);
  ptr<IView> CreateChildView() { return view_; }

 private:
  ptr<IView> view_;
  MCornerColours colours_;
};

}  // namespace orvo
