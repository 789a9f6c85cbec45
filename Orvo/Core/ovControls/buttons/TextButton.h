// The text button: the toolkit's standard push button, a shaded face with a
// one-line label in one of six appearances chosen by the button state,
// reporting presses to its model as button events. Registered as
// "TextButton" by RegisterStandardControls and made by CreateTextButton;
// CreateSimpleTextButton makes one from a label and a click handler.
#pragma once

#include <cairo.h>

#include <functional>

#include "ovControls/LabelLayout.h"
#include "ovControls/LookFactory.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/buttons/PressButton.h"
#include "ovControls/gen/ButtonState.h"
#include "ovControls/gen/EButtonEvent.h"
#include "ovControls/gen/ITextButtonModel.h"
#include "ovControls/gen/MButtonAppearance.h"
#include "ovControls/gen/MButtonFactory.h"
#include "ovControls/gen/MButtonParams.h"
#include "ovControls/gen/TextButtonFactory.h"
#include "ovControls/gen/TransientButtonStateModel.h"

namespace orvo {

// The appearance of the state bits, the first that applies: Disabled when
// not enabled, then Depressed, KeyboardFocus, MouseOver, Captured (pressed
// with the pointer moved off), else Enabled.
const MButtonAppearance& ChooseButtonAppearance(const MButtonParams& look, ButtonState bs);

// Paints a text button into the rectangle: the whole rectangle as one
// shaded face of the appearance's effects and colour and the look's bevel,
// then the label (laid out already) in the box inside the margins, moved by
// the appearance's label offset, justified, black at the face colour's
// alpha.
void PaintTextButton(cairo_t* cr, const Box2d& box, const MButtonParams& look, ButtonState bs,
                     EHorizJustification hj, EVertJustification vj, const TextLayout& label);

// Default answers of a text button's model: enabled, centred, no label,
// deaf to the events. The IViewModel operations come from below.
template <class Base>
class TextButtonModelBaseMixin : public Base {
 public:
  using Base::Base;
  bool IsEnabled() { return true; }
  EHorizJustification GetHorizJust() { return EHorizJustification::Centre; }
  EVertJustification GetVertJust() { return EVertJustification::Centre; }
  xstring GetLabel() { return xstring(); }
  void OnButtonEvent(EButtonEvent) {}
};

class TextButton;

// The factory registered as "TextButton".
class TextButtonFactoryObject final
    : public LookFactoryMixin<TextButtonFactoryObject,
                              TextButtonFactory_interface_mixin<
                                  TextButtonFactoryObject,
                                  TextButtonFactory_model_mixin<TextButtonFactoryObject,
                                                                IObjectBaseMixin<TextButtonFactoryObject>>>,
                              TextButton, ITextButtonModel> {
 public:
  explicit TextButtonFactoryObject(const MButtonFactory& look) { _model_.Params = look; }
  const ReflectedClass* GetReflectedClass() { return &GetReflectedClass_TextButtonFactory(); }
};

struct DrawTextButtonNames {
  static constexpr const char* kTextLayoutNode = "DrawTextButtonMixin2::GetTextLayout()";
  static constexpr const char* kSizeNode = "DrawTextButtonMixin2::Size";
};

// The text button's painting and its size: the label's logical extents and
// the look's margins.
template <class Base>
class DrawTextButtonMixin2 : public LabelLayoutMixin<Base, DrawTextButtonNames> {
 public:
  using LabelLayoutMixin<Base, DrawTextButtonNames>::LabelLayoutMixin;

  void CairoDraw(cairo_t* cr, const Box2d& box) {
    const ButtonState bs = ReadButtonState(this->Self());
    const EVertJustification vj = this->Model().GetVertJust();
    const EHorizJustification hj = this->Model().GetHorizJust();
    const TextLayout& label = this->GetTextLayout();
    PaintTextButton(cr, box, this->GetFactory().GetModel().Params.ButtonParams, bs, hj, vj, label);
  }
  // The margins are read as they are (only the font and the label make the
  // size change).
  Point2d SizeAroundLabel(const Box2i& label) {
    const MMargins& m = this->GetFactory().GetModel().Params.ButtonParams.Margins;
    return Point2d{label.w + m.Left + m.Right, label.h + m.Top + m.Bottom};
  }
};

template <class Base>
using PressButtonMixin2 = PressButtonEventsMixin<Base>;

class TextButton final
    : public PressButtonMixin2<FixedViewSizeMixin<DrawTextButtonMixin2<DrawWithCairoMixin<
          TransientButtonStateModel_model_mixin<TextButton, ViewModelMixin<BaseViewMixin<IObjectBaseMixin<TextButton>>,
                                                                           ITextButtonModel, TextButtonFactoryObject>>>>>> {
 public:
  TextButton(ptr<ITextButtonModel> model, TextButtonFactoryObject* factory) : PressPatternMixin(model, factory) {}
  ~TextButton() override { CheckDestruction(); }
};

// A text button's model of a label and a click handler: enabled, centred,
// and a click calls the handler (an empty one does nothing).
class SimpleTextButtonModel final
    : public TextButtonModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<SimpleTextButtonModel>>> {
 public:
  SimpleTextButtonModel(const xstring& label, std::function<void()> onClick)
      : label_(label), onClick_(std::move(onClick)) {}

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<SimpleTextButtonModel, IViewModel, ITextButtonModel>(this, i);
  }
  void VisitObjects(IObjectVisitor&) {}

  xstring GetLabel() { return label_; }
  void OnButtonEvent(EButtonEvent e) {
    if (e == EButtonEvent::EndPressed && onClick_) onClick_();
  }

 private:
  xstring label_;
  std::function<void()> onClick_;
};

// A text button of the look registered as "TextButton" now, showing the
// label; a click calls the handler.
ptr<IView> CreateSimpleTextButton(const xstring& label, std::function<void()> onClick);

}  // namespace orvo
