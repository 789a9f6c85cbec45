// A stack model whose few children are views the model makes itself, each
// cached in a view node of the model (ViewNodeChildrenMixin). The model
// answers the number of children, the children it visits, the child views
// (a model may hide a child by answering ChildView(i) itself) and the
// collector's visit of the views; its view nodes are evicted with the view.
// Each node's view gets the stack-child context of its place.
//
//   class M final : public ViewNodeStackMixin<M, 2> {
//     M() : ViewNodeStackMixin(Children{{{"M::GetTop()", [](void* m) { return Of(m).MakeTop(); }}, ...}}) {}
//   };
//
// The rest of the stack model (justification, margins, sizes, keys) is each
// model's own.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "ovControls/containers/StackCtrl.h"
#include "ovControls/containers/ViewNodeChildren.h"

namespace orvo {

// The stack-child context of child i.
template <class Model>
IViewContext* StackChildContextOf(Model& model, ssize_t i) {
  return new StackChildContext(model.GetStackCtrl(), i);
}

template <class Final, size_t N>
class ViewNodeStackMixin
    : public ViewNodeChildrenMixin<Final, N, StackCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<Final>>>,
                                   &StackChildContextOf<Final>> {
  using Base = ViewNodeChildrenMixin<Final, N, StackCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<Final>>>,
                                     &StackChildContextOf<Final>>;

 public:
  using Base::Base;

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<Final, IViewModel, IStackCtrlModel>(static_cast<Final*>(this), i);
  }
  ptr<IStackCtrlModel> AsModel() { return gen::InterfaceOf<IStackCtrlModel>(static_cast<Final*>(this)); }

  int64 GetNumChildren() { return static_cast<int64>(N); }
  ptr<IView> GetChildView(int64 i) {
    if (i < 0 || i >= static_cast<int64>(N)) return nullptr;
    return static_cast<Final*>(this)->ChildView(static_cast<size_t>(i));
  }
  // The view of child i, brought up to date.
  ptr<IView> ChildView(size_t i) { return this->NodeView(i); }
};

}  // namespace orvo
