// Makes the program's installation files, all drawn here (no outside art):
//
//   bin/      back, exit and settings buttons (PNG); the intro, arena and
//             profile backdrops (JPEG)
//   icons/    user icons (PNG), bird-icon.png the built-in one
//   images/   inlet.jpg, the puzzle's default picture (1024 x 768)
//   backdroppatterns/, backdropimages/
//             CampoLeather.jpg, a leather-like pattern
//   sounds/   localsnap.wav, remotesnap.wav, message.wav; snap/ and end/
//             with a few each (16-bit mono PCM)
//
// MakeInstallFiles FOLDER writes them below FOLDER; the same bytes every
// time.
#include <Magick++.h>
#include <cairo.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A small generator of its own, so that the files never change.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : state_(seed) {}
  // The shift drops the low eight bits, which repeat soonest in a generator of this kind, and
  // keeps 24, so the result is at least 0 and below 1. From state 0 the new state is 1013904223,
  // which shifts to 3960563 and returns about 0.236.
  double Next() {
    // Unsigned arithmetic wraps modulo 2^32, and the sequence relies on that; a signed type would
    // make the overflow undefined.
    state_ = state_ * 1664525u + 1013904223u;
    return double(state_ >> 8) / double(1u << 24);
  }

 private:
  uint32_t state_;
};

// Makes one level only, so the parent has to exist already. A folder left by an earlier run counts
// as success, and errno is read only after mkdir has failed.
bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

using Painter = std::function<void(cairo_t*, int w, int h)>;

// Returns a surface that the caller owns and must destroy. It starts fully transparent, so
// whatever the painter leaves untouched stays transparent.
cairo_surface_t* Paint(int w, int h, const Painter& paint) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  paint(cr, w, h);
  cairo_destroy(cr);
  // Pending drawing must reach the pixel memory before WriteJpeg reads it directly.
  cairo_surface_flush(s);
  return s;
}

bool WritePng(const std::string& path, int w, int h, const Painter& paint) {
  cairo_surface_t* s = Paint(w, h, paint);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

// Copies the pixels into a packed RGB buffer and lets Magick++ encode that. Alpha is dropped, so
// the painter has to cover the whole surface; a transparent pixel would come out black.
bool WriteJpeg(const std::string& path, int w, int h, const Painter& paint) {
  cairo_surface_t* s = Paint(w, h, paint);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows are stride bytes apart, which may be more than w * 4. The B, G, R, A order is that of
      // a little-endian machine, since cairo stores each pixel as a native 32-bit word.
      const unsigned char* p = data + y * stride + x * 4;  // B, G, R, A (opaque)
      unsigned char* q = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
    }
  // The data pointer dies with the surface; from here on only the copy in rgb is used.
  cairo_surface_destroy(s);
  try {
    Magick::Image image(size_t(w), size_t(h), "RGB", Magick::CharPixel, rgb.data());
    image.quality(90);
    image.magick("JPEG");
    image.write(path);
    return true;
  } catch (const Magick::Exception& e) {
    std::fprintf(stderr, "MakeInstallFiles: %s: %s\n", path.c_str(), e.what());
    return false;
  }
}

// Fills the rectangle from the top down to h. The height is an int, so a fractional argument is
// cut: Inlet's 768 * 0.55 = 422.4 becomes 422.
void VerticalGradient(cairo_t* cr, int w, int h, double r0, double g0, double b0, double r1, double g1, double b1) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(p, 0, r0, g0, b0);
  cairo_pattern_add_color_stop_rgb(p, 1, r1, g1, b1);
  cairo_set_source(cr, p);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

// ---- buttons: a round glossy face with a white sign

