// Colour conversions through GraphicsMagick's colour model with 8-bit red,
// green and blue quanta, and single components read and set.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "ovModel/Colour.h"

namespace orvo {
namespace {

constexpr float32 kNaN = std::numeric_limits<float32>::quiet_NaN();
constexpr float32 kInf = std::numeric_limits<float32>::infinity();

float32 Byte(int b) { return static_cast<float32>(b / 255.0); }

bool IsMultipleOf255th(float32 c) { return c == Byte(static_cast<int>(std::lround(c * 255.0))); }

void ExpectRGB(const ColourRGB& c, float32 r, float32 g, float32 b) {
  EXPECT_EQ(c.R, r);
  EXPECT_EQ(c.G, g);
  EXPECT_EQ(c.B, b);
}

TEST(Colour, ConversionsBetweenTheModels) {
  const ColourHSL red = RGBToHSL(ColourRGB{1, 0, 0});
  EXPECT_EQ(red.H, 0);  // not 1: the hue of red is taken as 0
  EXPECT_EQ(red.S, 1);
  EXPECT_EQ(red.L, 0.5f);
  ExpectRGB(HSLToRGB(ColourHSL{0, 1, 0.5f}), 1, 0, 0);
  ExpectRGB(HSLToRGB(ColourHSL{1, 1, 0.5f}), 1, 0, 0);  // a full turn is red too

  // Red, green and blue are truncated to 8-bit quanta: 0.5 becomes 127.
  const ColourHSL grey = RGBToHSL(ColourRGB{0.5f, 0.5f, 0.5f});
  EXPECT_EQ(grey.S, 0);
  EXPECT_EQ(grey.L, Byte(127));
  ExpectRGB(HSLToRGB(grey), Byte(127), Byte(127), Byte(127));

  ExpectRGB(HSLToRGB(RGBToHSL(ColourRGB{1, 1, 1})), 1, 1, 1);
  ExpectRGB(HSLToRGB(RGBToHSL(ColourRGB{0, 0, 0})), 0, 0, 0);

  // GraphicsMagick's 16-bit quantum 65456 is 254.69 eighth-bit steps: the
  // 8-bit result is rounded to 255, where truncation would give 254.
  ExpectRGB(HSLToRGB(ColourHSL{0, 0, 0.9988f}), 1, 1, 1);

  // Every 8-bit grey comes back as itself.
  for (int b = 0; b < 256; ++b) {
    const ColourRGB c{Byte(b), Byte(b), Byte(b)};
    const ColourRGB back = HSLToRGB(RGBToHSL(c));
    ASSERT_EQ(back.R, c.R) << b;
  }

  const ColourHSLA hsla = RGBAToHSLA(ColourRGBA{0, 1, 0, 0.25f});
  EXPECT_EQ(hsla.H, static_cast<float32>(1.0 / 3.0));
  EXPECT_EQ(hsla.A, 0.25f);
  const ColourRGBA rgba = HSLAToRGBA(hsla);
  EXPECT_EQ(rgba.G, 1);
  EXPECT_EQ(rgba.A, 0.25f);
}

// Components from a peer may be anything: each is taken within [0, 1].
TEST(Colour, ComponentsOutsideTheRangeAreTakenAtItsEnds) {
  const ColourHSL clamped = RGBToHSL(ColourRGB{kNaN, 7, -1});
  const ColourHSL green = RGBToHSL(ColourRGB{0, 1, 0});
  EXPECT_EQ(clamped.H, green.H);
  EXPECT_EQ(clamped.S, green.S);
  EXPECT_EQ(clamped.L, green.L);
  ExpectRGB(HSLToRGB(ColourHSL{kNaN, kInf, 1e30f}), 1, 1, 1);
  ExpectRGB(HSLToRGB(ColourHSL{-kInf, 1, 0.5f}), 1, 0, 0);
  ExpectRGB(HSLToRGB(ColourHSL{1e30f, 1, 0.5f}), 1, 0, 0);
  ExpectRGB(HSLToRGB(ColourHSL{0.5f, kNaN, -3}), 0, 0, 0);
}

TEST(Colour, ComponentsByName) {
  const char* names[] = {"H", "S", "L", "R", "G", "B", "A"};
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(GetColourComponentName(static_cast<EColourComponent>(i)), names[i]);
  EXPECT_STREQ(GetColourComponentName(static_cast<EColourComponent>(7)), "");
  EXPECT_STREQ(GetColourComponentName(static_cast<EColourComponent>(-1)), "");

  const ColourRGBA rgba{0.3f, 0.6f, 0.9f, 1};
  EXPECT_EQ(GetColourComponentOfRGBA(rgba, EColourComponent::G), 0.6f);
  EXPECT_EQ(GetColourComponentOfRGBA(rgba, EColourComponent::A), 1);
  EXPECT_EQ(GetColourComponentOfRGBA(rgba, EColourComponent::L), RGBToHSL(ColourRGB{0.3f, 0.6f, 0.9f}).L);
  EXPECT_EQ(GetColourComponentOfRGBA(rgba, static_cast<EColourComponent>(9)), 0);

  // With no saturation, red is the luminosity quantised to 1/255.
  const ColourHSLA grey{0.7f, 0, 0.3f, 0.5f};
  EXPECT_EQ(GetColourComponentOfHSLA(grey, EColourComponent::R), Byte(77));
  EXPECT_EQ(GetColourComponentOfHSLA(grey, EColourComponent::L), 0.3f);
  EXPECT_EQ(GetColourComponentOfHSLA(grey, static_cast<EColourComponent>(-2)), 0);

  // Setting a component of the colour's own model leaves the others bit for
  // bit; setting one of the other model goes there and back.
  const ColourRGBA seeThrough = SetColourComponentOfRGBA(EColourComponent::A, rgba, 0.25f);
  EXPECT_EQ(seeThrough.R, 0.3f);
  EXPECT_EQ(seeThrough.G, 0.6f);
  EXPECT_EQ(seeThrough.B, 0.9f);
  EXPECT_EQ(seeThrough.A, 0.25f);
  const ColourRGBA lighter = SetColourComponentOfRGBA(EColourComponent::L, rgba, 0.8f);
  EXPECT_TRUE(IsMultipleOf255th(lighter.R) && IsMultipleOf255th(lighter.G) && IsMultipleOf255th(lighter.B));
  EXPECT_GT(lighter.R, 0.3f);
  EXPECT_EQ(lighter.A, 1);
  EXPECT_NEAR(RGBToHSL(ColourRGB{lighter.R, lighter.G, lighter.B}).L, 0.8f, 1.0 / 255);

  const ColourHSLA moreRed = SetColourComponentOfHSLA(EColourComponent::R, grey, 1);
  const ColourHSLA expected = RGBAToHSLA(ColourRGBA{1, Byte(77), Byte(77), 0.5f});
  EXPECT_EQ(moreRed.H, expected.H);
  EXPECT_EQ(moreRed.S, expected.S);
  EXPECT_EQ(moreRed.L, expected.L);
  EXPECT_EQ(moreRed.A, 0.5f);
  EXPECT_EQ(SetColourComponentOfHSLA(EColourComponent::H, grey, 0.1f).L, 0.3f);
}

TEST(Colour, ConversionsRunOnManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &wrong] {
      for (int b = 0; b < 256; ++b) {
        const ColourHSL hsl = RGBToHSL(ColourRGB{Byte(b), 0, Byte(255 - b)});
        const ColourRGB back = HSLToRGB(hsl);
        if (back.R != Byte(b) || back.G != 0 || back.B != Byte(255 - b)) ++wrong[t];
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace orvo
