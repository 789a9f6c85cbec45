/*
 * Prints the plain points, boxes and lines, stores and reads a Point2d, and answers two geometric
 * questions: how far a point lies from a cubic Bezier curve, and whether it lies inside a polygon.
 * The Print overloads share a few templates that hand single numbers to the generated-code field
 * helpers. The distance function walks the curve as a chain of straight pieces and measures each
 * with the segment helper. No function keeps state between calls.
 */
#include "ovGeom/Geom2D.h"

#include <limits>

#include "ovObject/GeneratedCode.h"
#include "ovUtils/TextWriter.h"

namespace orvo {
namespace {

// "(" the values separated by "," ")".
template <class T, class... Rest>
void PrintTuple(TextWriter& w, const T& first, const Rest&... rest) {
  w.Put('(');
  gen::PrintField(w, first);
  ((w.Put(','), gen::PrintField(w, rest)), ...);
  w.Put(')');
}

template <class T>
void PrintPoint(TextWriter& w, const Point2D<T>& v) {
  PrintTuple(w, v.x, v.y);
}

template <class T>
void PrintLine(TextWriter& w, const Line2D<T>& v) {
  PrintPoint(w, v.p1);
  w.Put('-');
  PrintPoint(w, v.p2);
}

// The squared distance from q to the segment from a to b.
float64 DistSquaredToSegment(const Point2d& q, const Point2d& a, const Point2d& b) {
  const float64 qax = q.x - a.x, qay = q.y - a.y;
  const float64 bax = b.x - a.x, bay = b.y - a.y;
  const float64 d = qax * bax + qay * bay;
  const float64 qa = qax * qax + qay * qay;
  // d is (q-a).(b-a): at 0 or below, a is the nearest point. This also catches a == b, where d is
  // 0, so the division below never meets l = 0.
  if (d <= 0) return qa;
  const float64 l = bax * bax + bay * bay;
  if (d >= l) {
    const float64 qbx = q.x - b.x, qby = q.y - b.y;
    return qbx * qbx + qby * qby;
  }
  // Pythagoras: |qa| squared less the squared projection onto the segment. For q (1,2), a (0,0), b
  // (4,0): 5 - 4*4/16 = 4.
  return qa - d * d / l;
}

}  // namespace

void Print(TextWriter& w, const Point2d& v) { PrintPoint(w, v); }

void SerialiseValue(Archive& ar, const Point2d& v) {
  gen::WriteField(ar, v.x);
  gen::WriteField(ar, v.y);
}

InputArchive DeserialiseValue(InputArchive in, Point2d& v) {
  // Both fields are read into a local first, so v keeps its old value if the second read throws.
  Point2d read;
  in = gen::ReadField(in, read.x);
  in = gen::ReadField(in, read.y);
  v = read;
  return in;
}
void Print(TextWriter& w, const Point2f& v) { PrintPoint(w, v); }
void Print(TextWriter& w, const Point2i& v) { PrintPoint(w, v); }
void Print(TextWriter& w, const Point2l& v) { PrintPoint(w, v); }
void Print(TextWriter& w, const Box2d& v) { PrintTuple(w, v.x, v.y, v.w, v.h); }
void Print(TextWriter& w, const Box2f& v) { PrintTuple(w, v.x, v.y, v.w, v.h); }
void Print(TextWriter& w, const Box2i& v) { PrintTuple(w, v.x, v.y, v.w, v.h); }
void Print(TextWriter& w, const Line2d& v) { PrintLine(w, v); }
void Print(TextWriter& w, const Line2f& v) { PrintLine(w, v); }
void Print(TextWriter& w, const Line2i& v) { PrintLine(w, v); }

float64 DistSquaredToCubicBezier(float64 x, float64 y, const Point2d& p0, const Point2d& p1, const Point2d& p2,
                                 const Point2d& p3) {
  const Point2d q{x, y};
  float64 best = std::numeric_limits<float64>::max();
  // The previous sample: the loop starts at t = 0.02 because p0 itself is the first one.
  Point2d a = p0;
  // t accumulates 0.02 fifty times; the last sample lies at
  // 1.0000000000000004, a hair past p3.
  for (float64 t = 0.02; t < 1.0001; t += 0.02) {
    const float64 s = 1 - t;
    const float64 b0 = s * s * s, b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
    const Point2d b{p0.x * b0 + p1.x * b1 + p2.x * b2 + p3.x * b3, p0.y * b0 + p1.y * b1 + p2.y * b2 + p3.y * b3};
    const float64 w = DistSquaredToSegment(q, a, b);
    if (w < best) best = w;
    a = b;
  }
  return best;
}

bool IsPointInPolygon(float64 x, float64 y, const xvector<Point2d>& polygon) {
  const ssize32 n = polygon.Count();
  // Starting at a vertex off the line gives `above` a definite side.
  ssize32 start = 0;
  while (start < n && polygon[start].y == y) ++start;
  if (start == n) return false;  // empty, or every vertex on the point's line
  bool above = polygon[start].y > y;
  int32 crossings = 0;
  for (ssize32 k = 0; k < n; ++k) {
    const Point2d& a = polygon[(start + k) % n];
    const Point2d& b = polygon[(start + k + 1) % n];
    // A vertex on the line never crosses and keeps the side, so the edge
    // that leaves it to the other side is the one that counts.
    if (above ? b.y < y : b.y > y) {
      above = !above;
      // Here a is on the old side or on the line and b strictly beyond it, so b.y - a.y is not 0.
      const float64 xc = (b.y * a.x - b.x * a.y + (b.x - a.x) * y) / (b.y - a.y);
      // Strictly to the right: the count is that of a ray from the point towards greater x.
      if (xc > x) ++crossings;
    }
  }
  return (crossings & 1) != 0;
}

}  // namespace orvo
