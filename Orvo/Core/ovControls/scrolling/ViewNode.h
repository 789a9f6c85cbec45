// A dependent node whose value is a view that a container keeps: its owner
// makes the view when the node recalculates (typically once, or whenever
// what the owner's answer read changes), a view it made before and does not
// make again is unlinked from its window, and a view that has no context
// yet gets one from the owner (so a view the owner keeps across
// recalculations keeps the context it was given). The node may be evicted
// only while its view is not linked; evicting it unlinks the view.
#pragma once

#include "ovControls/ChildViewSlot.h"
#include "ovObject/DGNode.h"
#include "ovObject/IObjectVisitor.h"
#include "ovView/IView.h"

namespace orvo {

class ViewNode final : public DGDepNode {
 public:
  // The owner's view (may be null) and a new context for a view of its.
  using MakeFn = ptr<IView> (*)(void* owner);
  using ContextFn = IViewContext* (*)(void* owner);
  using ObjectFn = ptr<IObject> (*)(void* owner);

  ViewNode(void* owner, ObjectFn object, const char* description, MakeFn make, ContextFn context)
      : owner_(owner), object_(object), description_(description), make_(make), context_(context) {}

  // The view, brought up to date.
  ptr<IView> Get() {
    Evaluate();
    return view_;
  }
  // The view as last computed (nothing is computed).
  const ptr<IView>& Last() const { return view_; }

  bool Recalculate() override {
    return ReplaceChildView(view_, make_(owner_), [this] { return context_(owner_); });
  }
  bool CanEvict() override { return !view_ || view_.IsEvictable(); }
  void OnEvict() override { DropChildView(view_); }
  xstring GetDescription() override { return xstring(description_); }
  void VisitObjects(IObjectVisitor& visitor) override {
    VisitPtr(visitor, object_(owner_));
    VisitPtr(visitor, view_);
  }

 private:
  void* owner_;
  ObjectFn object_;
  const char* description_;
  MakeFn make_;
  ContextFn context_;
  ptr<IView> view_;
};

}  // namespace orvo
