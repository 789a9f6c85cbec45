// The edit-text control, the standard text field: a bordered panel (the
// background colour and a bevel) around a scroll view around a text box.
// Its look (MEditTextCtrlFactory) is held by EditTextCtrlFactoryObject,
// registered as "EditTextCtrl" and "PasswordTextCtrl"; the application
// gives an IEditTextCtrlModel (the text, its edits and its state), which
// the factory joins with the look into the composed control's model,
// EditTextCtrl_TextCtrlModel (an ITextCtrlModel), shown by CreateTextCtrl.
//
// Colours by the model's state: the text colour tests validity before
// dirtiness, the background dirtiness before validity, so dirty invalid
// text shows in the invalid text colour on the dirty background.
//
//   not enabled            DisableForeColour    DisableBackColour
//   enabled, not mutable   ImmutableForeColour  ImmutableBackColour
//   invalid, dirty         InvalidForeColour    DirtyBackColour
//   invalid, clean         InvalidForeColour    InvalidBackColour
//   valid, dirty           DirtyForeColour      DirtyBackColour
//   valid, clean           TextForeColour       TextBackColour
//
// GUI thread only.
#pragma once

#include "ovControls/LookFactory.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/gen/EditTextCtrlFactory.h"
#include "ovControls/gen/IBorderCtrlModel.h"
#include "ovControls/gen/IEditTextCtrlModel.h"
#include "ovControls/gen/IScrollViewModel.h"
#include "ovControls/gen/ITextCtrlModel.h"
#include "ovControls/gen/MEditTextCtrlFactory.h"
#include "ovControls/scrolling/PanView.h"
#include "ovControls/scrolling/ScrollView.h"

namespace orvo {

class TextBox;

// The text and background colours of a state (the table above).
struct EditTextColours {
  ColourRGBA fore;
  ColourRGBA back;
};
EditTextColours ChooseEditTextColours(const MEditTextCtrlFactory& look, bool enabled, bool isMutable, bool valid,
                                      bool dirty);

// The border's shading: the look's for a mutable text, Flat for an enabled
// read-only one, the look's again for a disabled one.
EShadowEffect ChooseEditTextShadow(EShadowEffect look, bool enabled, bool isMutable);

// The scrolling answers shared by the models of edit-text and static-text
// controls: the text laid out at its own size (pan policies ChildSize,
// translated from the left and the top, sizes from 0 to 2147483647), no
// scroll bars, the text measured (-1), VariableWidthFixedHeight.
template <class Base>
class TextScrollingModelBaseMixin : public Base {
 public:
  using Base::Base;
  EPanPolicy GetPanPolicyX() { return EPanPolicy::ChildSize; }
  EPanPolicy GetPanPolicyY() { return EPanPolicy::ChildSize; }
  bool TranslateRelativeToLeft() { return true; }
  bool TranslateRelativeToTop() { return true; }
  coord_t GetMinWidth() { return 0; }
  coord_t GetMinHeight() { return 0; }
  coord_t GetMaxWidth() { return kUnboundedViewSize; }
  coord_t GetMaxHeight() { return kUnboundedViewSize; }
  EScrollBarPolicy GetVertScrollBarPolicy() { return EScrollBarPolicy::Never; }
  EScrollBarPolicy GetHorizScrollBarPolicy() { return EScrollBarPolicy::Never; }
  coord_t GetSuggestedTextWidth() { return -1; }
  ESizeCaps GetSizeCaps() { return ESizeCaps::VariableWidthFixedHeight; }
};

// The same scrolling answers passed on to the model an adapter wraps (its
// Model()): pan policies, translation, size limits, scroll-bar policies,
// the text's suggested width and the size caps.
template <class Base>
class ForwardTextScrollingMixin : public Base {
 public:
  using Base::Base;
  EPanPolicy GetPanPolicyX() { return this->Model().GetPanPolicyX(); }
  EPanPolicy GetPanPolicyY() { return this->Model().GetPanPolicyY(); }
  bool TranslateRelativeToLeft() { return this->Model().TranslateRelativeToLeft(); }
  bool TranslateRelativeToTop() { return this->Model().TranslateRelativeToTop(); }
  coord_t GetMinWidth() { return this->Model().GetMinWidth(); }
  coord_t GetMinHeight() { return this->Model().GetMinHeight(); }
  coord_t GetMaxWidth() { return this->Model().GetMaxWidth(); }
  coord_t GetMaxHeight() { return this->Model().GetMaxHeight(); }
  EScrollBarPolicy GetVertScrollBarPolicy() { return this->Model().GetVertScrollBarPolicy(); }
  EScrollBarPolicy GetHorizScrollBarPolicy() { return this->Model().GetHorizScrollBarPolicy(); }
  coord_t GetSuggestedTextWidth() { return this->Model().GetSuggestedTextWidth(); }
  ESizeCaps GetSizeCaps() { return this->Model().GetSizeCaps(); }
};

// Default answers of an edit-text model: the scrolling above, editable,
// enabled, valid and clean, Enter accepted, the view given not kept. The
// final class gives the text and its edits.
template <class Base>
class EditTextCtrlModelBaseMixin : public TextScrollingModelBaseMixin<Base> {
 public:
  using TextScrollingModelBaseMixin<Base>::TextScrollingModelBaseMixin;
  void SetView(ptr<IView>) {}
  bool IsCaretEnabled() { return true; }
  bool IsMutable() { return true; }
  bool IsEnabled() { return true; }
  bool IsValid() { return true; }
  bool IsDirty() { return false; }
  bool OnEnter() { return true; }
  bool OnEscape() { return false; }
};

// The factory registered as "EditTextCtrl" and "PasswordTextCtrl".
class EditTextCtrlFactoryObject final
    : public LookFactoryMixin<EditTextCtrlFactoryObject,
                              EditTextCtrlFactory_interface_mixin<
                                  EditTextCtrlFactoryObject,
                                  EditTextCtrlFactory_model_mixin<EditTextCtrlFactoryObject,
                                                                  IObjectBaseMixin<EditTextCtrlFactoryObject>>>,
                              TextBox, IEditTextCtrlModel> {
 public:
  explicit EditTextCtrlFactoryObject(const MEditTextCtrlFactory& look) { _model_.Params = look; }
  const ReflectedClass* GetReflectedClass() { return &GetReflectedClass_EditTextCtrlFactory(); }
  // A text control for an IEditTextCtrlModel; null for any other
  // interface, and for a null model.
  ptr<IView> CreateView(const ReflectedInterface* ri, AnyInterface vm);
};

// The composed control's model: the look of the factory (M) and the
// application's model (A). The text box's life-cycle calls reach A.
class EditTextCtrl_TextCtrlModel final
    : public ForwardTextScrollingMixin<ViewModelMixin<IObjectBaseMixin<EditTextCtrl_TextCtrlModel>, IEditTextCtrlModel,
                                                      EditTextCtrlFactoryObject>> {
 public:
  using ForwardTextScrollingMixin::ForwardTextScrollingMixin;

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<EditTextCtrl_TextCtrlModel, ITextCtrlModel>(this, i);
  }
  ptr<ITextCtrlModel> AsTextCtrlModel() { return gen::InterfaceOf<ITextCtrlModel>(this); }

