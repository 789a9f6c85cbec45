// The size at which a poster's icon is shown beside chat messages, shared by
// the message list and the overlay.
#pragma once

#include "ovGeom/Geom2D.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

// An icon of image.x by image.y pixels fitted into a box maxWidth wide and
// maxHeight high: scaled down to the box's width when it is wider, then, when
// it is still taller than the box, scaled down to the box's height, keeping
// its aspect. It is never enlarged. A box of negative extent counts as 0.
inline Point2d FitIconSize(Point2d image, float64 maxWidth, float64 maxHeight) {
  Point2d s = image;
  if (!(maxWidth > 0)) maxWidth = 0;
  if (!(maxHeight > 0)) maxHeight = 0;
  if (maxWidth < s.x) s = Point2d{maxWidth, s.x > 0 ? s.y * maxWidth / s.x : 0};
  if (maxHeight < s.y) s = Point2d{s.y > 0 ? s.x * maxHeight / s.y : 0, maxHeight};
  return s;
}

}  // namespace orvo
