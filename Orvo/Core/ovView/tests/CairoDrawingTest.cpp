// The Cairo painting vocabulary on ARGB32 image surfaces: the blurs and
// their kernel, shaded faces and their bevels, arrows, and the shading
// value types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "ovModel/gen/EHorizJustification.h"
#include "ovModel/gen/EVertJustification.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovView/CairoDrawing.h"
#include "ovView/OvViewModule.h"
#include "ovView/gen/MJustify.h"
#include "ovView/gen/MShadowColours.h"
#include "ovView/tests/TestSurface.h"

namespace orvo {
namespace {

using test::Bytes;
using test::Printed;
using test::ReadBack;
using test::Serialised;

using Surface = test::TestSurface;

// The kernel of sigma 1: radius 2, weights 13, 60, 100, 60, 13 (sum 246).
constexpr int kWeights[] = {13, 60, 100, 60, 13};

// The impulse equals the sum of the weights, so the first pass leaves the weights themselves and
// only the second one loses fractions. The shadow variant must give the same alpha but clear the
// three colour channels.
TEST(Blur, AnImpulseSpreadsByTheWeightsOfEachPassWithIntegerDivision) {
  for (const bool shadow : {false, true}) {
    SCOPED_TRACE(shadow ? "shadow" : "all channels");
    Surface s(11, 11);
    s.Fill(0);
    s.At(5, 5) = 0xF6F6F6F6;  // 246 in every channel
    ASSERT_TRUE(shadow ? BlurImageSurfaceRectToShadow(s.surface(), {0, 0, 11, 11}, 1.0)
                       : BlurImageSurfaceRect(s.surface(), {0, 0, 11, 11}, 1.0));
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 11; ++x) {
        // Across: 246 * w / 246 = w; down: w(y) * w(x) / 246.
        const bool inside = std::abs(x - 5) <= 2 && std::abs(y - 5) <= 2;
        // The impulse at 5 less the radius 2 puts the first weight at index 3. At the corners of
        // the 5 x 5 patch 13 * 13 / 246 is already 0.
        const int expected = inside ? kWeights[y - 3] * kWeights[x - 3] / 246 : 0;
        ASSERT_EQ(s.Channel(x, y, 3), expected) << x << "," << y;
        for (int c = 0; c < 3; ++c) ASSERT_EQ(s.Channel(x, y, c), shadow ? 0 : expected) << x << "," << y;
      }
    // 100 * 100 / 246 is 40.65, so 40 shows that the division truncates; rounding would give 41.
    EXPECT_EQ(s.Channel(5, 5, 3), 40);
  }
}

// Only the pass across changes anything here: 246 * w / 246 = w, and the pass down then averages
// equal values. With 6 rows and a radius of 2, the first and last two rows depend on the repeated
// edge.
TEST(Blur, AVerticalLineBlursToTheWeightsThemselves) {
  // Down a column of equal values the second pass gives them back exactly
  // (the rows beyond the edge repeat it).
  Surface s(9, 6);
  s.Fill(0);
  for (int y = 0; y < 6; ++y) s.At(4, y) = 0xF6000000;
  ASSERT_TRUE(BlurImageSurfaceRectToShadow(s.surface(), {0, 0, 9, 6}, 1.0));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 9; ++x)
      EXPECT_EQ(s.Channel(x, y, 3), std::abs(x - 4) <= 2 ? kWeights[x - 2] : 0) << x << "," << y;
}

TEST(Blur, OnlyTheRectangleWidenedByThreeSigmaChanges) {
  // In the third case the near edges are 28 - 4.5 + 0.5 = 24 and 29 - 4.5 + 0.5 = 25, while the
  // far ones, such as 38 + 4.5 + 0.5 = 43, are cut to the surface's 32.
  struct Case {
    Box2d rect;
    float64 sigma;
    int x0, y0, x1, y1;  // the pixels that may change
  } kCases[] = {
      {{10, 12, 4, 3}, 2.0, 4, 6, 20, 21},   // trunc(10 - 6 + 0.5) ... trunc(14 + 6 + 0.5)
      {{0, 0, 4, 4}, 1.0, 0, 0, 7, 7},       // at the corner: widened only inside the surface
      {{28, 29, 10, 10}, 1.5, 24, 25, 32, 32},
  };
  // Noise makes nearly every blurred pixel differ from its old value, and the fixed seed gives the
  // same noise in each run.
  std::mt19937 random(7);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.x0);
    Surface s(32, 32);
    // Cairo requires a flush before its pixels are written directly and a mark_dirty afterwards,
    // or it may work from stale contents.
    cairo_surface_flush(s.surface());
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) s.At(x, y) = static_cast<uint32>(random());
    cairo_surface_mark_dirty(s.surface());
    const std::vector<uint32> before = s.Pixels();
    ASSERT_TRUE(BlurImageSurfaceRect(s.surface(), c.rect, c.sigma));
    const std::vector<uint32> after = s.Pixels();
    int changed = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        if (!inside) {
          ASSERT_EQ(after[y * 32 + x], before[y * 32 + x]) << x << "," << y;
        }
        changed += after[y * 32 + x] != before[y * 32 + x];
      }
    // Without this a blur that did nothing would pass. Half the area is enough, because a pixel
    // may blur to the value it had: the first case needs more than 120 of its 16 * 15 = 240
    // pixels.
    EXPECT_GT(changed, (c.x1 - c.x0) * (c.y1 - c.y0) / 2);
  }
}

