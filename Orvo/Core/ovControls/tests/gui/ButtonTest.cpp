// Buttons and bordered controls in a real window: the textures the Cairo
// and the pure text buttons keep per state, given back when the button is
// destroyed; a bordered control whose child lies outside the clip; a panel
// painted again for a new colour while its child stays.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <map>
#include <vector>

#include "ControlFixture.h"
#include "ovControls/basic/BorderCtrl.h"
#include "ovControls/buttons/CairoButton.h"
#include "ovControls/buttons/PureTextButton.h"
#include "ovControls/buttons/UButtonCtrl.h"
#include "ovControls/gen/CreateBorderCtrl.h"
#include "ovControls/gen/CreateCairoButton.h"
#include "ovControls/gen/CreatePureTextButton.h"
#include "ovControls/tests/ButtonTestModels.h"

namespace orvo::test {
namespace {

class ButtonTest : public ControlFixture {
 protected:
  UButtonCtrl& Button() { return *static_cast<UButtonCtrl*>(control_.Object); }
  template <class Adapter>
  Adapter& AdapterOf() {
    return *static_cast<Adapter*>(Button().Model().Object);
  }
  // Sets the transient state and renders.
  void Hold(bool over, bool captured) {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      Button().SetIsMouseOver(over);
      Button().SetIsMouseCaptured(captured);
    }
    RenderAndRead();
  }
  // Removes the control from the root and lets the window destroy it;
  // answers the names the window deleted, which no longer name textures.
  void Destroy() {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      root_->RemoveChild(control_);
    }
    canvas_->BeginEvent();
  }
};

// Rest, hover and press keep one texture each (states 1, 5 and 15); back at
// rest the first is drawn again without painting; the destroyed view gives
// every name back.
TEST_F(ButtonTest, TheCairoButtonPaintsEachStateOnceAndGivesItsTexturesBack) {
  TestButton* m = TestButton::Make("Go");
  m->size = {80, 30};
  Show(CreateCairoButton(m->AsCairo()));
  EXPECT_EQ(m->setViews, 1);
  EXPECT_EQ(m->view.Object, control_.Object);
  auto& adapter = AdapterOf<CairoButtonModel>();
  Hold(true, false);
  Hold(true, true);
  Hold(false, false);
  EXPECT_EQ(m->cairoDraws, (std::map<ButtonState, int>{{1, 1}, {5, 1}, {15, 1}}));
  StateTextures& textures = adapter.Textures();
  EXPECT_EQ(textures.Size(), 3u);
  std::vector<uint32> names;
  for (const ButtonState bs : {1u, 5u, 15u}) {
    ASSERT_TRUE(textures.Has(bs)) << bs;
    const GLTextureId2& t = *textures.Find(bs);
    EXPECT_EQ(t.rect, (Box2d{0, 0, 80, 30}));
    ASSERT_NE(t.name, 0u);
    EXPECT_TRUE(glIsTexture(t.name));
    names.push_back(t.name);
  }
  // The pixels of the rest state: the model's fill.
  const guitest::RgbImage shot = ShootControl();
  ExpectNear(At(shot, 40, 15), {51, 102, 204}, 2, "the model's painting");

  // What the painting read changes: only the state drawn next is painted.
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    m->SetLabel("Stop");
  }
  RenderAndRead();
  EXPECT_EQ(m->cairoDraws, (std::map<ButtonState, int>{{1, 2}, {5, 1}, {15, 1}}));

  Destroy();
  EXPECT_EQ(textures.Size(), 0u);
  for (const uint32 name : names) EXPECT_FALSE(glIsTexture(name)) << name;
}

