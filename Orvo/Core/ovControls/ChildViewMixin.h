// Views with one child: the level that makes and keeps the child
// (ChildViewMixin2), the levels that take the view's sizes from the child
// (SizeOfChildMixin, and SizeInMarginsMixin around it), and the context such a view gives it (Context over
// BaseContext), which places the child inside the owner's margins.
//
// The concrete class supplies:
// - ptr<IView> CreateChildView(): the child, asked whenever the child's node
//   recalculates (typically the model's answer; may be null);
// - IViewContext* MakeChildContext(): a new context for the child (a
//   Context<Owner> for a view inside margins);
// - for Context: GetLeftMargin(), GetTopMargin(), GetRightMargin() and
//   GetBottomMargin(), asked anew at every call.
#pragma once

#include "ovControls/ChildViewSlot.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/scrolling/ShiftedContext.h"
#include "ovObject/DGNode.h"

namespace orvo {

template <class Base>
class ChildViewMixin2 : public Base {
 public:
  using Base::Base;
  ChildViewMixin2(const ChildViewMixin2&) = delete;
  ChildViewMixin2& operator=(const ChildViewMixin2&) = delete;

  // The child, made at the first call that needs it; null when the owner
  // gives none.
  ptr<IView> GetChildView() {
    child_.Evaluate();
    return child_.child;
  }
  // The child, as SizeOfChildMixin asks it.
  ptr<IView> CurrentChild() { return GetChildView(); }
  // The child made so far (none is made here).
  void VisitChildViews(IViewVisitor& visitor) {
    if (child_.child) visitor.Visit(child_.child);
  }
  void OnDestroyView() {
    Base::OnDestroyView();
    child_.Evict();
  }

 protected:
  // "ChildViewMixin2::child_": its value is the child. Recalculating asks
  // the owner for the child, unlinks a child it held before and no longer
  // gets, and gives a child that it did not hold a new context (under a
  // linked owner this links the child); the child it holds already keeps
  // its context, which asks the owner for the child's place at every call.
  // It may be evicted when there is no child or the child is evictable;
  // evicting it unlinks a child that is still in a window.
  class ChildNode final : public DGDepNode {
   public:
    explicit ChildNode(ChildViewMixin2& owner) : owner_(owner) {}

    // Unlike the other holders of a child view, it gives every child it
    // takes a new context, also one placed before by another holder.
    bool Recalculate() override {
      typename Base::Final& f = owner_.Self();
      ReplaceChildView(child, f.CreateChildView(), [&f] { return f.MakeChildContext(); }, EChildContext::WhenTaken);
      return true;
    }
    bool CanEvict() override { return !child || child.IsEvictable(); }
    void OnEvict() override { DropChildView(child); }
    xstring GetDescription() override { return xstring("ChildViewMixin2::child_"); }
    void VisitObjects(IObjectVisitor& visitor) override {
      VisitPtr(visitor, owner_.AsView());
      VisitPtr(visitor, child);
    }

    ptr<IView> child;

   private:
    ChildViewMixin2& owner_;
  };

  ChildNode child_{*this};
};

// The sizes, size caps and priorities of a view that takes them from one
// child (the concrete class's CurrentChild(), null for none): the child's
// answers, 0 and FixedWidthFixedHeight without a child. The suggested size
// cannot be set.
template <class Base>
class SizeOfChildMixin : public Base {
 public:
  using Base::Base;
  coord_t GetSuggestedWidth() { return Of([](ptr<IView> c) { return c.GetSuggestedWidth(); }); }
  coord_t GetSuggestedHeight() { return Of([](ptr<IView> c) { return c.GetSuggestedHeight(); }); }
  coord_t GetMinWidth() { return Of([](ptr<IView> c) { return c.GetMinWidth(); }); }
  coord_t GetMaxWidth() { return Of([](ptr<IView> c) { return c.GetMaxWidth(); }); }
  coord_t GetMinHeight() { return Of([](ptr<IView> c) { return c.GetMinHeight(); }); }
  coord_t GetMaxHeight() { return Of([](ptr<IView> c) { return c.GetMaxHeight(); }); }
  void SetSuggestedWidth(coord_t) {}
  void SetSuggestedHeight(coord_t) {}
  ESizeCaps GetSizeCaps() {
    const ptr<IView> c = this->Self().CurrentChild();
    return c ? c.GetSizeCaps() : ESizeCaps::FixedWidthFixedHeight;
  }
  VarSizePriority GetVarWidthPriority() {
    const ptr<IView> c = this->Self().CurrentChild();
    return c ? c.GetVarWidthPriority() : 0;
  }
  VarSizePriority GetVarHeightPriority() {
    const ptr<IView> c = this->Self().CurrentChild();
    return c ? c.GetVarHeightPriority() : 0;
  }