TEST(Blur, SamplesBeyondTheEdgeRepeatTheEdgePixel) {
  // An even surface stays even at its corner only when the samples beyond
  // the edge are the edge's own.
  Surface s(12, 12);
  s.Fill(0x80402010);
  // Widened by three sigma, this rectangle covers 0 to 5 on both axes and the next one 6 to 11, so
  // the shadow blur does not overwrite the pixels checked for the first call.
  ASSERT_TRUE(BlurImageSurfaceRect(s.surface(), {0, 0, 3, 3}, 1.0));
  ASSERT_TRUE(BlurImageSurfaceRectToShadow(s.surface(), {9, 9, 3, 3}, 1.0));
  EXPECT_EQ(s.At(0, 0), 0x80402010u);
  EXPECT_EQ(s.At(2, 5), 0x80402010u);
  // The shadow keeps the even alpha of 0x80 and drops the colour.
  EXPECT_EQ(s.At(11, 11), 0x80000000u);
}

// The result tells whether the surface can be blurred, not whether anything changed. An unusable
// sigma, including infinity and the huge 1e300, therefore returns true and leaves the pixels
// alone.
TEST(Blur, ASigmaThatIsNotPositiveLeavesTheSurfaceAndAnUnfitSurfaceFails) {
  // Mended: a sigma of 0 or NaN divided by zero (the kernel's t / sigma and
  // a zero sum).
  for (const float64 sigma : {0.0, -1.0, std::nan(""), std::numeric_limits<float64>::infinity(), 1e300}) {
    Surface s(8, 8);
    s.Fill(0xFF000000);
    // A single white pixel on black would spread under any real blur, so equal pixels show that
    // none took place.
    s.At(3, 3) = 0xFFFFFFFF;
    const std::vector<uint32> before = s.Pixels();
    EXPECT_TRUE(BlurImageSurfaceRect(s.surface(), {0, 0, 8, 8}, sigma)) << sigma;
    EXPECT_TRUE(BlurImageSurfaceRectToShadow(s.surface(), {0, 0, 8, 8}, sigma)) << sigma;
    EXPECT_EQ(s.Pixels(), before) << sigma;
  }
  // A8 has one byte per pixel instead of the four of ARGB32, and the recording surface below has
  // no pixel memory at all. Each is tried with one of the two blurs.
  cairo_surface_t* a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, 8, 8);
  EXPECT_FALSE(BlurImageSurfaceRect(a8, {0, 0, 8, 8}, 1.0));
  cairo_surface_destroy(a8);
  cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  EXPECT_FALSE(BlurImageSurfaceRectToShadow(recording, {0, 0, 8, 8}, 1.0));
  cairo_surface_destroy(recording);
  // A rectangle that is not a number widens to nothing.
  Surface s(8, 8);
  s.Fill(0xFF102030);
  EXPECT_TRUE(BlurImageSurfaceRect(s.surface(), {std::nan(""), 0, 4, 4}, 1.0));
}

// ---- Faces

TEST(ShadedFace, FlatOnFlatOnlyFillsTheRoundedFace) {
  // The alpha below 1 matters: a second coat of the same colour would raise it from 0.8 to 0.96,
  // so equal pixels show that the face is filled just once and gets no bevels.
  const ColourRGBA c{0.2f, 0.4f, 0.6f, 0.8f};
  Surface face(40, 30), plain(40, 30);
  CairoDrawShadedFace(face.cr(), {2, 3, 34, 24}, EShadowEffect::Flat, EFaceLightingEffect::Flat, c, 5);
  cairo_set_source_rgba(plain.cr(), c.R, c.G, c.B, c.A);
  CairoRoundedRectPath(plain.cr(), 2, 3, 34, 24, 5);
  cairo_fill(plain.cr());
  EXPECT_EQ(face.Pixels(), plain.Pixels());
}

