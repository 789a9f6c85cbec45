// The looks of the controls as values: their binary and printed forms,
// comparison, the factories' own forms, and the module's registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "ovControls/OvControlsModule.h"
#include "ovControls/StandardControls.h"
#include "ovControls/buttons/CheckBox.h"
#include "ovControls/gen/BorderCtrlFactory.h"
#include "ovControls/gen/GroupBoxFactory.h"
#include "ovControls/gen/MBorderCtrlFactory.h"
#include "ovControls/gen/MButtonParams.h"
#include "ovControls/gen/MCheckBoxFactory.h"
#include "ovControls/gen/MComboBoxFactory.h"
#include "ovControls/gen/MDropDownListFactory.h"
#include "ovControls/gen/MEditTextCtrlFactory.h"
#include "ovControls/gen/MGroupBoxFactory.h"
#include "ovControls/gen/MImageCtrlFactory.h"
#include "ovControls/gen/MPureTextButtonParams.h"
#include "ovControls/gen/MRadioButtonFactory.h"
#include "ovControls/gen/MScrollBarFactory.h"
#include "ovControls/gen/MScrollViewFactory.h"
#include "ovControls/gen/TextButtonFactory.h"
#include "ovModel/gen/MFontAndColour.h"
#include "ovObject/Module.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/tests/ValueTestUtil.h"

namespace orvo::test {
namespace {

// Pins the stored bytes, printed text, comparison results and registration of the control looks,
// so a change to a field's order, type or default shows up as a failed test. The fixture registers
// the module once before the suite's first test, because several tests look classes up by name in
// the reflection registries. The tests share no other state: each builds its own looks, mostly
// from the MakeStandard functions, and then changes single fields.
class Looks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterOvControlsModule(); }
};

// Reads eight bytes at offset `at` in the machine's own byte order. Calling at() on the last byte
// needed makes a short buffer throw std::out_of_range before anything is copied; stepping back 7
// then gives the first byte. The memcpy matters because fields follow one another without padding,
// so a float64 may start at an odd offset such as 279.
float64 Float64At(const Bytes& b, size_t at) {
  float64 v;
  std::memcpy(&v, &b.at(at + 7) - 7, 8);
  return v;
}
// Works like Float64At for a four-byte value: the bounds check is on byte at + 3, and the pointer
// then steps back to `at`.
int32 Int32At(const Bytes& b, size_t at) {
  int32 v;
  std::memcpy(&v, &b.at(at + 3) - 3, 4);
  return v;
}

// Sizes are checked first and single offsets after them, since two swapped fields of equal size
// would leave the total unchanged.
TEST_F(Looks, BinaryFormsHaveTheirFixedLayouts) {
  const MCheckBoxFactory checkBox = MakeStandardCheckBoxLook();
  const MRadioButtonFactory radio = MakeStandardRadioButtonLook();
  // Each row holds a type's name for the failure message, its archived bytes and the expected
  // length. A check box appearance is four float64 and two 16-byte colours, 32 + 32 = 64. A string
  // costs one count byte plus its characters, so the scroll view look is a 16-byte colour,
  // "HorizScrollBar" in 15 and "VertScrollBar" in 14.
  const struct {
    const char* what;
    Bytes bytes;
    size_t size;
  } kSizes[] = {
      {"MCheckBoxAppearance", Serialised(checkBox.Enabled), 64},
      // 4 x 64, 8, 4, 4, then "Tahoma" (1 + 6 + 8 + 16), margins 32, colour 16.
      {"MCheckBoxFactory", Serialised(checkBox), 351},
      {"MRadialGradientParams", Serialised(radio.Enabled.Slot), 80},
      {"MRadioButtonAppearance", Serialised(radio.Enabled), 208},
      {"MRadioButtonFactory", Serialised(radio), 864 + 31 + 32},
      {"MDropDownListAppearance", Serialised(MakeStandardDropDownListLook().Inactive), 73},
      {"MComboBoxAppearance", Serialised(MakeStandardComboBoxLook().Active), 73},
      {"MScrollViewFactory", Serialised(MakeStandardScrollViewLook()), 16 + 15 + 14},
      {"MBorderCtrlFactory", Serialised(MBorderCtrlFactory{}), 0},
      {"MImageCtrlFactory", Serialised(MImageCtrlFactory{}), 0},
      {"MGroupBoxFactory", Serialised(MakeStandardGroupBoxLook()), 72 + 31 + 16 + 16},
  };
  for (const auto& c : kSizes) EXPECT_EQ(c.bytes.size(), c.size) << c.what;

  // Offsets follow from the sizes above: appearances of 64 bytes start at 0, 64, 128 and 192, so
  // 256 is the first byte after them. The proportion takes 8 bytes and the two justifications 4
  // each, which puts the font at 272. Its count byte and six letters end at 278, so the font size
  // starts at 279.
  const Bytes b = Serialised(checkBox);
  EXPECT_EQ(Float64At(b, 64), 0.6);  // Enabled.BoundaryDarkShadow
  EXPECT_EQ(Float64At(b, 256), 0.7);  // ButtonProportion
  EXPECT_EQ(Int32At(b, 264), static_cast<int32>(EHorizJustification::Left));
  EXPECT_EQ(Int32At(b, 268), static_cast<int32>(EVertJustification::Centre));
  EXPECT_EQ(b.at(272), 0x06);  // the family's byte count
  EXPECT_EQ(std::string(b.begin() + 273, b.begin() + 279), "Tahoma");
  EXPECT_EQ(Float64At(b, 279), 13.0);
  EXPECT_EQ(ReadBack<MCheckBoxFactory>(b), checkBox);

  // Four appearances of 208 bytes end at 832, where the look's own float64 fields begin. The font
  // starts at 864, again with its family's count byte.
  const Bytes r = Serialised(radio);
  EXPECT_EQ(Float64At(r, 832), 0.6);
  EXPECT_EQ(Float64At(r, 840), 0.71);  // FillGain
  EXPECT_EQ(Float64At(r, 848), 1.4);
  EXPECT_EQ(r.at(864), 0x06);
  EXPECT_EQ(ReadBack<MRadioButtonFactory>(r), radio);

  // A look cut short is refused, never read past its end.
  const Bytes cut(b.begin(), b.end() - 1);
  // The archive is a single byte short, so the earlier fields can still be read and the error has
  // to come from the end of the look.
  MCheckBoxFactory into;
  EXPECT_THROW(DeserialiseValue(InputArchive(cut.data(), cut.size()), into), EndOfStreamException);
}

