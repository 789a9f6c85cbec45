// Textures and the OpenGL drawing primitives in a real window: what a
// texture's generator uploads and what is drawn of it, the drawing state of
// textures, images, the frame around a hole and the dotted focus rectangle,
// and a screenshot of a view tree that uses all three layers (the canvas's
// background, Cairo and GraphicsMagick textures, OpenGL primitives) compared
// with its golden image.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <functional>
#include <memory>
#include <vector>

#include "CanvasFixture.h"
#include "guitest/Screenshot.h"
#include "ovImage/MagickImage.h"
#include "ovObject/CSpaceLock.h"
#include "ovView/CairoDrawing.h"
#include "ovView/DrawingState.h"
#include "ovView/GLDrawing.h"
#include "ovView/TextLayout.h"
#include "ovView/Texture.h"
#include "ovView/tests/TestImages.h"

namespace orvo::test {
namespace {

using guitest::PumpEventsUntil;

// The context of a child whose ambient size is what another view's
// observed width and height hold, so that a test can change it.
class ObservedSizeContext final : public IViewContext {
 public:
  ObservedSizeContext(ptr<IView> parent, TestView* size) : IViewContext(parent), size_(size) {}
  coord_t GetAmbientWidth() override { return size_->GetWidth(); }
  coord_t GetAmbientHeight() override { return size_->GetHeight(); }
  Point2d ChildPosToParent(const Point2d& p) override { return p; }
  Point2d ParentPosToChild(const Point2d& p) override { return p; }
  Point2d ClientPosToScreen(const Point2d& p) override { return p; }
  Point2d ScreenPosToClient(const Point2d& p) override { return p; }
  ViewPos WindowPosToClient(const Point2d& p) override { return ViewPos{p, false}; }

 private:
  TestView* size_;
};

class TextureDrawingTest : public CanvasFixture {
 protected:
  struct Textured {
    TestView* view;
    DependentTexture* texture;
  };
  // A view that draws a texture of its own at its origin and evicts it when
  // it is destroyed, as every view evicts its textures. The texture outlives
  // the window (whose last paints may come after the test's body).
  Textured TexturedView(const char* name, std::function<void(TestView&, GLTextureId2&)> generate, bool linear,
                        bool premultiplied, float64 alpha) {
    TestView* v = View(name);
    textures_.push_back(std::make_unique<DependentTexture>([v, generate](GLTextureId2& t) { generate(*v, t); }));
    DependentTexture* texture = textures_.back().get();
    v->draw = [texture, linear, premultiplied, alpha](TestView&) {
      DrawViewTexture(*texture, linear, premultiplied, alpha);
    };
    v->onDestroy = [texture](TestView&) { texture->node.Evict(); };
    return {v, texture};
  }

  // The width of the texture's level 0 (0 when nothing was uploaded).
  static int UploadedWidth(uint32 name) {
    GLint width = -1;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    return width;
  }