// The bevels of a white square face (radius 0), one pixel wide: outer and
// inner upper-left, inner and outer lower-right.
TEST(ShadedFace, BevelFactorsAreBrighterUnderFlatLightAndClampToWhite) {
  // Each expected value is the factor times 255, for example 0.88 / 0.94 * 255 = 239 and 0.41 *
  // 255 = 105. Lowering the face swaps the left pair with the right pair, so 239, 255, 168, 111
  // becomes 168, 111, 239, 255.
  struct Case {
    EShadowEffect shadow;
    EFaceLightingEffect lighting;
    int outerUL, innerUL, innerLR, outerLR;  // the red channel at the middle of the left and right edges
  } kCases[] = {
      // 0.88/0.94, 1/0.94 (clamped), 0.62/0.94, 0.41/0.94
      {EShadowEffect::RaisedMax, EFaceLightingEffect::Flat, 239, 255, 168, 111},
      {EShadowEffect::LoweredMax, EFaceLightingEffect::Flat, 168, 111, 239, 255},
      // 0.88, 1, 0.62, 0.41 (the gradient face lies under them)
      {EShadowEffect::RaisedMax, EFaceLightingEffect::ConvexVert, 224, 255, 158, 105},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.shadow) * 10 + static_cast<int>(c.lighting));
    Surface s(20, 20);
    CairoDrawShadedFace(s.cr(), {0, 0, 20, 20}, c.shadow, c.lighting, {1, 1, 1, 1}, 0);
    // Row 10 is halfway down, away from the corners, so each of these pixels lies under one bevel
    // only. The tolerance of 1 allows for rounding to bytes.
    EXPECT_NEAR(s.Channel(0, 10, 2), c.outerUL, 1);
    EXPECT_NEAR(s.Channel(1, 10, 2), c.innerUL, 1);
    EXPECT_NEAR(s.Channel(18, 10, 2), c.innerLR, 1);
    EXPECT_NEAR(s.Channel(19, 10, 2), c.outerLR, 1);
  }
  const ColourRGBA white{1, 1, 1, 0.5f};
  const ColourRGBA brighter = ScaleColourClamped(white, 1 / 0.94f);
  EXPECT_EQ(brighter, white);
  // Alpha is neither scaled nor clamped, so the 3 comes through both functions. They agree here
  // because no scaled channel exceeds 1; the last check, 0.9 * 1.5 = 1.35, shows that ScaleColour
  // itself does not clamp.
  EXPECT_EQ(ScaleColourClamped({0.5f, 2, 0.25f, 3}, 0.5f), (ColourRGBA{0.25f, 1, 0.125f, 3}));
  EXPECT_EQ(ScaleColour({0.5f, 2, 0.25f, 3}, 0.5f), (ColourRGBA{0.25f, 1, 0.125f, 3}));
  EXPECT_EQ(ScaleColour({0.8f, 0.9f, 1, 1}, 1.5f).G, 0.9f * 1.5f);
}

TEST(ShadedFace, InnerBevelsHaveTheRadiusLessOneFromARadiusOfOne) {
  const ColourRGBA c{0.3f, 0.5f, 0.7f, 1};
  // Pairs of the face's radius and the radius expected for its inner bevels: 3 gives 2 and 1 gives
  // 0, but 0.5 stays, since taking one off would make it negative.
  for (const auto& [radius, inner] : {std::pair{3.0, 2.0}, std::pair{0.5, 0.5}, std::pair{1.0, 0.0}}) {
    SCOPED_TRACE(radius);
    Surface face(30, 24);
    CairoDrawShadedFace(face.cr(), {1, 1, 28, 22}, EShadowEffect::RaisedMax, EFaceLightingEffect::Flat, c, radius);
    // The same face painted from its parts, in its order, with inner bevels
    // of `inner` (and, to show that the radius matters, of another).
    Surface expected(30, 24), wrong(30, 24);
    auto paintInOrder = [&](Surface& s, float64 innerRadius) {
      cairo_t* cr = s.cr();
      cairo_set_source_rgba(cr, c.R, c.G, c.B, c.A);
      CairoRoundedRectPath(cr, 1, 1, 28, 22, radius);
      cairo_fill(cr);
      cairo_set_line_width(cr, 1);
      // The inner box is the outer one drawn in by a pixel on each side. Where strokes meet, the
      // later one lies over the earlier, so their order is part of the expected picture.
      const struct {
        void (*path)(cairo_t*, float64, float64, float64, float64, float64);
        Box2d box;
        float64 r;
        float32 k;
      } strokes[] = {
          {CairoUpperLeftEdgePath, {1, 1, 28, 22}, radius, 0.88f / 0.94f},
          {CairoUpperLeftEdgePath, {2, 2, 26, 20}, innerRadius, 1 / 0.94f},
          {CairoLowerRightEdgePath, {2, 2, 26, 20}, innerRadius, 0.62f / 0.94f},
          {CairoLowerRightEdgePath, {1, 1, 28, 22}, radius, 0.41f / 0.94f},
      };
      for (const auto& st : strokes) {
        st.path(cr, st.box.x, st.box.y, st.box.w, st.box.h, st.r);
        const ColourRGBA o = ScaleColourClamped(c, st.k);
        cairo_set_source_rgba(cr, o.R, o.G, o.B, o.A);
        cairo_stroke(cr);
      }
    };
    paintInOrder(expected, inner);
    // The wrong picture uses the undiminished radius, 3 or 1. For 0.5 that is already the right
    // one, so 2.5 is taken to make a visible difference.
    paintInOrder(wrong, radius == inner ? radius + 2 : radius);
    EXPECT_EQ(face.Pixels(), expected.Pixels());
    EXPECT_NE(face.Pixels(), wrong.Pixels());
  }
}

