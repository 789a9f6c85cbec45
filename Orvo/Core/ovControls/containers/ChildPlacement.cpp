/*
 * Draws a child under its own translation and scale, and puts the shared view rectangle and the
 * matrix back on every way out.
 */
#include "ovControls/containers/ChildPlacement.h"

#include <GL/gl.h>

#include "ovView/DrawingState.h"

namespace orvo {

void DrawPlacedChild(ptr<IView> child, const ChildPlacement& pl, const Box2d& rect, bool visibleOnly) {
  if (!child || !pl.Usable()) return;
  struct Restore {
    Box2d saved;
    bool pushed = false;
    ~Restore() {
      if (pushed) glPopMatrix();
      TheViewRect = saved;
    }
  } restore{TheViewRect};
  TheViewRect = Box2d{restore.saved.x + rect.x, restore.saved.y + rect.y, rect.w, rect.h};
  // The new TheViewRect must be set before this test; returning here leaves pushed false, so no
  // matrix is popped.
  if (visibleOnly && !IsCurrentViewRectVisible()) return;
  glPushMatrix();
  restore.pushed = true;
  glTranslated(pl.t.x, pl.t.y, 0);
  glScaled(pl.s.x, pl.s.y, 1);
  DrawView(child);
}

}  // namespace orvo
