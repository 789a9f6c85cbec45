// An ARGB32 image surface for the tests of what is painted with Cairo:
// its pixels (premultiplied, native-endian 32-bit words) read and written
// directly.
#pragma once

#include <cairo.h>

#include <vector>

#include "ovUtils/BasicTypes.h"

namespace orvo::test {

class TestSurface {
 public:
  TestSurface(int w, int h) : s_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr_(cairo_create(s_)) {}
  ~TestSurface() {
    cairo_destroy(cr_);
    cairo_surface_destroy(s_);
  }
  TestSurface(const TestSurface&) = delete;
  TestSurface& operator=(const TestSurface&) = delete;

  cairo_t* cr() { return cr_; }
  cairo_surface_t* surface() { return s_; }
  int Width() const { return cairo_image_surface_get_width(s_); }
  int Height() const { return cairo_image_surface_get_height(s_); }
  uint32& At(int x, int y) {
    return reinterpret_cast<uint32*>(cairo_image_surface_get_data(s_) + y * cairo_image_surface_get_stride(s_))[x];
  }
  void Fill(uint32 v) {
    cairo_surface_flush(s_);
    for (int y = 0; y < Height(); ++y)
      for (int x = 0; x < Width(); ++x) At(x, y) = v;
    cairo_surface_mark_dirty(s_);
  }
  std::vector<uint32> Pixels() {
    cairo_surface_flush(s_);
    std::vector<uint32> p;
    for (int y = 0; y < Height(); ++y)
      for (int x = 0; x < Width(); ++x) p.push_back(At(x, y));
    return p;
  }
  // One channel (0 blue, 1 green, 2 red, 3 alpha) of a pixel.
  int Channel(int x, int y, int c) {
    cairo_surface_flush(s_);
    return static_cast<int>((At(x, y) >> (8 * c)) & 0xFF);
  }

 private:
  cairo_surface_t* s_;
  cairo_t* cr_;
};

}  // namespace orvo::test
