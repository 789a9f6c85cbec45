// Sliders: a thumb dragged along a track picks a value in a continuous
// range. Neither slider keeps the value: each reads the range and the
// position from its model at every drawing and every mouse event and tells
// the model where the user dragged the thumb, and the model decides what
// to store (its next Pos places the thumb).
//
// - SliderCtrl: the standard slider, drawn from its look (MSliderCtrlFactory,
//   held by SliderCtrlFactoryObject, registered as "HorizSliderCtrl" and
//   "VertSliderCtrl"): an etched slot, a pointed thumb, tick marks below.
//   Its model answers ISliderCtrlModel.
// - USliderCtrl: the model-drawn slider (CreateUSliderCtrl): the model
//   draws track and thumb into the view's box; a thumb half-width of 0
//   makes the whole track the thumb, so that a press anywhere jumps there.
//
// Along the axis (x of a horizontal slider, y of a vertical one) the
// travel of the thumb's centre runs from t to L - t, t being the thumb's
// half-width and L the view's length; the thumb's hit area is [c - t, c + t)
// along the axis and the view's whole thickness across. A vertical
// standard slider is the horizontal one transposed: the range runs from the
// top down and the thumb points right. GUI thread only, under the
// object-space lock of the window's event.
#pragma once

#include <cairo.h>

#include <cmath>

#include "ovControls/LookFactory.h"
#include "ovControls/MouseCapture.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/gen/ButtonState.h"
#include "ovControls/gen/ISliderCtrlModel.h"
#include "ovControls/gen/IUSliderCtrlModel.h"
#include "ovControls/gen/MSliderCtrlFactory.h"
#include "ovControls/gen/SliderCtrlFactory.h"
#include "ovControls/gen/TransientSliderCtrlStateModel.h"
#include "ovControls/gen/TransientUSliderCtrlStateModel.h"

