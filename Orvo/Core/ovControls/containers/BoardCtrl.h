// The board: any number of children placed freely, each at its own
// suggested size under a translation and a scale that the model gives
// (MHomogTrans2d; its rotation is not applied). Child N - 1 is drawn first
// and child 0 last, on top; the model paints between them through its draw
// hook. The board reports itself to hit tests after its children, so its
// model sees every mouse event first, then the children from the one on
// top downwards. Everything else (size, children, keys first) comes from
// the model; the board caches nothing. The model gives each child a
// BoardChildContext, whose questions the board's IBoardCtrl answers.
//
//   class BoardCtrl final
//       : public ContainerViewMixin<ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<BoardCtrl>>, IBoardCtrlModel>,
//                                   IBoardCtrl>
#pragma once

#include "ovControls/containers/ChildPlacement.h"
#include "ovControls/containers/ContainerViews.h"
#include "ovControls/gen/IBoardCtrlModel.h"

namespace orvo {

class BoardCtrl final
    : public ContainerViewMixin<ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<BoardCtrl>>, IBoardCtrlModel>,
                                IBoardCtrl> {
 public:
  // Hands itself to the model (SetView) before it is registered.
  explicit BoardCtrl(ptr<IBoardCtrlModel> model) : ContainerViewMixin(model) { model.SetView(AsViewInterface()); }
  ~BoardCtrl() override { CheckDestruction(); }

  // Where child i lies: the model's transform without its rotation.
  ChildPlacement Placement(ssize_t i);

  // ---- IView
  void Draw();
  void HitTest(IHitTestViewVisitor& visitor, const Point2d& p);
  bool OnMouseEvent(MouseEvent& e) { return Model().OnMouseEvent(e); }
  bool OnKey(const WindowsKeyEvent& e);
  coord_t GetSuggestedWidth() { return Model().GetSuggestedWidth(); }
  coord_t GetMinWidth() { return Model().GetSuggestedWidth(); }
  coord_t GetMaxWidth() { return Model().GetSuggestedWidth(); }
  coord_t GetSuggestedHeight() { return Model().GetSuggestedHeight(); }
  coord_t GetMinHeight() { return Model().GetSuggestedHeight(); }
  coord_t GetMaxHeight() { return Model().GetSuggestedHeight(); }
  ESizeCaps GetSizeCaps() { return Model().GetSizeCaps(); }
  VarSizePriority GetVarWidthPriority() { return Model().GetVarWidthPriority(); }
  VarSizePriority GetVarHeightPriority() { return Model().GetVarHeightPriority(); }

  // ---- IBoardCtrl, for child i (0 for the sizes of an index without a
  // child, and no point inside it).
  coord_t GetActualChildWidth(ssize_t i);
  coord_t GetActualChildHeight(ssize_t i);
  Point2d ChildPosToParent(ssize_t i, const Point2d& p) { return Placement(i).ToParent(p); }
  Point2d ParentPosToChild(ssize_t i, const Point2d& p) { return Placement(i).ToChild(p); }
  Point2d ClientPosToScreen(ssize_t i, const Point2d& p);
  Point2d ScreenPosToClient(ssize_t i, const Point2d& p);
  ViewPos WindowPosToClient(ssize_t i, const Point2d& p);
};

}  // namespace orvo
