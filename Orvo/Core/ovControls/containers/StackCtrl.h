// The stack: children on top of one another in the stack's own area, child
// 0 on top (drawn last, offered input first). The model chooses which
// children show, insets each from the stack's edges, places it by a
// justification, may draw it itself, and takes part in hit testing before
// and after the children. The stack caches nothing: every size is asked
// afresh, and the parents' nodes record those reads.
//
//   class StackCtrl final
//       : public DrawStackCtrlMixin<ContainerViewMixin<
//             ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<StackCtrl>>, IStackCtrlModel>, IStackCtrl>>
#pragma once

#include <functional>

#include "ovControls/containers/ContainerViews.h"
#include "ovControls/gen/IStackCtrlModel.h"
#include "ovView/DrawingState.h"

namespace orvo {

// The default answers of a stack's model: the stack is offered the mouse
// after its children, takes no keys or mouse of its own, takes its size
// from its children (fixed), shows every child over the whole area and
// draws each as it draws itself.
template <class Base>
class StackCtrlModelBaseMixin : public Base {
 public:
  using Base::Base;

  void SetView(ptr<IStackCtrl> tc) { stackCtrl_ = tc; }
  const ptr<IStackCtrl>& GetStackCtrl() const { return stackCtrl_; }

  void HitTest(IHitTestViewVisitor& visitor, const Point2d& pos, ssize_t numChildHits) {
    if (numChildHits >= 0) visitor.Visit(ptr<IView>(stackCtrl_), pos);
  }
  bool OnKey(const WindowsKeyEvent&) { return false; }
  bool OnMouseEvent(MouseEvent&) { return false; }
  coord_t GetSuggestedWidth() { return -1; }
  coord_t GetSuggestedHeight() { return -1; }
  ESizeCaps GetSizeCaps() { return ESizeCaps::FixedWidthFixedHeight; }
  bool ShowChildView(ssize_t) { return true; }
  MMargins GetChildMargins(ssize_t) { return MMargins{}; }
  void DrawChild(ssize_t, ptr<IView> childView, const Point2d&) { DrawView(childView); }

  void AssignViewWithStackChildContext(ptr<IView>& slot, ssize_t index, ptr<IView> view) {
    orvo::AssignViewWithStackChildContext(stackCtrl_, slot, index, view);
  }

  void VisitObjects(IObjectVisitor& visitor) {
    Base::VisitObjects(visitor);
    VisitPtr(visitor, stackCtrl_);
  }

 private:
  ptr<IStackCtrl> stackCtrl_;
};

namespace stack_layout {

// The stack's suggested width (height): the model's when not negative,
// else the largest child's with its margins.
coord_t Suggested(ptr<IStackCtrlModel> m, bool rows);
VarSizePriority Priority(ptr<IStackCtrlModel> m, bool rows);
// Child i's rectangle in a stack of ambient size (w, h).
Box2d ChildRect(ptr<IStackCtrlModel> m, ssize_t i, coord_t w, coord_t h);
// Child i's ambient width (height) in a stack whose ambient width and height
// the functions give. The other axis is read only for a child that keeps its
// aspect: a child's width must not wait on the stack's height, which may
// wait on the child's own height (text that wraps at its width).
coord_t ActualChildExtent(ptr<IStackCtrlModel> m, ssize_t i, const std::function<coord_t()>& w,
                          const std::function<coord_t()>& h, bool rows);
void Draw(ptr<IStackCtrlModel> m, coord_t w, coord_t h);
void HitTest(ptr<IStackCtrlModel> m, IHitTestViewVisitor& visitor, const Point2d& p, coord_t w, coord_t h);
bool OnKey(ptr<IStackCtrlModel> m, const WindowsKeyEvent& e);

}  // namespace stack_layout

template <class Base>
class DrawStackCtrlMixin : public Base {
 public:
  using Base::Base;

  coord_t GetSuggestedWidth() { return stack_layout::Suggested(this->Model(), false); }
  coord_t GetSuggestedHeight() { return stack_layout::Suggested(this->Model(), true); }
  coord_t GetMinWidth() { return GetSuggestedWidth(); }
  coord_t GetMaxWidth() { return GetSuggestedWidth(); }
  coord_t GetMinHeight() { return GetSuggestedHeight(); }
  coord_t GetMaxHeight() { return GetSuggestedHeight(); }
  ESizeCaps GetSizeCaps() { return this->Model().GetSizeCaps(); }
  VarSizePriority GetVarWidthPriority() { return stack_layout::Priority(this->Model(), false); }
  VarSizePriority GetVarHeightPriority() { return stack_layout::Priority(this->Model(), true); }
  bool OnMouseEvent(MouseEvent& e) { return this->Model().OnMouseEvent(e); }

  Box2d GetChildRect(ssize_t i) {
    return stack_layout::ChildRect(this->Model(), i, this->GetAmbientViewWidth(), this->GetAmbientViewHeight());
  }
  coord_t GetActualChildWidth(ssize_t i) { return ActualChildExtent(i, false); }
  coord_t GetActualChildHeight(ssize_t i) { return ActualChildExtent(i, true); }
  Point2d ChildPosToParent(ssize_t i, const Point2d& p) { return Geometry(i).ChildPosToParent(p); }
  Point2d ParentPosToChild(ssize_t i, const Point2d& p) { return Geometry(i).ParentPosToChild(p); }
  Point2d ClientPosToScreen(ssize_t i, const Point2d& p) { return Geometry(i).ClientPosToScreen(p); }
  Point2d ScreenPosToClient(ssize_t i, const Point2d& p) { return Geometry(i).ScreenPosToClient(p); }
  ViewPos WindowPosToClient(ssize_t i, const Point2d& p) { return Geometry(i).WindowPosToClient(p); }

  void Draw() { stack_layout::Draw(this->Model(), this->GetAmbientViewWidth(), this->GetAmbientViewHeight()); }
  void HitTest(IHitTestViewVisitor& visitor, const Point2d& p) {
    stack_layout::HitTest(this->Model(), visitor, p, this->GetAmbientViewWidth(), this->GetAmbientViewHeight());
  }
  bool OnKey(const WindowsKeyEvent& e) { return this->IsLinked() && stack_layout::OnKey(this->Model(), e); }

 private:
  ChildGeometry Geometry(ssize_t i) { return ChildGeometry{this->GetContext(), GetChildRect(i)}; }
  coord_t ActualChildExtent(ssize_t i, bool rows) {
    return stack_layout::ActualChildExtent(
        this->Model(), i, [this] { return this->GetAmbientViewWidth(); }, [this] { return this->GetAmbientViewHeight(); },
        rows);
  }
};

class StackCtrl final
    : public DrawStackCtrlMixin<
          ContainerViewMixin<ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<StackCtrl>>, IStackCtrlModel>, IStackCtrl>> {
 public:
  // Hands itself to the model (SetView) before it is registered.
  explicit StackCtrl(ptr<IStackCtrlModel> model) : DrawStackCtrlMixin(model) { model.SetView(AsViewInterface()); }
  ~StackCtrl() override { CheckDestruction(); }
};

}  // namespace orvo
