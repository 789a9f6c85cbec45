/*
 * Supplies the bodies behind the bordered controls: drawing a child at its box, answering the
 * child's context questions, and painting the standard shaded panel. The factory wraps an
 * application model in a border model, and the generic control built over that calls back into
 * DrawBorder for the painting. The child is drawn separately, through DrawChildInBox.
 */
#include "ovControls/basic/BorderCtrl.h"

#include "ovControls/LookFactory.h"
#include "ovControls/containers/ContainerViews.h"
#include "ovControls/gen/CreateBorderCtrlFactory.h"
#include "ovView/CairoDrawing.h"
#include "ovView/DrawingState.h"

namespace orvo {

// The child comes as a function, not a view, so that UBorderCtrlMixin::Draw can pass
// GetChildView() uncalled; evaluating it before the callback runs would create children that are
// not visible.
void DrawChildInBox(const Box2d& box, const std::function<ptr<IView>()>& child) {
  DrawAtChildRect(box, [&] {
    if (const ptr<IView> c = child()) DrawView(c);
  });
}

// ---- the child's context

bool UBorderCtrlContext::OwnerHasContext() { return owner->GetContext() != nullptr; }

// Whether the owner has a context is tested at each call, never remembered, and the base versions
// run only when it has one.
coord_t UBorderCtrlContext::GetAmbientWidth() { return OwnerHasContext() ? Context::GetAmbientWidth() : 0; }
coord_t UBorderCtrlContext::GetAmbientHeight() { return OwnerHasContext() ? Context::GetAmbientHeight() : 0; }
Point2d UBorderCtrlContext::ClientPosToScreen(const Point2d& p) {
  return OwnerHasContext() ? Context::ClientPosToScreen(p) : p;
}
Point2d UBorderCtrlContext::ScreenPosToClient(const Point2d& p) {
  return OwnerHasContext() ? Context::ScreenPosToClient(p) : p;
}
ViewPos UBorderCtrlContext::WindowPosToClient(const Point2d& p) {
  return OwnerHasContext() ? Context::WindowPosToClient(p) : ViewPos{p, false};
}

ptr<IView> CreateUBorderCtrl(ptr<IUBorderCtrlModel> model) { return MakeRegisteredView<UBorderCtrl>(model); }

// ---- the standard "BorderCtrl"

void UBorderCtrlModel::DrawBorder(cairo_t* cr, const Box2d& rect) {
  // Nothing is kept between paintings: the model is asked each time. The call below takes shadow
  // before lighting.
  const coord_t bevel = Model().GetBevel();
  const ColourRGBA colour = Model().GetColour();
  const EFaceLightingEffect lighting = Model().GetFaceLightingEffect();
  const EShadowEffect shadow = Model().GetShadowEffect();
  CairoDrawShadedFace(cr, rect, shadow, lighting, colour, bevel);
}

ptr<IView> BorderCtrlFactoryObject::CreateView(const ReflectedInterface* ri, AnyInterface vm) {
  return CreateBorderedView<UBorderCtrlModel, IBorderCtrlModel>(ri, vm, this);
}

ptr<IViewFactory> CreateBorderCtrlFactory(const MBorderCtrlFactory& m) {
  return MakeRegisteredFactory<BorderCtrlFactoryObject>(m);
}

void SerialiseValue(Archive& ar, const BorderCtrlFactory& v) { SerialiseFactoryLook(ar, v.Params); }
InputArchive DeserialiseValue(InputArchive in, BorderCtrlFactory& v) { return DeserialiseFactoryLook(in, v.Params); }

}  // namespace orvo
