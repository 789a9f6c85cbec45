/*
 * Turns a model's range and visible part into a bar of two end buttons, a track and a thumb, and
 * turns the mouse back into requests to the model. Painting and input both start from GetGeometry,
 * which lays the bar out afresh from the model, so no layout is stored that could go stale. A
 * mouse event first settles which area is under the pointer, and presses, drags and releases then
 * act on those flags. A held button or page area repeats through a one-shot timer that starts
 * itself again until no such area is captured.
 */
#include "ovControls/scrolling/ScrollBar.h"

#include <algorithm>
#include <cmath>

#include "ovControls/buttons/PressButton.h"
#include "ovControls/buttons/TextButton.h"
#include "ovControls/gen/CreateHorizScrollBar.h"
#include "ovControls/gen/CreateScrollBarFactory.h"
#include "ovControls/gen/CreateVertScrollBar.h"
#include "ovView/CairoDrawing.h"
#include "ovView/ViewWindowCore.h"
#include "ovView/gen/CreateViewUsingTheViewFactoryRegistry.h"

namespace orvo {

ScrollBarGeometry LayoutScrollBar(coord_t length, coord_t thickness, const ScrollBarValues& v) {
  ScrollBarGeometry g;
  g.start = thickness;
  g.end = length - thickness;
  const float64 pmin = std::max(v.posMin, v.rangeMin);
  const float64 pmax = std::min(v.posMax, v.rangeMax);
  g.o = v.invert ? v.rangeMax : v.rangeMin;
  g.f = v.invert ? v.rangeMin : v.rangeMax;
  const float64 first = v.invert ? pmax : pmin;
  const float64 second = v.invert ? pmin : pmax;
  // An empty range gets scale 0 instead of a division by zero, which puts both ends of the thumb
  // at the track's start.
  const float64 scale = std::abs(g.f - g.o) > 1e-10 ? (g.end - g.start) / (g.f - g.o) : 0;
  g.a = (first - g.o) * scale + g.start;
  g.b = (second - g.o) * scale + g.start;
  // These tests must come before the limits below: std::max and std::min hand a NaN first argument
  // straight through.
  if (!std::isfinite(g.a)) g.a = g.start;
  if (!std::isfinite(g.b)) g.b = g.end;
  g.a = std::max(g.a, g.start);
  g.b = std::min(g.b, g.end);
  // The ends cross when the visible part lies outside the range; the thumb then shrinks to a
  // point, which is lengthened below.
  if (g.a > g.b) g.a = g.b;
  // Judged on the natural thumb, before any lengthening: one that fills the track to within a unit
  // at both ends has nothing to scroll and is hidden unless the model allows it.
  g.thumbShown = std::abs(g.a - g.start) > 1 || std::abs(g.b - g.end) > 1 || v.allowFullSizedThumb;
  // A short thumb keeps its place in its travel: the track less its length.
  const coord_t track = g.end - g.start;
  const coord_t shortest = std::min(thickness, track);
  // With a track of 20 to 180, range 0 to 1000 and visible part 475 to 525, the natural thumb is
  // 96 to 104. It has gone 76 of its travel of 152, so the lengthened thumb goes 70 of 140 and
  // lies at 90 to 110. At either end of the range it still touches the track's end.
  if (g.b - g.a < shortest) {
    const coord_t travel = track - (g.b - g.a);
    // The clamp also brings back a collapsed thumb that ended up before the track's start.
    const float64 along = travel > 0 ? std::clamp((g.a - g.start) / travel, 0.0, 1.0) : 0.0;
    g.lengthened = shortest - (g.b - g.a);
    g.a = g.start + along * (track - shortest);
    g.b = g.a + shortest;
  }
  return g;
}

// The inverse of LayoutScrollBar for the thumb end that stands for posMin: its start, or its far
// end on an inverted axis. The track must not be empty, as its length is a divisor.
float64 ScrollBarValueAt(const ScrollBarGeometry& g, coord_t end, bool invert) {
  const coord_t track = g.end - g.start;
  // Where the end would be on a thumb of the visible part's share of the
  // track, as the range maps onto the track.
  if (g.lengthened > 0) {
    const coord_t length = g.b - g.a, natural = length - g.lengthened;
    const coord_t travel = track - length;
    const coord_t a = invert ? end - length : end;
    // Stretches the drawn thumb's travel back to the natural one's. In the example of the
    // lengthened thumb, 90 becomes 20 + 70 * 152 / 140 = 96, which the last line turns into 76 *
    // 1000 / 160 = 475, the posMin it was laid out from.
    const coord_t start = travel > 0 ? g.start + (a - g.start) * (travel + g.lengthened) / travel : g.start;
    end = invert ? start + natural : start;
  }
  return (end - g.start) * (g.f - g.o) / track + g.o;
}

// Areas are named by their place on the screen, events by their direction in the range, so an
// inverted axis swaps them. The thumb gives false and leaves `event` unset; callers must test the
// answer before reading it.
bool ScrollBarAreaEvent(ScrollBarArea area, bool invert, EScrollBarButtonEvent& event) {
  using E = EScrollBarButtonEvent;
  switch (area) {
    case ScrollBarArea::StepBack: event = invert ? E::StepForward : E::StepBack; return true;
    case ScrollBarArea::StepForward: event = invert ? E::StepBack : E::StepForward; return true;
    case ScrollBarArea::PageBack: event = invert ? E::PageForward : E::PageBack; return true;
    case ScrollBarArea::PageForward: event = invert ? E::PageBack : E::PageForward; return true;
    case ScrollBarArea::Thumb: break;
  }
  return false;
}

// A thicker thumb gets a smaller share: 10 gives 6, 20 gives 8 and 40 gives 12.
coord_t ScrollBarGripLength(coord_t thickness) {
  const float64 factor = thickness < 15 ? 0.6 : thickness < 20 ? 0.5 : thickness < 25 ? 0.4 : 0.3;
  return factor * thickness;
}

namespace {

// The look of a button or the thumb for its mouse state (always enabled,
// never with the keyboard focus).
const MButtonAppearance& ScrollBarAppearance(const MButtonParams& p, bool over, bool captured) {
  return ChooseButtonAppearance(p, MakeButtonState(true, over, captured, false));
}

Box2d Inset(const Box2d& b, const MMargins& m) {
  return Box2d{b.x + m.Left, b.y + m.Top, b.w - m.Left - m.Right, b.h - m.Top - m.Bottom};
}

// The extent [from, from + size) of an area along the axis.
struct AlongSpan {
  coord_t from, size;
};
// Neighbouring spans share a border and are half open, so a point on the border belongs to the
// later one alone. The thumb's span does not depend on thumbShown: a hidden thumb still covers
// nearly the whole track for the mouse.
AlongSpan SpanOf(ScrollBarArea area, const ScrollBarGeometry& g, coord_t length, coord_t thickness) {
  switch (area) {
    case ScrollBarArea::StepBack: return {0, thickness};
    case ScrollBarArea::PageBack: return {thickness, g.a - thickness};
    case ScrollBarArea::Thumb: return {g.a, g.b - g.a};
    case ScrollBarArea::PageForward: return {g.b, length - thickness - g.b};
    case ScrollBarArea::StepForward: return {length - thickness, thickness};
  }
  return {0, 0};
}

}  // namespace

ScrollBar::ScrollBar(ptr<IScrollBarModel> model, ScrollBarFactoryObject* factory)
    : FixedViewSizeMixin(model, factory) {}

ScrollBar::~ScrollBar() {
  CheckDestruction();
  DisposeOneShotTimer(std::move(timer_));
}

Point2d ScrollBar::GetSize() {
  const MScrollBarFactory& p = GetFactory().GetModel().Params;
  return IsHorizontal() ? Point2d{p.Length, p.Width} : Point2d{p.Width, p.Length};
}

void ScrollBar::OnDestroyView() {
  // The timer's function holds a bare `this`, so the timer must not outlive the view.
  DisposeOneShotTimer(std::move(timer_));
  FixedViewSizeMixin::OnDestroyView();
}

ScrollBarGeometry ScrollBar::GetGeometry() {
  const ptr<IScrollBarModel>& m = Model();
  ScrollBarValues v;
  v.allowFullSizedThumb = m.AllowShowFullSizedThumb();
  v.invert = m.InvertAxis();
  v.rangeMin = m.RangeMin();
  v.rangeMax = m.RangeMax();
  v.posMin = m.PosMin();
  v.posMax = m.PosMax();
  const bool horizontal = IsHorizontal();
  const coord_t w = GetAmbientViewWidth(), h = GetAmbientViewHeight();
  return LayoutScrollBar(horizontal ? w : h, horizontal ? h : w, v);
}

// This switch and the three after it let the loops over kScrollBarAreas reach the separate flag of
// each area. A new area needs a case in all four, else it reads as false and its writes are lost.
bool ScrollBar::IsCaptured(ScrollBarArea area) {
  switch (area) {
    case ScrollBarArea::Thumb: return GetIsCapturedThumb();
    case ScrollBarArea::StepBack: return GetIsCapturedStepBack();
    case ScrollBarArea::StepForward: return GetIsCapturedStepForward();
    case ScrollBarArea::PageBack: return GetIsCapturedPageBack();
    case ScrollBarArea::PageForward: return GetIsCapturedPageForward();
  }
  return false;
}

bool ScrollBar::IsMouseOver(ScrollBarArea area) {
  switch (area) {
    case ScrollBarArea::Thumb: return GetIsMouseOverThumb();
    case ScrollBarArea::StepBack: return GetIsMouseOverStepBack();
    case ScrollBarArea::StepForward: return GetIsMouseOverStepForward();
    case ScrollBarArea::PageBack: return GetIsMouseOverPageBack();
    case ScrollBarArea::PageForward: return GetIsMouseOverPageForward();
  }
  return false;
}

void ScrollBar::SetCaptured(ScrollBarArea area, bool v) {
  switch (area) {
    case ScrollBarArea::Thumb: SetIsCapturedThumb(v); break;
    case ScrollBarArea::StepBack: SetIsCapturedStepBack(v); break;
    case ScrollBarArea::StepForward: SetIsCapturedStepForward(v); break;
    case ScrollBarArea::PageBack: SetIsCapturedPageBack(v); break;
    case ScrollBarArea::PageForward: SetIsCapturedPageForward(v); break;
  }
}

void ScrollBar::SetMouseOver(ScrollBarArea area, bool v) {
  switch (area) {
    case ScrollBarArea::Thumb: SetIsMouseOverThumb(v); break;
    case ScrollBarArea::StepBack: SetIsMouseOverStepBack(v); break;
    case ScrollBarArea::StepForward: SetIsMouseOverStepForward(v); break;
    case ScrollBarArea::PageBack: SetIsMouseOverPageBack(v); break;
    case ScrollBarArea::PageForward: SetIsMouseOverPageForward(v); break;
  }
}

// ---- painting

void ScrollBar::CairoDraw(cairo_t* cr, const Box2d& box) {
  const MScrollBarFactory& look = GetFactory().GetModel().Params;
  const bool horizontal = IsHorizontal();
  const ScrollBarGeometry g = GetGeometry();
  const coord_t length = horizontal ? box.w : box.h;
  const coord_t thickness = horizontal ? box.h : box.w;
  // A span along the axis across the whole thickness, on the canvas.
  const auto rect = [&](coord_t from, coord_t size) {
    return horizontal ? Box2d{box.x + from, box.y, size, thickness} : Box2d{box.x, box.y + from, thickness, size};
  };

  const MButtonParams& buttons = look.ButtonParams;
  const struct {
    ScrollBarArea area;
    EDirection2D direction;
  } ends[] = {{ScrollBarArea::StepBack, horizontal ? EDirection2D::Left : EDirection2D::Up},
              {ScrollBarArea::StepForward, horizontal ? EDirection2D::Right : EDirection2D::Down}};
  for (const auto& end : ends) {
    const MButtonAppearance& a = ScrollBarAppearance(buttons, IsMouseOver(end.area), IsCaptured(end.area));
    const AlongSpan span = SpanOf(end.area, g, length, thickness);
    const Box2d face = Inset(rect(span.from, span.size), buttons.Margins);
    CairoDrawShadedFace(cr, face, a.ShadowEffect, a.FaceLightingEffect, a.Colour, buttons.Bevel);
    CairoDrawTriangleArrow(cr, face, a.Colour, end.direction, look.Notch, look.Proportionx, look.Proportiony);
  }

  if (!g.thumbShown) return;
  const MButtonParams& thumb = look.ThumbParams;
  const MButtonAppearance& a =
      ScrollBarAppearance(thumb, IsMouseOver(ScrollBarArea::Thumb), IsCaptured(ScrollBarArea::Thumb));
  const Box2d face = Inset(rect(g.a, g.b - g.a), thumb.Margins);
  CairoDrawShadedFace(cr, face, a.ShadowEffect, a.FaceLightingEffect, a.Colour, thumb.Bevel);
  const coord_t faceLength = horizontal ? face.w : face.h;
  // The three grip strips span 8 units, from -4 to 4 about the centre, so a shorter face has no
  // room for them.
  if (faceLength < 10.0) return;
  const coord_t across = horizontal ? face.h : face.w;
  const coord_t grip = ScrollBarGripLength(across);
  const coord_t cx = face.x + face.w / 2 + a.LabelOffset.x;
  const coord_t cy = face.y + face.h / 2 + a.LabelOffset.y;
  for (const coord_t offset : {-3.0, 0.0, 3.0}) {
    if (horizontal)
      CairoDrawDiagonalGradientBox(cr, a.Colour, cx + offset - 1, cy - grip / 2, 2.0, grip);
    else
      CairoDrawDiagonalGradientBox(cr, a.Colour, cx - grip / 2, cy + offset - 1, grip, 2.0);
  }
}

// ---- input

bool ScrollBar::OnMouseEvent(MouseEvent& e) {
  const bool lost = e.type == EMouseEventType::LOSE_CAPTURE;
  // The flags are cleared before the pass below, which asks IsCaptured. The timer needs no stop
  // here: its next run finds no captured area and does not start it again.
  if (lost)
    for (const ScrollBarArea area : kScrollBarAreas)
      if (IsCaptured(area)) SetCaptured(area, false);

  const bool horizontal = IsHorizontal();
  const coord_t w = GetAmbientViewWidth(), h = GetAmbientViewHeight();
  const coord_t length = horizontal ? w : h, thickness = horizontal ? h : w;
  const coord_t along = horizontal ? e.pos.x : e.pos.y, across = horizontal ? e.pos.y : e.pos.x;
  const ScrollBarGeometry g = GetGeometry();
  for (const ScrollBarArea area : kScrollBarAreas) {
    const AlongSpan span = SpanOf(area, g, length, thickness);
    // While the mouse is captured, only the area holding the capture can count as under it, so
    // dragging across the bar does not light up the other areas.
    const bool over = e.isMouseInView && (!e.captureView || IsCaptured(area)) && span.from <= along &&
                      along < span.from + span.size && 0 <= across && across < thickness;
    if (over != IsMouseOver(area)) SetMouseOver(area, over);
  }
  if (lost) return true;

  const ptr<IScrollBarModel>& m = Model();
  if (IsLeftPress(e)) {
    if (IsMouseOver(ScrollBarArea::Thumb)) {
      SetCaptured(ScrollBarArea::Thumb, true);
      e.CaptureMouse(AsView());
      // The distance from the pointer to the thumb end that stands for posMin, kept so that the
      // thumb does not jump to the pointer. Grabbing a thumb of 60 to 100 at 70 gives -10; at 86
      // the end is then 76, which on a track of 20 to 180 and a range of 0 to 100 is the value 35.
      grab_ = (m.InvertAxis() ? g.b : g.a) - along;
      thumbSteps_.Note(e.pos);
      return true;
    }
    for (const ScrollBarArea area : kScrollBarAreas) {
      EScrollBarButtonEvent event;
      if (!IsMouseOver(area) || !ScrollBarAreaEvent(area, m.InvertAxis(), event)) continue;
      SetCaptured(area, true);
      e.CaptureMouse(AsView());
      // The first step comes with the press itself; the timer waits the longer-named delay setting
      // once, and Repeat then uses the speed setting.
      m.OnScrollButtonEvent(event);
      StartRepeat(GetFactory().GetModel().Params.KeyboardDelayMilliSec);
      return true;
    }
  }
  // The thumb's drag: every move, and the release as the last one.
  if (MovesLeftDrag(e) && IsCaptured(ScrollBarArea::Thumb)) {
    if (thumbSteps_.Steps(e) && g.end > g.start) {
      float64 value = ScrollBarValueAt(g, grab_ + along, m.InvertAxis());
      value = std::max(value, m.RangeMin());
      // The value is a new posMin, so it stops one visible length short of the range's end: 75 for
      // a part of 25 in 0 to 100.
      value = std::min(value, m.RangeMax() - (m.PosMax() - m.PosMin()));
      // A drag over a range that is not finite asks for nothing.
      if (std::isfinite(value)) m.OnDragScrollBar(value);
    }
    // A move ends here, while a release goes on to the block below that gives up the capture.
    if (e.type == EMouseEventType::MOVE) return true;
  }
  if (e.type == EMouseEventType::LBUTTON_UP) {
    for (const ScrollBarArea area : kScrollBarAreas) {
      if (!IsCaptured(area)) continue;
      SetCaptured(area, false);
      e.ReleaseMouse();
      // The timer is made on first use, so after a mere thumb drag there may be none.
      if (timer_) timer_->Stop();
      return true;
    }
  }
  // The wheel is left untaken, for other views to use.
  return e.type != EMouseEventType::WHEEL;
}

IOneShotTimer& ScrollBar::Timer() {
  if (!timer_) timer_ = MakeOneShotTimer();
  return *timer_;
}

void ScrollBar::StartRepeat(int32 milliseconds) {
  Timer().Start(milliseconds, [this] { Repeat(); });
}

// The timer's function: one step or page while the area that holds the
// capture is under the mouse (as the last mouse event found it), and the
// timer again while an area holds it.
void ScrollBar::Repeat() {
  RunInViewEvent(AsView(), [this] {
    for (const ScrollBarArea area : kScrollBarAreas) {
      EScrollBarButtonEvent event;
      if (!IsCaptured(area) || !ScrollBarAreaEvent(area, Model().InvertAxis(), event)) continue;
      // With the pointer off the area the step is skipped but the timer goes on, so stepping
      // resumes when the pointer comes back with the button still held.
      if (IsMouseOver(area)) Model().OnScrollButtonEvent(event);
      StartRepeat(GetFactory().GetModel().Params.KeyboardSpeedMilliSec);
      return;
    }
  });
}

// ---- factories

ptr<IViewFactory> CreateScrollBarFactory(const MScrollBarFactory& m) {
  return MakeRegisteredFactory<ScrollBarFactoryObject>(m);
}

ptr<IView> CreateHorizScrollBar(ptr<IScrollBarModel> vm) {
  // The registry is asked by a string, so a misspelt name still compiles and shows only at run
  // time.
  return CreateViewUsingTheViewFactoryRegistry("HorizScrollBar", &IScrollBarModel::GetReflectedInterface(), vm);
}

ptr<IView> CreateVertScrollBar(ptr<IScrollBarModel> vm) {
  return CreateViewUsingTheViewFactoryRegistry("VertScrollBar", &IScrollBarModel::GetReflectedInterface(), vm);
}

}  // namespace orvo
