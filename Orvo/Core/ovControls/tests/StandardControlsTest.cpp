// The default looks of the standard controls, and controls made by the name
// of their factory in the process-wide registry.
#include <gtest/gtest.h>

#include <algorithm>

#include "ovControls/OvControlsModule.h"
#include "ovControls/StandardControls.h"
#include "ovControls/buttons/CheckBox.h"
#include "ovControls/basic/BorderCtrl.h"
#include "ovControls/basic/GroupBox.h"
#include "ovControls/buttons/RadioButton.h"
#include "ovControls/buttons/TextButton.h"
#include "ovControls/gen/CreateBorderCtrl.h"
#include "ovControls/gen/CreateCheckBox.h"
#include "ovControls/gen/CreateCheckBoxFactory.h"
#include "ovControls/gen/CreateComboBox.h"
#include "ovControls/gen/CreateDropDownList.h"
#include "ovControls/gen/CreateRadioButton.h"
#include "ovControls/gen/CreateSimpleGroupBox.h"
#include "ovControls/gen/CreateTextButton.h"
#include "ovControls/gen/CreateTextListBox.h"
#include "ovControls/gen/FindStaticTextCtrlViewFactory.h"
#include "ovControls/gen/FindTextButtonViewFactory.h"
#include "ovControls/gen/MButtonFactory.h"
#include "ovControls/gen/MButtonParams.h"
#include "ovControls/gen/MCheckBoxFactory.h"
#include "ovControls/gen/MComboBoxFactory.h"
#include "ovControls/gen/MDropDownListFactory.h"
#include "ovControls/gen/MEditTextCtrlFactory.h"
#include "ovControls/gen/MGroupBoxFactory.h"
#include "ovControls/gen/MRadioButtonAppearance.h"
#include "ovControls/gen/MRadioButtonFactory.h"
#include "ovControls/gen/MScrollBarFactory.h"
#include "ovControls/gen/MScrollViewFactory.h"
#include "ovControls/gen/MSliderCtrlFactory.h"
#include "ovControls/gen/MTextListBoxFactory.h"
#include "ovControls/gen/RegisterStandardControls.h"
#include "ovControls/lists/ComboBox.h"
#include "ovControls/lists/DropDownList.h"
#include "ovControls/lists/TextListBox.h"
#include "ovControls/tests/ButtonTestModels.h"
#include "ovControls/tests/ControlTestModels.h"
#include "ovControls/tests/ListTestModels.h"
#include "ovObject/CSpace.h"
#include "ovObject/ThreadState.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovUtils/testing/TraceCapture.h"
#include "ovView/CairoDrawing.h"
#include "ovView/gen/CreateViewFactoryRegistry.h"
#include "ovView/gen/IViewFactoryRegistry.h"
#include "ovView/gen/SetTheViewFactoryRegistry.h"