TEST_F(Looks, PrintedFormsNameTheTypeAndEveryField) {
  // The numbers are exactly representable in binary, so the expected text does not depend on how a
  // fraction is rounded for printing.
  MCheckBoxAppearance a{0.5, 2, 0.25, 1, {1, 0, 0.5f, 1}, {0, 0, 0, 0.25f}};
  EXPECT_EQ(Printed(a), "MCheckBoxAppearance(0.5,2,0.25,1,ColourRGBA(1,0,0.5,1),ColourRGBA(0,0,0,0.25))");
  EXPECT_EQ(Printed(MBorderCtrlFactory{}), "MBorderCtrlFactory()");
  EXPECT_EQ(Printed(MImageCtrlFactory{}), "MImageCtrlFactory()");
  // A nested point prints as a bare pair, while a nested colour carries its type name.
  EXPECT_EQ(Printed(MButtonAppearance{EShadowEffect::Raised, EFaceLightingEffect::ConvexVert, {1, 1, 1, 1}, {-1, 2}}),
            "MButtonAppearance(Raised,ConvexVert,ColourRGBA(1,1,1,1),(-1,2))");
  EXPECT_EQ(Printed(MakeStandardScrollViewLook()), "MScrollViewFactory(ColourRGBA(0.92,0.96,1,1),HorizScrollBar,VertScrollBar)");

  // The wrap mode as its number, the other enumerations by name; a value
  // outside an enumeration's list as its number.
  MEditTextCtrlFactory e = MakeStandardEditTextLook(false);
  // Both fields are set explicitly so that the text expected below does not rest on the standard
  // look's choices for them.
  e.TextWrapMode = ETextWrapMode::Char;
  e.Ellipsize = EEllipsize::End;
  const std::string text = Printed(e);
  // The commas at both ends make the search match whole fields, so a neighbouring number with
  // extra digits cannot pass by accident.
  EXPECT_NE(text.find(",0,0,0,0,End,1,0,1,ColourRGBA(0,0,0,0.3),"), std::string::npos) << text;
  // rfind with position 0 can match only at the start of the text, which makes this a prefix test.
  EXPECT_EQ(text.rfind("MEditTextCtrlFactory(MFont(Tahoma,13,", 0), 0u) << text;
  EXPECT_NE(text.find(",MRangeMargins(0,0),MRangeMargins(0,0),10,10,0,(0,40))"), std::string::npos) << text;
  // 9 stands for a value that has no name, so the printer has to fall back to the number instead
  // of failing or leaving the field out.
  e.ShadowEffect = static_cast<EShadowEffect>(9);
  EXPECT_NE(Printed(e).find(",2,9,MRangeMargins"), std::string::npos) << Printed(e);
}