// ---- Arrows

TEST(TriangleArrow, TheOutlineThinsBelowFifteenPixelsAndTheGradientDarkensWithIt) {
  // The scale is w * sx / 15, at most 1, and it applies to the line width and both gradient
  // factors. At 7.5 it is 0.5, which gives 0.2 * 0.5 = 0.1 and 0.85 * 0.5 = 0.425; at 40 it stays
  // 1.
  struct Case {
    float64 w, sx;
    float64 lineWidth;
    float32 from, to;
  } kCases[] = {
      {75, 0.1, 0.5, 0.1f, 0.425f},  // w * sx = 7.5
      {30, 0.5, 1, 0.2f, 0.85f},     // 15
      {40, 1.0, 1, 0.2f, 0.85f},
  };
  for (const Case& c : kCases) {
    const TriangleArrowGeometry g = GetTriangleArrowGeometry({0, 0, c.w, 40}, EDirection2D::Down, c.sx, 1);
    EXPECT_DOUBLE_EQ(g.lineWidth, c.lineWidth) << c.w * c.sx;
    EXPECT_FLOAT_EQ(g.fromScale, c.from);
    EXPECT_FLOAT_EQ(g.toScale, c.to);
  }
  Surface s(80, 40);
  CairoDrawTriangleArrow(s.cr(), {0, 0, 75, 40}, {1, 1, 1, 1}, EDirection2D::Right, true, 0.1, 1);
  // The routine leaves its line width set in the context, which lets the test read back that it
  // used the geometry's value for 75 * 0.1 = 7.5.
  EXPECT_DOUBLE_EQ(cairo_get_line_width(s.cr()), 0.5);
}

TEST(TriangleArrow, PointsWhereItsDirectionSays) {
  const Box2d box{10, 20, 40, 30};
  const Point2d centre{30, 35};
  for (const EDirection2D d : {EDirection2D::Up, EDirection2D::Down, EDirection2D::Left, EDirection2D::Right}) {
    const TriangleArrowGeometry g = GetTriangleArrowGeometry(box, d, 0.5, 0.5);
    // The tip is the corner alone on its side of the centre.
    const Point2d tip = d == EDirection2D::Left || d == EDirection2D::Right ? g.corners[2] : g.corners[1];
    // Corner 0 is an end of the base in all four directions, while the tip's index depends on the
    // axis. As y grows downwards, an arrow pointing up has its tip at the smaller y.
    const Point2d base = g.corners[0];
    switch (d) {
      case EDirection2D::Up: EXPECT_LT(tip.y, centre.y); EXPECT_GT(base.y, tip.y); break;
      case EDirection2D::Down: EXPECT_GT(tip.y, centre.y); EXPECT_LT(base.y, tip.y); break;
      case EDirection2D::Left: EXPECT_LT(tip.x, centre.x); EXPECT_GT(base.x, tip.x); break;
      case EDirection2D::Right: EXPECT_GT(tip.x, centre.x); EXPECT_LT(base.x, tip.x); break;
    }
    // Painted, it covers its centroid and not the box's corners.
    Surface s(60, 60);
    CairoDrawTriangleArrow(s.cr(), box, {0, 0, 1, 1}, d, false, 0.5, 0.5);
    const Point2d mid{(g.corners[0].x + g.corners[1].x + g.corners[2].x) / 3,
                      (g.corners[0].y + g.corners[1].y + g.corners[2].y) / 3};
    // Channel 0 is blue, the colour painted. A triangle's centroid lies inside it whichever way it
    // points, so one probe serves all directions.
    EXPECT_EQ(s.Channel(static_cast<int>(mid.x), static_cast<int>(mid.y), 0), 255);
    EXPECT_EQ(s.Channel(10, 20, 3), 0);
    // The last pixel of the box, 10 + 40 - 1 and 20 + 30 - 1. It stays empty even when the base
    // lies on that side, so the triangle is inset from the box.
    EXPECT_EQ(s.Channel(49, 49, 3), 0);
  }
}

