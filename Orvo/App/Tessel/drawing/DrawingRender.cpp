/*
 * Paints a drawing through Cairo in layers: the grid, then the elements in canvas order, then the
 * overlay of the input mode, each covering what came before. DrawDrawing maps the canvas window
 * onto the view box, and DrawPath and InPathSpace add a path's own translation and scale inside a
 * save and restore pair. Overlay sizes are taken from the matrix in force, so markers keep their
 * size on screen as the zoom changes. Dashes are context state that outlasts a stroke, which is
 * why several steps reset them before drawing.
 */
#include "Tessel/drawing/DrawingRender.h"

#include <algorithm>
#include <cmath>

#include "Tessel/drawing/Drawing.h"
#include "ovGeom/gen/MBox2d.h"
#include "ovModel/Colour.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/gen/MDrawingCanvas.h"
#include "ovTessel/gen/PGePath.h"
#include "ovTessel/gen/PPathVertex.h"

namespace orvo {

namespace {

void SetSource(cairo_t* cr, const ColourHSLA& c) {
  const ColourRGBA rgba = HSLAToRGBA(c);
  cairo_set_source_rgba(cr, rgba.R, rgba.G, rgba.B, rgba.A);
}

// The tolerance scale of the overlays: 10 / the matrix's norm.
float64 MatrixUnit(cairo_t* cr) { return HandleTolerance(cr); }

// Without the new subpath, cairo_arc would draw a line from the current point to the start of the
// circle.
void Circle(cairo_t* cr, V2 c, float64 radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, c.x, c.y, radius, 0, 2 * M_PI);
}

// One pass of grid lines along one axis: lines at multiples of g from
// `from` to `to`, each from `a0` to `a1` across.
void GridPass(cairo_t* cr, bool horizontal, float64 from, float64 to, float64 a0, float64 a1, float64 g,
              float64 pixels) {
  // Rounding down to a multiple of g ties the lines to the canvas rather than to the clip, so they
  // do not shift while scrolling. From 12 to 47 with g = 10, start is 10 and count is floor(37 /
  // 10) + 1 = 4, giving lines at 10, 20, 30 and 40.
  const float64 start = std::floor(from / g) * g;
  const float64 count = std::floor((to - start) / g) + 1;
  // Lines denser than the pixels would merge into a flat tint at the cost of one stroke each. The
  // negated test also stops on NaN.
  if (!(count > 0) || count > pixels + 1) return;
  for (float64 i = 0; i < count; ++i) {
    // Computed from start each time instead of summed, so rounding errors do not build up along
    // the grid.
    const float64 at = start + i * g;
    if (horizontal) {
      cairo_move_to(cr, a0, at);
      cairo_line_to(cr, a1, at);
    } else {
      cairo_move_to(cr, at, a0);
      cairo_line_to(cr, at, a1);
    }
    cairo_stroke(cr);
  }
}

// Draws one line end for a vertex at p with unit direction d: the tip lies Offset behind p, the
// base Height behind the tip, and n is half the width across. With p (10, 0), d (1, 0), Offset 0,
// Height 4 and Width 2, the triangle is (10, 0), (6, -1), (6, 1).
void EndStyle(cairo_t* cr, const MLineEndStyle& style, V2 p, V2 d) {
  const V2 tip = p - d * style.Offset;
  const V2 base = tip - d * style.Height;
  const V2 n = V2(d.y, -d.x) * (style.Width / 2.0);
  switch (style.Type) {
    case ELineEndType::Arrow:
    case ELineEndType::OpenArrow:
      cairo_new_path(cr);
      cairo_move_to(cr, tip.x, tip.y);
      cairo_line_to(cr, (base + n).x, (base + n).y);
      cairo_line_to(cr, (base - n).x, (base - n).y);
      cairo_close_path(cr);
      if (style.Type == ELineEndType::Arrow) cairo_fill(cr);
      else cairo_stroke(cr);
      break;
    case ELineEndType::ClosedCircle:
    case ELineEndType::OpenCircle:
      cairo_new_path(cr);
      // The circle is centred on the tip, so Height plays no part in it.
      Circle(cr, tip, style.Width / 2.0);
      cairo_close_path(cr);
      if (style.Type == ELineEndType::ClosedCircle) cairo_fill(cr);
      else cairo_stroke(cr);
      break;
    default:
      break;
  }
}

// A closed subpath has no ends, so its vertices all take MiddleStyle, the last one along the
// closing segment. In an open one the first vertex takes BeginStyle, the last EndStyle and those
// between MiddleStyle.
void LineEnds(cairo_t* cr, const MStroke& stroke, const std::vector<PPathVertex*>& v) {
  for (const Subpath& s : Subpaths(v)) {
    for (int32 k = s.first; k <= s.last; ++k) {
      const V2 p(v[static_cast<size_t>(k)]->GetPos());
      if (k == s.first) {
        if (const auto t = OutgoingTangent(v, k)) EndStyle(cr, s.closed ? stroke.MiddleStyle : stroke.BeginStyle, p, *t);
      } else if (k != s.last) {
        if (const auto t = OutgoingTangent(v, k)) EndStyle(cr, stroke.MiddleStyle, p, *t);
      } else if (s.closed) {
        if (const auto t = OutgoingTangent(v, k)) EndStyle(cr, stroke.MiddleStyle, p, *t);
      }
      // The arriving tangent is negated so that the direction points back into the line, as the
      // leaving tangent does at the first vertex. For a line from (0, 0) to (10, 0) the two
      // directions are (1, 0) and (-1, 0).
      if (k == s.last && !s.closed)
        if (const auto t = IncomingTangent(v, k)) EndStyle(cr, stroke.EndStyle, p, -*t);
    }
  }
}

// The vertex marker of vertex p at opacity a, in path space; k the radius.
void VertexMarker(cairo_t* cr, const PPathVertex& p, float64 a, float64 k) {
  // Handles are stored relative to their vertex, hence the additions. The handle lines are stroked
  // first so that the discs cover their ends.
  const V2 pos(p.GetPos()), t = pos + V2(p.GetTrail()), l = pos + V2(p.GetLead());
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_new_path(cr);
  cairo_move_to(cr, t.x, t.y);
  cairo_line_to(cr, pos.x, pos.y);
  cairo_line_to(cr, l.x, l.y);
  cairo_set_source_rgba(cr, 0, 0, 1, 0.2 * a);
  cairo_set_line_width(cr, k / 2);
  cairo_stroke(cr);
  cairo_new_path(cr);
  Circle(cr, pos, k);
  cairo_set_source_rgba(cr, 1, 1, 1, a);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, a);
  cairo_set_line_width(cr, k / 10);
  cairo_stroke(cr);
  // A zero handle lies on the vertex itself, and its coloured disc would hide the white marker.
  if (!(t == pos)) {
    Circle(cr, t, k);
    cairo_set_source_rgba(cr, 1, 0, 0, a);
    cairo_fill(cr);
  }
  if (!(l == pos)) {
    Circle(cr, l, k);
    cairo_set_source_rgba(cr, 0, 1, 0, a);
    cairo_fill(cr);
  }
}