TEST_F(Looks, ANotANumberFieldMakesValuesUnequalAndUnordered) {
  const float64 nan = std::numeric_limits<float64>::quiet_NaN();
  MCheckBoxFactory a = MakeStandardCheckBoxLook(), b = a;
  EXPECT_TRUE(a == b);
  // Both sides get the same NaN and agree in the other fields. Equality must still fail, even for
  // a == a, which rules out a shortcut that compares addresses or raw bytes. Neither side is less,
  // so code that sorts or searches looks cannot take "neither less" to mean "equal".
  a.Enabled.GradientTopLeft = nan;
  b.Enabled.GradientTopLeft = nan;
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a == a);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  // An earlier field decides before the NaN is reached.
  b.Disabled.BoundaryDarkShadow += 1;
  // Disabled is compared before Enabled, where the NaN sits, so the larger shadow value in b
  // settles the order first.
  EXPECT_TRUE(a < b);

  // Here q is copied before the NaN is set, so just one side holds it, two levels down in a point.
  // The nested comparisons have to pass the result up unchanged.
  MButtonParams p = MakeStandardButtonParams(), q = p;
  p.Enabled.LabelOffset.x = nan;
  EXPECT_FALSE(p == q);
  EXPECT_FALSE(p < q);
  EXPECT_FALSE(q < p);
}

TEST_F(Looks, DefaultValuesAreZeroButTheFont) {
  // A default-constructed look takes its font from MFont's own defaults, size 13 and normal
  // weight, so changing those defaults changes the looks that contain a font.
  const MCheckBoxFactory c;
  EXPECT_EQ(c.Enabled, MCheckBoxAppearance{});
  EXPECT_EQ(c.ButtonProportion, 0);
  EXPECT_EQ(c.TextColour, ColourRGBA{});
  EXPECT_EQ(c.Font, MFont{});
  EXPECT_EQ(c.Font.Size, 13);
  EXPECT_EQ(c.Font.Weight, EFontWeight::Normal);
  EXPECT_EQ(MEditTextCtrlFactory{}.TextWrapMode, ETextWrapMode::Word);
  EXPECT_EQ(MScrollBarFactory{}.ThumbParams, MButtonParams{});
}

TEST_F(Looks, ButtonLooksHaveNoStoredForm) {
  for (const char* name : {"orvo::MButtonAppearance", "orvo::MButtonParams", "orvo::MButtonFactory",
                           "orvo::MScrollBarFactory"}) {
    // An operation that a type lacks is a null entry in its TypeOps. The || under EXPECT_FALSE
    // requires both archive entries to be null, while the && above requires the three others to be
    // present.
    const TypeOps& ops = FindReflectedClass(name).Ops;
    EXPECT_TRUE(ops.Equal && ops.Less && ops.Print) << name;
    EXPECT_FALSE(ops.SerialiseN || ops.DeserialiseN) << name;
  }
  // This is the contrasting case: a look with a stored form also has its archive and bound
  // operations filled in.
  const TypeOps& ops = FindReflectedClass("orvo::MCheckBoxFactory").Ops;
  EXPECT_TRUE(ops.SerialiseN && ops.DeserialiseN && ops.LowerBound && ops.UpperBound);
}

// A factory prints as its class with its look, and is stored as the
// module's version index and the look.
TEST_F(Looks, AFactoryIsItsLookBehindTheModulesVersion) {
  CheckBoxFactory f;
  f.Params = MakeStandardCheckBoxLook();
  EXPECT_EQ(Printed(f), "CheckBoxFactory(" + Printed(f.Params) + ")");
  const Bytes b = Serialised(f);
  EXPECT_EQ(b, Concat({Hex("00"), Serialised(f.Params)}));
  EXPECT_EQ(ReadBack<CheckBoxFactory>(b), f);
  // The leading byte is an index into the module's version list. That list has one entry, so 0 is
  // valid and 1 names no version. The look behind it is complete, so the refusal comes from the
  // index and not from missing data, hence the different exception type.
  const Bytes later = Concat({Hex("01"), Serialised(f.Params)});
  CheckBoxFactory into;
  EXPECT_THROW(DeserialiseValue(InputArchive(later.data(), later.size()), into), DeserialisationException);

  // The description is reached through its own accessor, since CheckBoxFactory is absent from the
  // module's class registry, as the registration test checks.
  const ReflectedClass& c = GetReflectedClass_CheckBoxFactory();
  EXPECT_STREQ(c.Name, "orvo::CheckBoxFactory");
  ASSERT_EQ(c.GetNumInterfaces(), 2);
  EXPECT_STREQ(c.GetInterfaceName(1), "orvo::IViewFactory");
}