namespace orvo {

// Where a slider's thumb lies on its travel [start, end] along the axis.
struct SliderTravel {
  coord_t start = 0, end = 0;
  float64 rangeMin = 0, rangeMax = 0;
  // Pixels per unit of value: 0 for a range within 1e-10 (or one that is
  // not a finite number).
  float64 scale = 0;
  // The thumb's centre.
  coord_t centre = 0;
};

// The travel [start, end] over the range, the thumb at pos clamped to the
// range (first raised to its minimum, then lowered to its maximum) and then
// to the travel. A centre that is not a finite number (a range or a
// position that is not) sits at the start.
SliderTravel LayoutSliderTravel(coord_t start, coord_t end, float64 rangeMin, float64 rangeMax, float64 pos);

// The value at axis position q: the range mapped onto the travel, clamped
// to the range. Only meaningful when end > start.
float64 SliderValueAt(const SliderTravel& t, coord_t q);

// Sends the model the value at axis position q (SliderValueAt) when the
// travel has a length and the value is a finite number; nothing otherwise.
template <class SliderModel>
void DragSliderTo(const SliderModel& m, const SliderTravel& g, coord_t q) {
  if (!(g.end > g.start)) return;
  const float64 value = SliderValueAt(g, q);
  // A range that is not finite gives no value to send.
  if (std::isfinite(value)) m.OnDragSliderCtrl(value);
}

// Where the two sliders differ in taking the mouse.
struct SliderMouseRules {
  // The thumb's half-width t.
  coord_t halfWidth = 0;
  // Whether the mouse may hover and grab the thumb at all.
  bool takesMouse = true;
  // A half-width of 0 makes the whole track the thumb, and a press jumps
  // the thumb to the pointer before grabbing it (the model-drawn slider).
  bool zeroWidthIsTrack = false;
  // Every event but the wheel stops at the slider, not only those over its
  // thumb (the model-drawn slider).
  bool keepsEvents = false;
};

// A grabbed thumb: its centre minus the pointer's axis position at the
// press, and the drag's steps.
struct SliderGrab {
  float64 offset = 0;
  DragSteps steps;
};

// A slider's mouse: a capture loss ends the drag; the thumb is hovered
// when the slider takes the mouse, no other view holds the capture and the
// pointer lies over the thumb's hit area; a left press there grabs the
// thumb; every move, and the release as the last one, drags it to the
// pointer's axis position plus the grab's offset (DragSliderTo); the
// release ends the drag. Answers whether the event stops at the slider: a
// capture loss, a press that grabs, every event of a drag; beside the
// thumb only under keepsEvents, and never the wheel.
template <class Slider>
bool SliderMouseEvent(Slider& slider, MouseEvent& e, const SliderMouseRules& rules, SliderGrab& grab) {
  const bool lost = e.type == EMouseEventType::LOSE_CAPTURE && slider.GetIsCapturedThumb();
  if (lost) slider.SetIsCapturedThumb(false);

  const bool horizontal = slider.IsHorizontal();
  const coord_t thickness = horizontal ? slider.GetAmbientViewHeight() : slider.GetAmbientViewWidth();
  const coord_t along = horizontal ? e.pos.x : e.pos.y, across = horizontal ? e.pos.y : e.pos.x;
  SliderTravel g = slider.GetTravel();
  const bool track = rules.zeroWidthIsTrack && rules.halfWidth == 0;
  const coord_t from = track ? g.start : g.centre - rules.halfWidth;
  const coord_t to = track ? g.end : g.centre + rules.halfWidth;
  const bool over = rules.takesMouse && e.isMouseInView && (!e.captureView || slider.GetIsCapturedThumb()) &&
                    from <= along && along < to && 0 <= across && across < thickness;
  if (over != slider.GetIsMouseOverThumb()) slider.SetIsMouseOverThumb(over);
  if (lost) return true;

  if (IsLeftPress(e)) {
    if (!over) return rules.keepsEvents;
    if (track) {
      DragSliderTo(slider.Model(), g, along);
      g = slider.GetTravel();
    }
    slider.SetIsCapturedThumb(true);
    e.CaptureMouse(slider.AsView());
    grab.offset = g.centre - along;
    grab.steps.Note(e.pos);
    return true;
  }
  if (slider.GetIsCapturedThumb() && MovesLeftDrag(e)) {
    if (grab.steps.Steps(e)) DragSliderTo(slider.Model(), g, grab.offset + along);
    if (e.type == EMouseEventType::LBUTTON_UP) {
      slider.SetIsCapturedThumb(false);
      e.ReleaseMouse();
    }
    return true;
  }
  return e.type != EMouseEventType::WHEEL && (over || rules.keepsEvents);
}

// The state bits a slider's thumb is drawn for, and its colour by them
// (first match: disabled, depressed, keyboard focus, mouse over, captured,
// at rest).
ButtonState SliderThumbState(bool enabled, bool mouseOver, bool captured);
const ColourRGBA& SliderThumbColour(const MSliderCtrlFactory& look, ButtonState bs);

// The thickness of a slider across its axis: the thumb behind, on and in
// front of the slot, its tip, the gap and the ticks (20 for the standard
// look).
coord_t SliderThickness(const MSliderCtrlFactory& look);

// Default answers of a slider's model: enabled and mutable, no ticks, the
// range [0, 1] at 0, deaf to drags. The IViewModel operations come from
// below (ViewModelBaseMixin).
template <class Base>
class SliderCtrlModelBaseMixin : public Base {
 public:
  using Base::Base;
  bool IsEnabled() { return true; }
  bool IsMutable() { return true; }
  int64 NumTicks() { return 0; }
  float64 TickPos(int64) { return 0; }
  float64 RangeMin() { return 0; }
  float64 RangeMax() { return 1; }
  float64 Pos() { return 0; }
  void OnDragSliderCtrl(float64) {}
};

class SliderCtrl;

// The factory registered as "HorizSliderCtrl" and "VertSliderCtrl".
class SliderCtrlFactoryObject final
    : public LookFactoryMixin<SliderCtrlFactoryObject,
                              SliderCtrlFactory_interface_mixin<
                                  SliderCtrlFactoryObject,
                                  SliderCtrlFactory_model_mixin<SliderCtrlFactoryObject,
                                                                IObjectBaseMixin<SliderCtrlFactoryObject>>>,
                              SliderCtrl, ISliderCtrlModel> {
 public:
  explicit SliderCtrlFactoryObject(const MSliderCtrlFactory& look) { _model_.Params = look; }
  const ReflectedClass* GetReflectedClass() { return &GetReflectedClass_SliderCtrlFactory(); }
};

class SliderCtrl final
    : public RangesForSizeCapsMixin<DrawWithCairoMixin<TransientSliderCtrlStateModel_model_mixin<
          SliderCtrl,
          ViewModelMixin<BaseViewMixin<IObjectBaseMixin<SliderCtrl>>, ISliderCtrlModel, SliderCtrlFactoryObject>>>> {
 public:
  SliderCtrl(ptr<ISliderCtrlModel> model, SliderCtrlFactoryObject* factory);
  ~SliderCtrl() override { CheckDestruction(); }

  // Sizes: the look's Length along the axis, its thickness across, which
  // is fixed; the axis's priority 100, the other's 0.
  coord_t GetSuggestedWidth();
  coord_t GetSuggestedHeight();
  void SetSuggestedWidth(coord_t) {}
  void SetSuggestedHeight(coord_t) {}
  ESizeCaps GetSizeCaps();
  VarSizePriority GetVarWidthPriority() { return IsHorizontal() ? 100 : 0; }
  VarSizePriority GetVarHeightPriority() { return IsHorizontal() ? 0 : 100; }

  void CairoDraw(cairo_t* cr, const Box2d& box);
  bool OnMouseEvent(MouseEvent& e);

  bool IsHorizontal() { return Look().Orientation != EOrientation::Vertical; }
  // The travel over the view's ambient size and the model's values now.
  SliderTravel GetTravel();

 private:
  const MSliderCtrlFactory& Look() { return GetFactory().GetParams(); }
  // The horizontal drawing into (x, y, w, h) (a vertical slider's drawing
  // transposed).
  void DrawAlong(cairo_t* cr, float64 x, float64 y, float64 w, float64 h);

  SliderGrab grab_;
};

// Default answers of a model-drawn slider's model: horizontal, no size, no
// thumb, drawing nothing, the range [0, 1] at 0, deaf to drags.
template <class Base>
class USliderCtrlModelBaseMixin : public Base {
 public:
  using Base::Base;
  EOrientation GetOrientation() { return EOrientation::Horizontal; }
  coord_t GetSuggestedWidth() { return 0; }
  coord_t GetSuggestedHeight() { return 0; }
  coord_t GetThumbHalfWidth() { return 0; }
  void Draw(const Box2d&) {}
  float64 RangeMin() { return 0; }
  float64 RangeMax() { return 1; }
  float64 Pos() { return 0; }
  void OnDragSliderCtrl(float64) {}
};

class USliderCtrl final
    : public RangesForSizeCapsMixin<TransientUSliderCtrlStateModel_model_mixin<
          USliderCtrl, ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<USliderCtrl>>, IUSliderCtrlModel>>> {
 public:
  explicit USliderCtrl(ptr<IUSliderCtrlModel> model) : RangesForSizeCapsMixin(model) {}
  ~USliderCtrl() override { CheckDestruction(); }

  coord_t GetSuggestedWidth() { return Model().GetSuggestedWidth(); }
  coord_t GetSuggestedHeight() { return Model().GetSuggestedHeight(); }
  void SetSuggestedWidth(coord_t) {}
  void SetSuggestedHeight(coord_t) {}
  ESizeCaps GetSizeCaps();
  VarSizePriority GetVarWidthPriority() { return IsHorizontal() ? 100 : 0; }
  VarSizePriority GetVarHeightPriority() { return IsHorizontal() ? 0 : 100; }

  // The model draws into (0, 0, W, H) when both sides are positive.
  void Draw();
  bool OnMouseEvent(MouseEvent& e);
  // Drops what was cached from the two transient fields as well.
  void OnDestroyView();

  bool IsHorizontal() { return Model().GetOrientation() == EOrientation::Horizontal; }
  SliderTravel GetTravel();

 private:
  SliderGrab grab_;
};

}  // namespace orvo
