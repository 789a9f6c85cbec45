// Single-child and free-form containers in a real window: the gradient
// backdrops' and the solid border's pixels, a transform control panned by a
// drag and zoomed by a wheel notch through the X server, and one window of
// a corner-colour backdrop, a solid border, a board of two overlapping
// check boxes and a scale and a translate control, whose board gives a
// click on the overlap to its top child.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <string>

#include "ControlFixture.h"
#include "ovControls/gen/CreateBoardCtrl.h"
#include "ovControls/gen/CreateCheckBox.h"
#include "ovControls/gen/CreateHomogTrans2DCtrl.h"
#include "ovControls/gen/CreateScaleCtrl.h"
#include "ovControls/gen/CreateSimpleLinearGradientArrayBackdrop.h"
#include "ovControls/gen/CreateSimpleLinearGradientBackdrop.h"
#include "ovControls/gen/CreateSimpleSolidBorderCtrl.h"
#include "ovControls/gen/CreateTranslateCtrl.h"
#include "ovControls/tests/ControlTestModels.h"
#include "ovControls/tests/SingleChildTestModels.h"

namespace orvo::test {
namespace {

const ColourRGBA kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1}, kWhite{1, 1, 1, 1};

MCornerColours RedGreenBlueWhite() {
  MCornerColours cc;
  cc.TopLeft = kRed;
  cc.TopRight = kGreen;
  cc.BottomRight = kBlue;
  cc.BottomLeft = kWhite;
  return cc;
}

// The control's rectangle is shot; pixels are read in its coordinates.
class GradientPainting : public ControlFixture {};

TEST_F(GradientPainting, TheCornerColoursLieAtTheirCornersOfTheWholeAreaAndBlendingIsLeftOn) {
  ptr<IView> b;
  TestView* probe = nullptr;
  // What the backdrop leaves switched, as the view drawn after it finds it.
  struct {
    bool blend = false, texture = true, depth = true;
  } left;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    b = CreateSimpleLinearGradientBackdrop(nullptr, RedGreenBlueWhite());
    probe = View("probe", 1, 1);
    probe->draw = [](TestView&) {
      glEnable(GL_TEXTURE_2D);
      glEnable(GL_DEPTH_TEST);
      glDisable(GL_BLEND);
    };
  }
  // One probe spoils the state before the backdrop draws, another reads it
  // after.
  TestView* after = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    after = View("after", 1, 1);
    after->draw = [&left](TestView&) {
      left.blend = glIsEnabled(GL_BLEND);
      left.texture = glIsEnabled(GL_TEXTURE_2D);
      left.depth = glIsEnabled(GL_DEPTH_TEST);
    };
  }
  ShowViews({{probe->AsView(), {0, 0, 1, 1}}, {b, {20, 20, 100, 80}}, {after->AsView(), {1, 0, 1, 1}}});
  const guitest::RgbImage shot = ShootRect({20, 20, 100, 80});
  EXPECT_TRUE(left.blend);
  EXPECT_FALSE(left.texture);
  EXPECT_FALSE(left.depth);
  ExpectNear(At(shot, 0, 0), {255, 0, 0}, 8, "top left");
  ExpectNear(At(shot, 99, 0), {0, 255, 0}, 8, "top right");
  ExpectNear(At(shot, 99, 79), {0, 0, 255}, 8, "bottom right");
  ExpectNear(At(shot, 0, 79), {255, 255, 255}, 8, "bottom left");
}

TEST_F(GradientPainting, AnArrayPaintsEachStopsColourAtItsStop) {
  MLinearGradientArray lga;
  for (coord_t p : {0.0, 0.5, 1.0}) {
    lga.XPositions.PushBack(p);
    lga.YPositions.PushBack(p);
  }
  // Row by row: red, green, blue / white, black, red / green, blue, white.
  for (const ColourRGBA& c : {kRed, kGreen, kBlue, kWhite, ColourRGBA{0, 0, 0, 1}, kRed, kGreen, kBlue, kWhite})
    lga.Colours.PushBack(c);
  ptr<IView> b;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    b = CreateSimpleLinearGradientArrayBackdrop(nullptr, lga);
  }
  Show(b, Box2d{20, 20, 100, 100});
  const guitest::RgbImage shot = ShootControl();
  ExpectNear(At(shot, 0, 0), {255, 0, 0}, 8, "stop (0, 0)");
  ExpectNear(At(shot, 99, 0), {0, 0, 255}, 8, "stop (1, 0)");
  ExpectNear(At(shot, 50, 50), {0, 0, 0}, 12, "stop (0.5, 0.5)");
  ExpectNear(At(shot, 0, 50), {255, 255, 255}, 12, "stop (0, 0.5)");
  ExpectNear(At(shot, 99, 99), {255, 255, 255}, 8, "stop (1, 1)");
  ExpectNear(At(shot, 0, 99), {0, 255, 0}, 8, "stop (0, 1)");
}

TEST_F(GradientPainting, ASolidBorderOfOnePixelPaintsItsBandAndTheChildsBox) {
  ptr<IView> border;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TestView* child = View("child", 20, 10);
    child->draw = [](TestView&) {};
    border = CreateSimpleSolidBorderCtrl(child->AsView(), MMargins{1, 1, 1, 1}, ColourRGBA{1, 1, 0, 1},
                                         ColourRGBA{0, 0, 0, 1});
  }
  Show(border, Box2d{20, 20, 22, 12});
  const guitest::RgbImage all = RenderAndRead();
  for (int x = 20; x < 42; ++x) {
    ExpectNear(At(all, x, 20), {0, 0, 0}, 0, "top band");
    ExpectNear(At(all, x, 31), {0, 0, 0}, 0, "bottom band");
  }
  for (int y = 20; y < 32; ++y) {
    ExpectNear(At(all, 20, y), {0, 0, 0}, 0, "left band");
    ExpectNear(At(all, 41, y), {0, 0, 0}, 0, "right band");
  }
  for (int y = 21; y < 31; ++y)
    for (int x = 21; x < 41; ++x) ExpectNear(At(all, x, y), {255, 255, 0}, 0, "the child's box");
  ExpectNear(At(all, 19, 25), {255, 255, 255}, 0, "outside the control");
  ExpectNear(At(all, 42, 25), {255, 255, 255}, 0, "outside the control");
}

