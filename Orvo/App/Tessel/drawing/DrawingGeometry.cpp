/*
 * Answers geometric questions about paths: how the vertices split into subpaths, which vertex,
 * segment or end lies near a point, and what a path covers. Most functions take the vertex list
 * from PathVertices and work in path units; HitPath and PathExtents convert from and to canvas
 * units by the path's translation. A segment is a cubic Bezier curve whose control points are the
 * start's Pos plus Lead and the end's Pos plus Trail, so zero handles give a straight line.
 */
#include "Tessel/drawing/DrawingGeometry.h"

#include "ovPersistStore/Pref.h"
#include "ovTessel/gen/PGePath.h"
#include "ovTessel/gen/PPathVertex.h"

namespace orvo {

std::vector<PPathVertex*> PathVertices(PGePath& path) {
  const auto& refs = path.GetVertices();
  std::vector<PPathVertex*> v;
  v.reserve(static_cast<size_t>(refs.Count()));
  for (const cref<PPathVertex>& r : refs) v.push_back(r.Deref());
  return v;
}

namespace {

int32 Count(const std::vector<PPathVertex*>& v) { return static_cast<int32>(v.size()); }
V2 Pos(const PPathVertex* p) { return V2(p->GetPos()); }
V2 Trail(const PPathVertex* p) { return V2(p->GetTrail()); }
V2 Lead(const PPathVertex* p) { return V2(p->GetLead()); }

// A zero vector has no direction; answering nothing avoids a division by zero.
std::optional<V2> Unit(V2 d) {
  if (d.IsZero()) return std::nullopt;
  const float64 n = d.Len();
  return V2(d.x / n, d.y / n);
}

}  // namespace

// Splits the list into consecutive runs that cover each index once. The kinds Continue, Open,
// Continue, Close give 0 to 1 open and 2 to 3 closed. A final vertex marked Continue has nothing
// to continue to and ends an open run.
std::vector<Subpath> Subpaths(const std::vector<PPathVertex*>& v) {
  std::vector<Subpath> out;
  const int32 n = Count(v);
  int32 first = 0;
  for (int32 k = 0; k < n; ++k) {
    const EPathVertexKind kind = v[static_cast<size_t>(k)]->GetKind();
    if (kind == EPathVertexKind::Continue && k != n - 1) continue;
    out.push_back(Subpath{first, k, kind == EPathVertexKind::Close});
    first = k + 1;
  }
  return out;
}

std::vector<Subpath> OpenSubpaths(const std::vector<PPathVertex*>& v) {
  std::vector<Subpath> out;
  for (const Subpath& s : Subpaths(v))
    if (!s.closed) out.push_back(s);
  return out;
}

// A non-zero Lead decides the direction; otherwise it is the chord to the next vertex. From (0, 0)
// to (3, 4) that gives (0.6, 0.8), and coinciding points give nothing. k must be a valid index.
std::optional<V2> OutgoingTangent(const std::vector<PPathVertex*>& v, int32 k) {
  const PPathVertex* p = v[static_cast<size_t>(k)];
  if (!Lead(p).IsZero()) return Unit(Lead(p));
  if (p->GetKind() == EPathVertexKind::Open) return std::nullopt;
  const int32 next = k + 1 < Count(v) ? k + 1 : 0;
  return Unit(Pos(v[static_cast<size_t>(next)]) - Pos(p));
}

// The result points backwards, from the vertex along its Trail or towards the previous vertex, not
// in the direction of travel.
std::optional<V2> IncomingTangent(const std::vector<PPathVertex*>& v, int32 k) {
  const PPathVertex* p = v[static_cast<size_t>(k)];
  if (!Trail(p).IsZero()) return Unit(Trail(p));
  // Without a previous vertex that continues into this one there is no chord to take.
  if (k == 0 || v[static_cast<size_t>(k - 1)]->GetKind() != EPathVertexKind::Continue) return std::nullopt;
  return Unit(Pos(v[static_cast<size_t>(k - 1)]) - Pos(p));
}

float64 HandleTolerance(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // The root is the matrix's overall scale, which rotation leaves alone. A uniform scale of 2
  // gives 10 / sqrt(8), about 3.54 user units, so the reach on the device stays about 7 pixels at
  // any uniform zoom.
  return 10 / std::sqrt(m.xx * m.xx + m.yx * m.yx + m.xy * m.xy + m.yy * m.yy);
}

VertexHit HitVertex(const std::vector<PPathVertex*>& v, V2 q, float64 r) {
  VertexHit hit;
  // Distances are compared squared, which saves the roots. A point exactly r away is not a hit.
  float64 best = r * r;
  for (int32 i = 0; i < Count(v); ++i) {
    const PPathVertex* p = v[static_cast<size_t>(i)];
    const V2 pos = Pos(p);
    // The position comes first and later points must be strictly nearer, so a zero handle, which
    // lies on its vertex, never wins over it.
    const V2 points[3] = {pos, pos + Trail(p), pos + Lead(p)};
    const int32 handles[3] = {0, -1, 1};
    for (int j = 0; j < 3; ++j) {
      const float64 d = (points[j] - q).Len2();
      if (d < best) {
        best = d;
        hit = VertexHit{i, handles[j]};
      }
    }
  }
  return hit;
}

SegmentHit HitSegment(const std::vector<PPathVertex*>& v, V2 q, float64 r) {
  SegmentHit hit;
  float64 best = r * r;
  auto test = [&](int32 a, int32 b) {
    const PPathVertex* pa = v[static_cast<size_t>(a)];
    const PPathVertex* pb = v[static_cast<size_t>(b)];
    const V2 p0 = Pos(pa), p1 = Pos(pa) + Lead(pa), p2 = Pos(pb) + Trail(pb), p3 = Pos(pb);
    const float64 d = DistSquaredToCubicBezier(q.x, q.y, Point2d{p0.x, p0.y}, Point2d{p1.x, p1.y},
                                               Point2d{p2.x, p2.y}, Point2d{p3.x, p3.y});
    if (d < best) {
      best = d;
      hit = SegmentHit{a, b};
    }
  };
  for (const Subpath& s : Subpaths(v)) {
    // A closed subpath 0 to 2 tests 0-1, 1-2 and then 2-0; an open one stops before the closing
    // segment.
    for (int32 k = s.first; k < s.last; ++k) test(k, k + 1);
    if (s.closed) test(s.last, s.first);
  }
  return hit;
}

EndHit HitEnd(const std::vector<PPathVertex*>& v, V2 q, float64 r) {
  EndHit hit;
  float64 best = r * r;
  for (const Subpath& s : OpenSubpaths(v)) {
    // In a subpath of one vertex both ends coincide, and listing the last end first makes that one
    // win the tie.
    const std::pair<int32, bool> ends[2] = {{s.last, false}, {s.first, true}};
    for (const auto& [index, start] : ends) {
      const float64 d = (Pos(v[static_cast<size_t>(index)]) - q).Len2();
      if (d < best) {
        best = d;
        hit = EndHit{index, start};
      }
    }
  }
  return hit;
}

// Appends to the context's current path, so callers that want only this path clear it first. With
// fewer than two vertices nothing is added and the answer is false.
bool AddCairoPath(cairo_t* cr, const std::vector<PPathVertex*>& v) {
  const int32 n = Count(v);
  if (n < 2) return false;
  auto curve = [cr](const PPathVertex* a, const PPathVertex* b) {
    const V2 c1 = Pos(a) + Lead(a), c2 = Pos(b) + Trail(b), e = Pos(b);
    cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, e.x, e.y);
  };
  int32 first = 0;
  cairo_move_to(cr, Pos(v[0]).x, Pos(v[0]).y);
  for (int32 k = 1; k < n; ++k) {
    const PPathVertex* prev = v[static_cast<size_t>(k - 1)];
    const PPathVertex* cur = v[static_cast<size_t>(k)];
    if (prev->GetKind() == EPathVertexKind::Continue) {
      curve(prev, cur);
      continue;
    }
    // A closing segment may be curved, so it is drawn explicitly; cairo_close_path then joins the
    // ends. After an Open vertex only the move below is needed.
    if (prev->GetKind() == EPathVertexKind::Close) {
      curve(prev, v[static_cast<size_t>(first)]);
      cairo_close_path(cr);
    }
    cairo_move_to(cr, Pos(cur).x, Pos(cur).y);
    first = k;
  }
  // The loop closes a subpath when it reaches the vertex after it, so one that ends the list is
  // closed here.
  if (v.back()->GetKind() == EPathVertexKind::Close) {
    curve(v.back(), v[static_cast<size_t>(first)]);
    cairo_close_path(cr);
  }
  return true;
}

