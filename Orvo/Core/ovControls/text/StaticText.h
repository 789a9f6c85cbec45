// Static text: a text the user cannot edit, laid out, scrolled and drawn as
// the edit-text control draws its text.
//
// - StaticTextCtrlFactoryObject, registered as "StaticTextCtrl", adapts an
//   IStaticTextCtrlModel to the edit-text control's model through one
//   StaticTextCtrlModel per view (no caret, no focus, no edits) and has the
//   view made by the factory registered as "EditTextCtrl", whose look is
//   then the static text's. The factory's own look and its node
//   "StaticTextCtrlFactory::GetEditTextCtrlFactory()" (an edit-text factory
//   of that look) are kept for whoever asks.
// - SimpleStaticTextCtrl (CreateSimpleStaticTextCtrl): a fixed string as a
//   static text control, laid out at the width it is given.
// - SimpleStaticTextBoxModel (CreateSimpleStaticTextCtrl2): a fixed string
//   in a font and colour in a bare text box, with no background.
//
// GUI thread only.
#pragma once

#include "ovControls/LookFactory.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/gen/IEditTextCtrlModel.h"
#include "ovControls/gen/IStaticTextCtrlModel.h"
#include "ovControls/gen/ITextBoxModel.h"
#include "ovControls/gen/MEditTextCtrlFactory.h"
#include "ovControls/gen/StaticTextCtrlFactory.h"
#include "ovControls/text/EditTextCtrl.h"
#include "ovControls/text/ImmutableTextBoxMixin.h"
#include "ovControls/text/TextBox.h"
#include "ovObject/ModelMixin.h"

namespace orvo {

class TextBox;

// The factory registered as "StaticTextCtrl".
class StaticTextCtrlFactoryObject final
    : public StaticTextCtrlFactory_interface_mixin<
          StaticTextCtrlFactoryObject,
          StaticTextCtrlFactory_model_mixin<StaticTextCtrlFactoryObject, IObjectBaseMixin<StaticTextCtrlFactoryObject>>> {
 public:
  explicit StaticTextCtrlFactoryObject(const MEditTextCtrlFactory& look);
  const ReflectedClass* GetReflectedClass() { return &GetReflectedClass_StaticTextCtrlFactory(); }
  void VisitObjects(IObjectVisitor& visitor);

  // A static text for an IStaticTextCtrlModel; null for any other
  // interface, and for a null model.
  ptr<IView> CreateView(const ReflectedInterface* ri, AnyInterface vm);

  // An edit-text factory of this factory's look (remade when it changes).
  ptr<IViewFactory> GetEditTextCtrlFactory() { return editTextFactory_.Get(); }

 private:
  gen::DGCachedMember<ptr<IViewFactory>> editTextFactory_;
};

// The text of a static text as its node caches it (counted as changed at
// every recalculation).
struct StaticTextValue {
  xstring text;
};

// The edit-text model of one static text view.
class StaticTextCtrlModel final
    : public ForwardTextScrollingMixin<
          ViewModelMixin<IObjectBaseMixin<StaticTextCtrlModel>, IStaticTextCtrlModel, StaticTextCtrlFactoryObject>> {
 public:
  StaticTextCtrlModel(ptr<IStaticTextCtrlModel> model, StaticTextCtrlFactoryObject* factory);
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<StaticTextCtrlModel, IEditTextCtrlModel>(this, i);
  }
  ptr<IEditTextCtrlModel> AsEditTextModel() { return gen::InterfaceOf<IEditTextCtrlModel>(this); }

  // ---- IViewModel: not passed on; the view's destruction drops the text.
  void OnLinkViewModel() {}
  void OnUnlinkViewModel() {}
  void OnCreateViewModel() {}
  void OnDestroyViewModel() { text_.Evict(); }

  // ---- IEditTextCtrlModel (the scrolling answers, the text's suggested
  // width and the size caps are the static text's: ForwardTextScrollingMixin)
  void SetView(ptr<IView> textBox) { Model().SetView(textBox); }
  bool IsCaretEnabled() { return false; }
  bool IsMutable() { return false; }
  bool IsEnabled() { return true; }
  bool IsValid() { return true; }
  bool IsDirty() { return false; }
  bool OnEnter() { return false; }
  bool OnEscape() { return false; }
  const xstring& AccessText() { return text_.Get().text; }
  void InsertText(int64, const xchar*, int64) {}
  void DeleteText(int64, int64) {}

 private:
  gen::DGCachedMember<StaticTextValue> text_;
};

// A fixed string as a static text control.
class SimpleStaticTextCtrl final
    : public TextScrollingModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<SimpleStaticTextCtrl>>> {
 public:
  explicit SimpleStaticTextCtrl(xstring text) : text_(std::move(text)) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<SimpleStaticTextCtrl, IStaticTextCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, view_); }
  ptr<IStaticTextCtrlModel> AsStaticTextModel() { return gen::InterfaceOf<IStaticTextCtrlModel>(this); }

  void SetView(ptr<IView> textBox) { view_ = textBox; }
  // Laid out at the width it is given.
  EPanPolicy GetPanPolicyX() { return EPanPolicy::AmbientSize; }
  xstring GetText() { return text_; }

 private:
  ptr<IView> view_;
  xstring text_;
};

// A fixed string in a font (not owned: the caller keeps it alive) and a
// colour, painted without a background, in a bare text box.
class SimpleStaticTextBoxModel final
    : public ImmutableTextBoxMixin<TextBoxModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<SimpleStaticTextBoxModel>>>> {
 public:
  SimpleStaticTextBoxModel(xstring text, PangoFontDescription* font, const ColourRGBA& colour)
      : text_(std::move(text)), font_(font), colour_(colour) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<SimpleStaticTextBoxModel, ITextBoxModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, view_); }
  ptr<ITextBoxModel> AsTextBoxModel() { return gen::InterfaceOf<ITextBoxModel>(this); }

  void SetView(ptr<IView> textBox) { view_ = textBox; }
  PangoFontDescription* GetFontDescription() { return font_; }
  ColourRGBA GetSelectBlendColour() { return ColourRGBA{0, 0, 1, 0.3f}; }
  void CairoDraw(cairo_t* cr, const TextLayout& layout, const Point2d& marginTranslation, const Box2d& rect);
  ColourRGBA GetCaretColour() { return ColourRGBA{0, 0, 0, 1}; }
  int32 GetCaretBlinkMilliSec() { return 500; }
  MMargins GetTextMargins() { return MMargins{0, 0, 0, 0}; }
  bool IsCaretEnabled() { return false; }
  coord_t GetSuggestedTextWidth() { return -1; }
  ESizeCaps GetSizeCaps() { return ESizeCaps::VariableWidthFixedHeight; }
  const xstring& AccessText() { return text_; }

 private:
  ptr<IView> view_;
  xstring text_;
  PangoFontDescription* font_;
  ColourRGBA colour_;
};

}  // namespace orvo
