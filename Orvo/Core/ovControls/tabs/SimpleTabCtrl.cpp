/*
 * Assembles a tab strip and a page stack into one view and draws the frame around the shown page.
 * The strip's model is made first because the pan view wraps its view and the page model reads its
 * selection.
 */
#include "ovControls/tabs/SimpleTabCtrl.h"

#include <GL/gl.h>

#include "ovControls/gen/CreatePanView.h"
#include "ovControls/gen/CreateSimpleTabCtrl.h"
#include "ovControls/gen/CreateStackCtrl.h"
#include "ovControls/gen/CreateTabCtrl.h"
#include "ovControls/gen/CreateVBoxOf2Views.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ObjectSpace.h"
#include "ovView/GLDrawing.h"

namespace orvo {

void STCSelectedViewModel::VisitObjects(IObjectVisitor& visitor) {
  Base::VisitObjects(visitor);
  VisitPtr(visitor, m_);
  // tabs_ is a raw pointer, so the strip's model is reported here explicitly.
  VisitPtr(visitor, tabs_->AsIObject());
}

void STCSelectedViewModel::DrawChild(ssize_t, ptr<IView> childView, const Point2d& childSize) {
  DrawView(childView);
  DrawPageFrame(childSize);
}

void DrawPageFrame(const Point2d& size) {
  const coord_t w = size.x, h = size.y;
  glDisable(GL_DEPTH_TEST);
  BeginUntexturedBlend();
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4d(0, 0, 0, 1);
  // For a 200 by 100 page the bars cover x 0 to 1, x 199 to 200 and y 99 to 100; they overlap in
  // the corners, which opaque black hides.
  DrawQuad(Box2d{0, 0, 1, h});
  DrawQuad(Box2d{w - 1, 0, 1, h});
  DrawQuad(Box2d{0, h - 1, w, 1});
}

ptr<IView> CreateSimpleTabCtrl(ptr<ISimpleTabCtrlModel> m) {
  if (!m) {
    TraceNoModel("CreateSimpleTabCtrl");
    return nullptr;
  }
  auto* tabs = new STCTabsModel(m);
  RegisterGcObject(tabs->AsIObject());
  auto* pages = new STCSelectedViewModel(m, tabs);
  auto* pan = new STCPanModel(CreateTabCtrl(tabs->AsModel()));
  RegisterGcObject(pages->AsIObject());
  const ptr<IView> stack = CreateStackCtrl(pages->AsModel());
  RegisterGcObject(pan->AsIObject());
  const ptr<IView> panView = CreatePanView(pan->AsModel());
  const ptr<IView> table = CreateVBoxOf2Views(panView, stack);
  m.SetView(table);
  return table;
}

}  // namespace orvo
