// Images made by the tests: pictures with a pattern encoded through
// GraphicsMagick, and hand-made files of the formats it can't write or that
// no encoder would produce (icons, pictures declaring huge sizes).
#pragma once

#include <gtest/gtest.h>

#include <Magick++.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ovImage/MagickImage.h"
#include "ovModel/GraphicsMagick.h"
#include "ovUtils/testing/TempDir.h"
#include "ovUtils/testing/TraceCapture.h"

namespace orvo::test {

using Bytes = std::vector<octet>;

// GraphicsMagick is initialised before any test makes an image of its own.
class GraphicsMagickEnvironment : public testing::Environment {
 public:
  void SetUp() override { InitialiseGraphicsMagick(); }
};
inline testing::Environment* const kGraphicsMagickEnvironment =
    testing::AddGlobalTestEnvironment(new GraphicsMagickEnvironment);

// A field of /proc/self/status in bytes, or -1.
inline int64 StatusBytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::stoll(line.substr(n + 1)) * 1024;  // "VmHWM:   1234 kB"
  return -1;
}

// Makes the peak resident size (VmHWM) the current one; false when the system
// does not let a process do so.
inline bool ResetPeakResidentSize() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// A picture whose every pixel differs from its neighbours, 8 bits a sample.
inline Magick::Image MakePattern(int w, int h) {
  std::vector<octet> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      octet* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
      p[0] = static_cast<octet>(x * 7 + y);
      p[1] = static_cast<octet>(y * 5);
      p[2] = static_cast<octet>((x ^ y) * 3);
    }
  Magick::Image image(static_cast<unsigned>(w), static_cast<unsigned>(h), "RGB", Magick::CharPixel, rgb.data());
  image.depth(8);
  return image;
}

// The picture written as a file of GraphicsMagick's format `magick`.
inline Bytes EncodeAs(Magick::Image image, const char* magick) {
  image.magick(magick);
  Magick::Blob blob;
  image.write(&blob);
  const auto* p = static_cast<const octet*>(blob.data());
  return Bytes(p, p + blob.length());
}

inline void Put16LE(Bytes& b, uint32_t v) {
  b.push_back(static_cast<octet>(v));
  b.push_back(static_cast<octet>(v >> 8));
}
inline void Put32LE(Bytes& b, uint32_t v) {
  Put16LE(b, v & 0xFFFF);
  Put16LE(b, v >> 16);
}
inline void Put32BE(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<octet>(v >> s));
}

// An icon file holding one w x h picture (w, h < 256) as a 32-bit bitmap,
// every pixel opaque red.
inline Bytes MakeIco(int w, int h) {
  Bytes b;
  Put16LE(b, 0);  // reserved
  Put16LE(b, 1);  // icon
  Put16LE(b, 1);  // one picture
  const uint32_t maskRow = static_cast<uint32_t>((w + 31) / 32 * 4);
  const uint32_t pixels = static_cast<uint32_t>(w * h * 4);
  b.push_back(static_cast<octet>(w));
  b.push_back(static_cast<octet>(h));
  b.push_back(0);
  b.push_back(0);
  Put16LE(b, 1);
  Put16LE(b, 32);
  Put32LE(b, 40 + pixels + maskRow * static_cast<uint32_t>(h));
  Put32LE(b, 22);  // the bitmap follows the directory
  Put32LE(b, 40);
  Put32LE(b, static_cast<uint32_t>(w));
  Put32LE(b, static_cast<uint32_t>(2 * h));  // picture and mask
  Put16LE(b, 1);
  Put16LE(b, 32);
  for (int i = 0; i < 6; ++i) Put32LE(b, 0);
  for (int i = 0; i < w * h; ++i) {
    b.push_back(0);
    b.push_back(0);
    b.push_back(255);
    b.push_back(255);
  }
  b.insert(b.end(), maskRow * static_cast<uint32_t>(h), 0);
  return b;
}

inline void PutPngChunk(Bytes& png, const char* type, const Bytes& data) {
  Put32BE(png, static_cast<uint32_t>(data.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  Put32BE(png, static_cast<uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// A grey PNG of w x h pixels, `bitDepth` bits each, all zero: every row is
// really there, compressed, so a decoder without limits would allocate and
// fill the whole picture.
inline Bytes MakeZeroPng(uint32_t w, uint32_t h, int bitDepth) {
  Bytes png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  Bytes header;
  Put32BE(header, w);
  Put32BE(header, h);
  header.insert(header.end(), {static_cast<octet>(bitDepth), 0, 0, 0, 0});
  PutPngChunk(png, "IHDR", header);

  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  Bytes row(1 + (static_cast<size_t>(w) * static_cast<size_t>(bitDepth) + 7) / 8, 0);
  Bytes out(1 << 16), data;
  auto drain = [&](int flush) {
    int rc;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&z, flush);
      data.insert(data.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  };
  for (uint32_t y = 0; y < h; ++y) {
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    drain(Z_NO_FLUSH);
  }
  drain(Z_FINISH);
  deflateEnd(&z);
  PutPngChunk(png, "IDAT", data);
  PutPngChunk(png, "IEND", {});
  return png;
}

// A GIF declaring a w x h picture with a two-colour palette, whose image data
// is only a clear code and the end code.
inline Bytes MakeGif(uint32_t w, uint32_t h) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Put16LE(b, w);
  Put16LE(b, h);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // global palette of 2
  b.push_back(0x2C);                                        // image descriptor
  Put16LE(b, 0);
  Put16LE(b, 0);
  Put16LE(b, w);
  Put16LE(b, h);
  b.insert(b.end(), {0, 2, 1, 0x2C, 0, 0x3B});  // LZW: clear, end; trailer
  return b;
}

}  // namespace orvo::test
