// The scroll bar: a step button at each end, a thumb whose extent is the
// visible part of the model's range, and the two page areas between them.
// The bar keeps no position: it reads the range and the visible part from
// the model (IScrollBarModel) whenever it paints, and reports steps, pages
// and thumb drags to the model. Held buttons and page areas repeat: one
// event at the press, the next after the look's KeyboardDelayMilliSec, then
// one every KeyboardSpeedMilliSec while the mouse stays over the area (a
// repeat takes the object-space lock itself, so each is one batch). The
// look's factories are registered as "HorizScrollBar" and "VertScrollBar".
//
// Along the axis (x of a horizontal bar, y of a vertical one), with L the
// bar's length and T its thickness: step back [0, T), page back [T, a),
// thumb [a, b), page forward [b, L - T), step forward [L - T, L), each
// across the whole thickness. The thumb is at least T long (or as long as
// the track, when that is shorter), so that it can still be seen and
// grabbed over a range far longer than its visible part; such a thumb
// travels over the track less its length, from the range's start to its
// end. GUI thread only.
#pragma once

#include <cairo.h>

#include <memory>

#include "ovControls/LookFactory.h"
#include "ovControls/MouseCapture.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/gen/EScrollBarButtonEvent.h"
#include "ovControls/gen/IScrollBarModel.h"
#include "ovControls/gen/MScrollBarFactory.h"
#include "ovControls/gen/ScrollBarFactory.h"
#include "ovControls/gen/TransientScrollBarStateModel.h"
#include "ovControls/scrolling/IOneShotTimer.h"

namespace orvo {

// The areas of a bar, in the order a press tests them after the thumb.
enum class ScrollBarArea : int32 { Thumb, StepBack, StepForward, PageBack, PageForward };
inline constexpr ScrollBarArea kScrollBarAreas[] = {ScrollBarArea::Thumb, ScrollBarArea::StepBack,
                                                    ScrollBarArea::StepForward, ScrollBarArea::PageBack,
                                                    ScrollBarArea::PageForward};

// Where the track and the thumb lie along the axis.
struct ScrollBarGeometry {
  // The track, between the step buttons.
  coord_t start = 0, end = 0;
  // The values at the track's near (o) and far (f) ends (RangeMin and RangeMax,
  // exchanged when the axis is inverted).
  float64 o = 0, f = 0;
  // The thumb.
  coord_t a = 0, b = 0;
  bool thumbShown = false;
  // How much longer the thumb is than the visible part's share of the
  // track: it is lengthened to the bar's thickness.
  coord_t lengthened = 0;
};

// The model's values a bar is laid out from.
struct ScrollBarValues {
  float64 rangeMin = 0, rangeMax = 0, posMin = 0, posMax = 0;
  bool invert = false;
  bool allowFullSizedThumb = false;
};

// The track of a bar of the length and thickness, and the thumb over the
// visible part clamped to the range. A range shorter than 1e-10 puts the
// thumb at the start of the track; a value that is not a finite number puts
// the thumb's end it gives at the track's end. A thumb that fills the track
// within a pixel at both ends is shown only when allowed. A thumb shorter
// than the thickness is lengthened to it (to the track's length at most),
// keeping its place in its travel: at the track's start when the visible
// part starts the range, at its end when it ends it.
ScrollBarGeometry LayoutScrollBar(coord_t length, coord_t thickness, const ScrollBarValues& v);

// The value that the thumb's end a drag holds stands for when that end is
// at `end` along the axis: its start a (the end b with an inverted axis),
// which stands for the start of the visible part (PosMin). Only for a track
// of positive length.
float64 ScrollBarValueAt(const ScrollBarGeometry& g, coord_t end, bool invert);

// The event an area sends (the opposite one with an inverted axis); areas
// other than buttons and pages send none.
bool ScrollBarAreaEvent(ScrollBarArea area, bool invert, EScrollBarButtonEvent& event);

// The grip's length across a thumb of the thickness: 0.6, 0.5, 0.4 or 0.3 of
// it below 15, 20, 25 and above.
coord_t ScrollBarGripLength(coord_t thickness);

class ScrollBar;

// The factory registered as "HorizScrollBar" and "VertScrollBar".
class ScrollBarFactoryObject final
    : public LookFactoryMixin<ScrollBarFactoryObject,
                              ScrollBarFactory_interface_mixin<
                                  ScrollBarFactoryObject,
                                  ScrollBarFactory_model_mixin<ScrollBarFactoryObject, IObjectBaseMixin<ScrollBarFactoryObject>>>,
                              ScrollBar, IScrollBarModel> {
 public:
  explicit ScrollBarFactoryObject(const MScrollBarFactory& look) { _model_.Params = look; }
  const ReflectedClass* GetReflectedClass() { return &GetReflectedClass_ScrollBarFactory(); }
};

class ScrollBar final
    : public FixedViewSizeMixin<DrawWithCairoMixin<TransientScrollBarStateModel_model_mixin<
          ScrollBar, ViewModelMixin<BaseViewMixin<IObjectBaseMixin<ScrollBar>>, IScrollBarModel, ScrollBarFactoryObject>>>> {
 public:
  ScrollBar(ptr<IScrollBarModel> model, ScrollBarFactoryObject* factory);
  ~ScrollBar() override;

  // (length, thickness) as (width, height) when horizontal.
  Point2d GetSize();
  void CairoDraw(cairo_t* cr, const Box2d& box);
  bool OnMouseEvent(MouseEvent& e);
  // Stops the repeat first.
  void OnDestroyView();

  bool IsHorizontal() { return GetFactory().GetModel().Params.Orientation == EOrientation::Horizontal; }
  // The layout over the view's ambient size and the model's values now.
  ScrollBarGeometry GetGeometry();
  bool IsCaptured(ScrollBarArea area);
  bool IsMouseOver(ScrollBarArea area);

  // The timer of the repeat (made on first need); a test gives one it
  // drives by hand before the first press.
  void UseRepeatTimer(std::unique_ptr<IOneShotTimer> timer) { timer_ = std::move(timer); }

 private:
  void SetCaptured(ScrollBarArea area, bool v);
  void SetMouseOver(ScrollBarArea area, bool v);
  IOneShotTimer& Timer();
  void StartRepeat(int32 milliseconds);
  void Repeat();

  // A thumb drag's offset of the thumb's leading end from the pointer.
  float64 grab_ = 0;
  DragSteps thumbSteps_;
  std::unique_ptr<IOneShotTimer> timer_;
};

}  // namespace orvo
