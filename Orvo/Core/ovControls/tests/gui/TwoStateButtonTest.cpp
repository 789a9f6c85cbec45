// Check boxes and radio buttons made by name in a real window: what they
// look like against golden images, and what makes them paint again.
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "ovControls/buttons/CheckBox.h"
#include "ovControls/buttons/RadioButton.h"
#include "ovControls/gen/CreateCheckBox.h"
#include "ovControls/gen/CreateRadioButton.h"
#include "ovControls/tests/ControlTestModels.h"

namespace orvo::test {
namespace {

class TwoStateButtonTest : public ControlFixture {
 protected:
  CheckBox& Box() { return *static_cast<CheckBox*>(control_.Object); }
};

// The standard look at the standard size: the box or knob in the square of
// side 21 at the left, the label beside it. Each golden's budget lies below
// the area of its figure's smallest part (a tick, a dot), which has a
// region of its own.
TEST_F(TwoStateButtonTest, StatesAndLooksShowAsTheirGoldens) {
  const struct {
    const char* golden;
    bool radio, state, enabled;
    guitest::GoldenRegion figure;
  } kCases[] = {
      {"CheckBoxChecked", false, true, true, {"the tick", 6, 6, 8, 8, 1}},
      {"CheckBoxUncheckedDisabled", false, false, false, {"the empty box", 3, 3, 14, 14, 0}},
      {"RadioButtonSelected", true, true, true, {"the dot", 7, 7, 7, 7, 1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.golden);
    TestChoice* m = TestChoice::Make("Zoë 12", c.state, c.enabled);
    Show(c.radio ? CreateRadioButton(m->AsRadio()) : CreateCheckBox(m->AsBool()));
    ExpectGolden(c.golden, {2, 4, {c.figure}});
    TearDown();
    SetUp();
  }
}

TEST_F(TwoStateButtonTest, AnUnchangedControlIsNotPaintedAgainAndAHoverPaintsItOnce) {
  TestChoice* m = TestChoice::Make("Zoë 12", true);
  Show(CreateCheckBox(m->AsBool()));
  const int32 runs = Box().GetTexture().node.runs;
  EXPECT_GE(runs, 1);
  RenderAndRead();
  RenderAndRead();
  EXPECT_EQ(Box().GetTexture().node.runs, runs);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    Box().SetIsMouseOver(true);
  }
  RenderAndRead();
  RenderAndRead();
  EXPECT_EQ(Box().GetTexture().node.runs, runs + 1);

  // The model's state is read when painting: a change paints again.
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    m->SetState(false);
  }
  RenderAndRead();
  EXPECT_EQ(Box().GetTexture().node.runs, runs + 2);
}

// The look's other fields are read as they are when something else makes
// the control paint again.
TEST_F(TwoStateButtonTest, ANewTextColourShowsAtTheNextPainting) {
  TestChoice* m = TestChoice::Make("HHHH");
  Show(CreateCheckBox(m->AsBool()));
  auto reddest = [&] {
    const guitest::RgbImage shot = ShootControl();
    int most = 0;
    for (int y = 0; y < shot.height; ++y)
      for (int x = shot.height; x < shot.width; ++x) most = std::max(most, shot.At(x, y)[0] - shot.At(x, y)[1]);
    return most;
  };
  EXPECT_LT(reddest(), 10);
  const int32 runs = Box().GetTexture().node.runs;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    Box().GetFactory().SetParams_TextColour(ColourRGBA{1, 0, 0, 1});
  }
  EXPECT_LT(reddest(), 10);
  EXPECT_EQ(Box().GetTexture().node.runs, runs);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    m->SetEnabled(false);
    m->SetEnabled(true);
  }
  EXPECT_GT(reddest(), 200);
}

}  // namespace
}  // namespace orvo::test
