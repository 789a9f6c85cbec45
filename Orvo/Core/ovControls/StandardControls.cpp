/*
 * Builds the default looks of the toolkit's controls, registers one factory per control name with
 * a view factory registry, and makes views by asking that registry for a name. Data runs one way:
 * shared colours, margins and small helpers fill the look structs, the looks go by value into the
 * Create...Factory functions, and the resulting factories go to the registry. The Create functions
 * at the end hold no look of their own; they pass a name, a model interface and the model.
 * RegisterStandardControls therefore has to run before they can find these factories, and the
 * names in both places must stay equal.
 */
#include "ovControls/StandardControls.h"

#include "ovControls/gen/CreateBorderCtrl.h"
#include "ovControls/gen/CreateBorderCtrlFactory.h"
#include "ovControls/gen/CreateButtonFactory.h"
#include "ovControls/gen/CreateCheckBox.h"
#include "ovControls/gen/CreateCheckBoxFactory.h"
#include "ovControls/gen/CreateComboBoxFactory.h"
#include "ovControls/gen/CreateDropDownListFactory.h"
#include "ovControls/gen/CreateEditTextCtrl.h"
#include "ovControls/gen/CreateEditTextCtrlFactory.h"
#include "ovControls/gen/CreateGroupBox.h"
#include "ovControls/gen/CreateGroupBoxFactory.h"
#include "ovControls/gen/CreateImageCtrlFactory.h"
#include "ovControls/gen/CreatePasswordTextCtrl.h"
#include "ovControls/gen/CreateRadioButton.h"
#include "ovControls/gen/CreateRadioButtonFactory.h"
#include "ovControls/gen/CreateScrollBarFactory.h"
#include "ovControls/gen/CreateScrollViewFactory.h"
#include "ovControls/gen/CreateSliderCtrlFactory.h"
#include "ovControls/gen/CreateStaticTextCtrl.h"
#include "ovControls/gen/CreateStaticTextCtrlFactory.h"
#include "ovControls/gen/CreateTextButton.h"
#include "ovControls/gen/CreateTextListBoxFactory.h"
#include "ovControls/gen/FindStaticTextCtrlViewFactory.h"
#include "ovControls/gen/FindTextButtonViewFactory.h"
#include "ovControls/gen/IBoolViewModel.h"
#include "ovControls/gen/IBorderCtrlModel.h"
#include "ovControls/gen/IEditTextCtrlModel.h"
#include "ovControls/gen/IGroupBoxModel.h"
#include "ovControls/gen/IRadioButtonModel.h"
#include "ovControls/gen/IStaticTextCtrlModel.h"
#include "ovControls/gen/ITextButtonModel.h"
#include "ovControls/gen/MBorderCtrlFactory.h"
#include "ovControls/gen/MButtonFactory.h"
#include "ovControls/gen/MButtonParams.h"
#include "ovControls/gen/MCheckBoxFactory.h"
#include "ovControls/gen/MComboBoxFactory.h"
#include "ovControls/gen/MDropDownListFactory.h"
#include "ovControls/gen/MEditTextCtrlFactory.h"
#include "ovControls/gen/MGroupBoxFactory.h"
#include "ovControls/gen/MImageCtrlFactory.h"
#include "ovControls/gen/MRadioButtonAppearance.h"
#include "ovControls/gen/MRadioButtonFactory.h"
#include "ovControls/gen/MScrollBarFactory.h"
#include "ovControls/gen/MScrollViewFactory.h"
#include "ovControls/gen/MSliderCtrlFactory.h"
#include "ovControls/gen/MTextListBoxFactory.h"
#include "ovControls/gen/RegisterStandardControls.h"
#include "ovUtils/Trace.h"
#include "ovView/CairoDrawing.h"
#include "ovView/IView.h"
#include "ovView/gen/CreateViewUsingTheViewFactoryRegistry.h"
#include "ovView/gen/FindViewFactory.h"
#include "ovView/gen/IViewFactory.h"
#include "ovView/gen/IViewFactoryRegistry.h"

