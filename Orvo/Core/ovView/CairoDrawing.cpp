/*
 * Draws shapes onto a caller's Cairo context and blurs the pixels of image surfaces in memory. The
 * path functions only append sub-paths, and the painters then fill or stroke them. Because
 * cairo_fill and cairo_stroke clear the path, a shape that is both filled and outlined is built
 * twice. A path already pending on the context would be painted along with the next shape, so
 * callers should start with an empty one. The blurs use no context: they run two one-dimensional
 * passes through a temporary surface.
 */
#include "ovView/CairoDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace orvo {

namespace {

constexpr float64 kPi = 3.14159265358979323846;

void SetSource(cairo_t* cr, const ColourRGBA& c) { cairo_set_source_rgba(cr, c.R, c.G, c.B, c.A); }

void AddStop(cairo_pattern_t* p, float64 offset, const ColourRGBA& c) {
  cairo_pattern_add_color_stop_rgba(p, offset, c.R, c.G, c.B, c.A);
}

// Fills the current path with a linear gradient from (x0, y0) to (x1, y1)
// through the stops {offset, scale of c}.
void FillWithGradient(cairo_t* cr, float64 x0, float64 y0, float64 x1, float64 y1, const ColourRGBA& c,
                      std::initializer_list<std::pair<float64, float32>> stops) {
  // The gradient varies only along the line between the two points and is constant across it, so
  // callers may pass 0 for a coordinate that does not matter.
  cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
  for (const auto& [offset, scale] : stops) AddStop(p, offset, ScaleColour(c, scale));
  cairo_set_source(cr, p);
  cairo_fill(cr);
  // cairo_set_source took its own reference, so this drops only the local one; without it each
  // call would leak a pattern.
  cairo_pattern_destroy(p);
}

void StrokeWith(cairo_t* cr, const ColourRGBA& c) {
  SetSource(cr, c);
  cairo_stroke(cr);
}

void AddTriangle(cairo_t* cr, const TriangleArrowGeometry& g) {
  cairo_new_sub_path(cr);
  cairo_move_to(cr, g.corners[0].x, g.corners[0].y);
  cairo_line_to(cr, g.corners[1].x, g.corners[1].y);
  cairo_line_to(cr, g.corners[2].x, g.corners[2].y);
  cairo_close_path(cr);
}

}  // namespace

ColourRGBA ScaleColour(const ColourRGBA& c, float32 k) { return ColourRGBA{c.R * k, c.G * k, c.B * k, c.A}; }

ColourRGBA ScaleColourClamped(const ColourRGBA& c, float32 k) {
  const ColourRGBA s = ScaleColour(c, k);
  // NaN stays NaN, as Cairo takes it.
  return ColourRGBA{s.R > 1 ? 1.0f : s.R, s.G > 1 ? 1.0f : s.G, s.B > 1 ? 1.0f : s.B, s.A};
}

