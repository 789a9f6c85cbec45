// The few children of a container's model that the model makes itself,
// each cached in a view node of the model: the part that the models of
// tables (ViewNodeCellsMixin), stacks (ViewNodeStackMixin) and boards share.
// The mixin visits the views made so far (for the collector and as the
// container's children: visiting never makes one), evicts its nodes with
// the model's view, and gives each node's view the context of its place
// (contextOf(model, i) for child i).
//
//   class M final : public ViewNodeChildrenMixin<M, 2, SomeModelBase<M>, &SomeContextOf<M>> {
//     M() : ViewNodeChildrenMixin(Children{{{"M::GetTop()", [](void* m) { return Of(m).MakeTop(); }}, ...}}) {}
//   };
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <utility>

#include "ovControls/scrolling/ViewNode.h"
#include "ovObject/IObjectVisitor.h"

namespace orvo {

template <class Final, size_t N, class Base, IViewContext* (*contextOf)(Final& model, ssize_t i)>
class ViewNodeChildrenMixin : public Base {
 public:
  // A child's node: its name, and how the model (given as the void* that Of
  // turns into the model) makes the child's view, null for none.
  struct Child {
    const char* description;
    ViewNode::MakeFn make;
  };
  using Children = std::array<Child, N>;
  explicit ViewNodeChildrenMixin(const Children& children)
      : nodes_(MakeNodes(this, children, std::make_index_sequence<N>{})) {}

  void VisitObjects(IObjectVisitor& visitor) {
    Base::VisitObjects(visitor);
    for (const ViewNode& node : nodes_) VisitPtr(visitor, node.Last());
  }
  void OnDestroyViewModel() {
    for (ViewNode& node : nodes_) node.Evict();
  }
  void VisitChildViews(IViewVisitor& visitor) {
    for (const ViewNode& node : nodes_)
      if (node.Last()) visitor.Visit(node.Last());
  }

 protected:
  // The model of a node's owner pointer (the mixin: the model is not yet
  // itself while the nodes are made).
  static Final& Of(void* m) { return *static_cast<Final*>(static_cast<ViewNodeChildrenMixin*>(m)); }
  // The view of child i (0 <= i < N), brought up to date.
  ptr<IView> NodeView(size_t i) { return nodes_[i].Get(); }

 private:
  template <size_t I>
  static IViewContext* ContextOf(void* m) {
    return contextOf(Of(m), static_cast<ssize_t>(I));
  }
  static ptr<IObject> ObjectOf(void* m) { return Of(m).AsIObject(); }
  template <size_t... I>
  static std::array<ViewNode, N> MakeNodes(ViewNodeChildrenMixin* self, const Children& children,
                                           std::index_sequence<I...>) {
    return {ViewNode(self, &ObjectOf, children[I].description, children[I].make, &ContextOf<I>)...};
  }

  std::array<ViewNode, N> nodes_;
};

}  // namespace orvo
