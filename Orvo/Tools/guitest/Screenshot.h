// Screenshots of window tests against golden images.
//
// A test renders into the back buffer of its window's OpenGL context, reads
// it before anything swaps the buffers (ReadBackBuffer) and compares it with
// a small PNG committed beside the test (CompareWithGolden). Rendering on
// another machine differs in the last bits of blended and antialiased
// pixels, so the comparison allows a tolerance. A failure writes the actual
// image and an image of the differences beside the test's working directory;
// goldens are renewed only on purpose, by running the test with
// ORVO_UPDATE_GOLDENS=1.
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

// How far an image may stray from its golden: every channel of every pixel
// within `far` levels, and within `near` levels for all but at most
// `farFraction` of the pixels (glyph edges differ a little more).
struct Tolerance {
  int near = 2;
  int far = 24;
  double farFraction = 0.005;
};

// Compares with the golden PNG at goldenPath. Answers "" when the image is
// within the tolerance; otherwise a description of the differences, after
// writing <name>.actual.png and <name>.diff.png (the differences magnified)
// into the working directory, <name> being the golden's file name without
// its extension. With ORVO_UPDATE_GOLDENS=1 in the environment the image
// becomes the golden instead, and the answer is "".
std::string CompareWithGolden(const RgbImage& actual, const std::string& goldenPath,
                              const Tolerance& tolerance = Tolerance());

// Reads and writes RGB PNG files (an unreadable file gives an empty image).
RgbImage ReadPng(const std::string& path);
bool WritePng(const RgbImage& image, const std::string& path);

}  // namespace orvo::guitest