namespace orvo {

namespace {

// The alpha of 0.3 matters beyond the colour itself: MakeRadioButtonAppearance carries it into the
// fill and the text, so a radio button drawn in this colour fades as a whole.
constexpr ColourRGBA kWhiteVeil{1, 1, 1, 0.3f};
// The base tint of most looks here. Hover and pressed below keep blue at 1 and lower red and
// green, so the face turns bluer with each step: red goes 0.92, 0.82, 0.62.
constexpr ColourRGBA kFace{0.92f, 0.96f, 1, 1};
constexpr ColourRGBA kFaceHover{0.82f, 0.9f, 1, 1};
constexpr ColourRGBA kFacePressed{0.62f, 0.8f, 1, 1};
constexpr ColourRGBA kBlack{0, 0, 0, 1};
constexpr ColourRGBA kWhite{1, 1, 1, 1};
// Shared by the check box, group box, radio button, text, list box and combo box looks, so a
// change here moves the contents of them all.
constexpr MMargins kTextMargins{4, 2, 4, 2};

// Filled by position, so the arguments must stay in the order of MButtonAppearance's fields.
MButtonAppearance Button(EShadowEffect shadow, EFaceLightingEffect lighting, const ColourRGBA& colour,
                         const Point2d& labelOffset) {
  return MButtonAppearance{shadow, lighting, colour, labelOffset};
}

// Every face lit across the vertical axis instead of the horizontal one.
void TurnLightingVertical(MButtonParams& p) {
  // The list holds pointers, so the caller's struct is changed in place. A face added to
  // MButtonParams has to be added here too, or it keeps its horizontal lighting.
  for (MButtonAppearance* a : {&p.Disabled, &p.Enabled, &p.Depressed, &p.KeyboardFocus, &p.MouseOver, &p.Captured}) {
    // A face with flat lighting matches neither test and stays as it is. The two tests cannot both
    // act on one face, because the value written by the first is not one the second looks for.
    if (a->FaceLightingEffect == EFaceLightingEffect::ConvexHoriz) a->FaceLightingEffect = EFaceLightingEffect::ConvexVert;
    if (a->FaceLightingEffect == EFaceLightingEffect::ConcaveHoriz)
      a->FaceLightingEffect = EFaceLightingEffect::ConcaveVert;
  }
}

// The four proportions are the same for every state of the check box, so its box and tick keep
// their geometry and only the colours change with the state.
MCheckBoxAppearance CheckBoxAppearance(const ColourRGBA& box, const ColourRGBA& tick) {
  return MCheckBoxAppearance{0.6, 0.8, 0.7, 0.95, box, tick};
}

// One gradient geometry serves both the slot and the fill of a radio button; they differ in the
// inner and outer colours alone.
MRadialGradientParams RadialGradient(const ColourRGBA& inner, const ColourRGBA& outer) {
  return MRadialGradientParams{-0.75, -0.75, -0.75, -0.75, 0.05, 2.0, inner, outer};
}

// Fixes a flat white face and the triangle's proportions, leaving shadow, triangle colour and text
// colour to vary by state. Appearance may be any struct whose fields come in this order and with
// these types.
template <class Appearance>
Appearance DropDownAppearance(EShadowEffect shadow, const ColourRGBA& triangle, const ColourRGBA& text) {
  return Appearance{shadow, EFaceLightingEffect::Flat, kWhite, false, 0.5, 0.3, triangle, text};
}

}  // namespace

// Returned by value, so each look owns its copy and changing the font of one control leaves the
// others alone. FontMixin starts from the same font, which keeps labels laid out by a model in
// line with the controls.
MFont MakeStandardFont() {
  MFont f;
  f.Family = "Tahoma";
  f.Size = 13;
  f.Style = EFontStyle::Normal;
  f.Variant = EFontVariant::Normal;
  f.Weight = EFontWeight::Normal;
  f.Stretch = EFontStretch::Normal;
  return f;
}

MButtonParams MakeStandardButtonParams() {
  using S = EShadowEffect;
  using L = EFaceLightingEffect;
  // Six faces by position, then the remaining number and the margins; the order must follow the
  // fields of MButtonParams. The two raised faces shift the label by (-1, -1), towards the top
  // left, while the flat and lowered ones leave it in place.
  return MButtonParams{Button(S::Flat, L::Flat, kWhiteVeil, {0, 0}),
                       Button(S::Flat, L::ConvexHoriz, kFace, {0, 0}),
                       Button(S::Lowered, L::ConvexHoriz, kFace, {0, 0}),
                       Button(S::Raised, L::ConvexHoriz, kFace, {-1, -1}),
                       Button(S::Raised, L::ConvexHoriz, kFace, {-1, -1}),
                       Button(S::Flat, L::ConvexHoriz, kFace, {0, 0}),
                       2,
                       MMargins{9, 5, 9, 5}};
}

MButtonFactory MakeStandardButtonLook() { return MButtonFactory{MakeStandardButtonParams(), MakeStandardFont()}; }

// Orientation is the one field that depends on the argument; the lengths and widths are the same
// for both directions. Depressed and captured share the pressed colour, and keyboard focus and
// mouse over share the hover colour, so the thumb shows four colours for its six states, counting
// disabled and enabled.
MSliderCtrlFactory MakeStandardSliderLook(EOrientation orientation) {
  MSliderCtrlFactory s;
  s.Orientation = orientation;
  s.Length = 100;
  s.ThumbBevel = 3;
  s.ThumbColourDisabled = kWhiteVeil;
  s.ThumbColourEnabled = kFace;
  s.ThumbColourDepressed = kFacePressed;
  s.ThumbColourKeyboardFocus = kFaceHover;
  s.ThumbColourMouseOver = kFaceHover;
  s.ThumbColourCaptured = kFacePressed;
  s.TicksColour = ColourRGBA{0, 0, 0, 0.4f};
  s.ThumbLenBehindSlot = 7;
  s.SlotWidth = 2;
  s.ThumbLenInFrontOfSlot = 2;
  s.ThumbPointerLen = 5;
  s.TicksMargin = 1;
  s.TicksLen = 3;
  s.ThumbHalfWidth = 5;
  return s;
}

MScrollBarFactory MakeStandardScrollBarLook(EOrientation orientation) {
  MScrollBarFactory s;
  // The look is first built as a horizontal bar whatever was asked for; the block at the end turns
  // it when the argument is Vertical.
  s.Orientation = EOrientation::Horizontal;
  s.Width = 20;
  s.Length = 120;
  s.ButtonParams = MakeStandardButtonParams();
  // Replaces the margins of 9 and 5 meant for a labelled button with 1 on every side.
  s.ButtonParams.Margins = MMargins{1, 1, 1, 1};
  s.Notch = true;
  s.Proportionx = 0.4;
  s.Proportiony = 0.6;
  s.ThumbParams = MakeStandardButtonParams();
  s.ThumbParams.Captured = Button(EShadowEffect::Lowered, EFaceLightingEffect::ConvexHoriz, kFace, {0, 0});
  s.ThumbParams.Margins = MMargins{0, 4, 0, 4};
  s.KeyboardDelayMilliSec = 250;
  s.KeyboardSpeedMilliSec = 40;
  // Has to come after the thumb's Captured face is set: that face is written with ConvexHoriz, and
  // turning the lighting earlier would leave it lit across the wrong axis on a vertical bar.
  if (orientation == EOrientation::Vertical) {
    TurnLightingVertical(s.ButtonParams);
    TurnLightingVertical(s.ThumbParams);
    s.Orientation = EOrientation::Vertical;
    // The horizontal thumb's margins {0, 4, 0, 4} with the two axes exchanged.
    s.ThumbParams.Margins = MMargins{4, 0, 4, 0};
  }
  return s;
}

// The two strings are the names under which RegisterStandardControls registers the scroll bar
// factories; renaming one there means renaming it here.
MScrollViewFactory MakeStandardScrollViewLook() { return MScrollViewFactory{kFace, "HorizScrollBar", "VertScrollBar"}; }

MCheckBoxFactory MakeStandardCheckBoxLook() {
  const ColourRGBA tick{0, 0.1f, 0.8f, 1};
  MCheckBoxFactory c;
  c.Disabled = CheckBoxAppearance(kWhiteVeil, tick);
  c.Enabled = CheckBoxAppearance(kFace, tick);
  // Exactly one of hover and capture holds in this state, both in the next. The tick's colour is
  // scaled by 0.6 and then by 0.3, so it darkens while the box behind it turns a deeper blue.
  c.MouseOverXorCaptured = CheckBoxAppearance(kFaceHover, ScaleColour(tick, 0.6f));
  c.MouseOverAndCaptured = CheckBoxAppearance(kFacePressed, ScaleColour(tick, 0.3f));
  c.ButtonProportion = 0.7;
  c.LabelHorizJust = EHorizJustification::Left;
  c.LabelVertJust = EVertJustification::Centre;
  c.Font = MakeStandardFont();
  c.TextMargins = kTextMargins;
  c.TextColour = kBlack;
  return c;
}

MGroupBoxFactory MakeStandardGroupBoxLook() {
  MGroupBoxFactory g;
  g.Bevel = 2;
  // Equals kFace scaled by 0.61: 0.92 * 0.61 = 0.5612 and 0.96 * 0.61 = 0.5856. It is written out
  // as numbers, so it does not follow a change to kFace.
  g.DarkShadowColour = ColourRGBA{0.5612f, 0.5856f, 0.61f, 1};
  g.HighLightColour = kFace;
  g.InnerMargins = kTextMargins;
  g.Font = MakeStandardFont();
  g.TextColour = kBlack;
  g.TextIndent = 7;
  g.TextMargin = 2;
  return g;
}

// Derives a whole state from one base colour c and a text colour t: boundary and slot are c scaled
// by fixed factors, so a new state needs only a new base colour.
MRadioButtonAppearance MakeRadioButtonAppearance(const ColourRGBA& c, const ColourRGBA& t) {
  MRadioButtonAppearance a;
  a.BoundaryDarkShadow = ScaleColourClamped(c, 0.41f);
  a.BoundaryHighLight = ScaleColourClamped(c, 0.8f);
  a.Slot = RadialGradient(ScaleColourClamped(c, 0.6f), ScaleColourClamped(c, 0.98f));
  // The fill takes only the alpha of c, not its hue. The three opaque states thus share one blue
  // fill, and the disabled one shows it at alpha 0.3.
  a.Fill = RadialGradient(ColourRGBA{0.9f, 0.95f, 1.1f, c.A}, ColourRGBA{0.1f, 0.2f, 0.75f, c.A});
  // The alphas multiply: black text (1) on kWhiteVeil (0.3) gives 0.3, so the label fades together
  // with its button.
  a.TextColour = ColourRGBA{t.R, t.G, t.B, t.A * c.A};
  return a;
}

MRadioButtonFactory MakeStandardRadioButtonLook() {
  MRadioButtonFactory r;
  r.Disabled = MakeRadioButtonAppearance(kWhiteVeil, kBlack);
  r.Enabled = MakeRadioButtonAppearance(kFace, kBlack);
  r.MouseOverXorCaptured = MakeRadioButtonAppearance(kFaceHover, kBlack);
  r.MouseOverAndCaptured = MakeRadioButtonAppearance(kFacePressed, kBlack);
  r.ButtonProportion = 0.6;
  r.FillGain = 0.71;
  r.FillOffset = 1.4;
  r.LabelHorizJust = EHorizJustification::Left;
  r.LabelVertJust = EVertJustification::Centre;
  r.Font = MakeStandardFont();
  r.TextMargins = kTextMargins;
  return r;
}

// Serves three registered names: "EditTextCtrl", "StaticTextCtrl" and "PasswordTextCtrl". The
// argument changes IsPassword and nothing else, so any edit here shows in all three.
MEditTextCtrlFactory MakeStandardEditTextLook(bool isPassword) {
  MEditTextCtrlFactory e;
  e.Font = MakeStandardFont();
  e.IsPassword = isPassword;
  e.Alignment = ETextAlignment::Left;
  e.IsJustified = false;
  e.HorizJustProportion = 0;
  e.VertJustProportion = 0;
  e.ParagraphIndent = 0;
  e.LineSpacing = 0;
  e.Ellipsize = EEllipsize::None;
  e.TextWrapMode = ETextWrapMode::Word;
  e.SingleParagraphMode = false;
  e.EnableAutoDirection = true;
  e.DisableForeColour = ColourRGBA{0, 0, 0, 0.3f};
  e.DisableBackColour = kWhite;
  e.ImmutableForeColour = kBlack;
  // Alpha 0 makes this background fully transparent, where the other states have an opaque one.
  e.ImmutableBackColour = ColourRGBA{0, 0, 0, 0};
  e.TextForeColour = kBlack;
  e.TextBackColour = kWhite;
  e.SelectForeColour = kBlack;
  e.SelectBackColour = ColourRGBA{0, 0, 1, 0.3f};
  e.InvalidForeColour = ColourRGBA{1, 0, 0, 1};
  e.InvalidBackColour = kWhite;
  e.DirtyForeColour = kBlack;
  e.DirtyBackColour = ColourRGBA{1, 1, 0.7f, 1};
  e.CaretColour = kBlack;
  e.CaretBlinkMilliSec = 500;
  e.TextMargins = kTextMargins;
  e.Bevel = 2;
  e.ShadowEffect = EShadowEffect::Lowered;
  e.XRangeMargins = MRangeMargins{0, 0};
  e.YRangeMargins = MRangeMargins{0, 0};
  e.VertStepSize = 10;
  e.HorizStepSize = 10;
  e.EnableDragPanView = false;
  e.MouseWheelTranslationPerClick = Point2d{0, 40};
  return e;
}

MTextListBoxFactory MakeStandardTextListBoxLook() {
  MTextListBoxFactory t;
  t.Font = MakeStandardFont();
  t.Margins = kTextMargins;
  t.SelectedItemAddMargins = MMargins{2, 0, 2, 0};
  t.Bevel = 1;
  t.ShadowEffect = EShadowEffect::Lowered;
  t.Colour = kWhite;
  t.HorizJust = EHorizJustification::Left;
  t.LineSpacing = 0;
  t.TextForeColour = kBlack;
  t.TextBackColour = kWhite;
  t.SelectForeColour = kBlack;
  t.SelectBackColour = ColourRGBA{0, 0, 1, 0.3f};
  // The list box carries its own copy of the scroll view look, and with it the two scroll bar
  // names.
  t.ScrollParams = MakeStandardScrollViewLook();
  return t;
}

MDropDownListFactory MakeStandardDropDownListLook() {
  using A = MDropDownListAppearance;
  const ColourRGBA triangle{0, 0, 0, 0.4f};
  MDropDownListFactory d;
  d.Font = MakeStandardFont();
  d.Margins = MMargins{6, 4, 6, 4};
  d.Bevel = 1;
  // Disabled differs from Inactive only in the text's alpha, 0.3 against 1. Active then raises the
  // shadow, and MouseOver also turns the triangle from translucent black to opaque blue.
  d.Disabled = DropDownAppearance<A>(EShadowEffect::Lowered, triangle, ColourRGBA{0, 0, 0, 0.3f});
  d.Inactive = DropDownAppearance<A>(EShadowEffect::Lowered, triangle, kBlack);
  d.Active = DropDownAppearance<A>(EShadowEffect::Raised, triangle, kBlack);
  d.MouseOver = DropDownAppearance<A>(EShadowEffect::Raised, ColourRGBA{0, 0, 1, 1}, kBlack);
  return d;
}

MComboBoxFactory MakeStandardComboBoxLook() {
  // Written out instead of going through DropDownAppearance, which fixes the face at white; this
  // one is kFace. The same appearance is given four times below, so the state does not alter the
  // look.
  const MComboBoxAppearance a{EShadowEffect::Flat, EFaceLightingEffect::Flat, kFace, false, 0.5, 0.3,
                              ColourRGBA{0, 0, 0, 0.4f}, kBlack};
  return MComboBoxFactory{MakeStandardFont(), kTextMargins, 1, a, a, a, a};
}

// The standard controls in the order of their registration: "TextButton",
// "HorizSliderCtrl", "VertSliderCtrl", "HorizScrollBar", "VertScrollBar",
// "ScrollView", "ImageCtrl", "CheckBox", "GroupBox", "RadioButton",
// "EditTextCtrl", "StaticTextCtrl", "PasswordTextCtrl", "BorderCtrl",
// "TextListBox", "DropDownList", "ComboBox".
void RegisterStandardControls(ptr<IViewFactoryRegistry> registry) {
  // Without a registry nothing is registered; the call leaves a trace line and returns normally,
  // so the caller gets no other sign of it.
  if (!registry) {
    Tracer t;
    t << "RegisterStandardControls : no registry\n";
    return;
  }
  registry.Register("TextButton", CreateButtonFactory(MakeStandardButtonLook()));
  registry.Register("HorizSliderCtrl", CreateSliderCtrlFactory(MakeStandardSliderLook(EOrientation::Horizontal)));
  registry.Register("VertSliderCtrl", CreateSliderCtrlFactory(MakeStandardSliderLook(EOrientation::Vertical)));
  registry.Register("HorizScrollBar", CreateScrollBarFactory(MakeStandardScrollBarLook(EOrientation::Horizontal)));
  registry.Register("VertScrollBar", CreateScrollBarFactory(MakeStandardScrollBarLook(EOrientation::Vertical)));
  registry.Register("ScrollView", CreateScrollViewFactory(MakeStandardScrollViewLook()));
  registry.Register("ImageCtrl", CreateImageCtrlFactory(MImageCtrlFactory{}));
  registry.Register("CheckBox", CreateCheckBoxFactory(MakeStandardCheckBoxLook()));
  registry.Register("GroupBox", CreateGroupBoxFactory(MakeStandardGroupBoxLook()));
  registry.Register("RadioButton", CreateRadioButtonFactory(MakeStandardRadioButtonLook()));
  registry.Register("EditTextCtrl", CreateEditTextCtrlFactory(MakeStandardEditTextLook(false)));
  // Same look as the edit control but a different factory, which is why static text has a model
  // interface of its own in CreateStaticTextCtrl.
  registry.Register("StaticTextCtrl", CreateStaticTextCtrlFactory(MakeStandardEditTextLook(false)));
  // The edit control's factory again, told apart only by the look's IsPassword; hence
  // CreatePasswordTextCtrl takes the same model interface as CreateEditTextCtrl.
  registry.Register("PasswordTextCtrl", CreateEditTextCtrlFactory(MakeStandardEditTextLook(true)));
  registry.Register("BorderCtrl", CreateBorderCtrlFactory(MBorderCtrlFactory{}));
  registry.Register("TextListBox", CreateTextListBoxFactory(MakeStandardTextListBoxLook()));
  registry.Register("DropDownList", CreateDropDownListFactory(MakeStandardDropDownListLook()));
  registry.Register("ComboBox", CreateComboBoxFactory(MakeStandardComboBoxLook()));
}

// ---- made by name

ptr<IViewFactory> FindTextButtonViewFactory() { return FindViewFactory("TextButton"); }
ptr<IViewFactory> FindStaticTextCtrlViewFactory() { return FindViewFactory("StaticTextCtrl"); }

// Name and interface go together: a factory built on LookFactoryMixin answers null when asked for
// an interface other than its own, or when the model is null. The result may therefore be null,
// here and in the functions below.
ptr<IView> CreateTextButton(ptr<ITextButtonModel> vm) {
  return CreateViewUsingTheViewFactoryRegistry("TextButton", &ITextButtonModel::GetReflectedInterface(), vm);
}

ptr<IView> CreateCheckBox(ptr<IBoolViewModel> vm) {
  return CreateViewUsingTheViewFactoryRegistry("CheckBox", &IBoolViewModel::GetReflectedInterface(), vm);
}

ptr<IView> CreateGroupBox(ptr<IGroupBoxModel> vm) {
  return CreateViewUsingTheViewFactoryRegistry("GroupBox", &IGroupBoxModel::GetReflectedInterface(), vm);
}

ptr<IView> CreateRadioButton(ptr<IRadioButtonModel> vm) {
  return CreateViewUsingTheViewFactoryRegistry("RadioButton", &IRadioButtonModel::GetReflectedInterface(), vm);
}

ptr<IView> CreateBorderCtrl(ptr<IBorderCtrlModel> vm) {
  return CreateViewUsingTheViewFactoryRegistry("BorderCtrl", &IBorderCtrlModel::GetReflectedInterface(), vm);
}

ptr<IView> CreateEditTextCtrl(ptr<IEditTextCtrlModel> vm) {
  return CreateViewUsingTheViewFactoryRegistry("EditTextCtrl", &IEditTextCtrlModel::GetReflectedInterface(), vm);
}

// Differs from CreateEditTextCtrl by the name alone; passing the wrong one would still compile and
// accept the model, but show the text with the other look.
ptr<IView> CreatePasswordTextCtrl(ptr<IEditTextCtrlModel> vm) {
  return CreateViewUsingTheViewFactoryRegistry("PasswordTextCtrl", &IEditTextCtrlModel::GetReflectedInterface(), vm);
}

ptr<IView> CreateStaticTextCtrl(ptr<IStaticTextCtrlModel> vm) {
  return CreateViewUsingTheViewFactoryRegistry("StaticTextCtrl", &IStaticTextCtrlModel::GetReflectedInterface(), vm);
}

}  // namespace orvo