namespace orvo::test {
namespace {

// Checks the default looks as plain values first, then the controls that a registry of named
// factories makes from them. Looks are compared colour by colour, as printed text, or by copying
// over the fields that may differ and comparing the rest whole. In the second half a registry is
// filled and installed for the process; each Create function then looks up its factory by name and
// hands it the model with the interface it needs. The installed registry is shared state, so the
// fixture removes it after each test.
void ExpectColour(const ColourRGBA& got, float r, float g, float b, float a, const char* what) {
  EXPECT_NEAR(got.R, r, 5e-5) << what;
  EXPECT_NEAR(got.G, g, 5e-5) << what;
  EXPECT_NEAR(got.B, b, 5e-5) << what;
  EXPECT_NEAR(got.A, a, 5e-5) << what;
}

TEST(StandardLooks, RadioButtonAppearancesScaleTheStateColour) {
  const ColourRGBA black{0, 0, 0, 1};
  // A white state colour makes the results equal the factors themselves, such as 0.41 for the dark
  // shadow and 0.8 for the highlight. The alpha of 0.3 is carried over unscaled.
  const MRadioButtonAppearance veil = MakeRadioButtonAppearance({1, 1, 1, 0.3f}, black);
  ExpectColour(veil.BoundaryDarkShadow, 0.41f, 0.41f, 0.41f, 0.3f, "dark shadow");
  ExpectColour(veil.BoundaryHighLight, 0.8f, 0.8f, 0.8f, 0.3f, "highlight");
  ExpectColour(veil.Slot.InnerColour, 0.6f, 0.6f, 0.6f, 0.3f, "slot inner");
  ExpectColour(veil.Slot.OuterColour, 0.98f, 0.98f, 0.98f, 0.3f, "slot outer");
  // The fill has a factor for each component, and its blue may pass 1, unlike the slot and the
  // highlight, which are limited.
  ExpectColour(veil.Fill.InnerColour, 0.9f, 0.95f, 1.1f, 0.3f, "fill inner, blue not limited");
  ExpectColour(veil.Fill.OuterColour, 0.1f, 0.2f, 0.75f, 0.3f, "fill outer");
  ExpectColour(veil.TextColour, 0, 0, 0, 0.3f, "text faded by the state's alpha");
  // Slot and fill differ in colour only; their gradients share the same centres and radii.
  for (const MRadialGradientParams* p : {&veil.Slot, &veil.Fill}) {
    EXPECT_EQ(p->InnerCentreX, -0.75);
    EXPECT_EQ(p->OuterCentreY, -0.75);
    EXPECT_EQ(p->InnerRadius, 0.05);
    EXPECT_EQ(p->OuterRadius, 2.0);
  }

  const MRadioButtonFactory look = MakeStandardRadioButtonLook();
  // Dividing by the factor 0.41 gives back the state colour (0.92, 0.96, 1). In the same way the
  // next line rests on (0.82, 0.9, 1) with 0.98, and the one after on (0.62, 0.8, 1) with 0.8.
  ExpectColour(look.Enabled.BoundaryDarkShadow, 0.3772f, 0.3936f, 0.41f, 1, "Enabled dark shadow");
  ExpectColour(look.MouseOverXorCaptured.Slot.OuterColour, 0.8036f, 0.882f, 0.98f, 1, "hover slot outer");
  ExpectColour(look.MouseOverAndCaptured.BoundaryHighLight, 0.496f, 0.64f, 0.8f, 1, "pressed highlight");
  // The disabled look is the veil from the start of the test, so the numbers checked there hold
  // for it too.
  EXPECT_EQ(look.Disabled, MakeRadioButtonAppearance({1, 1, 1, 0.3f}, black));
  EXPECT_EQ(look.ButtonProportion, 0.6);
  EXPECT_EQ(look.FillGain, 0.71);
  EXPECT_EQ(look.FillOffset, 1.4);
  EXPECT_EQ(look.TextMargins, (MMargins{4, 2, 4, 2}));

  // Components above 1 / 0.98 become 1 once scaled by 0.98 (and the 0.8 of
  // the highlight by the same rule).
  const MRadioButtonAppearance bright = MakeRadioButtonAppearance({1.05f, 2, 0.5f, 1}, black);
  // 1.05 * 0.98 = 1.029 and 2 * 0.98 = 1.96 both become 1, while 0.5 * 0.98 = 0.49 stays.
  ExpectColour(bright.Slot.OuterColour, 1, 1, 0.49f, 1, "limited");
  // With the smaller factor 1.05 fits, at 0.84; only 2 * 0.8 = 1.6 has to be limited.
  ExpectColour(bright.BoundaryHighLight, 0.84f, 1, 0.4f, 1, "limited");
}

TEST(StandardLooks, ScrollBarsDifferByAxis) {
  const MScrollBarFactory h = MakeStandardScrollBarLook(EOrientation::Horizontal);
  const MScrollBarFactory v = MakeStandardScrollBarLook(EOrientation::Vertical);
  EXPECT_EQ(h.Orientation, EOrientation::Horizontal);
  EXPECT_EQ(v.Orientation, EOrientation::Vertical);
  // The margins of 4 lie across the bar: above and below the thumb when horizontal, left and right
  // of it when vertical.
  EXPECT_EQ(h.ThumbParams.Margins, (MMargins{0, 4, 0, 4}));
  EXPECT_EQ(v.ThumbParams.Margins, (MMargins{4, 0, 4, 0}));
  EXPECT_EQ(h.ButtonParams.Margins, (MMargins{1, 1, 1, 1}));
  EXPECT_EQ(Printed(h.ThumbParams.Captured), "MButtonAppearance(Lowered,ConvexHoriz,ColourRGBA(0.92,0.96,1,1),(0,0))");
  // A thumb dragged with the pointer off it keeps the pressed look.
  EXPECT_EQ(h.ThumbParams.Captured, h.ThumbParams.Depressed);
  const MButtonParams* hp[] = {&h.ButtonParams, &h.ThumbParams};
  const MButtonParams* vp[] = {&v.ButtonParams, &v.ThumbParams};
  for (int k = 0; k < 2; ++k) {
    // Both arrays list the six states in the same order, so index `i` pairs a horizontal state
    // with its vertical counterpart.
    const MButtonAppearance* ha[] = {&hp[k]->Disabled, &hp[k]->Enabled, &hp[k]->Depressed,
                                     &hp[k]->KeyboardFocus, &hp[k]->MouseOver, &hp[k]->Captured};
    const MButtonAppearance* va[] = {&vp[k]->Disabled, &vp[k]->Enabled, &vp[k]->Depressed,
                                     &vp[k]->KeyboardFocus, &vp[k]->MouseOver, &vp[k]->Captured};
    for (int i = 0; i < 6; ++i) {
      // The shading turns with the bar: ConvexHoriz must become ConvexVert, and a face without it
      // must stay as it is.
      const EFaceLightingEffect expected = ha[i]->FaceLightingEffect == EFaceLightingEffect::ConvexHoriz
                                               ? EFaceLightingEffect::ConvexVert
                                               : ha[i]->FaceLightingEffect;
      EXPECT_EQ(va[i]->FaceLightingEffect, expected) << k << " " << i;
      EXPECT_EQ(va[i]->ShadowEffect, ha[i]->ShadowEffect);
      EXPECT_EQ(va[i]->Colour, ha[i]->Colour);
    }
  }
  // Overwrites the three fields already compared, so the equality below covers the others. A field
  // that starts to differ by axis makes this fail until it is checked above.
  MScrollBarFactory rest = v;
  rest.Orientation = h.Orientation;
  rest.ButtonParams = h.ButtonParams;
  rest.ThumbParams = h.ThumbParams;
  EXPECT_EQ(rest, h);
  EXPECT_TRUE(h.Notch);
  EXPECT_EQ(h.KeyboardDelayMilliSec, 250);
  EXPECT_EQ(h.KeyboardSpeedMilliSec, 40);
}

TEST(StandardLooks, TheOtherLooksHoldTheirTables) {
  // The printed form holds every state with its shadow, lighting, colour and offset, so one string
  // pins the whole table. Only the mouse-over and keyboard focus states are raised and shifted by
  // (-1, -1).
  EXPECT_EQ(Printed(MakeStandardButtonParams()),
            "MButtonParams(MButtonAppearance(Flat,Flat,ColourRGBA(1,1,1,0.3),(0,0)),"
            "MButtonAppearance(Flat,ConvexHoriz,ColourRGBA(0.92,0.96,1,1),(0,0)),"
            "MButtonAppearance(Lowered,ConvexHoriz,ColourRGBA(0.92,0.96,1,1),(0,0)),"
            "MButtonAppearance(Raised,ConvexHoriz,ColourRGBA(0.92,0.96,1,1),(-1,-1)),"
            "MButtonAppearance(Raised,ConvexHoriz,ColourRGBA(0.92,0.96,1,1),(-1,-1)),"
            "MButtonAppearance(Flat,ConvexHoriz,ColourRGBA(0.92,0.96,1,1),(0,0)),2,MMargins(9,5,9,5))");
  EXPECT_EQ(MakeStandardButtonLook().Font, MakeStandardFont());
  EXPECT_EQ(Printed(MakeStandardFont()), "MFont(Tahoma,13,Normal,Normal,Normal,Normal)");

  const MSliderCtrlFactory hs = MakeStandardSliderLook(EOrientation::Horizontal);
  MSliderCtrlFactory vs = MakeStandardSliderLook(EOrientation::Vertical);
  EXPECT_EQ(vs.Orientation, EOrientation::Vertical);
  // With the orientation made equal nothing else may differ: slider sizes are given along and
  // across the axis, so they need no swapping as the scroll bar margins do.
  vs.Orientation = EOrientation::Horizontal;
  EXPECT_EQ(vs, hs);
  // The parts across the slider add up to its thickness. Changing one of them changes the fixed
  // size of the control.
  EXPECT_EQ(hs.ThumbLenBehindSlot + hs.SlotWidth + hs.ThumbLenInFrontOfSlot + hs.ThumbPointerLen + hs.TicksMargin +
                hs.TicksLen,
            20.0);

  const MCheckBoxFactory c = MakeStandardCheckBoxLook();
  ExpectColour(c.MouseOverXorCaptured.TickColour, 0, 0.06f, 0.48f, 1, "hover tick");
  // Pressed, the tick has half the hover colour: 0.06 becomes 0.03 and 0.48 becomes 0.24.
  ExpectColour(c.MouseOverAndCaptured.TickColour, 0, 0.03f, 0.24f, 1, "pressed tick");
  ExpectColour(c.MouseOverAndCaptured.BoxColour, 0.62f, 0.8f, 1, 1, "pressed box");
  EXPECT_EQ(c.Disabled.BoundaryHighLight, 0.8);
  EXPECT_EQ(c.Enabled.GradientBottomRight, 0.95);

  const MEditTextCtrlFactory edit = MakeStandardEditTextLook(false);
  MEditTextCtrlFactory password = MakeStandardEditTextLook(true);
  EXPECT_TRUE(password.IsPassword);
  // Clearing the flag on the copy shows that a password box differs from a plain one in nothing
  // else.
  password.IsPassword = false;
  EXPECT_EQ(password, edit);
  EXPECT_EQ(edit.TextWrapMode, ETextWrapMode::Word);
  EXPECT_EQ(edit.MouseWheelTranslationPerClick, (Point2d{0, 40}));

  // The list box embeds the scroll view's look, so a change to that look has to reach both.
  EXPECT_EQ(MakeStandardTextListBoxLook().ScrollParams, MakeStandardScrollViewLook());
  const MDropDownListFactory d = MakeStandardDropDownListLook();
  EXPECT_EQ(d.Margins, (MMargins{6, 4, 6, 4}));
  ExpectColour(d.MouseOver.TriangleColour, 0, 0, 1, 1, "drop-down hover triangle");
  ExpectColour(d.Disabled.TextColour, 0, 0, 0, 0.3f, "drop-down disabled text");
  EXPECT_EQ(d.Active.ShadowEffect, EShadowEffect::Raised);
  const MComboBoxFactory combo = MakeStandardComboBoxLook();
  EXPECT_EQ(combo.Disabled, combo.MouseOver);
  EXPECT_EQ(combo.Bevel, 1);
  const MGroupBoxFactory g = MakeStandardGroupBoxLook();
  // The colour (0.92, 0.96, 1) again, scaled by 0.61.
  ExpectColour(g.DarkShadowColour, 0.5612f, 0.5856f, 0.61f, 1, "group box");
  EXPECT_EQ(g.TextIndent, 7);
}

// ---- made by name

class MadeByName : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, as the module's registration is not tied to a
  // single test's space.
  static void SetUpTestSuite() { RegisterOvControlsModule(); }
  // The registry is process-wide and would otherwise stay in force for later tests. TearDown runs
  // before the members are destroyed, so the registry is let go while `space_` is still current.
  void TearDown() override { SetTheViewFactoryRegistry(nullptr); }

