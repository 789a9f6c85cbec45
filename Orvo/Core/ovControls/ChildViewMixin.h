// Views with one child: the level that makes and keeps the child
// (ChildViewMixin2) and the context such a view gives it (Context over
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

#include "ovControls/ViewMixins.h"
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
  // the owner for the child and gives a child that is not null a new
  // context (under a linked owner this links the child). It may be evicted
  // when there is no child or the child is evictable; evicting it unlinks
  // a child that is still in a window.
  class ChildNode final : public DGDepNode {
   public:
    explicit ChildNode(ChildViewMixin2& owner) : owner_(owner) {}

    bool Recalculate() override {
      typename Base::Final& f = owner_.Self();
      child = f.CreateChildView();
      if (child) child.SetContext(f.MakeChildContext());
      return true;
    }
    bool CanEvict() override { return !child || child.IsEvictable(); }
    void OnEvict() override {
      const ptr<IView> old = child;
      child = nullptr;
      if (IViewWindow* w = GetViewWindowOfView(old)) w->UnlinkViewNotification(old);
    }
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

// What every context of a single-child view holds besides the window and
// the parent view: the view that owns the child.
template <class Owner>
class BaseContext : public IViewContext {
 public:
  BaseContext(ptr<IView> parent, Owner* owner) : IViewContext(parent), owner(owner) {}
  Owner* owner;
};

// The context of a child placed inside its owner's margins L, T, R, B: its
// ambient size is the owner's less the margins, its origin lies at (L, T)
// in the owner, and the window and screen conversions go through the
// owner's own context (without one, the owner is taken to lie at the
// origin, of size 0, and no point lies inside).
template <class Owner, class Base = BaseContext<Owner>>
class Context : public Base {
 public:
  using Base::Base;

  coord_t GetAmbientWidth() override {
    return this->owner->GetAmbientViewWidth() - this->owner->GetLeftMargin() - this->owner->GetRightMargin();
  }
  coord_t GetAmbientHeight() override {
    return this->owner->GetAmbientViewHeight() - this->owner->GetTopMargin() - this->owner->GetBottomMargin();
  }
  Point2d ChildPosToParent(const Point2d& p) override {
    const Point2d o = Origin();
    return {p.x + o.x, p.y + o.y};
  }
  Point2d ParentPosToChild(const Point2d& p) override {
    const Point2d o = Origin();
    return {p.x - o.x, p.y - o.y};
  }
  Point2d ClientPosToScreen(const Point2d& p) override {
    const Point2d inOwner = ChildPosToParent(p);
    IViewContext* c = this->owner->GetContext();
    return c ? c->ClientPosToScreen(inOwner) : inOwner;
  }
  Point2d ScreenPosToClient(const Point2d& p) override {
    IViewContext* c = this->owner->GetContext();
    return ParentPosToChild(c ? c->ScreenPosToClient(p) : p);
  }
  ViewPos WindowPosToClient(const Point2d& p) override {
    IViewContext* c = this->owner->GetContext();
    const ViewPos inOwner = c ? c->WindowPosToClient(p) : ViewPos{p, false};
    const Point2d q = ParentPosToChild(inOwner.pos);
    return ViewPos{q, inOwner.inside && 0 <= q.x && q.x < GetAmbientWidth() && 0 <= q.y && q.y < GetAmbientHeight()};
  }

 private:
  Point2d Origin() { return {this->owner->GetLeftMargin(), this->owner->GetTopMargin()}; }
};

}  // namespace orvo