 private:
  template <class F>
  coord_t Of(F f) {
    const ptr<IView> c = this->Self().CurrentChild();
    return c ? f(c) : 0;
  }
};

// How pixel margins a and b along an axis widen a child's extent e.
struct PixelMargins {
  static Box2d ChildBox(coord_t w, coord_t h, coord_t l, coord_t t, coord_t r, coord_t b) {
    return {l, t, w - r - l, h - b - t};
  }
  static coord_t Outer(coord_t e, coord_t a, coord_t b) { return e + a + b; }
};

// The sizes of a view that shows its one child inside margins (the
// concrete class's GetLeftMargin() .. GetBottomMargin(), asked at every
// call): the child's sizes (0 without a child) widened by Margins::Outer;
// the size caps and priorities are the child's (SizeOfChildMixin).
template <class Base, class Margins = PixelMargins>
class SizeInMarginsMixin : public SizeOfChildMixin<Base> {
 public:
  using SizeOfChildMixin<Base>::SizeOfChildMixin;

  coord_t GetSuggestedWidth() { return Width([](ptr<IView> c) { return c.GetSuggestedWidth(); }); }
  coord_t GetMinWidth() { return Width([](ptr<IView> c) { return c.GetMinWidth(); }); }
  coord_t GetMaxWidth() { return Width([](ptr<IView> c) { return c.GetMaxWidth(); }); }
  coord_t GetSuggestedHeight() { return Height([](ptr<IView> c) { return c.GetSuggestedHeight(); }); }
  coord_t GetMinHeight() { return Height([](ptr<IView> c) { return c.GetMinHeight(); }); }
  coord_t GetMaxHeight() { return Height([](ptr<IView> c) { return c.GetMaxHeight(); }); }

 private:
  template <class F>
  coord_t Width(F f) {
    auto& self = this->Self();
    const ptr<IView> child = self.CurrentChild();
    return Margins::Outer(child ? f(child) : 0, self.GetLeftMargin(), self.GetRightMargin());
  }
  template <class F>
  coord_t Height(F f) {
    auto& self = this->Self();
    const ptr<IView> child = self.CurrentChild();
    return Margins::Outer(child ? f(child) : 0, self.GetTopMargin(), self.GetBottomMargin());
  }
};

// What every context of a single-child view holds besides the window and
// the parent view: the view that owns the child. Root is the context's
// base (IViewContext, or a partial context such as ShiftedContext).
template <class Owner, class Root = IViewContext>
class BaseContext : public Root {
 public:
  BaseContext(ptr<IView> parent, Owner* owner) : Root(parent), owner(owner) {}
  Owner* owner;
};

// The context of a child placed inside its owner's margins L, T, R, B: its
// ambient size is the owner's less the margins, its origin lies at (L, T)
// in the owner, and it holds the points of [0, ambient width) x [0, ambient
// height); the window and screen conversions go through the owner's own
// context (without one, the owner is taken to lie at the origin, of size 0,
// and no point lies inside).
template <class Owner>
class Context : public BaseContext<Owner, ShiftedContext> {
 public:
  using BaseContext<Owner, ShiftedContext>::BaseContext;

  coord_t GetAmbientWidth() override {
    return this->owner->GetAmbientViewWidth() - this->owner->GetLeftMargin() - this->owner->GetRightMargin();
  }
  coord_t GetAmbientHeight() override {
    return this->owner->GetAmbientViewHeight() - this->owner->GetTopMargin() - this->owner->GetBottomMargin();
  }

 protected:
  Point2d Offset() override { return {this->owner->GetLeftMargin(), this->owner->GetTopMargin()}; }
  bool Holds(const Point2d& q) override {
    return 0 <= q.x && q.x < GetAmbientWidth() && 0 <= q.y && q.y < GetAmbientHeight();
  }
};

}  // namespace orvo