  // Only fills the registry. A test has to install it itself before calling a Create function,
  // which lets the last test run without one.
  ptr<IViewFactoryRegistry> Standard() {
    const ptr<IViewFactoryRegistry> r = CreateViewFactoryRegistry();
    RegisterStandardControls(r);
    return r;
  }

  // Must stay declared before `current_`: members are destroyed in reverse order, so the switch
  // ends before the space it points to is gone.
  CSpace space_;
  CSpaceSwitch current_{&space_};
};

TEST_F(MadeByName, TheStandardNamesMakeTheirControls) {
  const ptr<IViewFactoryRegistry> r = Standard();
  SetTheViewFactoryRegistry(r);
  TestChoice* m = TestChoice::Make("x");
  const ptr<IView> box = CreateCheckBox(m->AsBool());
  const ptr<IView> radio = CreateRadioButton(m->AsRadio());
  ASSERT_TRUE(box);
  ASSERT_TRUE(radio);
  // The table's address tells the class, which makes the casts from `Object` further down valid.
  EXPECT_EQ(box.Table, (&gen::kTable<IView, CheckBox>));
  EXPECT_EQ(radio.Table, (&gen::kTable<IView, RadioButton>));
  // The view works on the very model it was given, not on a copy.
  EXPECT_EQ(box.GetViewModel().Object, m);
  EXPECT_EQ(Printed(static_cast<CheckBox*>(box.Object)->GetFactory().GetModel()),
            "CheckBoxFactory(" + Printed(MakeStandardCheckBoxLook()) + ")");
  EXPECT_EQ(static_cast<RadioButton*>(radio.Object)->GetFactory().GetModel().Params, MakeStandardRadioButtonLook());

  // A factory asked for another interface makes nothing.
  const ptr<IViewFactory> f = r.GetFactory("CheckBox");
  EXPECT_FALSE(f.CreateView(&IRadioButtonModel::GetReflectedInterface(), m->AsRadio()));
  EXPECT_FALSE(r.GetFactory("RadioButton").CreateView(&IBoolViewModel::GetReflectedInterface(), m->AsBool()));
  // The Find function and a lookup by name must yield the same factory object, not two equal ones.
  EXPECT_EQ(FindStaticTextCtrlViewFactory().Object, r.GetFactory("StaticTextCtrl").Object);

  // The buttons and bordered controls: a text button, and a bordered
  // control over a border model of the factory's own for the group box and
  // the panel.
  TestButton* b = TestButton::Make("OK");
  const ptr<IView> text = CreateTextButton(b->AsText());
  ASSERT_TRUE(text);
  EXPECT_EQ(text.Table, (&gen::kTable<IView, TextButton>));
  EXPECT_EQ(FindTextButtonViewFactory().Object, r.GetFactory("TextButton").Object);
  EXPECT_EQ(Printed(static_cast<TextButton*>(text.Object)->GetFactory().GetModel()),
            "TextButtonFactory(" + Printed(MakeStandardButtonLook()) + ")");
  const ptr<IView> group = CreateSimpleGroupBox(box, "Group");
  const ptr<IView> panel = CreateBorderCtrl(TestBorder::Make(MMargins{})->AsBorder());
  // Group box and panel are the same control class; what sets them apart is the border model
  // inside, checked next.
  for (const ptr<IView>& v : {group, panel}) {
    ASSERT_TRUE(v);
    EXPECT_EQ(v.Table, (&gen::kTable<IView, UBorderCtrl>));
  }
  // Reaches the border model behind a view. It is only valid for the two views whose table was
  // just checked.
  auto borderModel = [](ptr<IView> v) { return static_cast<UBorderCtrl*>(v.Object)->Model(); };
  EXPECT_EQ(borderModel(group).Table, (&gen::kTable<IUBorderCtrlModel, GroupBox_UBorderCtrlModel>));
  EXPECT_EQ(static_cast<GroupBox_UBorderCtrlModel*>(borderModel(group).Object)->GetFactory().GetModel().Params,
            MakeStandardGroupBoxLook());
  EXPECT_EQ(borderModel(panel).Table, (&gen::kTable<IUBorderCtrlModel, UBorderCtrlModel>));
  EXPECT_FALSE(r.GetFactory("TextButton").CreateView(&IBoolViewModel::GetReflectedInterface(), m->AsBool()));
  EXPECT_FALSE(r.GetFactory("GroupBox").CreateView(&IBoolViewModel::GetReflectedInterface(), m->AsBool()));
  // The test border does offer this interface, yet the factory refuses it: it takes the outer
  // border model, as in CreateBorderCtrl above, and makes the inner one itself.
  EXPECT_FALSE(r.GetFactory("BorderCtrl").CreateView(&IUBorderCtrlModel::GetReflectedInterface(),
                                                     TestBorder::Make(MMargins{})->AsUBorder()));
}

TEST_F(MadeByName, TheListsAreMadeByTheirNamesForTheirOwnInterfaces) {
  const ptr<IViewFactoryRegistry> r = Standard();
  SetTheViewFactoryRegistry(r);
  // One model offers all three list interfaces, so the refusals below come from the interface
  // asked for and not from a model unable to serve it.
  TestOptions* m = TestOptions::Make({"a"});
  const ptr<IView> list = CreateTextListBox(m->AsList());
  const ptr<IView> drop = CreateDropDownList(m->AsDropDown());
  const ptr<IView> combo = CreateComboBox(m->AsCombo());
  EXPECT_EQ(list.Table, (&gen::kTable<IView, TextListBox>));
  EXPECT_EQ(drop.Table, (&gen::kTable<IView, DropDownList>));
  EXPECT_EQ(combo.Table, (&gen::kTable<IView, ComboBox>));
  EXPECT_EQ(Printed(static_cast<TextListBox*>(list.Object)->GetFactory().GetModel()),
            "TextListBoxFactory(" + Printed(MakeStandardTextListBoxLook()) + ")");
  EXPECT_EQ(Printed(static_cast<DropDownList*>(drop.Object)->GetFactory().GetModel()),
            "DropDownListFactory(" + Printed(MakeStandardDropDownListLook()) + ")");
  EXPECT_EQ(Printed(static_cast<ComboBox*>(combo.Object)->GetFactory().GetModel()),
            "ComboBoxFactory(" + Printed(MakeStandardComboBoxLook()) + ")");
  // Each factory is offered the interface of the next one, with a matching model. Similar as the
  // three are, none accepts another's.
  EXPECT_FALSE(r.GetFactory("TextListBox").CreateView(&IDropDownListModel::GetReflectedInterface(), m->AsDropDown()));
  EXPECT_FALSE(r.GetFactory("DropDownList").CreateView(&IComboBoxModel::GetReflectedInterface(), m->AsCombo()));
  EXPECT_FALSE(r.GetFactory("ComboBox").CreateView(&ITextListBoxModel::GetReflectedInterface(), m->AsList()));
}

TEST_F(MadeByName, AFactoryRegisteredLaterMakesTheControlsMadeAfterwards) {
  const ptr<IViewFactoryRegistry> r = Standard();
  SetTheViewFactoryRegistry(r);
  TestChoice* m = TestChoice::Make("x");
  MCheckBoxFactory other = MakeStandardCheckBoxLook();
  // Any value other than the standard 0.7 would do; it marks the controls made by the new factory.
  other.ButtonProportion = 0.5;
  const ptr<IView> before = CreateCheckBox(m->AsBool());
  // Registering a name again replaces its factory. The Create functions look the name up on each
  // call, so the next check box already uses the new one.
  r.Register("CheckBox", CreateCheckBoxFactory(other));
  const ptr<IView> after = CreateCheckBox(m->AsBool());
  // A control keeps the factory that made it, so replacing the entry does not restyle controls
  // that exist.
  EXPECT_EQ(static_cast<CheckBox*>(before.Object)->GetFactory().GetModel().Params.ButtonProportion, 0.7);
  EXPECT_EQ(static_cast<CheckBox*>(after.Object)->GetFactory().GetModel().Params.ButtonProportion, 0.5);
}

TEST_F(MadeByName, WithoutARegistryOrTheNameNothingIsMadeAndOneLineTraced) {
  TestChoice* m = TestChoice::Make("x");
  {
    TraceCapture trace;
    // No registry is installed here, since the fixture filled and set none. Both calls return null
    // instead of throwing.
    EXPECT_FALSE(CreateCheckBox(m->AsBool()));
    EXPECT_FALSE(FindTextButtonViewFactory());
    const std::string text = trace.Text();
    // One line for each of the two lookups, so a failed creation does not trace a second time on
    // its way out.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_NE(text.find("\"CheckBox\""), std::string::npos) << text;
  }
  // The other way to fail: a registry is there but holds no names. The caller sees the same null
  // and a single line with the name it asked for.
  SetTheViewFactoryRegistry(CreateViewFactoryRegistry());
  {
    TraceCapture trace;
    EXPECT_FALSE(CreateRadioButton(m->AsRadio()));
    const std::string text = trace.Text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("\"RadioButton\""), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace orvo::test
