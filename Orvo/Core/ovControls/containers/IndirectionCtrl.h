// The indirection control: a transparent container that shows whatever
// single view its model names at the moment, in its own place and at its
// own size. It keeps no copy of the child: every operation asks the model
// (GetChildView) anew, so a changed answer shows at the next draw, hit test
// or size query. The model has the first refusal of keys and the whole of
// the mouse handling; the control reports itself to hit tests after its
// child, so the model sees each mouse event before the child under the
// pointer. The model gives its child a context that the control makes on
// request (CreateChildContext, or AssignViewWithIndirectionContext).
//
//   class IndirectionCtrl final
//       : public SizeOfChildMixin<ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<IndirectionCtrl>>,
//                                                 IIndirectionCtrlModel>>
#pragma once

#include "ovControls/ChildViewMixin.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/gen/IIndirectionCtrl.h"
#include "ovControls/gen/IIndirectionCtrlModel.h"

namespace orvo {

// The context of a child that stands exactly where its owner stands: every
// question goes unchanged to the owner's own context (an owner without one
// gives the child no room, converts points unchanged and holds none).
template <class Owner>
class ContextWithAmbientSize final : public BaseContext<Owner> {
 public:
  using BaseContext<Owner>::BaseContext;

  coord_t GetAmbientWidth() override { return Own() ? Own()->GetAmbientWidth() : 0; }
  coord_t GetAmbientHeight() override { return Own() ? Own()->GetAmbientHeight() : 0; }
  Point2d ChildPosToParent(const Point2d& p) override { return Own() ? Own()->ChildPosToParent(p) : p; }
  Point2d ParentPosToChild(const Point2d& p) override { return Own() ? Own()->ParentPosToChild(p) : p; }
  Point2d ClientPosToScreen(const Point2d& p) override { return Own() ? Own()->ClientPosToScreen(p) : p; }
  Point2d ScreenPosToClient(const Point2d& p) override { return Own() ? Own()->ScreenPosToClient(p) : p; }
  ViewPos WindowPosToClient(const Point2d& p) override {
    return Own() ? Own()->WindowPosToClient(p) : ViewPos{p, false};
  }

 private:
  IViewContext* Own() { return this->owner->GetContext(); }
};

class IndirectionCtrl final
    : public SizeOfChildMixin<
          ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<IndirectionCtrl>>, IIndirectionCtrlModel>> {
 public:
  // Hands itself to the model (SetView) before it is registered.
  explicit IndirectionCtrl(ptr<IIndirectionCtrlModel> model) : SizeOfChildMixin(model) {
    model.SetView(AsIndirectionCtrl());
  }
  ~IndirectionCtrl() override { CheckDestruction(); }

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<IndirectionCtrl, IView, IIndirectionCtrl>(this, i);
  }
  ptr<IIndirectionCtrl> AsIndirectionCtrl() { return gen::InterfaceOf<IIndirectionCtrl>(this); }

  // The model's child now.
  ptr<IView> CurrentChild() { return Model().GetChildView(); }

  // ---- IView
  void VisitChildViews(IViewVisitor& visitor) { Model().VisitChildViews(visitor); }
  // The child where the control stands: no clipping, no translation.
  void Draw();
  // The child, then the control itself.
  void HitTest(IHitTestViewVisitor& visitor, const Point2d& pos);
  // Only while linked: the model's answer.
  bool OnMouseEvent(MouseEvent& evt);
  // Only while linked: the model first, then the child.
  bool OnKey(const WindowsKeyEvent& evt);

  // ---- IIndirectionCtrl: a new context that places a child where the
  // control stands, owned by the caller.
  IViewContext* CreateChildContext() { return new ContextWithAmbientSize<IndirectionCtrl>(AsView(), this); }
};

}  // namespace orvo
