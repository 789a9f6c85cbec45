// The drawing state through which parents place and clip their children:
// three rectangles in window client coordinates (origin at the top-left of
// the client area, y downwards) and the operations over them. The window
// resets all three to its client area at the start of every event it
// handles; every change made while drawing a subtree is undone before the
// subtree's parent goes on. GUI thread only, inside a window's event
// handling.
#pragma once

#include "ovGeom/Geom2D.h"
#include "ovView/IView.h"

namespace orvo {

// The client area of the window being processed: (0, 0, width, height).
extern Box2d TheWindowRect;
// Where the view now being drawn or hit-tested lies in the window.
extern Box2d TheViewRect;
// The rectangle drawing is clipped to.
extern Box2d TheClipRect;
// Device pixels per unit of window coordinates: 1, or 2 on a desktop scaled
// by two (GDK_SCALE=2), whose windows have twice as many pixels each way as
// their sizes in window coordinates tell. Views lay out, draw and take
// input in window coordinates; the viewport and the textures painted with
// Cairo are made in device pixels. The window sets it with the rectangles.
extern float64 TheDeviceScale;

// Sets the OpenGL viewport to TheClipRect in device pixels, its edges
// truncated to whole pixels, and the projection to that pixel rectangle
// (in window coordinates), so that drawing
// coordinates are window coordinates with y downwards and every coordinate
// lands on the same pixel whatever the clip (a clip with fractional edges
// cuts what it holds at whole pixels and never shifts it). An empty clip
// (no width or no height) gets an empty viewport and keeps the projection:
// nothing drawn inside it shows.
void ApplyClipRect();
// Narrows TheClipRect to r (in the current view's coordinates), applies it
// and answers the rectangle held before, for SetClipRect.
Box2d IntersectClipRect(const Box2d& r);
// Sets TheClipRect (typically back to a value IntersectClipRect answered)
// and applies it.
void SetClipRect(const Box2d& r);
// Sets TheViewRect; OpenGL is not touched.
void SetViewRect(const Box2d& r);
// Draws a child placed at childRect (in the current view's coordinates):
// TheViewRect and the modelview matrix move to the child for its Draw
// (DrawView) and are restored afterwards, also when Draw throws. A null
// child draws nothing.
void DrawChildViewInRect(const Box2d& childRect, ptr<IView> child);
// Calls the view's Draw. A view that throws loses only its own drawing:
// the clip rectangle it left is restored, the failure is traced once
// ("View <view> failed to draw : <text>"; later failures of that view are
// not traced again until it is destroyed) and the caller draws on.
void DrawView(ptr<IView> view);
// The view was destroyed: a later failure of a view at its address is
// traced again. The window calls it before each OnDestroyView.
void ForgetDrawFailure(ptr<IView> view);
// The intersection of TheViewRect and TheClipRect, in window coordinates.
Box2d GetVisibleViewRect();
// The part of the view now being drawn that lies inside the clip, in the
// view's own coordinates (its origin at TheViewRect's); empty (no width or
// no height) when none does.
Box2d GetVisiblePartOfView();
// Whether TheViewRect overlaps TheClipRect, strictly on both axes (each
// rectangle's right edge lies beyond the other's left edge, and likewise
// vertically): a container draws a child only then.
bool IsCurrentViewRectVisible();

// A coordinate as a whole pixel for the window toolkit or OpenGL:
// truncated toward zero, not-a-number as 0, and kept within the int32 range
// (coordinates can come from the layout of replicated models).
int32 TruncateToPixel(float64 v);

}  // namespace orvo