  std::vector<std::unique_ptr<DependentTexture>> textures_;
  int runs_ = 0;
};

TEST_F(TextureDrawingTest, AViewOfNoSizeGeneratesButDrawsNothingUntilItGrows) {
  TestView* root = View("R", 200, 120);
  TestView* size = View("S", 0, 0);
  const Textured child = TexturedView(
      "C",
      [this](TestView& v, GLTextureId2& t) {
        ++runs_;
        GenerateCairoTexture(t, v.AsView(), [](cairo_t* cr, const Box2d& box) {
          // The top half red, the bottom half green.
          cairo_set_source_rgb(cr, 1, 0, 0);
          cairo_rectangle(cr, 0, 0, box.w, box.h / 2);
          cairo_fill(cr);
          cairo_set_source_rgb(cr, 0, 1, 0);
          cairo_rectangle(cr, 0, box.h / 2, box.w, box.h / 2);
          cairo_fill(cr);
        });
      },
      false, true, 1.0);
  const DependentTexture& texture = *child.texture;
  root->AddChild(child.view, {20, 20, 40, 40});
  child.view->AsView().SetContext(new ObservedSizeContext(root->AsView(), size));
  root->draw = [child](TestView&) { DrawChildViewInRect({20, 20, 40, 40}, child.view->AsView()); };
  canvas_->SetRootView(root->AsView(), {300, 200});
  ShowAndSettle(root);

  guitest::RgbImage pixels = RenderAndRead();
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(texture.texture.rect, Box2d{});
  EXPECT_NE(texture.texture.name, 0u);
  EXPECT_EQ(texture.texture.canvas, canvas_);
  EXPECT_EQ(UploadedWidth(texture.texture.name), 0);
  ExpectNear(At(pixels, 40, 30), At(pixels, 150, 30), 0, "nothing drawn");

  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    size->SetWidth(40);
    size->SetHeight(40);
  }
  // The change reaches the texture and the canvas repaints by itself.
  EXPECT_TRUE(PumpEventsUntil([&] { return runs_ == 2; }));
  pixels = RenderAndRead();
  EXPECT_EQ(runs_, 2);
  EXPECT_EQ(UploadedWidth(texture.texture.name), 40);
  // Row 0 of the buffer is the top.
  ExpectNear(At(pixels, 40, 25), {255, 0, 0}, 0, "top half");
  ExpectNear(At(pixels, 40, 55), {0, 255, 0}, 0, "bottom half");
  ExpectNear(At(pixels, 61, 25), At(pixels, 150, 25), 0, "beside the texture");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureDrawingTest, AlphaBelowOneModulatesWithTheColourOfItsKindOfAlpha) {
  TestView* root = View("R");
  canvas_->SetRootView(root->AsView(), {300, 200});
  ShowAndSettle(root);
  RenderAndRead();  // the canvas's context is current from here

  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  const struct {
    bool linear, premultiplied;
    float64 alpha;
    GLint envMode, sourceFactor, filter;
    float colour[4];  // when modulating
  } kCases[] = {
      {false, true, 0.5, GL_MODULATE, GL_ONE, GL_NEAREST, {0.5f, 0.5f, 0.5f, 0.5f}},
      {true, false, 0.5, GL_MODULATE, GL_SRC_ALPHA, GL_LINEAR, {1, 1, 1, 0.5f}},
      {false, true, 1.0, GL_REPLACE, GL_ONE, GL_NEAREST, {}},
      {true, false, 1.0, GL_REPLACE, GL_SRC_ALPHA, GL_LINEAR, {}},
      {false, true, 0.0, GL_MODULATE, GL_ONE, GL_NEAREST, {0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.premultiplied << " " << c.alpha);
    glColor4f(0.25f, 0.25f, 0.25f, 0.25f);
    SetTextureDrawState(c.linear, c.premultiplied, c.alpha);
    GLint env = 0, source = 0, destination = 0, mag = 0, min = 0, wrapS = 0, wrapT = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    glGetIntegerv(GL_BLEND_SRC, &source);
    glGetIntegerv(GL_BLEND_DST, &destination);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
    EXPECT_EQ(env, c.envMode);
    EXPECT_EQ(source, c.sourceFactor);
    EXPECT_EQ(destination, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(mag, c.filter);
    EXPECT_EQ(min, c.filter);
    EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(wrapT, GL_CLAMP_TO_EDGE);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    if (c.envMode == GL_MODULATE) {
      float colour[4];
      glGetFloatv(GL_CURRENT_COLOR, colour);
      for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(colour[i], c.colour[i]) << i;
    }
  }
  glDeleteTextures(1, &name);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureDrawingTest, ImagesAreDrawnAtTheirSizeAndAnEmptyOneKeepsTheNameAndDrawsNothing) {
  TestView* root = View("R");
  TestView* source = View("S", 1, 1);  // its width chooses the image
  const Textured child = TexturedView(
      "C",
      [source](TestView& v, GLTextureId2& t) {
        const MagickImage blue = MakeImage(6, 4, [](int, int) { return Bgro{255, 0, 0, 0}; });
        t.SetImage(v.AsView(), source->GetWidth() > 0 ? blue : MagickImage());
      },
      true, false, 1.0);
  const DependentTexture& texture = *child.texture;
  root->AddChild(child.view, {30, 30, 50, 50});
  root->draw = [child](TestView&) { DrawChildViewInRect({30, 30, 50, 50}, child.view->AsView()); };
  canvas_->SetRootView(root->AsView(), {300, 200});
  ShowAndSettle(root);

  guitest::RgbImage pixels = RenderAndRead();
  EXPECT_EQ(texture.texture.rect, (Box2d{0, 0, 6, 4}));
  ExpectNear(At(pixels, 33, 32), {0, 0, 255}, 0, "the image");
  ExpectNear(At(pixels, 37, 32), At(pixels, 150, 32), 0, "beside the image");
  const uint32 name = texture.texture.name;
  EXPECT_EQ(UploadedWidth(name), 6);

  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    source->SetWidth(0);
  }
  pixels = RenderAndRead();
  EXPECT_EQ(texture.texture.name, name);
  EXPECT_EQ(texture.texture.rect, Box2d{});
  ExpectNear(At(pixels, 33, 32), At(pixels, 150, 32), 0, "nothing drawn");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureDrawingTest, TheFrameAroundAHoleAndTheDottedFocusRectangle) {
  TestView* root = View("R");
  root->draw = [](TestView&) {
    BeginUntexturedBlend();
    glColor4f(1, 0, 0, 1);
    FillRectOutsideRect({10, 10, 60, 40}, {30, 20, 20, 10});  // a hole inside
    FillRectOutsideRect({100, 10, 20, 20}, {130, 10, 5, 5});   // disjoint: all of outer
    FillRectOutsideRect({150, 10, 20, 20}, {140, 5, 20, 10});  // overlapping the top-left corner
    DrawDottedRectOutline({0, 0, 1, 1}, {20, 80, 40, 20});
  };
  canvas_->SetRootView(root->AsView(), {300, 200});
  ShowAndSettle(root);
  const guitest::RgbImage pixels = RenderAndRead();
  const Rgb red{255, 0, 0};
  ExpectNear(At(pixels, 15, 25), red, 0, "left band");
  ExpectNear(At(pixels, 65, 25), red, 0, "right band");
  ExpectNear(At(pixels, 40, 15), red, 0, "top band");
  ExpectNear(At(pixels, 40, 40), red, 0, "bottom band");
  ExpectNear(At(pixels, 40, 25), At(pixels, 90, 25), 0, "the hole");
  ExpectNear(At(pixels, 110, 20), red, 0, "disjoint");
  ExpectNear(At(pixels, 155, 12), At(pixels, 90, 12), 0, "under the overlapping inner");
  ExpectNear(At(pixels, 165, 12), red, 0, "right of the overlapping inner");
  ExpectNear(At(pixels, 155, 25), red, 0, "below the overlapping inner");

  // Along the top edge (the line runs between rows 79 and 80, so on one of
  // them), every other pixel is blue.
  auto dot = [&](int x, int y) { return At(pixels, x, y).r == 0 && At(pixels, x, y).b == 255; };
  int row = -1;
  for (const int y : {79, 80})
    if (dot(30, y) || dot(31, y)) row = y;
  ASSERT_GE(row, 0) << "no dots on the top edge";
  int dots = 0;
  for (int x = 24; x < 56; ++x) {
    EXPECT_NE(dot(x, row), dot(x + 1, row)) << x;
    dots += dot(x, row);
  }
  EXPECT_EQ(dots, 16);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureDrawingTest, AViewTallerThanTheLargestTextureScrolledToItsEndShowsItsLastLine) {
  // A document of 2,000 lines of 20 pixels, 1,000 x 40,000, in a window of
  // 300 x 200 that shows it from `scroll` down. Its lines are shades of
  // grey; the last is red.
  TestView* root = View("R", 300, 200);
  TestView* scroll = View("S", 0, 0);  // its width is the scroll position
  const Textured document = TexturedView(
      "D",
      [this](TestView& v, GLTextureId2& t) {
        ++runs_;
        GenerateCairoTexture(t, v.AsView(), [](cairo_t* cr, const Box2d& box) {
          for (int line = 0; line < 2000; ++line) {
            if (line == 1999)
              cairo_set_source_rgb(cr, 1, 0, 0);
            else
              cairo_set_source_rgb(cr, (line % 5) / 5.0, (line % 5) / 5.0, (line % 5) / 5.0);
            cairo_rectangle(cr, 0, line * 20, box.w, 20);
            cairo_fill(cr);
          }
        });
      },
      false, true, 1.0);
  root->AddChild(document.view, {0, 0, 1000, 40000});
  root->draw = [scroll, document](TestView&) {
    DrawChildViewInRect({0, -scroll->GetWidth(), 1000, 40000}, document.view->AsView());
  };
  frame_->SetClientSize(300, 200);
  canvas_->SetRootView(root->AsView(), {300, 200});
  ShowAndSettle(root);
  const GLTextureId2& texture = document.texture->texture;
  auto scrollTo = [&](coord_t y) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    scroll->SetWidth(y);
  };

  guitest::RgbImage pixels = RenderAndRead();
  ExpectNear(At(pixels, 10, 10), {0, 0, 0}, 0, "line 0");
  ExpectNear(At(pixels, 10, 30), {51, 51, 51}, 1, "line 1");
  // Only a part near what is shown was painted: the visible 300 x 200 and
  // as much again on each side, within the view.
  EXPECT_EQ(texture.partOf, (Box2d{0, 0, 1000, 40000}));
  EXPECT_EQ(texture.rect, (Box2d{0, 0, 600, 400}));
  const int runs = runs_;

  scrollTo(39800);
  pixels = RenderAndRead();
  EXPECT_EQ(runs_, runs + 1);
  ExpectNear(At(pixels, 10, 190), {255, 0, 0}, 0, "the last line");
  ExpectNear(At(pixels, 290, 199), {255, 0, 0}, 0, "the last line's last row");
  ExpectNear(At(pixels, 10, 170), {153, 153, 153}, 1, "the line before it");
  EXPECT_EQ(texture.rect, (Box2d{0, 39600, 600, 400}));

  // Moves within the part held paint nothing; leaving it paints once.
  pixels = RenderAndRead();
  scrollTo(39700);
  pixels = RenderAndRead();
  EXPECT_EQ(runs_, runs + 1);
  ExpectNear(At(pixels, 10, 190), {204, 204, 204}, 1, "line 1994");
  scrollTo(20000);
  pixels = RenderAndRead();
  EXPECT_EQ(runs_, runs + 2);
  ExpectNear(At(pixels, 10, 10), {0, 0, 0}, 0, "line 1000");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---- The screenshot

// A panel painted with Cairo: a blurred drop shadow, a raised face lit from
// above and a centred label.
void PaintPanel(cairo_t* cr, const Box2d& box) {
  const Box2d face{2, 2, box.w - 8, box.h - 8};
  cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  CairoRoundedRectPath(cr, face.x + 3, face.y + 4, face.w, face.h, 6);
  cairo_fill(cr);
  BlurImageSurfaceRectToShadow(cairo_get_target(cr), {face.x + 3, face.y + 4, face.w, face.h}, 2.0);
  CairoDrawShadedFace(cr, face, EShadowEffect::RaisedMax, EFaceLightingEffect::ConvexHoriz, {0.55f, 0.7f, 0.95f, 1},
                      6);
  MFont font;
  font.Family = xstring("Tahoma");
  font.Size = 16;
  const TextLayout label = TextLayout::Create(font, "Zo\xC3\xAB 12", 7);
  label.Draw(cr, face, EHorizJustification::Centre, EVertJustification::Centre, 0.1f, 0.1f, 0.2f, 1);
}

// A picture with straight alpha: red to blue across, opaque at the top and
// half transparent at the bottom.
MagickImage Picture() {
  return MakeImage(64, 40, [](int x, int y) { return Bgro{x * 4, 0, 255 - x * 4, y * 3}; });
}

TEST_F(TextureDrawingTest, ViewLayersScreenshot) {
  TestView* root = View("R", 240, 160);
  TestView* panel = TexturedView(
                        "P", [](TestView& v, GLTextureId2& t) { GenerateCairoTexture(t, v.AsView(), PaintPanel); },
                        false, true, 1.0)
                        .view;
  TestView* picture =
      TexturedView("I", [](TestView& v, GLTextureId2& t) { t.SetImage(v.AsView(), Picture()); }, true, false, 0.5)
          .view;
  TestView* clipped = View("C");
  clipped->draw = [](TestView&) {
    FillRectHorizontalGradient({0, 0, 120, 28}, {1, 0.8f, 0.2f, 1}, {0.2f, 0.6f, 0.3f, 1});
    FillTwoToneRect({0, 28, 120, 28}, true, 0.6f, 0.3f, 0.8f, 1);
  };
  const Box2d panelRect{12, 12, 132, 64}, pictureRect{160, 16, 64, 40}, clippedRect{20, 92, 120, 56};
  root->AddChild(panel, panelRect);
  root->AddChild(picture, pictureRect);
  root->AddChild(clipped, clippedRect);
  root->draw = [=](TestView&) {
    DrawChildViewInRect(panelRect, panel->AsView());
    DrawChildViewInRect(pictureRect, picture->AsView());
    BeginUntexturedBlend();
    glColor4f(0.1f, 0.1f, 0.3f, 1);
    DrawRectOutline({159.5, 15.5, 65, 41});
    DrawDottedRectOutline({0, 0, 0, 1}, {10, 10, 136, 68});
    const Box2d saved = IntersectClipRect({20, 92, 80, 40});
    DrawChildViewInRect(clippedRect, clipped->AsView());
    SetClipRect(saved);
    glColor4f(0.3f, 0.3f, 0.3f, 0.5f);
    FillRectOutsideRect({160, 92, 64, 56}, {172, 104, 40, 32});
    FillRectBlended({176, 108, 32, 24}, 1, 1, 1, 0.5f);
  };
  frame_->SetClientSize(240, 160);
  canvas_->SetRootView(root->AsView(), {240, 160});
  ShowAndSettle(root);
  ASSERT_EQ(canvas_->GetClientSize(), wxSize(240, 160));
  const guitest::RgbImage shot = RenderAndRead();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // The smallest features are the dots of the dotted rectangle (1 pixel
  // each) and the strokes of the label: a few pixels in all, none in a stretch
  // of the dots, and a few at most over the label.
  const guitest::GoldenJudgement judgement{
      2, 4, {{"the dots along the top", 20, 9, 40, 3, 0}, {"the label", 46, 32, 60, 18, 2}}};
  const std::string report =
      guitest::CompareWithGolden(shot, std::string(ORVO_GOLDEN_DIR) + "/ViewLayers.png", judgement);
  EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace orvo::test
