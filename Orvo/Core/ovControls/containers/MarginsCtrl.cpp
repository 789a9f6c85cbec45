/*
 * Holds the painting of the two stock margin models and the functions that build the controls. The
 * two functions that take a view first make and register a model, then go through
 * CreateMarginsCtrl, so both give the same kind of control and differ only in how the model's
 * DrawChild paints.
 */
#include "ovControls/containers/MarginsCtrl.h"

#include <GL/gl.h>

#include "ovControls/gen/CreateMarginsCtrl.h"
#include "ovControls/gen/CreatePropMarginsCtrl.h"
#include "ovControls/gen/CreateSimpleMarginsCtrl.h"
#include "ovControls/gen/CreateSimpleSolidBorderCtrl.h"
#include "ovView/DrawingState.h"
#include "ovView/GLDrawing.h"

namespace orvo {

void SimpleMarginsCtrlModel::DrawChild(ptr<IView> childView, const Point2d&) {
  // The control hands over a null child as well, so the check is needed.
  if (childView) DrawView(childView);
}

// Drawn from the child's origin: the control's band around the child's box
// lies at negative coordinates and beyond the box.
void SimpleSolidBorderCtrl::DrawChild(ptr<IView> childView, const Point2d& childSize) {
  const MMargins& m = Margins();
  const Box2d inner{0, 0, childSize.x, childSize.y};
  // With margins left 2, top 3, right 4, bottom 5 and a child of 100 by 50, this is the box at
  // (-2, -3) of size 106 by 58.
  const Box2d outer{-m.Left, -m.Top, childSize.x + m.Left + m.Right, childSize.y + m.Top + m.Bottom};
  BeginUntexturedBlend();
  glColor4d(innerColour.R, innerColour.G, innerColour.B, innerColour.A);
  DrawQuad(inner);
  glColor4d(outerColour.R, outerColour.G, outerColour.B, outerColour.A);
  FillRectOutsideRect(outer, inner);
  // Drawn last, so that the child lies over the inner colour.
  if (childView) DrawView(childView);
}

ptr<IView> CreateMarginsCtrl(ptr<IMarginsCtrlModel> m) { return MakeViewOverModel<MarginsCtrl>("CreateMarginsCtrl", m); }

ptr<IView> CreatePropMarginsCtrl(ptr<IMarginsCtrlModel> m) {
  return MakeViewOverModel<PropMarginsCtrl>("CreatePropMarginsCtrl", m);
}

ptr<IView> CreateSimpleMarginsCtrl(ptr<IView> view, const MMargins& margins) {
  auto* model = new SimpleMarginsCtrlModel(view, margins);
  RegisterGcObject(model->AsIObject());
  return CreateMarginsCtrl(model->AsModel());
}

ptr<IView> CreateSimpleSolidBorderCtrl(ptr<IView> view, const MMargins& margins, const ColourRGBA& innerColour,
                                       const ColourRGBA& outerColour) {
  auto* model = new SimpleSolidBorderCtrl(view, margins, innerColour, outerColour);
  RegisterGcObject(model->AsIObject());
  return CreateMarginsCtrl(model->AsModel());
}

}  // namespace orvo