// Runs f in the path's space (translation and scale) with the marker
// radius k of that space.
template <class F>
void InPathSpace(cairo_t* cr, PGePath& path, F&& f) {
  cairo_save(cr);
  const MHomogTrans2d& h = path.GetHomogTrans();
  cairo_translate(cr, h.Translation.x, h.Translation.y);
  cairo_scale(cr, h.Scale.x, h.Scale.y);
  // Measured after the path's scale is applied, so that k shrinks as the scale grows. At a total
  // scale of 1 the norm is sqrt(2) and k is about 3.54 units; at 2 it is about 1.77 units, which
  // is again 3.54 pixels.
  f(MatrixUnit(cr) * 0.5);
  cairo_restore(cr);
}

void FilledCircle(cairo_t* cr, V2 c, float64 k, float64 r, float64 g, float64 b, float64 a) {
  cairo_new_path(cr);
  Circle(cr, c, k);
  cairo_set_source_rgba(cr, r, g, b, a);
  cairo_fill(cr);
}

// Paths selected as a whole show all their vertices faintly; paths with selected vertices show
// those at full strength and the rest faintly. The vertex or handle under the pointer is painted
// last, to lie on top.
void EditOverlay(cairo_t* cr, const DrawingSelection& sel, const DrawingHitTestResult& hit) {
  for (const auto& [object, element] : sel.Elements()) {
    PGePath* path = AsPath(element);
    if (!path) continue;
    InPathSpace(cr, *path, [&](float64 k) {
      for (PPathVertex* v : PathVertices(*path)) VertexMarker(cr, *v, 0.3, k);
    });
  }
  for (const auto& [path, set] : sel.Vertices()) {
    InPathSpace(cr, *path, [&, p = path, &chosen = set](float64 k) {
      for (PPathVertex* v : PathVertices(*p)) VertexMarker(cr, *v, chosen.count(v) ? 1.0 : 0.3, k);
    });
  }
  if (hit.path && hit.vertex) {
    InPathSpace(cr, *hit.path, [&](float64 k) {
      const V2 pos(hit.vertex->GetPos());
      FilledCircle(cr, pos, k, 1, 1, 1, 1);
      // This leaves only the lambda, so InPathSpace still restores the context.
      if (hit.handle == 0) return;
      const V2 h = pos + V2(hit.handle < 0 ? hit.vertex->GetTrail() : hit.vertex->GetLead());
      cairo_new_path(cr);
      cairo_move_to(cr, pos.x, pos.y);
      cairo_line_to(cr, h.x, h.y);
      cairo_set_source_rgba(cr, 0, 0, 0, 0.4);
      cairo_set_line_width(cr, k / 2);
      cairo_stroke(cr);
      if (hit.handle < 0) FilledCircle(cr, h, k, 1, 0, 0, 1);
      else FilledCircle(cr, h, k, 0, 1, 0, 1);
    });
  }
}

