// What the views of the decorators share: the node through which a
// decorator view holds the view it decorates, the level of the decorators
// that are as large as their child, the two focus tests of the views that
// take input, the bounds of a transform read from settings that peers
// write, and the zoom about a point.
#pragma once

#include <cmath>

#include "ovControls/ChildViewSlot.h"
#include "ovGeom/Geom2D.h"
#include "ovObject/DGNode.h"
#include "ovObject/IObjectVisitor.h"
#include "ovView/IView.h"

namespace orvo {

// The node "<Owner>::GetChildView()" of a decorator view: its value is the
// child the view was made over. Evaluating it unlinks a different child
// held before from its window, and gives a child without context a new
// Context over the owner (under a linked owner this links the child).
// Evicting it (when the child is absent or evictable) drops the child,
// unlinking it when it is still in a window.
template <class Owner, class Context>
class DecoratorChildNode final : public DGDepNode {
 public:
  DecoratorChildNode(Owner& owner, const char* description, ptr<IView> child)
      : owner_(owner), description_(description), child_(child) {}

  // The child, the node brought up to date first.
  ptr<IView> Get() {
    Evaluate();
    return held_;
  }
  // The child last obtained (null before the first Get and after eviction).
  ptr<IView> Held() const { return held_; }
  // The child the view was made over.
  ptr<IView> Child() const { return child_; }

  bool Recalculate() override {
    return ReplaceChildView(held_, child_, [this] { return new Context(owner_.AsView(), &owner_); });
  }
  bool CanEvict() override { return !held_ || held_.IsEvictable(); }
  void OnEvict() override { DropChildView(held_); }
  xstring GetDescription() override { return xstring(description_); }
  void VisitObjects(IObjectVisitor& visitor) override {
    VisitPtr(visitor, owner_.AsView());
    VisitPtr(visitor, child_);
    VisitPtr(visitor, held_);
  }

 private:
  Owner& owner_;
  const char* description_;
  ptr<IView> child_;
  ptr<IView> held_;
};

// The level of a decorator view that keeps its settings and holds its
// child through the node "<Final>::GetChildView()", and is as large as the
// child suggests, fixed (the transform and the pan and zoom decorators):
// its size, its children, what it references and its destruction. Final
// passes itself, and answers the rest of IView.
template <class Final, class Settings, class Context, class Base>
class ChildSizedDecoratorMixin : public Base {
 public:
  ChildSizedDecoratorMixin(Final& self, Settings* settings, const char* childNodeName, ptr<IView> child)
      : settings_(settings), child_(self, childNodeName, child) {}

  Settings* GetSettings() const { return settings_; }
  // The child, given its context on first use.
  ptr<IView> GetChildView() { return child_.Get(); }

  // The model level's nodes and the child node go, after the levels below.
  void OnDestroyView() {
    Base::OnDestroyView();
    this->EvictModelFieldNodes();
    child_.Evict();
  }
  void VisitChildViews(IViewVisitor& visitor) {
    if (const ptr<IView> child = child_.Held()) visitor.Visit(child);
  }
  ptr<IViewModel> GetViewModel() { return {}; }

  // The child's suggested size (0 without a child), which cannot be set.
  coord_t GetSuggestedWidth() {
    const ptr<IView> child = GetChildView();
    return child ? child.GetSuggestedWidth() : 0;
  }
  coord_t GetSuggestedHeight() {
    const ptr<IView> child = GetChildView();
    return child ? child.GetSuggestedHeight() : 0;
  }
  coord_t GetMinWidth() { return GetSuggestedWidth(); }
  coord_t GetMaxWidth() { return GetSuggestedWidth(); }
  coord_t GetMinHeight() { return GetSuggestedHeight(); }
  coord_t GetMaxHeight() { return GetSuggestedHeight(); }
  void SetSuggestedWidth(coord_t) {}
  void SetSuggestedHeight(coord_t) {}
  ESizeCaps GetSizeCaps() { return ESizeCaps::FixedWidthFixedHeight; }
  VarSizePriority GetVarWidthPriority() { return 0; }
  VarSizePriority GetVarHeightPriority() { return 0; }

  void VisitObjects(IObjectVisitor& visitor) {
    VisitPtr(visitor, settings_->AsIObject());
    VisitPtr(visitor, child_.Child());
  }

 protected:
  Settings* settings_;
  DecoratorChildNode<Final, Context> child_;
};

// Whether the window's focus view is `view` itself and the window has the
// keyboard focus.
inline bool DecoratorHoldsFocus(ptr<IView> view) { return ViewHasFocus(view); }
// Whether the window's focus view is `view` or one of its descendants and
// the window has the keyboard focus.
inline bool FocusIsWithin(ptr<IView> view) {
  const ViewWithFocus f = GetViewWithFocusOfView(view);
  return f.hasKeyboardFocus && f.view && IsSelfOrAncestorView(f.view, view);
}

// The toolkit's key codes of the keys the decorators take.
inline constexpr int32 kDecoratorKeyHome = 313;
inline constexpr int32 kDecoratorKeyLeft = 314;
inline constexpr int32 kDecoratorKeyUp = 315;
inline constexpr int32 kDecoratorKeyRight = 316;
inline constexpr int32 kDecoratorKeyDown = 317;

// The largest coordinate a decorator takes from its settings: translations
// and scaled sizes beyond it (or not finite) come from a peer's bad value,
// and leave the child without room.
inline constexpr float64 kMaxDecoratorCoord = 1e9;
inline bool IsSaneCoord(float64 v) { return std::isfinite(v) && std::fabs(v) <= kMaxDecoratorCoord; }
inline bool IsSanePoint(const Point2d& p) { return IsSaneCoord(p.x) && IsSaneCoord(p.y); }

}  // namespace orvo
