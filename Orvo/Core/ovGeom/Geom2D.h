// The plain two-dimensional points, boxes and lines that code computes with.
// Their model counterparts (MPoint2d and the rest, in ovGeom.ovd) are what
// model objects hold; these are printed but neither compared, ordered nor
// stored through their type operations. A value struct that holds a Point2d
// (the looks of controls) compares, orders and stores it field by field
// through the C++ functions below.
#pragma once

#include "ovUtils/BasicTypes.h"
#include "ovUtils/xvector.h"

namespace orvo {

class Archive;
class InputArchive;
class TextWriter;

template <class T>
struct Point2D {
  T x{};
  T y{};
  friend constexpr bool operator==(const Point2D&, const Point2D&) = default;
  // x first, then y; a NaN coordinate leaves two points unordered.
  friend constexpr bool operator<(const Point2D& a, const Point2D& b) {
    if (a.x < b.x) return true;
    if (!(a.x == b.x)) return false;
    return a.y < b.y;
  }
};

using Point2d = Point2D<float64>;
using Point2f = Point2D<float32>;
using Point2i = Point2D<int32>;
using Point2l = Point2D<int64>;

// A rectangle: its top-left corner, its width and its height. A box with a
// negative width or height holds no point (Empty()); a box of zero size holds
// its corner.
template <class T>
struct Box2D {
  T x{};
  T y{};
  T w{};
  T h{};
  friend constexpr bool operator==(const Box2D&, const Box2D&) = default;

  static constexpr Box2D Empty() { return {0, 0, -1, -1}; }
  constexpr bool IsEmpty() const { return w < 0 || h < 0; }

  // Grows the box to the smallest box that holds it and p; an empty box
  // becomes p's box of zero size.
  constexpr void Include(const Point2D<T>& p) {
    if (IsEmpty()) {
      *this = {p.x, p.y, 0, 0};
      return;
    }
    if (p.x < x) {
      w = x + w - p.x;
      x = p.x;
    } else if (p.x > x + w) {
      w = p.x - x;
    }
    if (p.y < y) {
      h = y + h - p.y;
      y = p.y;
    } else if (p.y > y + h) {
      h = p.y - y;
    }
  }
};

using Box2d = Box2D<float64>;
using Box2f = Box2D<float32>;
using Box2i = Box2D<int32>;

template <class T>
struct Line2D {
  Point2D<T> p1;
  Point2D<T> p2;
  friend constexpr bool operator==(const Line2D&, const Line2D&) = default;
};

using Line2d = Line2D<float64>;
using Line2f = Line2D<float32>;
using Line2i = Line2D<int32>;

// Printed without a type name, numbers in the writer's formats: a point as
// "(x,y)", a box as "(x,y,w,h)", a line as its two points joined by "-".
void Print(TextWriter& w, const Point2d& v);
void Print(TextWriter& w, const Point2f& v);
void Print(TextWriter& w, const Point2i& v);
void Print(TextWriter& w, const Point2l& v);
void Print(TextWriter& w, const Box2d& v);
void Print(TextWriter& w, const Box2f& v);
void Print(TextWriter& w, const Box2i& v);
void Print(TextWriter& w, const Line2d& v);
void Print(TextWriter& w, const Line2f& v);
void Print(TextWriter& w, const Line2i& v);

// A Point2d's binary form inside a value that holds one: x, then y, each a
// little-endian float64.
void SerialiseValue(Archive& ar, const Point2d& v);
InputArchive DeserialiseValue(InputArchive in, Point2d& v);

// The smallest squared distance from (x, y) to the cubic Bezier curve with
// control points p0 .. p3, the curve taken as 50 straight pieces between its
// points at t = 0, 0.02, 0.04, ... (t accumulated by repeated addition).
float64 DistSquaredToCubicBezier(float64 x, float64 y, const Point2d& p0, const Point2d& p1, const Point2d& p2,
                                 const Point2d& p3);

// Whether (x, y) lies inside the closed polygon (the last vertex joins the
// first) by the even-odd rule. A vertex on the point's horizontal line is
// counted once where the boundary passes through the line there, and not at
// all where it only touches it.
bool IsPointInPolygon(float64 x, float64 y, const xvector<Point2d>& polygon);

}  // namespace orvo
