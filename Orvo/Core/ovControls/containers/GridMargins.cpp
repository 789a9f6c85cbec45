/*
 * Searches a grid's laid-out margins for the columns and rows at given coordinates, and paints the
 * margins as bands. Columns and rows go through the same helpers, each passing its own pair of
 * start and end lists. The searches are binary, so both lists must ascend. For the raised look,
 * the quads are first computed as plain data and only then filled, so geometry and shading can be
 * examined without drawing.
 */
#include "ovControls/containers/GridMargins.h"

#include <GL/gl.h>

#include <algorithm>

#include "ovView/GLDrawing.h"

namespace orvo {

namespace {

// Entries of `v` that are <= x, and the index of the first that is >= x.
ssize_t CountAtOrBelow(const std::vector<coord_t>& v, coord_t x) {
  return std::upper_bound(v.begin(), v.end(), x) - v.begin();
}
ssize_t FirstAtOrAbove(const std::vector<coord_t>& v, coord_t x) {
  return std::lower_bound(v.begin(), v.end(), x) - v.begin();
}

GridRange VisibleRange(const std::vector<coord_t>& starts, const std::vector<coord_t>& ends, coord_t a, coord_t b) {
  const ssize_t n = static_cast<ssize_t>(starts.size());
  GridRange r;
  // The last margin starting at or before a precedes the first candidate column. With starts 0,
  // 50, 100 and ends 4, 54, 104, the span 60 to 90 gives first 1 and end 2: column 1 alone.
  r.first = CountAtOrBelow(starts, a) - 1;
  // The last margin has no column after it, so a position there falls back to the last column.
  if (r.first == n - 1) r.first = n - 2;
  if (r.first < 0) r.first = 0;
  r.end = FirstAtOrAbove(ends, b);
  if (r.end >= n) r.end = n - 1;
  return r;
}

GridFind FindAt(const std::vector<coord_t>& starts, const std::vector<coord_t>& ends, coord_t x) {
  const ssize_t n = static_cast<ssize_t>(starts.size());
  const ssize_t k = CountAtOrBelow(starts, x);
  // k is 0 left of the grid or when the lists are empty, and n from the start of the last margin
  // onwards.
  if (k == 0 || k == n) return {};
  // Here x lies between two margin starts; before the end of the earlier one it is still on that
  // margin.
  if (!(x >= ends[static_cast<size_t>(k - 1)])) return {};
  return GridFind{true, k - 1};
}

float32 Limit(float32 v) { return std::min(v, 1.0f); }

}  // namespace

GridRange GetVisibleColRange(const GridMargins& gm, coord_t x0, coord_t x1) {
  return VisibleRange(gm.colStarts, gm.colEnds, x0, x1);
}
GridRange GetVisibleRowRange(const GridMargins& gm, coord_t y0, coord_t y1) {
  return VisibleRange(gm.rowStarts, gm.rowEnds, y0, y1);
}
GridFind FindColAt(const GridMargins& gm, coord_t x) { return FindAt(gm.colStarts, gm.colEnds, x); }
GridFind FindRowAt(const GridMargins& gm, coord_t y) { return FindAt(gm.rowStarts, gm.rowEnds, y); }

void FillMarginBands(const GridMargins& gm) {
  // front() and back() below need at least one margin each way.
  if (gm.colStarts.empty() || gm.rowStarts.empty()) return;
  const coord_t x0 = gm.colStarts.front(), x1 = gm.colEnds.back();
  const coord_t y0 = gm.rowStarts.front(), y1 = gm.rowEnds.back();
  for (size_t r = 0; r < gm.rowStarts.size(); ++r)
    DrawQuad(Box2d{x0, gm.rowStarts[r], x1 - x0, gm.rowEnds[r] - gm.rowStarts[r]});
  for (size_t c = 0; c < gm.colStarts.size(); ++c)
    DrawQuad(Box2d{gm.colStarts[c], y0, gm.colEnds[c] - gm.colStarts[c], y1 - y0});
}

void FillGridMargins(const GridMargins& gm, float32 r, float32 g, float32 b, float32 a) {
  glDisable(GL_DEPTH_TEST);
  BeginUntexturedBlend();
  glColor4d(r, g, b, a);
  FillMarginBands(gm);
}

std::vector<ColouredQuad> GridMarginsRaisedQuads(const GridMargins& gm, const DragGridLines& dgl, float32 r, float32 g,
                                                 float32 b, float32 a) {
  std::vector<ColouredQuad> quads;
  if (gm.colStarts.empty() || gm.rowStarts.empty()) return quads;
  const coord_t x0 = gm.colStarts.front(), x1 = gm.colEnds.back();
  const coord_t y0 = gm.rowStarts.front(), y1 = gm.rowEnds.back();
  // The base colour of margin i, darker when it is hovered or dragged.
  const auto base = [&](size_t i, int32 over, int32 drag) {
    const ssize_t n = static_cast<ssize_t>(i);
    const float32 k = (n == over || n == drag) ? 0.8f : 1.0f;
    // Limiting before the halves are shaded keeps their contrast: a component of 2 becomes 1 and
    // its dark half 0.61, not 1. Alpha passes through unlimited.
    return ColourRGBA{Limit(r * k), Limit(g * k), Limit(b * k), a};
  };
  const auto add = [&](const Box2d& rect, const ColourRGBA& c, float32 k) {
    quads.push_back(ColouredQuad{rect, Limit(c.R * k), Limit(c.G * k), Limit(c.B * k), a});
  };
  for (size_t i = 0; i < gm.rowStarts.size(); ++i) {
    const ColourRGBA c = base(i, dgl.MouseOverRowMargin, dgl.DragRowMargin);
    const coord_t y = gm.rowStarts[i], h = gm.rowEnds[i] - gm.rowStarts[i];
    add(Box2d{x0, y, x1 - x0, h / 2}, c, 1.0f);
    add(Box2d{x0, y + h / 2, x1 - x0, h / 2}, c, 0.61f);
  }
  // Columns come after rows, so they are painted over them at the crossings.
  for (size_t i = 0; i < gm.colStarts.size(); ++i) {
    const ColourRGBA c = base(i, dgl.MouseOverColMargin, dgl.DragColMargin);
    const coord_t x = gm.colStarts[i], w = gm.colEnds[i] - gm.colStarts[i];
    add(Box2d{x, y0, w / 2, y1 - y0}, c, 0.61f);
    add(Box2d{x + w / 2, y0, w / 2, y1 - y0}, c, 1.0f);
  }
  return quads;
}

void DrawGridMarginsRaised(const GridMargins& gm, const DragGridLines& dgl, float32 r, float32 g, float32 b,
                           float32 a) {
  for (const ColouredQuad& q : GridMarginsRaisedQuads(gm, dgl, r, g, b, a)) FillQuadColour(q.rect, q.r, q.g, q.b, q.a);
}

void DrawDarkRedGridMarginsRaised(const GridMargins& gm, const DragGridLines& dgl) {
  // The fill goes first: the raised quads cover the same bands.
  FillGridMargins(gm, 0.6f, 0, 0, 1);
  DrawGridMarginsRaised(gm, dgl, 1, 1, 1, 1);
}

}  // namespace orvo
