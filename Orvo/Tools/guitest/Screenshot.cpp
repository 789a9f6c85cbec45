/*
 * Fills RgbImage values from the OpenGL back buffer, the X screen or a PNG file, and judges one
 * such image against another. Every reader yields tightly packed rows with the top row first, so
 * the judging code can index two images of one size alike. CompareWithGolden loads the golden,
 * passes both images to JudgeScreenshot and writes the evidence files when the verdict has text.
 * An empty string means success in both, while a failed file or screen read shows as a 0 x 0
 * image.
 */
#include "guitest/Screenshot.h"

#include "guitest/ScreenRead.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace orvo::guitest {

// Needs a current OpenGL context, and leaves its pack alignment and read buffer changed.
RgbImage ReadBackBuffer(int x, int y, int width, int height, int windowHeight) {
  RgbImage image;
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<size_t>(width) * height * 3);
  std::vector<std::uint8_t> rows(image.rgb.size());
  glFinish();
  // Rows must be packed without padding: at the default alignment of 4, a row 3 pixels wide would
  // take 12 bytes instead of 9 and the read would run past the end of `rows`.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  // OpenGL counts y from the bottom: in a window 100 high, a rectangle at y 10 with height 20
  // starts at 100 - 10 - 20 = 70.
  glReadPixels(x, windowHeight - y - height, width, height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
  // OpenGL's rows go upwards.
  const size_t stride = static_cast<size_t>(width) * 3;
  for (int r = 0; r < height; ++r)
    std::memcpy(&image.rgb[r * stride], &rows[(height - 1 - r) * stride], stride);
  return image;
}

RgbImage ReadScreen(int x, int y, int width, int height) {
  RgbImage image;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return image;
  XSync(display, False);
  XImage* shot = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), AllPlanes, ZPixmap);
  // The size is set only once there are pixels, so a failed read keeps the image at 0 x 0.
  if (shot != nullptr) {
    image.width = width;
    image.height = height;
    image.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (int row = 0; row < height; ++row)
      for (int col = 0; col < width; ++col) {
        const unsigned long p = XGetPixel(shot, col, row);
        std::uint8_t* out = &image.rgb[(static_cast<size_t>(row) * width + col) * 3];
        // The fixed shifts rely on 8 bits a channel with red at bit 16 and green at bit 8:
        // 0x336699 gives 0x33, 0x66, 0x99.
        out[0] = static_cast<std::uint8_t>((p & shot->red_mask) >> 16);
        out[1] = static_cast<std::uint8_t>((p & shot->green_mask) >> 8);
        out[2] = static_cast<std::uint8_t>(p & shot->blue_mask);
      }
    XDestroyImage(shot);
  }
  XCloseDisplay(display);
  return image;
}

unsigned long CurrentGLDrawable() { return glXGetCurrentContext() ? glXGetCurrentDrawable() : 0; }

// Affects the calling thread only, and does nothing when no context is current there.
void ReleaseCurrentGLContext() {
  if (Display* display = glXGetCurrentDisplay()) glXMakeCurrent(display, None, nullptr);
}

RgbImage ReadPng(const std::string& path) {
  RgbImage image;
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  // Cairo reports a failed load through the surface's status, not a null pointer, so the surface
  // is destroyed on either path.
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    const cairo_format_t format = cairo_image_surface_get_format(s);
    // Both formats hold a pixel in 32 bits with red at bit 16, which the loop below depends on;
    // alpha is dropped. Another format leaves the image empty.
    if (format == CAIRO_FORMAT_RGB24 || format == CAIRO_FORMAT_ARGB32) {
      image.width = cairo_image_surface_get_width(s);
      image.height = cairo_image_surface_get_height(s);
      image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
      const unsigned char* data = cairo_image_surface_get_data(s);
      const int stride = cairo_image_surface_get_stride(s);
      for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
          std::uint32_t p;
          std::memcpy(&p, data + y * stride + x * 4, 4);
          std::uint8_t* q = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
          q[0] = static_cast<std::uint8_t>(p >> 16);
          q[1] = static_cast<std::uint8_t>(p >> 8);
          q[2] = static_cast<std::uint8_t>(p);
        }
    }
  }
  cairo_surface_destroy(s);
  return image;
}

bool WritePng(const RgbImage& image, const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  // Cairo requires a flush before its pixels are touched directly, and the mark_dirty call after
  // the loop before it uses them again.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* q = image.At(x, y);
      // Packs one pixel into a native-endian word: 0x12, 0x34, 0x56 becomes 0xFF123456.
      const std::uint32_t p = 0xFF000000u | (std::uint32_t{q[0]} << 16) | (std::uint32_t{q[1]} << 8) | q[2];
      std::memcpy(data + y * stride + x * 4, &p, 4);
    }
  cairo_surface_mark_dirty(s);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

