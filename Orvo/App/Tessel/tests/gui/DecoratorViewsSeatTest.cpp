// Decorated views in a real window: a scroll decorator with its bars,
// scrolled by the wheel and by a drag through the X server; the two
// backdrops, new and set, their pictures read back from the screen; a pan
// and zoom decorator zoomed and panned by the wheel. Each against a golden
// image.
#include <gtest/gtest.h>

#include <cmath>

#include "Tessel/gen/IDecorator.h"
#include "TesselSeat.h"
#include "Tessel/NewObject.h"
#include "Tessel/activities/decorators/BackdropDecorators.h"
#include "Tessel/activities/decorators/Decorators.h"
#include "Tessel/activities/decorators/PanZoomDecorator.h"
#include "Tessel/activities/decorators/ScrollDecorator.h"
#include "ovControls/tests/gui/ControlFixture.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovModel/gen/PScrollSettings.h"
#include "ovObject/InterfaceAdapters.h"
#include "ovTessel/gen/PImageBackdrop.h"
#include "ovTessel/gen/PPanZoom.h"
#include "ovTessel/gen/PSolidBackdrop.h"
#include "ovView/tests/TestImages.h"

namespace orvo::test {
namespace decorator_views_seat_test {

class DecoratorViewsSeat : public TesselSeatFixture {
 protected:
  // The decorator view of settings made by a creator and edited, over the
  // child, under the lock.
  template <class S>
  ptr<IView> Decorate(pref<IPersistable> (*create)(), S*& settings, ptr<IView> child,
                      const std::function<void(S&)>& edit = nullptr) {
    settings = static_cast<S*>(create().Get().Object);
    AddGcRoot(settings->AsIObject());
    if (edit) edit(*settings);
    return ptr<IDecorator>::FromAny(
               QueryInterfaceViaAdapter(&S::InitReflectedClass(), &IDecorator::GetReflectedInterface(), settings))
        .CreateDecoratorView(child);
  }

  // A child that fills its area (ambient size) with four quadrants: red,
  // green, blue and yellow from the top left, clockwise.
  ptr<IView> Quadrants(coord_t w, coord_t h) {
    TestView* v = View("quadrants", w, h);
    v->draw = [](TestView& t) {
      const coord_t aw = t.GetAmbientViewWidth(), ah = t.GetAmbientViewHeight();
      Fill({0, 0, aw / 2, ah / 2}, 1, 0, 0);
      Fill({aw / 2, 0, aw - aw / 2, ah / 2}, 0, 0.6f, 0);
      Fill({aw / 2, ah / 2, aw - aw / 2, ah - ah / 2}, 0, 0, 1);
      Fill({0, ah / 2, aw / 2, ah - ah / 2}, 1, 0.9f, 0);
    };
    return v->AsView();
  }
  // A child that draws nothing.
  ptr<IView> Empty(coord_t w, coord_t h) {
    TestView* v = View("empty", w, h);
    v->draw = [](TestView&) {};
    return v->AsView();
  }

