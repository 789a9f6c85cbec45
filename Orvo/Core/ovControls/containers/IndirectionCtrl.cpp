/*
 * Passes drawing, hit tests and input on to the child or the model. Draw and HitTest need only a
 * child, while input is declined at once unless the control is linked.
 */
#include "ovControls/containers/IndirectionCtrl.h"

#include "ovControls/containers/ContainerViews.h"
#include "ovControls/gen/CreateIndirectionCtrl.h"
#include "ovView/DrawingState.h"

namespace orvo {

void IndirectionCtrl::Draw() {
  if (const ptr<IView> child = CurrentChild()) DrawView(child);
}

void IndirectionCtrl::HitTest(IHitTestViewVisitor& visitor, const Point2d& pos) {
  if (const ptr<IView> child = CurrentChild()) child.HitTest(visitor, pos);
  visitor.Visit(AsView(), pos);
}

bool IndirectionCtrl::OnMouseEvent(MouseEvent& evt) { return IsLinked() && Model().OnMouseEvent(evt); }

bool IndirectionCtrl::OnKey(const WindowsKeyEvent& evt) {
  if (!IsLinked()) return false;
  if (Model().OnKey(evt)) return true;
  // Fetched only after the model has declined the key, so a child swapped in during that call gets
  // it.
  const ptr<IView> child = CurrentChild();
  return child ? child.OnKey(evt) : false;
}

ptr<IView> CreateIndirectionCtrl(ptr<IIndirectionCtrlModel> m) {
  return MakeViewOverModel<IndirectionCtrl>("CreateIndirectionCtrl", m);
}

}  // namespace orvo