void ButtonFace(cairo_t* cr, int w, int h, double r, double g, double b) {
  // The margin of 2 leaves room for the outline: at 48 x 48 the radius is 22, and the 2 wide
  // stroke reaches 23 of the available 24.
  const double cx = w / 2.0, cy = h / 2.0, radius = std::min(w, h) / 2.0 - 2;
  cairo_pattern_t* p = cairo_pattern_create_radial(cx - radius / 3, cy - radius / 3, radius / 8, cx, cy, radius);
  // The highlight is the face colour plus 0.4, capped at 1; the back button's blue of 0.7 would
  // otherwise give 1.1.
  cairo_pattern_add_color_stop_rgb(p, 0, std::min(1.0, r + 0.4), std::min(1.0, g + 0.4), std::min(1.0, b + 0.4));
  cairo_pattern_add_color_stop_rgb(p, 1, r, g, b);
  cairo_arc(cr, cx, cy, radius, 0, 2 * kPi);
  cairo_set_source(cr, p);
  // The path is kept so that the stroke below outlines the same circle; that stroke then clears
  // it, and the sign starts on an empty path.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  // The pen set from here on is left for the caller, which only has to add its sign's path and
  // stroke it. At 48 x 48 the line is 5.5 wide.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, radius / 4);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

void BackButton(cairo_t* cr, int w, int h) {
  ButtonFace(cr, w, h, 0.1, 0.3, 0.7);
  cairo_move_to(cr, w * 0.62, h * 0.3);
  cairo_line_to(cr, w * 0.38, h * 0.5);
  cairo_line_to(cr, w * 0.62, h * 0.7);
  cairo_stroke(cr);
}

void ExitButton(cairo_t* cr, int w, int h) {
  ButtonFace(cr, w, h, 0.7, 0.1, 0.1);
  cairo_move_to(cr, w * 0.35, h * 0.35);
  cairo_line_to(cr, w * 0.65, h * 0.65);
  cairo_move_to(cr, w * 0.65, h * 0.35);
  cairo_line_to(cr, w * 0.35, h * 0.65);
  cairo_stroke(cr);
}

void SettingsButton(cairo_t* cr, int w, int h) {
  ButtonFace(cr, w, h, 0.3, 0.3, 0.35);
  const double cx = w / 2.0, cy = h / 2.0, r = std::min(w, h) * 0.22;
  // Replaces the width that ButtonFace left; the white colour and round caps stay in force.
  cairo_set_line_width(cr, r * 0.45);
  // Eight teeth, 45 degrees apart, run from r to 1.35 r and are stroked together as separate
  // subpaths.
  for (int i = 0; i < 8; ++i) {
    const double a = i * kPi / 4;
    cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    cairo_line_to(cr, cx + r * 1.35 * std::cos(a), cy + r * 1.35 * std::sin(a));
  }
  cairo_stroke(cr);
  cairo_set_line_width(cr, r * 0.4);
  // The ring's middle is at 0.8 r and its line is 0.4 r wide, so its outer edge falls at r, just
  // where the teeth begin. The stroke before has emptied the path; otherwise cairo_arc would draw
  // a line from the last tooth to the ring.
  cairo_arc(cr, cx, cy, r * 0.8, 0, 2 * kPi);
  cairo_stroke(cr);
}

// ---- backdrops and pictures

void Backdrop(cairo_t* cr, int w, int h, double r, double g, double b, uint32_t seed) {
  VerticalGradient(cr, w, h, r, g, b, r * 0.3, g * 0.3, b * 0.3);
  Lcg random(seed);
  for (int i = 0; i < 40; ++i) {
    // Declarators are evaluated from left to right, so the draws come in a fixed order. Moving
    // them into the arguments of one call would leave the order to the compiler and could change
    // the picture.
    const double x = random.Next() * w, y = random.Next() * h, radius = 20 + random.Next() * 120;
    cairo_arc(cr, x, y, radius, 0, 2 * kPi);
    // The opacity lies between 0.03 and 0.09, so single circles are faint and overlapping ones
    // build up brightness.
    cairo_set_source_rgba(cr, 1, 1, 1, 0.03 + random.Next() * 0.06);
    cairo_fill(cr);
  }
}

// An inlet of the sea between two hills under an evening sky.
void Inlet(cairo_t* cr, int w, int h) {
  // The sky reaches below the sea's upper edge at h * 0.5, so no unpainted row is left between
  // them. Later layers cover earlier ones: sky, sun, sea, glints, hills.
  VerticalGradient(cr, w, h * 0.55, 0.95, 0.6, 0.35, 0.35, 0.55, 0.85);
  cairo_arc(cr, w * 0.68, h * 0.42, h * 0.07, 0, 2 * kPi);
  cairo_set_source_rgb(cr, 1, 0.9, 0.6);
  cairo_fill(cr);
  cairo_pattern_t* sea = cairo_pattern_create_linear(0, h * 0.5, 0, h);
  cairo_pattern_add_color_stop_rgb(sea, 0, 0.2, 0.45, 0.6);
  cairo_pattern_add_color_stop_rgb(sea, 1, 0.05, 0.15, 0.3);
  cairo_rectangle(cr, 0, h * 0.5, w, h * 0.5);
  cairo_set_source(cr, sea);
  cairo_fill(cr);
  cairo_pattern_destroy(sea);
  Lcg random(7);
  for (int i = 0; i < 300; ++i) {
    // The glints start at 0.52 h, a little below the horizon, and may run past the right edge,
    // where cairo clips them.
    const double y = h * (0.52 + 0.48 * random.Next()), x = random.Next() * w, len = 10 + 40 * random.Next();
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + len, y);
    cairo_set_source_rgba(cr, 1, 0.95, 0.8, 0.15 + 0.2 * random.Next());
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
  }
  // The hills on both sides.
  cairo_move_to(cr, 0, h * 0.35);
  // The left hill reaches no further than 0.42 w and the right one no further than 0.7 w, which
  // keeps the water open between them.
  cairo_curve_to(cr, w * 0.2, h * 0.3, w * 0.35, h * 0.55, w * 0.42, h * 0.75);
  cairo_line_to(cr, w * 0.3, h);
  cairo_line_to(cr, 0, h);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.2, 0.35, 0.15);
  cairo_fill(cr);
  cairo_move_to(cr, w, h * 0.45);
  cairo_curve_to(cr, w * 0.85, h * 0.42, w * 0.75, h * 0.6, w * 0.7, h * 0.9);
  cairo_line_to(cr, w * 0.75, h);
  cairo_line_to(cr, w, h);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.3, 0.28, 0.12);
  cairo_fill(cr);
}