namespace {

// The pixels that differ in a rectangle of two images of one size, and the
// worst of them.
struct Differences {
  long pixels = 0;
  int worst = 0;
  int worstX = 0, worstY = 0;
};

// The largest channel difference, not the sum: (10, 20, 30) against (12, 20, 25) gives 5. Nothing
// is bounds-checked, so (x, y) must lie inside both images.
int PixelDifference(const RgbImage& a, const RgbImage& b, int x, int y) {
  const std::uint8_t* p = a.At(x, y);
  const std::uint8_t* q = b.At(x, y);
  int worst = 0;
  for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int{p[c]} - int{q[c]}));
  return worst;
}

// The caller must make sure that the rectangle lies inside both images.
Differences Count(const RgbImage& a, const RgbImage& b, int levels, int x0, int y0, int width, int height) {
  Differences d;
  for (int y = y0; y < y0 + height; ++y)
    for (int x = x0; x < x0 + width; ++x) {
      const int delta = PixelDifference(a, b, x, y);
      // A difference equal to `levels` still passes: with 2 levels, 2 is skipped and 3 is counted.
      if (delta <= levels) continue;
      ++d.pixels;
      // Strictly greater, so among equally bad pixels the first in row order is reported.
      if (delta > d.worst) {
        d.worst = delta;
        d.worstX = x;
        d.worstY = y;
      }
    }
  return d;
}

void Describe(std::ostringstream& report, const char* what, const Differences& d, long budget, int levels) {
  if (report.tellp() > 0) report << "; ";
  report << what << ": " << d.pixels << " pixels differ by more than " << levels << " levels (the budget is "
         << budget << "), the worst by " << d.worst << " at " << d.worstX << "," << d.worstY;
}

}  // namespace

std::string JudgeScreenshot(const RgbImage& actual, const RgbImage& golden, const GoldenJudgement& judgement) {
  std::ostringstream report;
  // Must come first, because Count reads both images at the same coordinates.
  if (golden.width != actual.width || golden.height != actual.height) {
    report << "the golden is " << golden.width << " x " << golden.height << ", the image " << actual.width << " x "
           << actual.height;
    return report.str();
  }
  const Differences all = Count(actual, golden, judgement.levels, 0, 0, actual.width, actual.height);
  if (all.pixels > judgement.budget) Describe(report, "the image", all, judgement.budget, judgement.levels);
  for (const GoldenRegion& r : judgement.regions) {
    // Subtracting the already checked positive size avoids the overflow that r.x + r.width could
    // have. In an image 100 wide, a region 20 wide fits at x 80 but not at 81.
    if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.x > actual.width - r.width ||
        r.y > actual.height - r.height) {
      if (report.tellp() > 0) report << "; ";
      report << "the region " << r.what << " (" << r.x << "," << r.y << " " << r.width << " x " << r.height
             << ") does not lie inside the image";
      // The remaining regions are still judged, so one report names each failure.
      continue;
    }
    const Differences d = Count(actual, golden, judgement.levels, r.x, r.y, r.width, r.height);
    if (d.pixels > r.budget) Describe(report, r.what.c_str(), d, r.budget, judgement.levels);
  }
  return report.str();
}

std::string CompareWithGolden(const RgbImage& actual, const std::string& goldenPath,
                              const GoldenJudgement& judgement) {
  const char* update = std::getenv("ORVO_UPDATE_GOLDENS");
  if (update && std::strcmp(update, "1") == 0) {
    if (WritePng(actual, goldenPath)) return "";
    return "could not write the golden " + goldenPath;
  }
  // Without a slash, npos + 1 wraps to 0 and the whole path is kept; "goldens/caret.png" ends up
  // as "caret".
  std::string name = goldenPath.substr(goldenPath.find_last_of('/') + 1);
  name = name.substr(0, name.find_last_of('.'));
  const std::string actualPath = name + ".actual.png";
  const std::string diffPath = name + ".diff.png";

  // An unreadable golden comes back as 0 x 0, so it normally surfaces as a size mismatch, with the
  // actual image written but no difference image.
  const RgbImage golden = ReadPng(goldenPath);
  const std::string verdict = JudgeScreenshot(actual, golden, judgement);
  if (verdict.empty()) return "";
  std::ostringstream report;
  report << goldenPath << ": " << verdict;
  if (golden.width == actual.width && golden.height == actual.height) {
    RgbImage diff = actual;
    for (size_t i = 0; i < diff.rgb.size(); ++i) {
      const int delta = std::abs(int{actual.rgb[i]} - int{golden.rgb[i]});
      // With 2 levels, a channel off by 2 turns black, one off by 3 becomes 30, and one off by 26
      // is capped at 255 instead of wrapping.
      diff.rgb[i] = static_cast<std::uint8_t>(delta <= judgement.levels ? 0 : std::min(255, delta * 10));
    }
    if (WritePng(diff, diffPath)) report << "; differences in " << diffPath;
  }
  if (WritePng(actual, actualPath)) report << "; the image in " << actualPath;
  report << " (ORVO_UPDATE_GOLDENS=1 renews the golden)";
  return report.str();
}

}  // namespace orvo::guitest