// The pure text button's look: a font and colour per state, stored and
// printed field by field.
TEST_F(Looks, APureTextButtonsLookRoundTripsThroughItsArchiveForm) {
  const MPureTextButtonParams d;
  EXPECT_EQ(d, MPureTextButtonParams{});
  EXPECT_FALSE(d < MPureTextButtonParams{});
  EXPECT_EQ(d.MouseOver.Colour, (ColourRGBA{0, 0, 0, 1}));
  EXPECT_EQ(d.HorizJust, EHorizJustification::Left);
  EXPECT_EQ(d.VertJust, EVertJustification::Top);
  const Bytes b = Serialised(d);
  // Six times a font (the default family is empty: 1 + 8 + 16) and a
  // colour (16), the margins (32), two justifications (8).
  EXPECT_EQ(b.size(), 6 * (1 + 24 + 16) + 32 + 8u);
  EXPECT_EQ(ReadBack<MPureTextButtonParams>(b), d);

  MPureTextButtonParams p;
  // One state, the margins and one justification move away from their defaults, so the round trip,
  // the order and the printed text are also tested on a value that is not plain default data.
  p.MouseOver = MFontAndColour{MakeStandardFont(), {0, 0, 1, 1}};
  p.Margins = MMargins{4, 2, 4, 2};
  p.HorizJust = EHorizJustification::Centre;
  EXPECT_EQ(ReadBack<MPureTextButtonParams>(Serialised(p)), p);
  EXPECT_TRUE(d < p);
  const std::string text = Printed(p);
  EXPECT_EQ(text.rfind("MPureTextButtonParams(MFontAndColour(MFont(", 0), 0u) << text;
  // The leading comma shows that the mouse-over state is not the first one printed; the prefix
  // checked above belongs to an earlier state.
  EXPECT_NE(text.find(",MFontAndColour(MFont(Tahoma,13,Normal,Normal,Normal,Normal),ColourRGBA(0,0,1,1)),"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(",MMargins(4,2,4,2),Centre,Top)"), std::string::npos) << text;
  const Bytes cut(b.begin(), b.end() - 1);
  MPureTextButtonParams into;
  EXPECT_THROW(DeserialiseValue(InputArchive(cut.data(), cut.size()), into), EndOfStreamException);
}

TEST_F(Looks, TheGroupBoxAndPanelFactoriesAreTheirLooksBehindTheModulesVersion) {
  GroupBoxFactory g;
  g.Params = MakeStandardGroupBoxLook();
  EXPECT_EQ(Printed(g), "GroupBoxFactory(" + Printed(g.Params) + ")");
  EXPECT_EQ(Serialised(g), Concat({Hex("00"), Serialised(g.Params)}));
  EXPECT_EQ(ReadBack<GroupBoxFactory>(Serialised(g)), g);

  // The border look has no fields and archives to zero bytes, so its factory is stored as the
  // version byte alone, and two such factories are equal with neither less.
  const BorderCtrlFactory a, b;
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a < b);
  EXPECT_EQ(Printed(a), "BorderCtrlFactory(MBorderCtrlFactory())");
  EXPECT_EQ(Serialised(a), Hex("00"));

  // A text button's look has no stored form, nor has its factory.
  const ReflectedClass& t = GetReflectedClass_TextButtonFactory();
  EXPECT_FALSE(t.Ops.SerialiseN || t.Ops.DeserialiseN);
  EXPECT_STREQ(t.GetInterfaceName(1), "orvo::IViewFactory");
}