TEST(CairoRoutines, EtchedLineAndOutlineCoverWholePixels) {
  Surface s(10, 10);
  CairoDrawEtchedLine(s.cr(), 1, 2, 8, 2);
  // 0.61 * 255 = 155.6, rounded to 156 or 0x9C. The white row lies directly below, and the row
  // after it is untouched.
  EXPECT_EQ(s.At(4, 2), 0xFF9C9C9Cu);  // 0.61 grey
  EXPECT_EQ(s.At(4, 3), 0xFFFFFFFFu);
  EXPECT_EQ(s.At(4, 4), 0u);
  Surface o(10, 10);
  // The outline's right column is 2 + 6 - 1 = 7 and its bottom row 2 + 5 - 1 = 6. Full red there
  // means the stroke runs through pixel centres; on whole coordinates a one-pixel line would
  // spread at half strength over two pixels.
  CairoStrokeRectOutline(o.cr(), 1, 0, 0, 1, 2, 2, 6, 5);
  EXPECT_EQ(o.At(2, 4), 0xFFFF0000u);
  EXPECT_EQ(o.At(7, 4), 0xFFFF0000u);
  EXPECT_EQ(o.At(4, 6), 0xFFFF0000u);
  EXPECT_EQ(o.At(4, 4), 0u);
  EXPECT_EQ(o.At(8, 4), 0u);
  Surface g(20, 20);
  CairoDrawDiagonalGradientBox(g.cr(), {1, 1, 1, 1}, 0, 0, 20, 20);
  EXPECT_LT(g.Channel(3, 3, 0), g.Channel(16, 16, 0));  // dark at the top left
}

// ---- Value types

TEST(ShadingValues, ShadowColoursAndJustificationKeepTheirBytesAndText) {
  RegisterOvViewModule();
  MShadowColours colours;
  colours.darkShadow = {0.1f, 0.2f, 0.3f, 1};
  colours.highLight = {1, 1, 1, 0.5f};
  const Bytes bytes = Serialised(colours);
  // Five colours of four 4-byte floats. The first float is the red of darkShadow and the last, at
  // 80 - 4 = 76, the alpha of highLight, which pins both ends of the field order.
  ASSERT_EQ(bytes.size(), 80u);
  float32 first, last;
  std::memcpy(&first, bytes.data(), 4);
  std::memcpy(&last, bytes.data() + 76, 4);
  EXPECT_EQ(first, 0.1f);
  EXPECT_EQ(last, 0.5f);
  EXPECT_EQ(ReadBack<MShadowColours>(bytes), colours);
  EXPECT_EQ(Printed(MShadowColours{}),
            "MShadowColours(ColourRGBA(0,0,0,0),ColourRGBA(0,0,0,0),ColourRGBA(0,0,0,0),ColourRGBA(0,0,0,0),"
            "ColourRGBA(0,0,0,0))");

  MJustify j;
  j.Horiz = EHorizJustification::Centre;
  j.Vert = EVertJustification::Stretch;
  j.PreserveAspect = true;
  const Bytes jb = Serialised(j);
  // Two 4-byte little-endian enum values, Centre as 1 and Stretch as 3, then one byte for each of
  // three flags with PreserveAspect last: 11 bytes without padding.
  EXPECT_EQ(jb, (Bytes{1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(ReadBack<MJustify>(jb), j);
  EXPECT_EQ(Printed(j), "MJustify(Centre,Stretch,0,0,1)");
  EXPECT_EQ(Printed(MJustify{}), "MJustify(Left,Top,0,0,0)");
  // No field of the default is greater than its counterpart in j, so this holds whichever field is
  // compared first.
  EXPECT_TRUE(MJustify{} < j);
}

}  // namespace
}  // namespace orvo
