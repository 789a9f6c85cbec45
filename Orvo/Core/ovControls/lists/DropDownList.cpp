#include "ovControls/lists/DropDownList.h"

#include <pango/pangocairo.h>

#include "ovControls/gen/CreateDropDownList.h"
#include "ovControls/gen/CreateDropDownListFactory.h"
#include "ovControls/gen/CreateTextListBox.h"
#include "ovControls/MouseCapture.h"
#include "ovControls/scrolling/PopupWindow.h"
#include "ovView/CairoDrawing.h"
#include "ovView/GLCanvasForView.h"
#include "ovView/gen/CreateViewUsingTheViewFactoryRegistry.h"

namespace orvo {

void PaintDropDownFaceParts(cairo_t* cr, const Box2d& box, EShadowEffect shadow, EFaceLightingEffect lighting,
                            const ColourRGBA& colour, coord_t bevel, bool notch, float64 sx, float64 sy,
                            const ColourRGBA& triangle, const ColourRGBA& textColour, const MMargins& margins,
                            const TextLayout& text) {
  CairoDrawShadedFace(cr, box, shadow, lighting, colour, bevel);
  CairoDrawTriangleArrow(cr, Box2d{box.x + box.w - box.h, box.y, box.h, box.h}, triangle, EDirection2D::Down, notch,
                         sx, sy);
  const coord_t th = text.GetPixelExtents().h;
  cairo_set_source_rgba(cr, textColour.R, textColour.G, textColour.B, textColour.A);
  cairo_move_to(cr, box.x + margins.Left, box.y + box.h * 0.5 - th * 0.5);
  pango_cairo_show_layout(cr, text.layout);
}

DropDownList::DropDownList(ptr<IDropDownListModel> model, DropDownListFactoryObject* factory)
    : FixedViewSizeMixin(model, factory) {}

void DropDownList::VisitObjects(IObjectVisitor& visitor) {
  FixedViewSizeMixin::VisitObjects(visitor);
  VisitPtr(visitor, popupList_);
}

bool DropDownList::OnMouseEvent(MouseEvent& e) {
  const bool over = e.isMouseInView && Model().IsEnabled() && !e.captureView;
  if (over != GetIsMouseOver()) SetIsMouseOver(over);
  if (IsLeftPress(e)) {
    if (!over) return false;
    TogglePopup();
    return true;
  }
  return over && e.type != EMouseEventType::WHEEL;
}

void DropDownList::TogglePopup() {
  if (!popup_) {
    IViewContext* c = GetContext();
    if (!c) return;
    const Point2d corner = c->ClientPosToScreen(Point2d{0, c->GetAmbientHeight()});
    const ptr<IView> list = CreateTextListBox(AsListBoxModel());
    if (!list) return;
    // Escape, or a press in the window beside the face, closes it untold,
    // as a second press on the face does.
    popup_ = CreatePopupWindow(AsView(), corner, list, Point2d{-1, -1}, [this] {
      if (popup_) TogglePopup();
    });
    if (!popup_) return;
    popupList_ = list;
  } else {
    PopupWindow* popup = popup_;
    popup_ = nullptr;
    popupList_ = nullptr;
    if (wxGLCanvasForView* owner = popup->GetOwnerCanvas()) {
      owner->SetFocusRedirect(nullptr);
      popup->SetOwnerCanvas(nullptr);
    }
    popup->GetCanvas()->PostDestroyParentEvent();
  }
  SetIsActive(!GetIsActive());
}

void DropDownList::OnItemSelected(int64 i, bool commit) {
  SetSelectedItem(i);
  // Only an open popup chooses: a closed one stays on screen until a later
  // turn of the loop destroys it, and a release or a Return that reaches its
  // list meanwhile must not choose a second time.
  if (!commit || !popup_) return;
  Model().OnOptionSelected(i);
  // The model may have closed the popup itself meanwhile.
  if (popup_) TogglePopup();
}

void DropDownList::CleanUpDrawing() {
  EvictModelFieldNodes();
  GetTexture().node.Evict();
  EvictLabelNodes();
}

void DropDownList::OnDestroyViewModel() {
  if (popupList_ && !popupList_.IsLinked()) {
    // The open popup's list is going while the popup is open: the popup
    // went with its parent window, and nothing may reach it any more.
    popup_ = nullptr;
    popupList_ = nullptr;
    SetIsActive(false);
  }
  CleanUpDrawing();
}

// ---- the factory and the creation by name

ptr<IViewFactory> CreateDropDownListFactory(const MDropDownListFactory& m) {
  return MakeRegisteredFactory<DropDownListFactoryObject>(m);
}

void SerialiseValue(Archive& ar, const DropDownListFactory& v) { SerialiseFactoryLook(ar, v.Params); }
InputArchive DeserialiseValue(InputArchive in, DropDownListFactory& v) { return DeserialiseFactoryLook(in, v.Params); }

ptr<IView> CreateDropDownList(ptr<IDropDownListModel> vm) {
  return CreateViewUsingTheViewFactoryRegistry("DropDownList", &IDropDownListModel::GetReflectedInterface(), vm);
}

}  // namespace orvo
