// Screenshots of window tests against golden images.
//
// A test renders into the back buffer of its window's OpenGL context, reads
// it before anything swaps the buffers (ReadBackBuffer) and compares it with
// a small PNG committed beside the test (CompareWithGolden), by a pixel
// budget that each golden states for what it shows (GoldenJudgement). A
// failure writes the actual image and an image of the differences into the
// test's working directory; goldens are renewed only on purpose, by running
// the test with ORVO_UPDATE_GOLDENS=1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvo::guitest {

// An image of 8-bit red, green and blue, the top row first.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes

  const std::uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// The rectangle (x, y, width, height) of the current OpenGL context's back
// buffer, y counted from the top of a window `windowHeight` pixels high.
RgbImage ReadBackBuffer(int x, int y, int width, int height, int windowHeight);

// The X window that the thread's current OpenGL context draws to, 0 when
// no context is current; and making no context current (so that a test can
// see who makes its canvas's current again).
unsigned long CurrentGLDrawable();
void ReleaseCurrentGLContext();

// How a screenshot is judged against its golden. The goldens are made on
// the machine the tests run on (the same software renderer, 24-bit colour,
// the pinned test fonts), so a good image matches its golden all but
// exactly: a pixel differs when one of its channels is more than `levels`
// away from the golden's, and the image passes when
// - at most `budget` pixels differ in the whole image, and
// - at most each region's own budget differ inside that region.
// Choose the budget below the area of the smallest feature the golden
// must show (a dot of a dotted line is 1 pixel, a caret 1 x 12, the edge
// of a glyph a few), so that losing that feature fails the test; name a
// region around each feature so small or so faint that losing it would
// still fit the whole image's budget (a caret, a tick, a focus dot), with a
// budget of 0 unless its edges are blended.
struct GoldenRegion {
  std::string what;  // names the region in the report, e.g. "the caret"
  int x = 0, y = 0, width = 0, height = 0;
  long budget = 0;
};

struct GoldenJudgement {
  int levels = 2;
  long budget = 0;
  std::vector<GoldenRegion> regions;
};

// Judges an image against its golden: "" when it passes, otherwise what
// failed (sizes that differ, or each budget exceeded with the pixels that
// differ, the worst pixel and where it lies). A region that does not lie
// inside the image fails too (the test is wrong).
std::string JudgeScreenshot(const RgbImage& actual, const RgbImage& golden, const GoldenJudgement& judgement);

// Judges an image against the golden PNG at goldenPath. Answers "" when it
// passes; otherwise the judgement's text, after writing <name>.actual.png
// and <name>.diff.png (each differing channel magnified ten times, the
// rest black) into the working directory, <name> being the golden's file
// name without its extension. With ORVO_UPDATE_GOLDENS=1 in the
// environment the image becomes the golden instead, and the answer is "".
std::string CompareWithGolden(const RgbImage& actual, const std::string& goldenPath,
                              const GoldenJudgement& judgement);

// Reads and writes RGB PNG files (an unreadable file gives an empty image).
RgbImage ReadPng(const std::string& path);
bool WritePng(const RgbImage& image, const std::string& path);

}  // namespace orvo::guitest