// Brown leather: a base with grain and darker creases.
void Leather(cairo_t* cr, int w, int h) {
  cairo_set_source_rgb(cr, 0.45, 0.28, 0.15);
  cairo_paint(cr);
  Lcg random(11);
  // The number of grains is fixed and their size is in pixels, so the 256 x 256 pattern is twelve
  // times as dense as the 1024 x 768 picture.
  for (int i = 0; i < 4000; ++i) {
    const double x = random.Next() * w, y = random.Next() * h, r = 0.5 + random.Next() * 2.5;
    // Half of the grains are black and half tan; at 0.08 opacity they darken or lighten the base
    // only slightly.
    const double shade = random.Next() < 0.5 ? 0.0 : 1.0;
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
    cairo_set_source_rgba(cr, shade * 0.8, shade * 0.6, shade * 0.4, 0.08);
    cairo_fill(cr);
  }
  cairo_set_line_width(cr, 1);
  for (int i = 0; i < 60; ++i) {
    double x = random.Next() * w, y = random.Next() * h;
    cairo_move_to(cr, x, y);
    // Each crease is a random walk of six segments, each step moving at most 20 pixels along
    // either axis.
    for (int k = 0; k < 6; ++k) {
      x += (random.Next() - 0.5) * 40;
      y += (random.Next() - 0.5) * 40;
      cairo_line_to(cr, x, y);
    }
    cairo_set_source_rgba(cr, 0.15, 0.08, 0.03, 0.25);
    cairo_stroke(cr);
  }
}

// ---- icons: a coloured disc with a simple figure