class SingleChildSeat : public ControlSeatFixture {};

TEST_F(SingleChildSeat, ATransformControlPansByADragAndZoomsByAWheelNotch) {
  TestTransformModel* model = nullptr;
  ptr<IView> ctrl;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    model = TestTransformModel::Make(nullptr);
    ctrl = CreateHomogTrans2DCtrl(model->AsTransformModel());
    // A pattern of four blocks of 50 x 30.
    TestView* pattern = View("pattern", 100, 60);
    pattern->draw = [](TestView&) {
      Fill({0, 0, 50, 30}, 0.8f, 0.1f, 0.1f);
      Fill({50, 0, 50, 30}, 0.1f, 0.6f, 0.1f);
      Fill({0, 30, 50, 30}, 0.1f, 0.1f, 0.8f);
      Fill({50, 30, 50, 30}, 0.9f, 0.8f, 0.1f);
    };
    model->SetChild(pattern->AsView());
  }
  Show(ctrl, Box2d{20, 20, 260, 160});
  auto& t = *static_cast<HomogTrans2DCtrl*>(ctrl.Object);
  auto value = [&](coord_t (TestTransformModel::*get)()) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return (model->*get)();
  };
  ASSERT_TRUE(Drag(ctrl, {30, 30}, {60, 50}, [&] {
    return !t.GetIsMouseCaptured() && value(&TestTransformModel::GetTranslateX) == 30 &&
           value(&TestTransformModel::GetTranslateY) == 20;
  })) << value(&TestTransformModel::GetTranslateX) << ", " << value(&TestTransformModel::GetTranslateY);

  // One notch away from the user, about the pointer at (80, 60) of the
  // control: the box grows by exp(0.06) and keeps that point's place in it.
  PointerInput wheel;
  wheel.type = EMouseEventType::WHEEL;
  wheel.pos = {20 + 80, 20 + 60};
  wheel.zDelta = 120;
  canvas_->OnPointerInput(wheel);
  const coord_t z = std::exp(0.06);
  EXPECT_DOUBLE_EQ(value(&TestTransformModel::GetScaleX), z);
  EXPECT_NEAR(value(&TestTransformModel::GetTranslateX), 80 * (1 - z) + 30 * z, 1e-9);
  EXPECT_NEAR(value(&TestTransformModel::GetTranslateY), 60 * (1 - z) + 20 * z, 1e-9);
  ExpectGolden("TransformPannedAndZoomed", {2, 4, {}});
}

TEST_F(SingleChildSeat, BackdropBorderBoardScaleAndTranslateShareAWindowAndTheBoardsTopChildTakesTheOverlap) {
  TestChoice* top = nullptr;
  TestChoice* below = nullptr;
  ptr<IView> backdrop, border, board, scale, translate;
  Box2d scaleRect, translateRect;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    backdrop = CreateSimpleLinearGradientBackdrop(nullptr, RedGreenBlueWhite());
    TestView* inside = View("inside", 40, 20);
    inside->draw = [](TestView&) {};
    border = CreateSimpleSolidBorderCtrl(inside->AsView(), MMargins{3, 3, 3, 3}, ColourRGBA{0.9f, 0.9f, 0.6f, 1},
                                         ColourRGBA{0.2f, 0.2f, 0.5f, 1});
    top = TestChoice::Make("Top");
    below = TestChoice::Make("Below", true);
    TestBoardModel* bm = TestBoardModel::Make(nullptr);
    bm->size = {140, 60};
    board = CreateBoardCtrl(bm->AsModel());
    bm->SetChild(0, CreateCheckBox(top->AsBool()));
    bm->SetChild(1, CreateCheckBox(below->AsBool()), {10, 8});
    scale = CreateScaleCtrl(TestScaleModel::Make(CreateCheckBox(TestChoice::Make("Wide", true)->AsBool()), 1.5, 1)
                                ->AsScale());
    translate =
        CreateTranslateCtrl(TestScaleModel::Make(CreateCheckBox(TestChoice::Make("Moved")->AsBool()), 12, 6)
                                ->AsTranslate());
    // Each in its suggested size (the translation is not part of it).
    scaleRect = {160, 10, scale.GetSuggestedWidth(), scale.GetSuggestedHeight()};
    translateRect = {160, 80, translate.GetSuggestedWidth(), translate.GetSuggestedHeight()};
  }
  ShowViews({{board, {10, 80, 140, 60}},
             {backdrop, {10, 10, 80, 60}},
             {border, {100, 10, 46, 26}},
             {scale, scaleRect},
             {translate, translateRect}});
  ExpectGoldenOf({0, 0, 300, 200}, "FreeFormContainers", {2, 8, {}});

  // Inside both boxes' squares: child 0 is drawn on top and offered the
  // click first.
  ASSERT_TRUE(Click(board, {14, 12}, [&] { return !top->StateChanges().empty(); }));
  for (int i = 0; i < 5; ++i) guitest::PumpPendingEvents();
  EXPECT_TRUE(top->GetState());
  EXPECT_TRUE(below->StateChanges().empty()) << "child 1 lies below child 0";
}

}  // namespace
}  // namespace orvo::test