  // The scrolling answers, the text's suggested width and the size caps
  // are A's (ForwardTextScrollingMixin).

  // ---- IViewModel: passed to A
  void OnLinkViewModel() { ptr<IViewModel>(Model()).OnLinkViewModel(); }
  void OnUnlinkViewModel() { ptr<IViewModel>(Model()).OnUnlinkViewModel(); }
  void OnCreateViewModel() { ptr<IViewModel>(Model()).OnCreateViewModel(); }
  void OnDestroyViewModel() { ptr<IViewModel>(Model()).OnDestroyViewModel(); }

  // ---- ITextBoxModel
  void SetView(ptr<IView> textBox) { Model().SetView(textBox); }
  PangoFontDescription* GetFontDescription() { return GetFactory().font_description(); }
  bool IsPassword() { return Look().IsPassword; }
  ETextAlignment GetAlignment() { return Look().Alignment; }
  bool IsJustified() { return Look().IsJustified; }
  coord_t GetParagraphIndent() { return Look().ParagraphIndent; }
  coord_t GetLineSpacing() { return Look().LineSpacing; }
  EEllipsize GetEllipsize() { return Look().Ellipsize; }
  ETextWrapMode GetTextWrapMode() { return Look().TextWrapMode; }
  bool GetSingleParagraphMode() { return Look().SingleParagraphMode; }
  bool GetEnableAutoDirection() { return Look().EnableAutoDirection; }
  ColourRGBA GetSelectBlendColour() { return Look().SelectBackColour; }
  void CairoDraw(cairo_t* cr, const TextLayout& layout, const Point2d& marginTranslation, const Box2d& rect);
  ColourRGBA GetCaretColour() { return Look().CaretColour; }
  int32 GetCaretBlinkMilliSec() { return Look().CaretBlinkMilliSec; }
  MMargins GetTextMargins() { return Look().TextMargins; }
  bool IsCaretEnabled() { return Model().IsCaretEnabled(); }
  bool IsMutable() { return Model().IsMutable(); }
  bool OnEnter() { return Model().OnEnter(); }
  // Escape in an editable box goes to A, which may drop what was typed.
  bool OnKey(const TextBoxEventInfo&, const WindowsKeyEvent& k) {
    return k.IsKeyDown() && k.GetKeyCode() == kKeyEscape && Model().IsMutable() && Model().OnEscape();
  }
  bool OnMouseEvent(const TextBoxEventInfo&, MouseEvent&) { return false; }
  const xstring& AccessText() { return Model().AccessText(); }
  void InsertText(int64 i, const xchar* s, int64 n) { Model().InsertText(i, s, n); }
  void DeleteText(int64 i1, int64 i2) { Model().DeleteText(i1, i2); }

