/*
 * Draws an etched, labelled frame and supplies the border model that the generic bordered control
 * asks for painting and margins. Look values come from the factory and the label from the
 * application's model; both meet in one cached text layout, which painting and the top margin
 * share, so the frame and the child's position agree on the label's height.
 */
#include "ovControls/basic/GroupBox.h"
#include "ovControls/gen/CreateGroupBox.h"
#include "ovControls/gen/CreateGroupBoxFactory.h"
#include "ovControls/gen/CreateSimpleGroupBox.h"

#include <cmath>

namespace orvo {

// The half-pixel offsets let a one-pixel stroke fill whole pixels instead of straddling two. There
// are two open pieces: the top edge left of the gap, then clockwise from g1 round to the start of
// the first piece.
void GroupBoxFramePath(cairo_t* cr, const Box2d& r, float64 b, float64 g0, float64 g1) {
  const float64 L = r.x + 0.5, R = r.x + r.w - 0.5, T = r.y + 0.5, B = r.y + r.h - 0.5;
  cairo_move_to(cr, L + b, T);
  cairo_line_to(cr, g0, T);
  cairo_move_to(cr, g1, T);
  cairo_line_to(cr, R - b, T);
  cairo_line_to(cr, R, T + b);
  cairo_line_to(cr, R, B - b);
  cairo_line_to(cr, R - b, B);
  cairo_line_to(cr, L + b, B);
  cairo_line_to(cr, L, B - b);
  cairo_line_to(cr, L, T + b);
  cairo_line_to(cr, L + b, T);
}

void PaintGroupBox(cairo_t* cr, const Box2d& rect, const MGroupBoxFactory& look, const TextLayout& label) {
  const Box2i extents = label.GetPixelExtents();
  const float64 lw = extents.w, lh = extents.h;
  // With a label 15 high, d is 7: the frame starts 7 lower and is 7 shorter, so its bottom edge
  // stays in place.
  const float64 d = std::trunc(lh / 2);
  const Box2d frame{rect.x, rect.y + d, rect.w, rect.h - d};
  // With TextIndent 8, TextMargin 2 and a label 40 wide at x = 0, the gap runs from 8 to 52 and
  // the text starts at 10.
  const float64 g0 = rect.x + look.TextIndent;
  const float64 g1 = rect.x + look.TextIndent + look.TextMargin + lw + look.TextMargin;

  cairo_set_line_width(cr, 1.0);
  const ColourRGBA& light = look.HighLightColour;
  cairo_set_source_rgba(cr, light.R, light.G, light.B, light.A);
  // Both frames have the same size, one pixel apart: at x = 0 and width 100 this one spans columns
  // 1 to 99 and the dark one 0 to 98. Dark goes second, so it wins where they cross.
  GroupBoxFramePath(cr, Box2d{frame.x + 1, frame.y + 1, frame.w - 1, frame.h - 1}, look.Bevel, g0, g1);
  cairo_stroke(cr);
  const ColourRGBA& dark = look.DarkShadowColour;
  cairo_set_source_rgba(cr, dark.R, dark.G, dark.B, dark.A);
  GroupBoxFramePath(cr, Box2d{frame.x, frame.y, frame.w - 1, frame.h - 1}, look.Bevel, g0, g1);
  cairo_stroke(cr);

  // The layout's top-left at the point: its logical extents placed at the
  // start of a box of their own size.
  const ColourRGBA& t = look.TextColour;
  const Box2d at{rect.x + look.TextIndent + look.TextMargin, rect.y, lw, lh};
  label.Draw(cr, at, EHorizJustification::Left, EVertJustification::Top, t.R, t.G, t.B, t.A);
}

// ---- the border model

const MGroupBoxFactory& GroupBox_UBorderCtrlModel::Look() { return GetFactory().GetModel().Params; }

// The useful result is layout_, filled in place; GetTextLayout() ignores the returned length. Read
// layout_ through that method, or it may be stale.
int32 GroupBox_UBorderCtrlModel::ComputeTextLayout() {
  layout_.SetFont(GetFactory().font_description());
  layout_.SetText(Model().GetLabel());
  return layout_.textLength;
}

void GroupBox_UBorderCtrlModel::DrawBorder(cairo_t* cr, const Box2d& rect) {
  const TextLayout& label = GetTextLayout();
  PaintGroupBox(cr, rect, Look(), label);
}

// The 2 here, and in the right and bottom margins, is the width of the two strokes side by side.
coord_t GroupBox_UBorderCtrlModel::GetLeftMargin() { return Look().InnerMargins.Left + 2; }
// Uses the label's full height, though the frame's top runs at half of it, so the child starts
// below the text: height 15 and InnerMargins.Top 4 give 19.
coord_t GroupBox_UBorderCtrlModel::GetTopMargin() {
  const TextLayout& label = GetTextLayout();
  return label.GetPixelExtents().h + Look().InnerMargins.Top;
}
coord_t GroupBox_UBorderCtrlModel::GetRightMargin() { return Look().InnerMargins.Right + 2; }
coord_t GroupBox_UBorderCtrlModel::GetBottomMargin() { return Look().InnerMargins.Bottom + 2; }

// ---- the factory

ptr<IView> GroupBoxFactoryObject::CreateView(const ReflectedInterface* ri, AnyInterface vm) {
  return CreateBorderedView<GroupBox_UBorderCtrlModel, IGroupBoxModel>(ri, vm, this);
}

ptr<IViewFactory> CreateGroupBoxFactory(const MGroupBoxFactory& m) { return MakeRegisteredFactory<GroupBoxFactoryObject>(m); }

void SerialiseValue(Archive& ar, const GroupBoxFactory& v) { SerialiseFactoryLook(ar, v.Params); }
InputArchive DeserialiseValue(InputArchive in, GroupBoxFactory& v) { return DeserialiseFactoryLook(in, v.Params); }

ptr<IView> CreateSimpleGroupBox(ptr<IView> view, const xstring& label) {
  auto* model = new SimpleGroupBoxModel(view, label);
  RegisterGcObject(model->AsIObject());
  return CreateGroupBox(gen::InterfaceOf<IGroupBoxModel>(model));
}

}  // namespace orvo