bool HitPath(PGePath& path, V2 c, cairo_t* cr) {
  const std::vector<PPathVertex*> v = PathVertices(path);
  const V2 q = c - V2(path.GetHomogTrans().Translation);
  // An enabled stroke decides alone, by distance to the outline. The tolerance needs the context's
  // own matrix, so it is taken before any reset to identity.
  if (path.GetStroke().Enable) return HitSegment(v, q, HandleTolerance(cr)).start >= 0;
  if (!path.GetFill().Enable || v.size() < 2) return false;
  // The test in path units: the context's own matrix left aside.
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  AddCairoPath(cr, v);
  const bool inside = cairo_in_fill(cr, q.x, q.y) != 0;
  // cairo_save doesn't cover the current path, so it is cleared by hand; a path the caller had
  // under construction is lost.
  cairo_new_path(cr);
  cairo_restore(cr);
  return inside;
}

std::optional<Box2d> PathExtents(PGePath& path, cairo_t* cr) {
  const std::vector<PPathVertex*> v = PathVertices(path);
  if (v.size() < 2) return std::nullopt;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  AddCairoPath(cr, v);
  double x1, y1, x2, y2;
  // These extents follow the geometry alone and leave out the stroke's width.
  cairo_path_extents(cr, &x1, &y1, &x2, &y2);
  cairo_new_path(cr);
  cairo_restore(cr);
  const V2 t(path.GetHomogTrans().Translation);
  // Only the corner is shifted: extents from x 0 to 4 under a translation of 10 give x 10 and w 4.
  return Box2d{x1 + t.x, y1 + t.y, x2 - x1, y2 - y1};
}

PGePath* AsPath(const AnyInterface& element) {
  if (!element.Object) return nullptr;
  const ptr<IObject> o = AsIObject(ptr<IPersistable>::FromAny(element));
  // The cast is made only after an exact match of the class, so lines and polygons come back as
  // null.
  return o.GetReflectedClass() == &PGePath::InitReflectedClass() ? static_cast<PGePath*>(element.Object) : nullptr;
}

AnyInterface ElementOf(const pref<IPersistable>& ref) {
  const ptr<IPersistable> p = ref.Deref();
  return AnyInterface{p.Object, p.Table};
}

}  // namespace orvo
