// The sizes the geometry tests sweep, and a digest of the numbers a
// geometry holds or draws: its arrays and the flattened outlines of its
// pieces, exact and inset. The cross-build programs print these digests, so
// this header needs nothing but the geometry.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Tessel/puzzle/TesselGeom.h"

namespace orvo::test {

// A grid size and a picture size.
struct PuzzleSize {
  int32 rows, cols;
  int32 width, height;
};

// Grids from one piece to 61 x 82, on a picture of no size (cut as
// 1024 x 768) and a tall one.
inline std::vector<PuzzleSize> SweptPuzzleSizes() {
  std::vector<PuzzleSize> sizes;
  const int32 grids[][2] = {{1, 1}, {1, 2}, {2, 1}, {10, 12}, {37, 53}, {61, 82}};
  const int32 pictures[][2] = {{0, 0}, {333, 1000}};
  for (const auto& g : grids)
    for (const auto& p : pictures) sizes.push_back({g[0], g[1], p[0], p[1]});
  return sizes;
}

inline std::string Describe(const PuzzleSize& s) {
  return std::to_string(s.rows) + "x" + std::to_string(s.cols) + " on " + std::to_string(s.width) + "x" +
         std::to_string(s.height);
}

// FNV-1a over the bits of doubles, a double at a time.
class DoubleDigest {
 public:
  void Add(float64 v) {
    uint64 bits;
    std::memcpy(&bits, &v, sizeof v);
    hash_ = (hash_ ^ bits) * 1099511628211ull;
  }
  void Add(const Point2d& p) {
    Add(p.x);
    Add(p.y);
  }
  void Add(const xvector<Point2d>& v) {
    for (const Point2d& p : v) Add(p);
  }
  uint64 Value() const { return hash_; }

 private:
  uint64 hash_ = 14695981039346656037ull;
};

inline uint64 DigestOf(const TesselGeom& g) {
  DoubleDigest d;
  for (const Box2d& b : g.PieceBoxes) {
    d.Add(b.x);
    d.Add(b.y);
    d.Add(b.w);
    d.Add(b.h);
  }
  d.Add(g.Corners);
  d.Add(g.HorizEdgePoints);
  d.Add(g.HorizEdgeInsets);
  d.Add(g.VertEdgePoints);
  d.Add(g.VertEdgeInsets);
  // The outlines of the first 300 pieces (every kind of edge, and enough
  // curves to meet every rounding of the flattening), appended to one path:
  // each begins with a line to its first corner.
  for (float64 inset : {0.0, 3.0}) {
    PiecePath path(10);
    for (int32 k = 0; k < g.NumPieces() && k < 300; ++k) GetPieceOutline(g, inset, path, k);
    d.Add(path.Points());
  }
  return d.Value();
}

// One line per swept size and two seeds: the size and its digest in hex.
inline std::string GeomDigests() {
  std::string out;
  for (const PuzzleSize& s : SweptPuzzleSizes()) {
    for (const auto& [factor, seed] : {std::pair<float64, int32>{24, 0}, std::pair<float64, int32>{50, 987654}}) {
      TesselGeom g;
      ComputeTesselGeom(g, s.width, s.height, s.rows, s.cols, factor, seed);
      char line[96];
      std::snprintf(line, sizeof line, "%s seed %d: %016llx\n", Describe(s).c_str(), seed,
                    static_cast<unsigned long long>(DigestOf(g)));
      out += line;
    }
  }
  return out;
}

}  // namespace orvo::test