  void Wheel(const Point2i& windowPos, int32 zDelta, uint32 flags = 0) {
    PointerInput wheel;
    wheel.type = EMouseEventType::WHEEL;
    wheel.pos = windowPos;
    wheel.zDelta = zDelta;
    wheel.flags = flags;
    canvas_->OnPointerInput(wheel);
  }
};

// Content of 300 x 240 in 160 x 120, both bars shown as needed: a notch of
// the wheel scrolls it up by 40 and a drag to the left by 40 pans it; the
// offsets stay the view's own.
TEST_F(DecoratorViewsSeat, AScrollDecoratorWithBarsScrolledByTheWheelAndADrag) {
  PScrollSettings* settings = nullptr;
  ptr<IView> view;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    view = Decorate<PScrollSettings>(&CreatePScrollSettings, settings, Quadrants(300, 240), [](PScrollSettings& s) {
      s.SetPanPolicyX(EPanPolicy::ChildSize);
      s.SetPanPolicyY(EPanPolicy::ChildSize);
      s.SetHorizScrollBarPolicy(EScrollBarPolicy::AsNeeded);
      s.SetVertScrollBarPolicy(EScrollBarPolicy::AsNeeded);
      s.SetMouseWheelTranslationPerClick(MPoint2d{0, 40});
      s.SetEnableDragPanView(true);
    });
  }
  Show(view, {20, 20, 160, 120});
  auto& model = *static_cast<ScrollDecorator*>(view.GetViewModel().Object);
  auto offset = [&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return Point2d{model.GetTranslateX(), model.GetTranslateY()};
  };
  Wheel({80, 80}, -120);
  EXPECT_EQ(offset(), (Point2d{0, -40}));
  ASSERT_TRUE(Drag(view, {100, 50}, {60, 50}, [&] { return offset() == Point2d{-40, -40}; }));
  // The content's four quadrants meet at (150, 120) of the content, now at
  // (110, 80) of the view; the bars along the right and bottom edges.
  ExpectGolden("decorator-scroll-bars", {2, 20, {{"the quadrants' corner", 106, 76, 8, 8, 0}}});
  CSpaceLock lock(ECSpaceLockMode::SharedRead);
  EXPECT_EQ(settings->GetSpecifiedWidth(), 500) << "scrolling writes nothing shared";
}

// A new solid backdrop is invisible; mid grey in HSLA paints grey behind
// its child. A new image backdrop draws nothing; a 64 x 64 picture, black
// on its left half and white on its right, repeated over 200 x 100 with
// Colour1 red and Colour2 white, shows red and white stripes of 32 pixels
// that start again every 64 pixels; a new Colour1 tints them without a new
// texture, and the texture is deleted with the view.
TEST_F(DecoratorViewsSeat, BothBackdropsNewAndSet) {
  PSolidBackdrop *grey = nullptr, *clear = nullptr;
  PImageBackdrop *blank = nullptr, *stripes = nullptr;
  std::vector<Placed> placed;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    auto* picture = NewRegistered<MImageRodObject>();
    AddGcRoot(picture->AsIObject());
    MagickImage image = MakeImage(64, 64, [](int x, int) {
      return x < 32 ? Bgro{0, 0, 0, 0} : Bgro{255, 255, 255, 0};
    });
    image.Image().magick("PNG");
    ASSERT_TRUE(SetImageRodData(image, *picture));
    placed = {
        {Decorate<PSolidBackdrop>(&CreatePSolidBackdrop, grey, Empty(40, 20),
                                  [](PSolidBackdrop& s) {
                                    s.SetColour(ColourHSLA{0, 0, 0.5f, 1});
                                  }),
         {10, 10, 120, 70}},
        {Decorate<PSolidBackdrop>(&CreatePSolidBackdrop, clear, Empty(40, 20)), {140, 10, 60, 70}},
        {Decorate<PImageBackdrop>(&CreatePImageBackdrop, blank, Empty(40, 20)), {210, 10, 80, 70}},
        {Decorate<PImageBackdrop>(&CreatePImageBackdrop, stripes, Empty(40, 20),
                                  [&](PImageBackdrop& s) {
                                    s.SetImage_Ref(cref<MImageRodObject>(picture));
                                    s.SetImage_Size(MPoint2i{64, 64});
                                    s.SetRepeatPattern(true);
                                    s.SetColour1(ColourHSL{0, 1, 0.5f});
                                    s.SetColour2(ColourHSLA{0, 0, 1, 1});
                                  }),
         {10, 90, 200, 100}},
    };
  }
  ShowViews(placed);
  const guitest::RgbImage shot = RenderAndRead();
  ExpectNear(At(shot, 70, 45), {128, 128, 128}, 2, "the grey backdrop");
  ExpectNear(At(shot, 170, 45), {255, 255, 255}, 0, "the new solid backdrop");
  ExpectNear(At(shot, 250, 45), {255, 255, 255}, 0, "the new image backdrop");
  const Rgb red{255, 0, 0}, white{255, 255, 255};
  for (int x : {12, 26, 76, 90, 140, 154, 204, 208}) ExpectNear(At(shot, x, 140), red, 2, "a black texel");
  for (int x : {46, 60, 110, 124, 174, 188}) ExpectNear(At(shot, x, 140), white, 2, "a white texel");
  ExpectNear(At(shot, 12, 92), red, 2, "the picture's first row at the top");
  ExpectGoldenOf({0, 0, 300, 200}, "decorator-backdrops", {2, 20, {{"the pattern's repeat", 70, 130, 12, 12, 0}}});

  // A new tint redraws from the same texture; the texture, owned by the
  // child, goes back to the canvas when the view is destroyed.
  const ptr<IView> patterned = placed.back().view;
  auto& model = *static_cast<ImageBackdropDecorator*>(patterned.GetViewModel().Object);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    stripes->SetColour1(ColourHSL{2.0f / 3, 1, 0.5f});
  }
  ExpectNear(At(RenderAndRead(), 12, 140), {0, 0, 255}, 2, "a black texel tinted blue");
  EXPECT_EQ(model.GetNumDecodes(), 1);
  uint32 name = 0;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    const GLTextureId2& t = model.GetBackgndImageTexture();
    EXPECT_EQ(t.rect, (Box2d{0, 0, 64, 64}));
    name = t.name;
    root_->RemoveChild(patterned);
  }
  ASSERT_NE(name, 0u);
  EXPECT_TRUE(glIsTexture(name));
  canvas_->BeginEvent();
  EXPECT_FALSE(glIsTexture(name));
}

// A notch of the wheel zooms the content about the pointer; Shift with a
// notch pans it left by 30.
TEST_F(DecoratorViewsSeat, PanAndZoomByTheWheel) {
  PPanZoom* settings = nullptr;
  ptr<IView> view;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    view = Decorate<PPanZoom>(&CreatePPanZoom, settings, Quadrants(100, 50));
  }
  Show(view, {20, 20, 160, 120});
  auto read = [&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return std::pair<Point2d, Point2d>{{settings->GetTranslation_x(), settings->GetTranslation_y()},
                                       {settings->GetScale_x(), settings->GetScale_y()}};
  };
  for (int i = 0; i < 5; ++i) Wheel({60, 60}, 120);
  const float64 f = std::exp(0.3);
  EXPECT_NEAR(read().second.x, f, 1e-9);
  EXPECT_NEAR(read().first.x, (1 - f) * 40, 1e-9) << "the point under the pointer stays";
  Wheel({60, 60}, 120, static_cast<uint32>(EKeyModfier::Shift));
  EXPECT_NEAR(read().first.x, (1 - f) * 40 - 30, 1e-9);
  EXPECT_NEAR(read().second.x, f, 1e-9);
  // The quadrants of the zoomed area (160 x 120 times 1.35), their corner at
  // (T.x + 108, T.y + 81) = (64, 67) in the view, clipped to it.
  ExpectGolden("decorator-pan-zoom", {2, 20, {{"the quadrants' corner", 60, 63, 8, 8, 0}}});
}

}  // namespace decorator_views_seat_test
}  // namespace orvo::test