void PathOverlay(cairo_t* cr, const DrawingSelection& sel, const DrawingHitTestResult& hit) {
  for (const auto& [object, element] : sel.Elements()) {
    PGePath* path = AsPath(element);
    if (!path) continue;
    InPathSpace(cr, *path, [&](float64 k) {
      const std::vector<PPathVertex*> v = PathVertices(*path);
      for (PPathVertex* p : v) VertexMarker(cr, *p, 0.3, k);
      for (PPathVertex* p : v) {
        // Both ends of the segment under the pointer are lit at full opacity.
        const bool lit = p == hit.segmentStart || p == hit.segmentEnd;
        FilledCircle(cr, V2(p->GetPos()), k, 1, 1, 1, lit ? 1.0 : 0.3);
      }
      // Ends of open subpaths are painted over the white discs: red for the first vertex, green
      // for the last, white for one that is hit. In a subpath of a single vertex that is not hit,
      // both fall on one spot and the green shows.
      for (const Subpath& s : OpenSubpaths(v)) {
        PPathVertex* first = v[static_cast<size_t>(s.first)];
        PPathVertex* last = v[static_cast<size_t>(s.last)];
        if (first == hit.segmentStart) FilledCircle(cr, V2(first->GetPos()), k, 1, 1, 1, 1);
        else FilledCircle(cr, V2(first->GetPos()), k, 1, 0, 0, 1);
        if (last == hit.segmentEnd) FilledCircle(cr, V2(last->GetPos()), k, 1, 1, 1, 1);
        else FilledCircle(cr, V2(last->GetPos()), k, 0, 1, 0, 1);
      }
    });
  }
}

// The extents already include the path's translation, so the rectangle is drawn in canvas space
// and not through InPathSpace.
void ExtentsRect(cairo_t* cr, PGePath& path, float64 unit, bool dashed) {
  const std::optional<Box2d> e = PathExtents(path, cr);
  if (!e) return;
  cairo_new_path(cr);
  cairo_rectangle(cr, e->x, e->y, e->w, e->h);
  cairo_set_line_width(cr, unit * 0.125);
  if (dashed) {
    const double dashes[2] = {unit * 0.5, unit * 0.5};
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_set_dash(cr, dashes, 2, 0);
  } else {
    cairo_set_source_rgba(cr, 0, 0, 1, 0.3);
    cairo_set_dash(cr, nullptr, 0, 0);
  }
  cairo_stroke(cr);
}

void SelectOverlay(cairo_t* cr, const DrawingSelection& sel, const DrawingHitTestResult& hit) {
  const float64 unit = MatrixUnit(cr);
  for (const auto& [object, element] : sel.Elements())
    if (PGePath* path = AsPath(element)) ExtentsRect(cr, *path, unit, true);
  // Drawn after the selection, so a selected element under the pointer shows the faint blue frame
  // over its dashed one.
  if (PGePath* path = AsPath(hit.element)) ExtentsRect(cr, *path, unit, false);
  cairo_set_dash(cr, nullptr, 0, 0);
}

}  // namespace

// A mask of 0x0408 with PatternScale 255 gives u = 1 and the dashes 8, 4: the lowest byte comes
// first and the third, being zero, ends the list. If the lowest byte is itself zero the list is
// empty and the line solid.
std::vector<double> StrokeDashes(const MStroke& stroke) {
  std::vector<double> dashes;
  const uint64 m = stroke.PatternMask;
  const float64 u = stroke.PatternScale / 255.0;
  if (m == 0 || u == 0) return dashes;
  for (int i = 0; i < 8; ++i) {
    const float64 d = static_cast<float64>((m >> (8 * i)) & 0xFF) * u;
    if (d == 0) break;
    dashes.push_back(d);
  }
  return dashes;
}

void ApplyStroke(cairo_t* cr, const MStroke& stroke) {
  SetSource(cr, stroke.Colour);
  // Cairo measures the width in the user space in force when stroking, so under DrawPath a path's
  // scale also thickens its line.
  cairo_set_line_width(cr, stroke.Width);
  const std::vector<double> dashes = StrokeDashes(stroke);
  // A count of zero turns dashing off, which also clears any pattern set earlier.
  cairo_set_dash(cr, dashes.empty() ? nullptr : dashes.data(), static_cast<int>(dashes.size()), 0);
}