  // ---- ITextCtrlModel
  float64 GetHorizJustProportion() { return Look().HorizJustProportion; }
  float64 GetVertJustProportion() { return Look().VertJustProportion; }
  MRangeMargins GetXRangeMargins() { return Look().XRangeMargins; }
  MRangeMargins GetYRangeMargins() { return Look().YRangeMargins; }
  coord_t GetVertStepSize() { return Look().VertStepSize; }
  coord_t GetHorizStepSize() { return Look().HorizStepSize; }
  bool GetEnableDragPanViewX() { return Look().EnableDragPanView; }
  bool GetEnableDragPanViewY() { return Look().EnableDragPanView; }
  Point2d GetMouseWheelTranslationPerClick() { return Look().MouseWheelTranslationPerClick; }
  coord_t GetBevel() { return Look().Bevel; }
  EShadowEffect GetShadowEffect();
  ColourRGBA GetTextBackColour();

  // The colours of A's state now.
  EditTextColours Colours();

 private:
  // The look, read through the factory's read barrier.
  const MEditTextCtrlFactory& Look() { return GetFactory().GetParams(); }
};

// The border of a text control: the scroll view inside margins of 2 on
// every side, the bevel, shading and background of the text control's
// model, lit flat.
class TextCtrl_BorderCtrlModel final : public ViewModelBaseMixin<IObjectBaseMixin<TextCtrl_BorderCtrlModel>> {
 public:
  explicit TextCtrl_BorderCtrlModel(ptr<ITextCtrlModel> m) : m_(m) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TextCtrl_BorderCtrlModel, IBorderCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, m_); }
  ptr<IBorderCtrlModel> AsBorderModel() { return gen::InterfaceOf<IBorderCtrlModel>(this); }
  const ptr<ITextCtrlModel>& TextCtrlModel() const { return m_; }

  ptr<IView> CreateView();
  coord_t GetBevel() { return m_.GetBevel(); }
  EShadowEffect GetShadowEffect() { return m_.GetShadowEffect(); }
  EFaceLightingEffect GetFaceLightingEffect() { return EFaceLightingEffect::Flat; }
  coord_t GetLeftMargin() { return 2.0; }
  coord_t GetTopMargin() { return 2.0; }
  coord_t GetRightMargin() { return 2.0; }
  coord_t GetBottomMargin() { return 2.0; }
  ColourRGBA GetColour() { return m_.GetTextBackColour(); }

 private:
  ptr<ITextCtrlModel> m_;
};

// The scroll view of a text control: it shows the text box, keeps its
// translation in its own transient fields, and takes its policies, sizes,
// steps and proportions from the text control's model.
class TextCtrl_ScrollViewModel final
    : public ScrollViewModelBaseMixin<PanViewModelBaseMixin<
          TransientPanMixin<TextCtrl_ScrollViewModel, IObjectBaseMixin<TextCtrl_ScrollViewModel>>>> {
  using Base = ScrollViewModelBaseMixin<
      PanViewModelBaseMixin<TransientPanMixin<TextCtrl_ScrollViewModel, IObjectBaseMixin<TextCtrl_ScrollViewModel>>>>;

 public:
  explicit TextCtrl_ScrollViewModel(ptr<ITextCtrlModel> m) : m_(m) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TextCtrl_ScrollViewModel, IScrollViewModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) {
    Base::VisitObjects(visitor);
    VisitPtr(visitor, m_);
  }
  ptr<IScrollViewModel> AsScrollModel() { return gen::InterfaceOf<IScrollViewModel>(this); }

  ptr<IView> CreateView();
  void SetPanView(ptr<IView>) {}
  EPanPolicy GetPanPolicyX() { return m_.GetPanPolicyX(); }
  EPanPolicy GetPanPolicyY() { return m_.GetPanPolicyY(); }
  bool TranslateRelativeToLeft() { return m_.TranslateRelativeToLeft(); }
  bool TranslateRelativeToTop() { return m_.TranslateRelativeToTop(); }
  coord_t GetMinWidth() { return m_.GetMinWidth(); }
  coord_t GetMinHeight() { return m_.GetMinHeight(); }
  coord_t GetMaxWidth() { return m_.GetMaxWidth(); }
  coord_t GetMaxHeight() { return m_.GetMaxHeight(); }
  Point2d GetMouseWheelTranslationPerClick() { return m_.GetMouseWheelTranslationPerClick(); }
  bool EnableDragPanViewX() { return m_.GetEnableDragPanViewX(); }
  bool EnableDragPanViewY() { return m_.GetEnableDragPanViewY(); }
  MRangeMargins GetXRangeMargins() { return m_.GetXRangeMargins(); }
  MRangeMargins GetYRangeMargins() { return m_.GetYRangeMargins(); }
  EScrollBarPolicy GetHorizScrollBarPolicy() { return m_.GetHorizScrollBarPolicy(); }
  EScrollBarPolicy GetVertScrollBarPolicy() { return m_.GetVertScrollBarPolicy(); }
  coord_t GetHorizStepSize() { return m_.GetHorizStepSize(); }
  coord_t GetVertStepSize() { return m_.GetVertStepSize(); }
  float64 GetHorizJustProportion() { return m_.GetHorizJustProportion(); }
  float64 GetVertJustProportion() { return m_.GetVertJustProportion(); }

 private:
  ptr<ITextCtrlModel> m_;
};

}  // namespace orvo
