// The canvas on a desktop scaled by two (GDK_SCALE=2, set by the test
// command for suites ending in AtScale2): the window has twice as many
// pixels each way as its size tells. Views lay out, draw and take input in
// the window's units; the picture fills every device pixel, clips cut at
// device pixels, and textures painted with Cairo have device resolution.
#include <gtest/gtest.h>

#include <wx/event.h>

#include <cairo.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "CanvasFixture.h"
#include "ovView/DrawingState.h"
#include "ovView/Texture.h"

namespace orvo::test {
namespace {

class CanvasAtScale2 : public CanvasFixture {
 protected:
  void SetUp() override {
    const char* scale = std::getenv("GDK_SCALE");
    if (!scale || std::string(scale) != "2") GTEST_SKIP() << "runs with GDK_SCALE=2 (the test command sets it)";
    CanvasFixture::SetUp();
  }
  static bool IsRed(const Rgb& p) { return p.r == 255 && p.g == 0 && p.b == 0; }

  std::unique_ptr<DependentTexture> texture_;
};

TEST_F(CanvasAtScale2, ThePictureFillsTheWindowsDevicePixelsAndInputKeepsTheUnitsOfDrawing) {
  TestView* root = View("R", 300, 200);
  TestView* painted = View("P", 40, 40);
  root->AddChild(painted, {100, 100, 40, 40});
  // A line half a unit wide: one device pixel at this scale, two half-grey
  // pixels if the texture had the window's units.
  texture_ = std::make_unique<DependentTexture>([painted](GLTextureId2& t) {
    GenerateCairoTexture(t, painted->AsView(), [](cairo_t* cr, const Box2d& box) {
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_rectangle(cr, 10, 0, 0.5, box.h);
      cairo_fill(cr);
    });
  });
  DependentTexture* texture = texture_.get();
  painted->draw = [texture](TestView&) { DrawViewTexture(*texture, false, true, 1.0); };
  painted->onDestroy = [texture](TestView&) { texture->node.Evict(); };
  std::vector<Point2d> clicks;
  root->onMouse = [&](TestView&, MouseEvent& e) {
    clicks.push_back(e.pos);
    return true;
  };
  root->draw = [&](TestView&) {
    Fill({20, 30, 40, 20}, 1, 0, 0);
    DrawChildViewInRect({100, 100, 40, 40}, painted->AsView());
    const Box2d saved = IntersectClipRect({160.5, 20.25, 100.5, 60.75});
    Fill({150, 10, 130, 90}, 1, 0, 0);
    SetClipRect(saved);
  };
  frame_->SetClientSize(300, 200);
  canvas_->SetRootView(root->AsView(), {300, 200});
  ShowAndSettle(root);
  ASSERT_EQ(canvas_->GetClientSize(), wxSize(300, 200));
  ASSERT_EQ(canvas_->GetContentScaleFactor(), 2);
  const guitest::RgbImage pixels = RenderAndRead();
  ASSERT_EQ(pixels.width, 600);
  ExpectNear(At(pixels, 599, 399), {130, 199, 219}, 2, "the background's bottom right");
  ExpectNear(At(pixels, 599, 0), {229, 255, 255}, 2, "the background's top right");

  // The quad at (20, 30, 40, 20): device pixels 40 to 119 across, 60 to 99
  // down.
  EXPECT_TRUE(IsRed(At(pixels, 40, 60)));
  EXPECT_TRUE(IsRed(At(pixels, 119, 99)));
  EXPECT_FALSE(IsRed(At(pixels, 39, 60)));
  EXPECT_FALSE(IsRed(At(pixels, 120, 60)));
  EXPECT_FALSE(IsRed(At(pixels, 40, 100)));

  // The texture's line at 110 across: device column 220 alone.
  ExpectNear(At(pixels, 220, 250), {0, 0, 0}, 0, "the line");
  ExpectNear(At(pixels, 219, 250), {255, 255, 255}, 0, "left of the line");
  ExpectNear(At(pixels, 221, 250), {255, 255, 255}, 0, "right of the line");

  // The clip (160.5, 20.25, 100.5, 60.75) in device pixels: columns 321 to
  // 521, and, its bottom-up start and height truncated (238 and 121), rows
  // 41 to 161 from the top.
  for (const auto& [x, y, red] : std::vector<std::tuple<int, int, bool>>{
           {321, 41, true}, {521, 161, true}, {320, 41, false}, {522, 41, false}, {321, 40, false}, {321, 162, false}})
    EXPECT_EQ(IsRed(At(pixels, x, y)), red) << x << "," << y;

  // Input comes in the units the views draw in.
  wxMouseEvent click(wxEVT_LEFT_DOWN);
  click.SetEventObject(canvas_);
  click.m_x = 30;
  click.m_y = 35;
  canvas_->GetEventHandler()->ProcessEvent(click);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0], (Point2d{30, 35}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace orvo::test
