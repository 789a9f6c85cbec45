/*
 * Helpers that containers share for linking child views, working out their sizes and places, and
 * drawing them. The assign functions all end in ReplaceChildView and differ only in the context
 * they supply. For layout, EffectiveJustification settles optional stretching against what the
 * child can do; the resulting justification can then go to PlaceChildInBox for a rectangle, or to
 * the two ActualChild functions for one dimension. DrawAtChildRect moves the drawing origin and
 * TheViewRect to such a rectangle while a callback draws.
 */
#include "ovControls/containers/ContainerViews.h"

#include <GL/gl.h>

#include <cmath>

#include "ovControls/ChildViewSlot.h"
#include "ovUtils/Trace.h"
#include "ovView/DrawingState.h"
#include "ovView/TextLayout.h"

namespace orvo {

void AssignViewWithTableCellContext(ptr<ITableCtrl> table, ptr<IView>& slot, ssize_t row, ssize_t col,
                                    ptr<IView> view) {
  // The context is passed as a callable that makes it, bound to the container and the child's
  // index, so ReplaceChildView controls its creation.
  ReplaceChildView(slot, view, [&] { return new TableCellContext(table, row, col); });
}
void AssignViewWithTableCellRowContext(ptr<ITableCtrl> table, ptr<IView>& slot, ssize_t index, ptr<IView> view) {
  // A list that runs down the rows is a table with the single column 0.
  AssignViewWithTableCellContext(table, slot, index, 0, view);
}
void AssignViewWithTableCellColContext(ptr<ITableCtrl> table, ptr<IView>& slot, ssize_t index, ptr<IView> view) {
  AssignViewWithTableCellContext(table, slot, 0, index, view);
}
void AssignViewWithStackChildContext(ptr<IStackCtrl> stack, ptr<IView>& slot, ssize_t index, ptr<IView> view) {
  ReplaceChildView(slot, view, [&] { return new StackChildContext(stack, index); });
}
void AssignViewWithTabContext(ptr<ITabCtrl> strip, ptr<IView>& slot, ssize_t index, ptr<IView> view) {
  ReplaceChildView(slot, view, [&] { return new TabContext(strip, index); });
}
void AssignViewWithBoardChildContext(ptr<IBoardCtrl> board, ptr<IView>& slot, ssize_t index, ptr<IView> view) {
  ReplaceChildView(slot, view, [&] { return new BoardChildContext(board, index); });
}
void AssignViewWithIndirectionContext(ptr<IIndirectionCtrl> ic, ptr<IView>& slot, ptr<IView> view) {
  ReplaceChildView(slot, view, [&] { return ic.CreateChildContext(); });
}

void TraceNoModel(const char* function) {
  Tracer t;
  t << function << " : no model\n";
}

// Turns the optional stretch flags into definite settings. A direction becomes Stretch only if its
// flag is set and the child's size is variable that way; a child with related width and height
// keeps its aspect instead, whichever flag is set. Without a flag or a child, j comes back
// unchanged.
MJustify EffectiveJustification(const MJustify& j, ptr<IView> child) {
  if (!(j.OptionalHorizStretch || j.OptionalVertStretch) || !child) return j;
  MJustify e = j;
  switch (child.GetSizeCaps()) {
    case ESizeCaps::RelatedWidthAndHeight:
      e.PreserveAspect = true;
      break;
    case ESizeCaps::VariableWidthVariableHeight:
      if (j.OptionalHorizStretch) e.Horiz = EHorizJustification::Stretch;
      if (j.OptionalVertStretch) e.Vert = EVertJustification::Stretch;
      break;
    case ESizeCaps::VariableWidthFixedHeight:
      if (j.OptionalHorizStretch) e.Horiz = EHorizJustification::Stretch;
      break;
    case ESizeCaps::FixedWidthVariableHeight:
      if (j.OptionalVertStretch) e.Vert = EVertJustification::Stretch;
      break;
    default:
      break;
  }
  return e;
}

// Both sizes must be nonzero because callers divide by one or the other to scale the child.
bool PreservesAspect(const MJustify& j, coord_t sw, coord_t sh) { return j.PreserveAspect && sw != 0 && sh != 0; }

Box2d PlaceChildInBox(const MJustify& j, coord_t x0, coord_t x1, coord_t y0, coord_t y1, ptr<IView> child) {
  if (!child) return Box2d{x0, y0, x1 - x0, y1 - y0};
  const coord_t sw = child.GetSuggestedWidth(), sh = child.GetSuggestedHeight();
  const int32 hj = static_cast<int32>(j.Horiz), vj = static_cast<int32>(j.Vert);
  JustifiedRange h{x0, x1}, v{y0, y1};
  if (!PreservesAspect(j, sw, sh)) {
    h = JustifyRange(hj, x0, x1, sw);
    v = JustifyRange(vj, y0, y1, sh);
  } else {
    const coord_t w = x1 - x0, hh = y1 - y0;
    // Cross-multiplying finds the side that limits the child without dividing. A 40 by 30 child in
    // a 200 by 90 box gives 3600 <= 6000, so the height fills the box and the width becomes
    // floor(3600 / 30) = 120, justified within 200. In the other case the width fills the box and
    // the height is computed.
    if (hh * sw <= w * sh) h = JustifyRange(hj, x0, x1, std::floor(hh * sw / sh));
    else v = JustifyRange(vj, y0, y1, std::floor(w * sh / sw));
  }
  return Box2d{h.start, v.start, h.end - h.start, v.end - v.start};
}

// A child's suggested size in the other direction is asked only when its
// aspect is kept: the suggested height of a child may follow its ambient
// width (wrapped text), which is the width being computed.
coord_t ActualChildWidth(const MJustify& j, coord_t cw, coord_t ch, ptr<IView> child, bool clampStretch) {
  if (child && j.PreserveAspect) {
    const coord_t sw = child.GetSuggestedWidth(), sh = child.GetSuggestedHeight();
    // Uses the same fit as PlaceChildInBox and must stay in step with it: the 40 by 30 child in a
    // 200 by 90 cell is 120 wide.
    if (PreservesAspect(j, sw, sh)) return ch * sw > cw * sh ? cw : std::floor(ch * sw / sh);
  }
  // A stretched child takes the cell's width even when there is no view; clampStretch turns a
  // negative width into 0.
  if (j.Horiz == EHorizJustification::Stretch) return clampStretch && cw < 0 ? 0 : cw;
  return child ? child.GetSuggestedWidth() : 0;
}

coord_t ActualChildHeight(const MJustify& j, coord_t cw, coord_t ch, ptr<IView> child, bool clampStretch) {
  if (child && j.PreserveAspect) {
    const coord_t sw = child.GetSuggestedWidth(), sh = child.GetSuggestedHeight();
    // A tie counts as limited by height, so the full ch is returned without rounding.
    if (PreservesAspect(j, sw, sh)) return ch * sw <= cw * sh ? ch : std::floor(cw * sh / sw);
  }
  if (j.Vert == EVertJustification::Stretch) return clampStretch && ch < 0 ? 0 : ch;
  return child ? child.GetSuggestedHeight() : 0;
}

coord_t MeasureChild(ptr<IView> child, bool heights, ExtentMeasure what) {
  switch (what) {
    case ExtentMeasure::Min:
      return heights ? child.GetMinHeight() : child.GetMinWidth();
    case ExtentMeasure::Max:
      return heights ? child.GetMaxHeight() : child.GetMaxWidth();
    default:
      return heights ? child.GetSuggestedHeight() : child.GetSuggestedWidth();
  }
}

// The origin is moved back by the opposite translation, not by a matrix pop, so draw must leave
// the model-view matrix as it found it. The destructor does this even if draw throws.
void DrawAtChildRect(const Box2d& rect, const std::function<void()>& draw) {
  struct Restore {
    Box2d saved;
    bool translated = false;
    // Held by reference and read again for the undo, so the caller's rect must not change while
    // draw runs.
    const Box2d& rect;
    ~Restore() {
      if (translated) glTranslated(-rect.x, -rect.y, 0);
      TheViewRect = saved;
    }
  } restore{TheViewRect, false, rect};
  TheViewRect = Box2d{restore.saved.x + rect.x, restore.saved.y + rect.y, rect.w, rect.h};
  if (!IsCurrentViewRectVisible()) return;
  glTranslated(rect.x, rect.y, 0);
  restore.translated = true;
  draw();
}

Box2d GetContainerVisibleRect() { return GetVisiblePartOfView(); }

}  // namespace orvo