TEST_F(ButtonTest, ThePureTextButtonRebuildsEveryStateForANewLabel) {
  TestButton* m = TestButton::Make("Play");
  m->SetMargins(MMargins{4, 2, 4, 2});
  Show(CreatePureTextButton(m->AsPureText()));
  auto& adapter = AdapterOf<PureTextButtonModel>();
  const coord_t width = control_.GetSuggestedWidth();
  Hold(true, false);
  Hold(false, false);
  EXPECT_EQ(adapter.Textures().Size(), 2u);
  EXPECT_EQ(adapter.LayoutCount(), 3u) << "states 1 and 5, and 2 for the size";
  // Its label, dark blue, inside the margins.
  const guitest::RgbImage shot = ShootControl();
  int darkest = 255;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) darkest = std::min(darkest, static_cast<int>(shot.At(x, y)[0]));
  EXPECT_LT(darkest, 60);

  EXPECT_EQ(m->colourAsks, (std::map<ButtonState, int>{{1, 1}, {5, 1}}));
  const GLTextureId2 rest = *adapter.Textures().Find(1);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    m->SetLabel("Play it again");
  }
  EXPECT_GT(control_.GetSuggestedWidth(), width);
  RenderAndRead();
  Hold(true, false);
  EXPECT_EQ(adapter.Textures().Find(1)->name, rest.name) << "the same texture, painted again";
  EXPECT_EQ(m->colourAsks, (std::map<ButtonState, int>{{1, 2}, {5, 2}}));

  std::vector<uint32> names;
  for (const ButtonState bs : {1u, 5u}) names.push_back(adapter.Textures().Find(bs)->name);
  Destroy();
  EXPECT_EQ(adapter.Textures().Size(), 0u);
  EXPECT_EQ(adapter.LayoutCount(), 0u);
  for (const uint32 name : names) EXPECT_FALSE(glIsTexture(name)) << name;
}

// A border on the window's bottom edge whose child's box lies below it:
// the border is drawn, the child neither drawn nor made.
TEST_F(ButtonTest, AChildOutsideTheClipIsNeitherDrawnNorMade) {
  TestBorder* m = TestBorder::Make(MMargins{4, 12, 4, 2});
  TestView* child = View("C", 50, 10);
  m->child = child->AsView();
  Show(CreateUBorderCtrl(m->AsUBorder()), {20, 192, 100, 20});
  ASSERT_EQ(canvas_->GetClientHeight(), 200);
  EXPECT_GE(m->borderDraws, 1);
  EXPECT_EQ(m->childrenMade, 0);
  EXPECT_EQ(child->draws, 0);

  // Moved up into the window, the child is made and drawn.
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    rect_ = Box2d{20, 100, 100, 20};
  }
  RenderAndRead();
  EXPECT_EQ(m->childrenMade, 1);
  EXPECT_GE(child->draws, 1);
}

TEST_F(ButtonTest, ANewColourPaintsThePanelAgainAndKeepsItsChild) {
  TestBorder* m = TestBorder::Make(MMargins{4, 2, 4, 2});
  TestView* child = View("C", 50, 10);
  child->draw = [](TestView&) { Fill({0, 0, 50, 10}, 0, 0, 1); };
  m->child = child->AsView();
  Show(CreateBorderCtrl(m->AsBorder()));
  ASSERT_EQ(rect_.w, 58);
  UBorderCtrl& panel = *static_cast<UBorderCtrl*>(control_.Object);
  const int32 runs = panel.GetTexture().node.runs;
  guitest::RgbImage shot = ShootControl();
  ExpectNear(At(shot, 2, 6), {255, 255, 255}, 40, "the white face beside the child");
  ExpectNear(At(shot, 20, 6), {0, 0, 255}, 0, "the child");
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    m->SetColour(ColourRGBA{1, 0, 0, 1});
  }
  shot = ShootControl();
  EXPECT_GT(At(shot, 2, 6).r, 150);
  EXPECT_LT(At(shot, 2, 6).g, 60);
  ExpectNear(At(shot, 20, 6), {0, 0, 255}, 0, "the child");
  EXPECT_EQ(panel.GetTexture().node.runs, runs + 1);
  EXPECT_EQ(m->childrenMade, 1);
}

}  // namespace
}  // namespace orvo::test
