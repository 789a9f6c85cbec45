// The judging of screenshots against their goldens: what a budget lets
// through and what it catches (a missing caret, a label drawn in the wrong
// colour, a dot of a dotted line), and the files a failure leaves behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "guitest/Screenshot.h"

namespace orvo::guitest {
namespace {

// A 200 x 100 picture: a light background, a dark label of about 300
// pixels (rows 40 to 55, every other pixel of columns 20 to 59), a caret
// of 1 x 12 at column 70 and one dot at (150, 80).
struct Scene {
  bool caret = true;
  bool dot = true;
  bool swapLabelRedAndBlue = false;
  int noise = 0;  // added to every channel of every other pixel
};

RgbImage Draw(const Scene& scene) {
  RgbImage image;
  image.width = 200;
  image.height = 100;
  image.rgb.resize(200 * 100 * 3);
  auto set = [&](int x, int y, int r, int g, int b) {
    std::uint8_t* p = &image.rgb[(static_cast<size_t>(y) * 200 + x) * 3];
    p[0] = static_cast<std::uint8_t>(r);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(b);
  };
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) set(x, y, 230, 240, 250);
  for (int y = 40; y < 56; ++y)
    for (int x = 20; x < 60; x += 2) {
      if ((x + y) % 4 == 0) continue;
      if (scene.swapLabelRedAndBlue)
        set(x, y, 51, 26, 26);
      else
        set(x, y, 26, 26, 51);
    }
  if (scene.caret)
    for (int y = 40; y < 52; ++y) set(70, y, 0, 0, 0);
  if (scene.dot) set(150, 80, 0, 0, 255);
  for (size_t i = 0; i < image.rgb.size(); i += 6) {
    const int v = image.rgb[i];
    image.rgb[i] = static_cast<std::uint8_t>(v >= scene.noise ? v - scene.noise : v + scene.noise);
  }
  return image;
}

TEST(JudgeScreenshot, ABudgetCatchesSmallLossesThatAWholeImageToleranceWouldPass) {
  const RgbImage golden = Draw({});
  const GoldenRegion caret{"the caret", 68, 38, 5, 16, 0};
  const GoldenRegion dot{"the dot", 148, 78, 5, 5, 0};
  const struct {
    const char* what;
    Scene scene;
    GoldenJudgement judgement;
    const char* failure;  // a text the report holds, or null when it passes
  } kCases[] = {
      {"the same picture", {}, {2, 0, {}}, nullptr},
      {"noise within the levels", {.noise = 2}, {2, 0, {caret, dot}}, nullptr},
      {"noise beyond the levels", {.noise = 3}, {2, 4, {}}, "the image: 10000 pixels differ"},
      {"a missing dot within the budget", {.dot = false}, {2, 4, {}}, nullptr},
      {"a missing dot in its region", {.dot = false}, {2, 4, {caret, dot}}, "the dot: 1 pixels differ"},
      {"a missing caret", {.caret = false}, {2, 4, {}}, "the image: 12 pixels differ"},
      {"a missing caret within a loose budget", {.caret = false}, {2, 20, {caret}}, "the caret: 12 pixels differ"},
      {"red and blue of the label swapped", {.swapLabelRedAndBlue = true}, {2, 8, {}}, "the image: 240 pixels differ"},
      {"a region outside the image", {}, {2, 0, {{"the tick", 190, 90, 20, 5, 0}}}, "does not lie inside the image"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string report = JudgeScreenshot(Draw(c.scene), golden, c.judgement);
    if (c.failure)
      EXPECT_NE(report.find(c.failure), std::string::npos) << report;
    else
      EXPECT_EQ(report, "");
  }

  RgbImage wider = golden;
  wider.width = 100;
  wider.height = 200;
  EXPECT_EQ(JudgeScreenshot(wider, golden, {}), "the golden is 200 x 100, the image 100 x 200");
}

TEST(CompareWithGolden, AFailureLeavesTheImageAndItsDifferencesAndTheUpdateRenewsTheGolden) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("orvo-screenshot-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  const std::string goldenPath = (dir / "Scene.png").string();
  ASSERT_TRUE(WritePng(Draw({}), goldenPath));

  EXPECT_EQ(CompareWithGolden(Draw({}), goldenPath, {}), "");
  EXPECT_FALSE(fs::exists(dir / "Scene.actual.png"));

  const std::string report = CompareWithGolden(Draw({.caret = false}), goldenPath, {});
  EXPECT_NE(report.find("12 pixels differ"), std::string::npos) << report;
  const RgbImage actual = ReadPng((dir / "Scene.actual.png").string());
  const RgbImage diff = ReadPng((dir / "Scene.diff.png").string());
  ASSERT_EQ(actual.width, 200);
  EXPECT_EQ(actual.At(70, 45)[0], 230);
  ASSERT_EQ(diff.width, 200);
  EXPECT_EQ(diff.At(70, 45)[0], 255);  // the lost caret, magnified
  EXPECT_EQ(diff.At(10, 10)[0], 0);

  ::setenv("ORVO_UPDATE_GOLDENS", "1", 1);
  EXPECT_EQ(CompareWithGolden(Draw({.caret = false}), goldenPath, {}), "");
  ::unsetenv("ORVO_UPDATE_GOLDENS");
  EXPECT_EQ(CompareWithGolden(Draw({.caret = false}), goldenPath, {}), "");

  fs::current_path(previous);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orvo::guitest
