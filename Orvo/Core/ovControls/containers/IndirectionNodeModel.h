// The model level of an indirection control that shows one view, made on
// demand in a node of its own.
#pragma once

#include "ovControls/gen/IIndirectionCtrl.h"
#include "ovControls/scrolling/ViewNode.h"

namespace orvo {

// The IIndirectionCtrlModel operations of a model whose child is the
// concrete class's MakeChildView(), computed in a node described as
// `description` (a view the node makes gets the control's child context);
// keys and mouse events are declined. The concrete class visits ic_ and
// child_.Last() among its objects and evicts child_ when its view is
// destroyed.
template <class Final, class Base>
class IndirectionNodeModelMixin : public Base {
 public:
  explicit IndirectionNodeModelMixin(const char* description)
      : child_(
            this, [](void* m) { return Of(m).AsIObject(); }, description,
            [](void* m) { return Of(m).MakeChildView(); },
            [](void* m) -> IViewContext* {
              const ptr<IIndirectionCtrl>& ic = Of(m).ic_;
              return ic ? ic.CreateChildContext() : nullptr;
            }) {}

  void SetView(ptr<IIndirectionCtrl> ic) { ic_ = ic; }
  bool OnKey(const WindowsKeyEvent&) { return false; }
  bool OnMouseEvent(MouseEvent&) { return false; }
  // The view made last: visiting never makes one.
  void VisitChildViews(IViewVisitor& visitor) {
    if (child_.Last()) visitor.Visit(child_.Last());
  }
  ptr<IView> GetChildView() { return child_.Get(); }

 protected:
  ptr<IIndirectionCtrl> ic_;
  ViewNode child_;

 private:
  static Final& Of(void* m) { return static_cast<Final&>(*static_cast<IndirectionNodeModelMixin*>(m)); }
};

}  // namespace orvo
