#include "ovView/DrawingState.h"

#include <GL/gl.h>

#include <unordered_set>

#include "ovObject/DGNode.h"
#include "ovObject/IObject.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Guarded.h"
#include "ovUtils/Trace.h"
#include "ovView/ChildLayoutGuard.h"

namespace orvo {

Box2d TheWindowRect{-1, -1, 0, 0};
Box2d TheViewRect{-1, -1, 0, 0};
Box2d TheClipRect{-1, -1, 0, 0};
float64 TheDeviceScale = 1;

namespace {

// clip narrowed to r, edge by edge; an empty intersection leaves a width or
// height of zero or less.
Box2d Intersect(Box2d clip, const Box2d& r) {
  if (clip.x < r.x) {
    clip.w -= r.x - clip.x;
    clip.x = r.x;
  }
  if (clip.x + clip.w > r.x + r.w) clip.w = r.x + r.w - clip.x;
  if (clip.y < r.y) {
    clip.h -= r.y - clip.y;
    clip.y = r.y;
  }
  if (clip.y + clip.h > r.y + r.h) clip.h = r.y + r.h - clip.y;
  return clip;
}

}  // namespace

int32 TruncateToPixel(float64 v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32>(v);
}

void ApplyClipRect() {
  const Box2d& clip = TheClipRect;
  const Box2d& win = TheWindowRect;
  const float64 s = TheDeviceScale;
  const GLint x = TruncateToPixel(clip.x * s);
  const GLint y = TruncateToPixel((win.y + win.h - (clip.y + clip.h)) * s);
  // An empty clip gets an empty viewport (a negative size would be refused
  // and leave the previous viewport in force) and no projection of its own
  // (left = right or top = bottom is no projection at all).
  if (!(clip.w > 0 && clip.h > 0)) {
    glViewport(x, y, 0, 0);
    return;
  }
  const GLint w = TruncateToPixel(clip.w * s);
  const GLint h = TruncateToPixel(clip.h * s);
  glViewport(x, y, w, h);
  // The projection spans the viewport's whole pixels, so that a window
  // coordinate lands on the same pixel whatever the clip: spanning the
  // clip's fractional edges would shift and stretch what it holds.
  const float64 left = x / s, right = (static_cast<float64>(x) + w) / s;
  const float64 bottom = win.y + win.h - y / s;
  const float64 top = bottom - h / s;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(left, right, bottom, top, -1, 1);
  glMatrixMode(GL_MODELVIEW);
}

Box2d IntersectClipRect(const Box2d& r) {
  const Box2d previous = TheClipRect;
  TheClipRect = Intersect(TheClipRect, Box2d{r.x + TheViewRect.x, r.y + TheViewRect.y, r.w, r.h});
  ApplyClipRect();
  return previous;
}

void SetClipRect(const Box2d& r) {
  TheClipRect = r;
  ApplyClipRect();
}

void SetViewRect(const Box2d& r) { TheViewRect = r; }

namespace {

// The views whose failure to draw was traced, until they are destroyed.
std::unordered_set<const void*>& FailedViews() {
  static std::unordered_set<const void*> views;
  return views;
}

// Traces the failure being handled, once per view, as "View <view> <what>
// : <text>".
void TraceViewFailure(ptr<IView> view, const char* what) {
  if (!FailedViews().insert(view.Object).second) return;
  Tracer t;
  t << "View ";
  WriteAnyInterface(t, view);
  t << ' ' << what;
  // A dependency-graph cycle carries no text of its own.
  try {
    throw;
  } catch (const CycleException&) {
    t << " : its size waits on itself";
  } catch (...) {
    WriteCurrentExceptionText(t);
  }
  t << '\n';
}

// Runs work for the view; a failure restores the clip and is traced.
bool GuardView(ptr<IView> view, const char* what, const std::function<void()>& work) {
  const Box2d clip = TheClipRect;
  return Guarded(work, [&] {
    if (!(TheClipRect == clip)) SetClipRect(clip);
    TraceViewFailure(view, what);
  });
}

}  // namespace

void DrawView(ptr<IView> view) {
  GuardView(view, "failed to draw", [&] { view.Draw(); });
}

bool GuardChildLayout(ptr<IView> child, const std::function<void()>& work) {
  return GuardView(child, "failed to lay out", work);
}

void TraceChildLayoutFailure(ptr<IView> child) { TraceViewFailure(child, "failed to lay out"); }

void ForgetDrawFailure(ptr<IView> view) { FailedViews().erase(view.Object); }

void DrawChildViewInRect(const Box2d& childRect, ptr<IView> child) {
  if (!child) return;
  // Restores the view rectangle and the modelview matrix however Draw ends.
  struct Restore {
    Box2d saved;
    const Box2d& rect;
    ~Restore() {
      glTranslated(-rect.x, -rect.y, 0);
      TheViewRect = saved;
    }
  } restore{TheViewRect, childRect};
  TheViewRect = Box2d{restore.saved.x + childRect.x, restore.saved.y + childRect.y, childRect.w, childRect.h};
  glTranslated(childRect.x, childRect.y, 0);
  DrawView(child);
}

Box2d GetVisibleViewRect() { return Intersect(TheViewRect, TheClipRect); }

Box2d GetVisiblePartOfView() {
  const Box2d v = GetVisibleViewRect();
  return Box2d{v.x - TheViewRect.x, v.y - TheViewRect.y, v.w, v.h};
}

bool IsCurrentViewRectVisible() {
  const Box2d& v = TheViewRect;
  const Box2d& c = TheClipRect;
  return c.x < v.x + v.w && v.x < c.x + c.w && c.y < v.y + v.h && v.y < c.y + c.h;
}

}  // namespace orvo
