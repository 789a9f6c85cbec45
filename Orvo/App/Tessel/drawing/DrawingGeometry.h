// The geometry of drawing paths and the hit tests of the drawing view.
//
// A PGePath's vertices in order form subpaths: a vertex of Kind Continue is
// joined to the next; Open ends the subpath there; Close ends it and joins
// it back to its first vertex; the last vertex ends its subpath open. The
// segment from a to b is the cubic Bezier P_a, P_a + Lead_a, P_b + Trail_b,
// P_b. Points are in the path's own units, relative to its translation.
//
// Hit tests take a canvas point c and use q = c - the path's translation
// (neither its scale nor its rotation is undone). The tolerance r comes from
// the Cairo matrix that maps canvas units to view pixels, r = 10 /
// sqrt(xx² + yx² + xy² + yy²); distances are compared squared, starting at
// r², and a candidate wins only when strictly nearer, so the earliest of
// equally near candidates wins.
//
// A null vertex reference raises DerefNullPrefException.
#pragma once

#include <cairo.h>

#include <cmath>
#include <optional>
#include <vector>

#include "ovGeom/Geom2D.h"
#include "ovObject/IObject.h"
#include "ovTessel/gen/PGePath.h"
#include "ovTessel/gen/PPathVertex.h"

namespace orvo {

// A plain 2-D vector of the drawing's arithmetic.
struct V2 {
  float64 x = 0, y = 0;
  V2() = default;
  constexpr V2(float64 ax, float64 ay) : x(ax), y(ay) {}
  V2(const MPoint2d& p) : x(p.x), y(p.y) {}  // NOLINT: points convert freely
  V2(const Point2d& p) : x(p.x), y(p.y) {}   // NOLINT
  MPoint2d M() const { return MPoint2d{x, y}; }
  friend V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
  friend V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
  friend V2 operator-(V2 a) { return {-a.x, -a.y}; }
  friend V2 operator*(V2 a, float64 k) { return {a.x * k, a.y * k}; }
  friend bool operator==(V2 a, V2 b) { return a.x == b.x && a.y == b.y; }
  float64 Dot(V2 b) const { return x * b.x + y * b.y; }
  float64 Len2() const { return x * x + y * y; }
  float64 Len() const { return std::sqrt(Len2()); }
  bool IsZero() const { return x == 0 && y == 0; }
};

// The vertices of a path, dereferenced in order.
std::vector<PPathVertex*> PathVertices(PGePath& path);

// One subpath: its first and last vertex indices and whether it closes.
struct Subpath {
  int32 first = 0;
  int32 last = 0;
  bool closed = false;
};
std::vector<Subpath> Subpaths(const std::vector<PPathVertex*>& v);
// (first, last) of every subpath that does not close, in vertex order.
std::vector<Subpath> OpenSubpaths(const std::vector<PPathVertex*>& v);

// The unit tangents of vertex k, leaving and arriving: along its lead (or
// trail) handle when it has one, otherwise along the straight segment to the
// next vertex (from the previous one); none where no segment leaves (or
// arrives), at the end (or the start) of an open subpath.
std::optional<V2> OutgoingTangent(const std::vector<PPathVertex*>& v, int32 k);
std::optional<V2> IncomingTangent(const std::vector<PPathVertex*>& v, int32 k);

// The handle tolerance r of a context's matrix.
float64 HandleTolerance(cairo_t* cr);

struct VertexHit {
  int32 index = -1;
  int32 handle = 0;  // 0 the vertex, -1 Trail, 1 Lead
};
// The nearest vertex or handle within r of q (path units); index -1 none.
VertexHit HitVertex(const std::vector<PPathVertex*>& v, V2 q, float64 r);

struct SegmentHit {
  int32 start = -1;
  int32 end = -1;
};
// The nearest segment within r of q; a closing segment runs from the
// subpath's last vertex to its first.
SegmentHit HitSegment(const std::vector<PPathVertex*>& v, V2 q, float64 r);

struct EndHit {
  int32 index = -1;
  bool start = false;  // the subpath's first vertex (else its last)
};
// The nearest end of an open subpath within r (the last vertex tested
// before the first of each pair).
EndHit HitEnd(const std::vector<PPathVertex*>& v, V2 q, float64 r);

// Builds the path's Cairo path (in its own units) on cr; false, adding
// nothing, for fewer than two vertices.
bool AddCairoPath(cairo_t* cr, const std::vector<PPathVertex*>& v);

// Whether canvas point c hits the path: its stroke when enabled (a segment
// within r), else its fill when enabled (Cairo's fill test of its path in
// path units). cr supplies r and is used for the fill test (its path is
// replaced and cleared).
bool HitPath(PGePath& path, V2 c, cairo_t* cr);

// The extents of the path's Cairo path shifted by its translation (scale
// not applied), as {x, y, w, h}; none for fewer than two vertices.
std::optional<Box2d> PathExtents(PGePath& path, cairo_t* cr);

// What lies under the pointer, as the view keeps it.
struct DrawingHitTestResult {
  PPathVertex* segmentStart = nullptr;
  PPathVertex* segmentEnd = nullptr;
  AnyInterface element;
  PGePath* path = nullptr;
  PPathVertex* vertex = nullptr;
  int32 handle = 0;

  bool IsHit() const { return segmentStart || segmentEnd || element.Object || path || vertex; }
  friend bool operator==(const DrawingHitTestResult&, const DrawingHitTestResult&) = default;
};

// The path behind an element pair; null when it is not a PGePath.
PGePath* AsPath(const AnyInterface& element);
// The element of a reference, bound when needed; a null reference raises
// DerefNullPrefException, an object without IPersistable
// TypeMismatchException.
AnyInterface ElementOf(const pref<IPersistable>& ref);

}  // namespace orvo