void CairoStrokeRectOutline(cairo_t* cr, float32 r, float32 g, float32 b, float32 a, float64 x, float64 y,
                            float64 w, float64 h) {
  cairo_set_source_rgba(cr, r, g, b, a);
  cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

void CairoRoundedRectPath(cairo_t* cr, float64 x, float64 y, float64 w, float64 h, float64 r) {
  // Starts a sub-path without a current point; otherwise cairo_arc would draw a line from the
  // previous path's end to the first corner. The straight sides need no calls, since each later
  // arc is joined to the one before by a line.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

void CairoRoundedRectPathAligned(cairo_t* cr, float64 x, float64 y, float64 w, float64 h, float64 r) {
  CairoRoundedRectPath(cr, x + 0.5, y + 0.5, w - 1, h - 1, r);
}

void CairoUpperLeftEdgePath(cairo_t* cr, float64 x, float64 y, float64 w, float64 h, float64 r) {
  const float64 X = x + 0.5, Y = y + 0.5, W = w - 1, H = h - 1;
  cairo_new_sub_path(cr);
  // Angles grow clockwise on screen because y points down, so 3/4 pi is the middle of the
  // lower-left corner. The lower-right path begins and ends at the same two corner middles, so the
  // two halves meet there without overlapping along the sides.
  cairo_arc(cr, X + r, Y + H - r, r, 3 * kPi / 4, kPi);
  cairo_arc(cr, X + r, Y + r, r, kPi, 3 * kPi / 2);
  cairo_arc(cr, X + W - r, Y + r, r, -kPi / 2, -kPi / 4);
}

void CairoLowerRightEdgePath(cairo_t* cr, float64 x, float64 y, float64 w, float64 h, float64 r) {
  const float64 X = x + 0.5, Y = y + 0.5, W = w - 1, H = h - 1;
  cairo_new_sub_path(cr);
  cairo_arc(cr, X + W - r, Y + r, r, -kPi / 4, 0);
  cairo_arc(cr, X + W - r, Y + H - r, r, 0, kPi / 2);
  cairo_arc(cr, X + r, Y + H - r, r, kPi / 2, 3 * kPi / 4);
}

// Paints from back to front: the drop shadow, the face, then the bevel lines. The face fill covers
// the full box, so bevels drawn earlier would be hidden under it.
void CairoDrawShadedFace(cairo_t* cr, const Box2d& box, EShadowEffect shadow, EFaceLightingEffect lighting,
                         const ColourRGBA& c, float64 r) {
  const float64 x = box.x, y = box.y, w = box.w, h = box.h;
  const ColourRGBA shade{0, 0, 0, c.A * 0.2f};

  if (shadow == EShadowEffect::Raised) {
    cairo_set_line_width(cr, 1);
    SetSource(cr, shade);
    // Moved by one pixel, the right-hand line runs at x + w + 0.5, so its stroke covers the column
    // just outside the face; the bottom line does the same below it.
    CairoLowerRightEdgePath(cr, x + 1, y + 1, w, h, r);
    cairo_stroke(cr);
  }

  CairoRoundedRectPath(cr, x, y, w, h, r);
  // The Horiz effects vary from top to bottom and the Vert effects from left to right. A
  // ConvexHoriz face 20 high is brightest, 0.985 of c, 5 below its top and falls to 0.76 at the
  // bottom.
  switch (lighting) {
    case EFaceLightingEffect::ConvexHoriz:
      FillWithGradient(cr, 0, y, 0, y + h, c, {{0, 0.89f}, {0.25, 0.985f}, {1, 0.76f}});
      break;
    case EFaceLightingEffect::ConvexVert:
      FillWithGradient(cr, x, 0, x + w, 0, c, {{0, 0.89f}, {0.25, 0.985f}, {1, 0.76f}});
      break;
    case EFaceLightingEffect::ConcaveHoriz:
      FillWithGradient(cr, 0, y, 0, y + h, c, {{0, 0.7f}, {1, 0.985f}});
      break;
    case EFaceLightingEffect::ConcaveVert:
      FillWithGradient(cr, x, 0, x + w, 0, c, {{0, 0.7f}, {1, 0.985f}});
      break;
    default:  // Flat
      SetSource(cr, c);
      cairo_fill(cr);
      break;
  }

  // Keeps the inner radius from going negative: 3 becomes 2 and 1 becomes 0, while 0.5 stays 0.5.
  const float64 r2 = r >= 1 ? r - 1 : r;
  const float64 ix = x + 1, iy = y + 1, iw = w - 2, ih = h - 2;

  if (shadow == EShadowEffect::LoweredMax || shadow == EShadowEffect::RaisedMax) {
    // Under flat light the bevels are brighter, so that they stand out of a
    // face that no gradient darkens.
    const float32 d = lighting == EFaceLightingEffect::Flat ? 0.94f : 1.0f;
    // Factors from darkest to brightest. Under Flat, k1 is about 0.436 and k4 about 1.064, which
    // can push a bright component past 1; hence the clamped scaling below.
    const float32 k1 = 0.41f / d, k2 = 0.62f / d, k3 = 0.88f / d, k4 = 1.0f / d;
    // Light comes from the upper left. Raised gives the upper-left edges the bright pair k3, k4
    // and the lower-right edges the dark pair k2, k1; lowered swaps the pairs, so the face seems
    // to sink.
    const bool raised = shadow == EShadowEffect::RaisedMax;
    cairo_set_line_width(cr, 1);
    CairoUpperLeftEdgePath(cr, x, y, w, h, r);
    StrokeWith(cr, ScaleColourClamped(c, raised ? k3 : k2));
    CairoUpperLeftEdgePath(cr, ix, iy, iw, ih, r2);
    StrokeWith(cr, ScaleColourClamped(c, raised ? k4 : k1));
    CairoLowerRightEdgePath(cr, ix, iy, iw, ih, r2);
    StrokeWith(cr, ScaleColourClamped(c, raised ? k2 : k3));
    CairoLowerRightEdgePath(cr, x, y, w, h, r);
    StrokeWith(cr, ScaleColourClamped(c, raised ? k1 : k4));
  } else if (shadow == EShadowEffect::Lowered || shadow == EShadowEffect::Raised) {
    cairo_set_line_width(cr, 1);
    // A dark outline all round comes first, and the inner lines are then stroked over it. Raised
    // adds a highlight at the upper left; Lowered adds a translucent shade there and a highlight
    // at the lower right.
    CairoRoundedRectPathAligned(cr, x, y, w, h, r);
    StrokeWith(cr, ScaleColourClamped(c, 0.41f));
    if (shadow == EShadowEffect::Raised) {
      CairoUpperLeftEdgePath(cr, ix, iy, iw, ih, r2);
      StrokeWith(cr, ScaleColourClamped(c, 1));
    } else {
      CairoUpperLeftEdgePath(cr, x + 1, y + 1, w, h, r);
      StrokeWith(cr, shade);
      CairoLowerRightEdgePath(cr, ix, iy, iw, ih, r2);
      StrokeWith(cr, ScaleColourClamped(c, 1));
    }
  }
}

void CairoDrawEtchedLine(cairo_t* cr, float64 x, float64 y, float64 w, float64 h) {
  cairo_set_source_rgba(cr, 0.61, 0.61, 0.61, 1);
  // With h = 2 on whole coordinates each half fills one pixel row; with h = 1 both halves share a
  // row and are blended by antialiasing.
  cairo_rectangle(cr, x, y, w, h / 2);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_rectangle(cr, x, y + h / 2, w, h / 2);
  cairo_fill(cr);
}

// Works out the triangle in user coordinates without touching a context. For Up in a box 0, 0, 16,
// 16 with sx = sy = 1: hh = 8, f = 6.93, py = 9, so the tip is at y = 1, the base at y = 13, and
// the corners at x = 14.93, 8 and 1.07.
TriangleArrowGeometry GetTriangleArrowGeometry(const Box2d& box, EDirection2D direction, float64 sx, float64 sy) {
  const float64 x = box.x, y = box.y, w = box.w, h = box.h;
  const float64 d = w * sx;
  const float64 mx = x + w / 2, my = y + h / 2;
  TriangleArrowGeometry g;
  // Small arrows get a thinner outline and a darker gradient: d = 7.5 gives width 0.5 and scales
  // 0.1 and 0.425, against 1, 0.2 and 0.85 from d = 15 up.
  g.lineWidth = d < 15 ? d / 15 : 1;
  g.fromScale = static_cast<float32>(g.lineWidth * 0.2);
  g.toScale = static_cast<float32>(g.lineWidth * 0.85);
  if (direction == EDirection2D::Up || direction == EDirection2D::Down) {
    const float64 s = direction == EDirection2D::Up ? 1 : -1;
    const float64 hh = h * sy / 2;
    const float64 f = (w * sx / 2) * 0.8660254;
    // The tip lies hh from py but the base only hh / 2, so the triangle is shifted towards its
    // base to sit nearer the middle of the box.
    const float64 py = my + s * sy * hh * 0.125;
    const float64 tipY = py - s * hh;
    const float64 baseY = py + s * hh / 2;
    g.corners[0] = {mx + f, baseY};
    g.corners[1] = {mx, tipY};
    g.corners[2] = {mx - f, baseY};
    if (direction == EDirection2D::Up) {
      // For Up the gradient starts at the middle of the left side and ends at the lower-right
      // corner; for Down it crosses the triangle's bounding box from top left to bottom right.
      g.from = {(mx - f + mx) / 2, (baseY + tipY) / 2};
      g.to = {mx + f, baseY};
    } else {
      g.from = {mx - f, baseY};
      g.to = {mx + f, tipY};
    }
  } else {
    // Anything other than Up, Down or Left is laid out as Right. This is the vertical case with
    // the axes exchanged: d / 2 takes the place of hh, and e that of f.
    const float64 s = direction == EDirection2D::Left ? 1 : -1;
    const float64 e = (h * sy / 2) * 0.8660254;
    const float64 px = mx + s * sx * (d / 2) * 0.125;
    const float64 tipX = px - s * d / 2;
    const float64 baseX = px + s * d / 4;
    g.corners[0] = {baseX, my - e};
    g.corners[1] = {baseX, my + e};
    g.corners[2] = {tipX, my};
    if (direction == EDirection2D::Left) {
      g.from = {(baseX + tipX) / 2, my - e / 2};
      g.to = {baseX, my + e};
    } else {
      g.from = {baseX, my - e};
      g.to = {tipX, my + e};
    }
  }
  return g;
}

void CairoDrawTriangleArrow(cairo_t* cr, const Box2d& box, const ColourRGBA& c, EDirection2D direction,
                            bool gradient, float64 sx, float64 sy) {
  const TriangleArrowGeometry g = GetTriangleArrowGeometry(box, direction, sx, sy);
  AddTriangle(cr, g);
  if (!gradient) {
    SetSource(cr, c);
    cairo_fill(cr);
    return;
  }
  FillWithGradient(cr, g.from.x, g.from.y, g.to.x, g.to.y, c, {{0, g.fromScale}, {1, g.toScale}});
  // The fill consumed the path, so the triangle is added again for its outline.
  AddTriangle(cr, g);
  cairo_set_line_width(cr, g.lineWidth);
  StrokeWith(cr, ScaleColourClamped(c, 0.97f));
}

void CairoDrawDiagonalGradientBox(cairo_t* cr, const ColourRGBA& c, float64 x, float64 y, float64 w, float64 h) {
  cairo_rectangle(cr, x, y, w, h);
  FillWithGradient(cr, x, y, x + w, y + h, c, {{0, 0.1f}, {1, 0.85f}});
  cairo_set_line_width(cr, 1);
  // Rebuilt because the fill cleared it. This outline is centred on the box edge, so half its
  // width falls outside the box.
  cairo_rectangle(cr, x, y, w, h);
  StrokeWith(cr, ScaleColourClamped(c, 0.99f));
}

// ---------------------------------------------------------------------------
// Blurs

namespace {

// A pixel bound of the widened rectangle: v + 0.5 truncated, within
// [lo, hi] (NaN as lo).
int32 PixelBound(float64 v, int32 lo, int32 hi) {
  // The limits are tested before the cast because converting an out-of-range double to int32 is
  // undefined. In range this rounds to nearest: 3.7 becomes 4.2, then 3.7's bound is 4.
  v += 0.5;
  if (!(v > lo)) return lo;
  if (v >= hi) return hi;
  return static_cast<int32>(v);
}

// Reads, combines and writes the channels of 32-bit pixels: all four, or
// alpha alone written as black with that alpha.
struct AllChannels {
  // Each result is a weighted mean of bytes, so it stays within 255 and cannot spill into the next
  // channel. All channels share the same weights and rounding, so premultiplied colours do not
  // come to exceed their alpha.
  static constexpr int kChannels = 4;
  static uint32 Get(uint32 p, int c) { return (p >> (8 * c)) & 0xFF; }
  static uint32 Put(const uint64* sums, uint64 total) {
    uint32 p = 0;
    for (int c = 0; c < 4; ++c) p |= static_cast<uint32>(sums[c] / total) << (8 * c);
    return p;
  }
};
struct AlphaOnly {
  static constexpr int kChannels = 1;
  static uint32 Get(uint32 p, int) { return p >> 24; }
  static uint32 Put(const uint64* sums, uint64 total) { return static_cast<uint32>(sums[0] / total) << 24; }
};

// A Gaussian is separable, so one pass across and one down give the two-dimensional blur at a cost
// per pixel that grows with the radius, not its square. Channels decides which bytes are summed
// and how they are packed.
template <class Channels>
bool Blur(cairo_surface_t* surface, const Box2d& userRect, float64 sigma) {
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
  // Also the mend of a sigma of 0, negative or NaN, whose kernel would be
  // t / sigma and a division by a zero sum; a radius must be a pixel count.
  if (!(sigma > 0) || !(2.8 * sigma < std::numeric_limits<int32>::max() / 4)) return true;

  // The rectangle and sigma are in the surface's user units; its pixels lie
  // at device = user * scale + offset.
  double sx = 1, sy = 1, ox = 0, oy = 0;
  // With scale 2 and offset -100, a rectangle at x = 60 of width 10 becomes x = 20, width 20.
  // Sigma follows the horizontal scale alone and serves both passes.
  cairo_surface_get_device_scale(surface, &sx, &sy);
  cairo_surface_get_device_offset(surface, &ox, &oy);
  const Box2d rect{userRect.x * sx + ox, userRect.y * sy + oy, userRect.w * sx, userRect.h * sy};
  sigma *= sx;
  // Checked again because scaling can move sigma out of the range that the radius arithmetic and
  // the casts below can hold.
  if (!(sigma > 0) || !(2.8 * sigma < std::numeric_limits<int32>::max() / 4)) return true;

  const int32 width = cairo_image_surface_get_width(surface);
  const int32 height = cairo_image_surface_get_height(surface);
  // For rect.x = 10, rect.w = 20 and sigma = 2 the columns from 4 up to, but not including, 36 are
  // written.
  const int32 x0 = PixelBound(rect.x - 3 * sigma, 0, width);
  const int32 y0 = PixelBound(rect.y - 3 * sigma, 0, height);
  const int32 x1 = PixelBound(rect.x + rect.w + 3 * sigma, 0, width);
  const int32 y1 = PixelBound(rect.y + rect.h + 3 * sigma, 0, height);

  // For sigma = 2 the radius is 5 and the weights run 4, 13, 32, 60, 88, 100 and back down, with
  // total 494. The centre weight is 100 for every accepted sigma, so total is never zero.
  const int32 radius = static_cast<int32>(2.8 * sigma);
  std::vector<uint8> weights(2 * static_cast<size_t>(radius) + 1);
  uint64 total = 0;
  for (int32 t = -radius; t <= radius; ++t) {
    const float64 u = t / sigma;
    weights[t + radius] = static_cast<uint8>(100 * std::exp(-u * u / 2));
    total += weights[t + radius];
  }

  cairo_surface_t* work = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(work) != CAIRO_STATUS_SUCCESS) {
    // Cairo returns an error surface rather than null, and it is released like any other. The
    // caller's surface has not been changed yet.
    cairo_surface_destroy(work);
    return false;
  }
  if (x0 < x1 && y0 < y1) {
    // Pending drawing must reach the pixels before they are accessed directly;
    // cairo_surface_mark_dirty at the end tells Cairo that they changed.
    cairo_surface_flush(surface);
    cairo_surface_flush(work);
    // Pixels are 32-bit words; rows are `stride` words apart.
    uint32* const src = reinterpret_cast<uint32*>(cairo_image_surface_get_data(surface));
    uint32* const tmp = reinterpret_cast<uint32*>(cairo_image_surface_get_data(work));
    // Cairo gives strides in bytes, while the pointers step in 32-bit pixels.
    const ptrdiff_t srcStride = cairo_image_surface_get_stride(surface) / 4;
    const ptrdiff_t tmpStride = cairo_image_surface_get_stride(work) / 4;
    // The blurred pixel at `at` of a line of `count` pixels `step` apart,
    // the samples beyond its ends repeating them.
    auto convolve = [&](const uint32* line, int32 at, int32 count, ptrdiff_t step) {
      uint64 sums[Channels::kChannels] = {};
      for (int32 k = 0; k <= 2 * radius; ++k) {
        // Near an edge, at = 1 with radius 5 asks for pixel -4 first and gets pixel 0 instead.
        const uint32 p = line[std::clamp(at - radius + k, 0, count - 1) * step];
        for (int c = 0; c < Channels::kChannels; ++c) sums[c] += uint64{weights[k]} * Channels::Get(p, c);
      }
      return Channels::Put(sums, total);
    };
    // Across, into the work surface: the rows that the downward pass reads.
    const int32 rowFrom = std::max(0, y0 - radius), rowTo = std::min(height, y1 + radius);
    // Each pass reads one surface and writes the other, so no pixel already written is sampled
    // again in the same pass. The extra radius rows above and below are needed because the
    // downward pass samples them.
    for (int32 y = rowFrom; y < rowTo; ++y)
      for (int32 x = x0; x < x1; ++x) tmp[y * tmpStride + x] = convolve(src + y * srcStride, x, width, 1);
    // Down, back into the surface.
    for (int32 y = y0; y < y1; ++y)
      for (int32 x = x0; x < x1; ++x) src[y * srcStride + x] = convolve(tmp + x, y, height, tmpStride);
  }
  cairo_surface_destroy(work);
  cairo_surface_mark_dirty(surface);
  return true;
}

}  // namespace

bool BlurImageSurfaceRect(cairo_surface_t* surface, const Box2d& rect, float64 sigma) {
  return Blur<AllChannels>(surface, rect, sigma);
}

// The colour bytes are dropped in the first pass, so the second sees only alpha. Pixels outside
// the widened rectangle keep their old colour.
bool BlurImageSurfaceRectToShadow(cairo_surface_t* surface, const Box2d& rect, float64 sigma) {
  return Blur<AlphaOnly>(surface, rect, sigma);
}

}  // namespace orvo