void DrawDrawingGrid(cairo_t* cr, const Box2d& box, float64 spacing) {
  // A zero or negative spacing becomes 1, so GridPass does not divide by zero.
  const float64 g = std::max(spacing, 1.0);
  // Only what the clip shows of the box.
  double cx1, cy1, cx2, cy2;
  cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
  const float64 x0 = std::max(box.x, cx1), x1 = std::min(box.x + box.w, cx2);
  const float64 y0 = std::max(box.y, cy1), y1 = std::min(box.y + box.h, cy2);
  if (!(x0 <= x1) || !(y0 <= y1)) return;
  double pw = x1 - x0, ph = y1 - y0;
  // The clipped size in device pixels limits the number of lines per pass. The absolute value is
  // needed because a mirrored matrix gives negative distances.
  cairo_user_to_device_distance(cr, &pw, &ph);
  pw = std::fabs(pw);
  ph = std::fabs(ph);
  cairo_set_line_width(cr, 1);
  cairo_set_dash(cr, nullptr, 0, 0);
  const float64 alphas[2] = {0.1, 0.2};
  // Every tenth line is painted by both passes, the second over the first, and so stands out.
  const float64 spacings[2] = {g, 10 * g};
  for (int pass = 0; pass < 2; ++pass) {
    cairo_set_source_rgba(cr, 0, 0, 0, alphas[pass]);
    GridPass(cr, true, y0, y1, x0, x1, spacings[pass], ph);
    GridPass(cr, false, x0, x1, y0, y1, spacings[pass], pw);
  }
}

void DrawPath(cairo_t* cr, PGePath& path) {
  cairo_save(cr);
  const MHomogTrans2d& h = path.GetHomogTrans();
  cairo_translate(cr, h.Translation.x, h.Translation.y);
  cairo_scale(cr, h.Scale.x, h.Scale.y);
  const std::vector<PPathVertex*> v = PathVertices(path);
  cairo_new_path(cr);
  if (!AddCairoPath(cr, v)) {
    // The early return must undo the save above, or the path's transform would carry over to the
    // next element.
    cairo_restore(cr);
    return;
  }
  const MStroke& stroke = path.GetStroke();
  const MFill& fill = path.GetFill();
  if (fill.Enable) {
    SetSource(cr, fill.Colour);
    // The preserving fill keeps the path for the stroke, which then uses it up. With the stroke
    // disabled, the path is dropped below instead.
    cairo_fill_preserve(cr);
  }
  bool applied = false;
  if (stroke.Enable) {
    ApplyStroke(cr, stroke);
    applied = true;
    cairo_stroke(cr);
  } else {
    cairo_new_path(cr);
  }
  if (stroke.BeginStyle.Type != ELineEndType::None || stroke.MiddleStyle.Type != ELineEndType::None ||
      stroke.EndStyle.Type != ELineEndType::None) {
    // Line ends are drawn even when the stroke is disabled, and they need its colour, width and
    // dashes.
    if (!applied) ApplyStroke(cr, stroke);
    LineEnds(cr, stroke, v);
  }
  cairo_restore(cr);
}

void DrawDrawing(cairo_t* cr, const Box2d& box, Drawing& drawing, const DrawingOverlay* overlay) {
  MDrawingCanvas& canvas = *drawing.GetCanvas();
  const MBox2d window = canvas.GetWindow();
  // A zero side would make the scale divide by zero or collapse the matrix.
  if (window.w == 0 || window.h == 0 || box.w == 0 || box.h == 0) return;
  const float64 sx = box.w / window.w, sy = box.h / window.h;
  cairo_save(cr);
  // Places the window's corner on the box's corner. With window x 100 and width 200 over a box at
  // 0 and 400 wide, sx is 2 and the shift -200, so canvas 100 lands on 0 and 300 on 400.
  cairo_translate(cr, box.x - window.x * sx, box.y - window.y * sy);
  cairo_scale(cr, sx, sy);
  if (drawing.GetShowGrid())
    DrawDrawingGrid(cr, Box2d{window.x, window.y, window.w, window.h}, drawing.GetGridSpacing());
  for (const pref<IPersistable>& ref : canvas.GetElements())
    if (PGePath* path = AsPath(ElementOf(ref))) DrawPath(cr, *path);
  if (overlay != nullptr) {
    const DrawingSelection& sel = drawing.GetSelection();
    switch (drawing.GetInputMode()) {
      case EDrawingInputMode::Edit: EditOverlay(cr, sel, overlay->hit); break;
      case EDrawingInputMode::Path: PathOverlay(cr, sel, overlay->hit); break;
      // Modes without an overlay of their own, FormatPaint among them, show the selection frames.
      default: SelectOverlay(cr, sel, overlay->hit); break;
    }
  }
  cairo_restore(cr);
}

}  // namespace orvo
