// GraphicsMagick images made pixel by pixel for the tests of textures.
#pragma once

#include <Magick++.h>

#include <functional>

#include "ovImage/MagickImage.h"

namespace orvo::test {

// The 8-bit blue, green, red and opacity of a pixel.
struct Bgro {
  int b, g, r, o;
};

// An image of w x h pixels with a matte channel, pixel (x, y) being
// pixel(x, y).
inline MagickImage MakeImage(int w, int h, const std::function<Bgro(int x, int y)>& pixel) {
  MagickImage image;
  Magick::Image& im = image.Image();
  im.size(Magick::Geometry(w, h));
  im.matte(true);
  im.modifyImage();
  Magick::PixelPacket* p = im.getPixels(0, 0, w, h);
  auto quantum = [](int v) { return static_cast<Magick::Quantum>(257 * v); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Bgro q = pixel(x, y);
      p[y * w + x] = {quantum(q.b), quantum(q.g), quantum(q.r), quantum(q.o)};
    }
  im.syncPixels();
  return image;
}

}  // namespace orvo::test
