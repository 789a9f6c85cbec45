/*
 * Picks a text button's appearance from its state bits, paints the face and label with it, and
 * builds the button's factory and a ready-made button from a label and a handler. The painting
 * functions keep no state: all they use comes in as arguments. The ready-made button is a small
 * model passed on to CreateTextButton.
 */
#include "ovControls/buttons/TextButton.h"

#include "ovControls/gen/CreateButtonFactory.h"
#include "ovControls/gen/CreateTextButton.h"
#include "ovView/CairoDrawing.h"

namespace orvo {

// The result refers into the look, so the look must outlive its use.
const MButtonAppearance& ChooseButtonAppearance(const MButtonParams& look, ButtonState bs) {
  if (!HasButtonBit(bs, EButtonState::Enabled)) return look.Disabled;
  if (HasButtonBit(bs, EButtonState::Depressed)) return look.Depressed;
  if (HasButtonBit(bs, EButtonState::KeyboardFocus)) return look.KeyboardFocus;
  if (HasButtonBit(bs, EButtonState::MouseOver)) return look.MouseOver;
  if (HasButtonBit(bs, EButtonState::MouseCaptured)) return look.Captured;
  return look.Enabled;
}

void PaintTextButton(cairo_t* cr, const Box2d& box, const MButtonParams& look, ButtonState bs,
                     EHorizJustification hj, EVertJustification vj, const TextLayout& label) {
  const MButtonAppearance& a = ChooseButtonAppearance(look, bs);
  CairoDrawShadedFace(cr, box, a.ShadowEffect, a.FaceLightingEffect, a.Colour, look.Bevel);
  const MMargins& m = look.Margins;
  // The offset moves the box without shrinking it: with x 10, width 100, margins 4 and 6 and
  // offset 1, the label box starts at 15 and is 90 wide.
  const Box2d labelBox{box.x + m.Left + a.LabelOffset.x, box.y + m.Top + a.LabelOffset.y,
                       box.w - m.Left - m.Right, box.h - m.Top - m.Bottom};
  label.Draw(cr, labelBox, hj, vj, 0, 0, 0, a.Colour.A);
}

ptr<IViewFactory> CreateButtonFactory(const MButtonFactory& m) { return MakeRegisteredFactory<TextButtonFactoryObject>(m); }

ptr<IView> CreateSimpleTextButton(const xstring& label, std::function<void()> onClick) {
  auto* model = new SimpleTextButtonModel(label, std::move(onClick));
  RegisterGcObject(model->AsIObject());
  return CreateTextButton(gen::InterfaceOf<ITextButtonModel>(model));
}

}  // namespace orvo