TEST_F(Looks, TheModuleRegistersItsTypesOnceInItsOrder) {
  // The fixture has already registered the module, so this is a repeated call. It must add
  // nothing, which the count of 1 for each name in expectInOrder would reveal.
  RegisterOvControlsModule();
  XTarget& m = GetOvControlsModule();
  EXPECT_STREQ(m.GetName(), "Orvo/Core/ovControls");
  ASSERT_EQ(m.GetdsTarget().numVersions, 1);
  EXPECT_STREQ(m.GetdsTarget().versions[0].version, "0.0");
  EXPECT_EQ(m.GetdsTarget().numDependencies, 0);

  std::vector<std::string> classes;
  for (const ReflectedClass* c : m.GetClassRegistry()) classes.push_back(c->Name);
  // Comparing just the first seven names fixes the start of the order without listing the whole
  // registry here.
  const std::vector<std::string> firstClasses(classes.begin(), classes.begin() + 7);
  EXPECT_EQ(firstClasses, (std::vector<std::string>{"orvo::MBorderCtrlFactory", "orvo::MButtonAppearance",
                                                    "orvo::MButtonFactory", "orvo::MButtonParams",
                                                    "orvo::MCheckBoxAppearance", "orvo::MCheckBoxFactory",
                                                    "orvo::MComboBoxAppearance"}));
  // A view's transient state stays the module's own; the list box's state
  // record is a value type offered to the handlers that keep it.
  for (const std::string& name : classes) {
    if (name == "orvo::TransientListBoxStateModel") continue;
    EXPECT_EQ(name.find("Transient"), std::string::npos) << name;
    EXPECT_NE(name, "orvo::CheckBoxFactory");
  }
  // These lookups go through the global registry instead of the module's own list, and an
  // unregistered name gives nullptr.
  EXPECT_EQ(ReflectedClassRegistry::Find("orvo::TransientCheckBoxStateModel"), nullptr);
  EXPECT_EQ(ReflectedClassRegistry::Find("orvo::RadioButtonFactory"), nullptr);

  // Each once, in the order of the declarations (a selection of them).
  auto expectInOrder = [](const std::vector<std::string>& got, const std::vector<std::string>& selection) {
    // Checks that no name in `got` is repeated, then filters `got` down to the selected names,
    // keeping its order, and compares. With got {A, X, B}, the selection {A, B} passes, {B, A}
    // fails on order and {A, C} fails because C never appears. Names outside the selection are
    // ignored, so a new registration needs no entry in the lists below.
    for (const std::string& name : got) EXPECT_EQ(std::count(got.begin(), got.end(), name), 1) << name;
    std::vector<std::string> seen;
    for (const std::string& name : got)
      if (std::find(selection.begin(), selection.end(), name) != selection.end()) seen.push_back(name);
    EXPECT_EQ(seen, selection);
  };
  std::vector<std::string> functions;
  for (const ReflectedGlobalFunction* f : m.GetGlobalFunctionRegistry()) functions.push_back(f->Name);
  expectInOrder(functions, {"orvo::CreateBorderCtrlFactory", "orvo::CreateButtonFactory", "orvo::CreateCairoButton",
                            "orvo::CreateCheckBoxFactory", "orvo::CreateTextButton", "orvo::CreateHorizScrollBar",
                            "orvo::CreateVertScrollBar", "orvo::CreateScrollView", "orvo::CreateCheckBox",
                            "orvo::CreateGroupBox", "orvo::CreateRadioButton", "orvo::CreateBorderCtrl",
                            "orvo::RegisterStandardControls", "orvo::FindStaticTextCtrlViewFactory",
                            "orvo::FindTextButtonViewFactory", "orvo::CreateGroupBoxFactory", "orvo::CreateSimpleGroupBox",
                            "orvo::CreatePanView", "orvo::CreateRadioButtonFactory", "orvo::CreateScrollBarFactory",
                            "orvo::CreateScrollViewFactory", "orvo::CreateSimpleScrollView", "orvo::CreateTableCtrl",
                            "orvo::CreatePureTextButton", "orvo::CreateUBorderCtrl",
                            "orvo::CreateUButtonCtrl"});
  std::vector<std::string> interfaces;
  for (const ReflectedInterface* i : m.GetInterfaceRegistry()) interfaces.push_back(i->Name);
  expectInOrder(interfaces, {"orvo::IAutoTableModel", "orvo::IBorderCtrlModel", "orvo::ITextButtonModel",
                             "orvo::ICairoButtonModel", "orvo::IBoolViewModel", "orvo::IGroupBoxModel",
                             "orvo::IPanViewModel", "orvo::IPanView", "orvo::IRadioButtonModel", "orvo::IScrollBarModel",
                             "orvo::IScrollViewModel", "orvo::IStackCtrl", "orvo::IStackCtrlModel", "orvo::ITableCtrl", "orvo::ITableCtrlModel",
                             "orvo::IPureTextButtonModel", "orvo::IUBorderCtrlModel", "orvo::IUButtonCtrlModel"});
  // Registration has to reach the global function registry as well as the module's own, so that a
  // function can be found by name without knowing its module.
  EXPECT_NE(ReflectedGlobalFunctionRegistry::Find("orvo::RegisterStandardControls"), nullptr);
}

}  // namespace
}  // namespace orvo::test