void Bird(cairo_t* cr, int w, int h) {
  cairo_arc(cr, w / 2.0, h / 2.0, w / 2.0 - 1, 0, 2 * kPi);
  cairo_set_source_rgb(cr, 0.55, 0.8, 0.95);
  cairo_fill(cr);
  // Body, head, beak, wing and eye.
  cairo_save(cr);
  // The unit circle becomes an ellipse through the scaled matrix. Points are transformed as they
  // are added, so restoring the matrix before the fill keeps the shape.
  cairo_translate(cr, w * 0.45, h * 0.58);
  cairo_scale(cr, w * 0.28, h * 0.18);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_restore(cr);
  cairo_set_source_rgb(cr, 0.95, 0.6, 0.1);
  cairo_fill(cr);
  cairo_arc(cr, w * 0.68, h * 0.4, w * 0.13, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_move_to(cr, w * 0.79, h * 0.37);
  cairo_line_to(cr, w * 0.93, h * 0.42);
  cairo_line_to(cr, w * 0.79, h * 0.46);
  cairo_set_source_rgb(cr, 0.9, 0.3, 0.1);
  cairo_fill(cr);
  cairo_move_to(cr, w * 0.3, h * 0.55);
  cairo_curve_to(cr, w * 0.4, h * 0.35, w * 0.55, h * 0.45, w * 0.55, h * 0.6);
  cairo_set_source_rgb(cr, 0.8, 0.45, 0.05);
  cairo_fill(cr);
  cairo_arc(cr, w * 0.71, h * 0.37, w * 0.025, 0, 2 * kPi);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_fill(cr);
}

Painter DiscIcon(double r, double g, double b, int points) {
  // Captures by value, because the returned painter runs after the arguments are gone.
  return [=](cairo_t* cr, int w, int h) {
    cairo_arc(cr, w / 2.0, h / 2.0, w / 2.0 - 1, 0, 2 * kPi);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_fill(cr);
    const double cx = w / 2.0, cy = h / 2.0, outer = w * 0.32, inner = w * 0.14;
    for (int i = 0; i < 2 * points; ++i) {
      // Corners alternate between the outer and inner radius, starting straight up since y grows
      // downwards. With 5 points there are ten corners, 36 degrees apart.
      const double a = -kPi / 2 + i * kPi / points, radius = i % 2 == 0 ? outer : inner;
      if (i == 0)
        cairo_move_to(cr, cx + radius * std::cos(a), cy + radius * std::sin(a));
      else
        cairo_line_to(cr, cx + radius * std::cos(a), cy + radius * std::sin(a));
    }
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
  };
}

// ---- sounds

struct Tone {
  double frequency;  // Hz
  double seconds;
  // The envelope falls as exp(-decay * time): a decay of 60 over 0.06 s ends at exp(-3.6), about
  // 0.03 of full level.
  double decay;      // per second
};

// Plays the tones one after another. All samples are made before the file is opened, because the
// header holds their total size.
bool WriteWave(const std::string& path, const std::vector<Tone>& tones, double noise) {
  constexpr int kRate = 22050;
  std::vector<int16_t> samples;
  Lcg random(3);
  for (const Tone& t : tones) {
    const int n = int(t.seconds * kRate);
    for (int i = 0; i < n; ++i) {
      const double time = double(i) / kRate;
      // The level rises linearly over the first 2.5 ms (1/400 s), so a tone does not begin with a
      // click.
      const double envelope = std::exp(-t.decay * time) * std::min(1.0, time * 400);
      const double v = std::sin(2 * kPi * t.frequency * time) * 0.6 + (random.Next() - 0.5) * noise;
      // The peak is 0.6 + noise / 2, times 20000: a noise of 0.5 gives at most 17000, well inside
      // 16 bits. A noise above about 2 could overflow the cast.
      samples.push_back(int16_t(std::lround(v * envelope * 20000)));
    }
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // Bytes are written lowest first by shifting, as the format requires, whatever the machine's own
  // order.
  auto u32 = [&](uint32_t v) {
    const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
  };
  auto u16 = [&](uint16_t v) {
    const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
  };
  const uint32_t dataBytes = uint32_t(samples.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  // Counts everything after this field: 4 for WAVE, 24 for the format chunk, 8 for the data
  // chunk's header, then the samples. A half-second tone has 11025 samples, so 22050 data bytes
  // and 22086 here.
  u32(36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(kRate);
  // Bytes per second, then bytes per sample frame and bits per sample; all three follow from
  // 16-bit mono and must change together with it.
  u32(kRate * 2);
  u16(2);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(dataBytes);
  for (int16_t s : samples) u16(uint16_t(s));
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: MakeInstallFiles FOLDER\n", stderr);
    return 2;
  }
  Magick::InitializeMagick(nullptr);
  const std::string top = argv[1];
  bool ok = true;
  // Parents come before their subfolders, as MakeFolder needs; the empty entry is the top folder
  // itself.
  for (const char* f : {"", "/bin", "/icons", "/images", "/backdroppatterns", "/backdropimages", "/sounds",
                        "/sounds/snap", "/sounds/end"})
    ok = MakeFolder(top + f) && ok;

  // The write stands to the left of the && so that it runs even after an earlier failure; with ok
  // first, one failure would skip all the rest.
  ok = WritePng(top + "/bin/back_button.png", 48, 48, BackButton) && ok;
  ok = WritePng(top + "/bin/exit_button.png", 48, 48, ExitButton) && ok;
  ok = WritePng(top + "/bin/settings_button.png", 48, 48, SettingsButton) && ok;
  ok = WriteJpeg(top + "/bin/intro_backdrop.jpg", 1024, 768,
                 [](cairo_t* cr, int w, int h) { Backdrop(cr, w, h, 0.2, 0.35, 0.7, 1); }) && ok;
  ok = WriteJpeg(top + "/bin/arena_backdrop.jpg", 1024, 768,
                 [](cairo_t* cr, int w, int h) { Backdrop(cr, w, h, 0.25, 0.55, 0.3, 2); }) && ok;
  ok = WriteJpeg(top + "/bin/profile_backdrop.jpg", 1024, 768,
                 [](cairo_t* cr, int w, int h) { Backdrop(cr, w, h, 0.6, 0.3, 0.45, 3); }) && ok;

  ok = WritePng(top + "/icons/bird-icon.png", 64, 64, Bird) && ok;
  ok = WritePng(top + "/icons/star-icon.png", 64, 64, DiscIcon(0.2, 0.4, 0.8, 5)) && ok;
  ok = WritePng(top + "/icons/flower-icon.png", 64, 64, DiscIcon(0.8, 0.3, 0.5, 8)) && ok;
  ok = WritePng(top + "/icons/spark-icon.png", 64, 64, DiscIcon(0.3, 0.6, 0.3, 4)) && ok;

  ok = WriteJpeg(top + "/images/inlet.jpg", 1024, 768, Inlet) && ok;
  ok = WriteJpeg(top + "/backdroppatterns/CampoLeather.jpg", 256, 256, Leather) && ok;
  ok = WriteJpeg(top + "/backdropimages/CampoLeather.jpg", 1024, 768, Leather) && ok;

  ok = WriteWave(top + "/sounds/localsnap.wav", {{1800, 0.06, 60}}, 0.5) && ok;
  ok = WriteWave(top + "/sounds/remotesnap.wav", {{1200, 0.08, 50}}, 0.4) && ok;
  ok = WriteWave(top + "/sounds/message.wav", {{880, 0.12, 12}, {1320, 0.2, 10}}, 0.0) && ok;
  ok = WriteWave(top + "/sounds/snap/bell.wav", {{1568, 0.5, 6}}, 0.0) && ok;
  ok = WriteWave(top + "/sounds/snap/chime.wav", {{1047, 0.15, 10}, {1568, 0.4, 6}}, 0.0) && ok;
  // Two equal tones make two knocks, since each starts its envelope afresh.
  ok = WriteWave(top + "/sounds/snap/knock.wav", {{220, 0.1, 40}, {220, 0.1, 40}}, 0.3) && ok;
  ok = WriteWave(top + "/sounds/end/fanfare.wav", {{523, 0.2, 3}, {659, 0.2, 3}, {784, 0.5, 2}}, 0.0) && ok;
  ok = WriteWave(top + "/sounds/end/rise.wav", {{392, 0.15, 4}, {523, 0.15, 4}, {659, 0.15, 4}, {1047, 0.6, 2}},
                 0.0) && ok;
  if (!ok) std::fputs("MakeInstallFiles: some files could not be written\n", stderr);
  return ok ? 0 : 1;
}
