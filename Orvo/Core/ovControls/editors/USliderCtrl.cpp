#include "ovControls/editors/SliderCtrl.h"

namespace orvo {

ESizeCaps USliderCtrl::GetSizeCaps() {
  return IsHorizontal() ? ESizeCaps::VariableWidthFixedHeight : ESizeCaps::FixedWidthVariableHeight;
}

void USliderCtrl::Draw() {
  const coord_t w = GetAmbientViewWidth(), h = GetAmbientViewHeight();
  if (!(w > 0) || !(h > 0)) return;
  Model().Draw(Box2d{0, 0, w, h});
}

void USliderCtrl::OnDestroyView() {
  RangesForSizeCapsMixin::OnDestroyView();
  InvalidateTwoByteFieldNodes(&_model_.IsCapturedThumb);
}

SliderTravel USliderCtrl::GetTravel() {
  const ptr<IUSliderCtrlModel>& m = Model();
  const coord_t length = IsHorizontal() ? GetAmbientViewWidth() : GetAmbientViewHeight();
  const coord_t t = m.GetThumbHalfWidth();
  const float64 rangeMin = m.RangeMin();
  const float64 rangeMax = m.RangeMax();
  return LayoutSliderTravel(t, length - t, rangeMin, rangeMax, m.Pos());
}

bool USliderCtrl::OnMouseEvent(MouseEvent& e) {
  const bool lost = e.type == EMouseEventType::LOSE_CAPTURE && GetIsCapturedThumb();
  if (lost) SetIsCapturedThumb(false);

  const ptr<IUSliderCtrlModel>& m = Model();
  const bool horizontal = IsHorizontal();
  const coord_t thickness = horizontal ? GetAmbientViewHeight() : GetAmbientViewWidth();
  const coord_t t = m.GetThumbHalfWidth();
  const coord_t along = horizontal ? e.pos.x : e.pos.y, across = horizontal ? e.pos.y : e.pos.x;
  SliderTravel g = GetTravel();
  // A half-width of 0 makes the whole track the thumb.
  const coord_t from = t != 0 ? g.centre - t : g.start;
  const coord_t to = t != 0 ? g.centre + t : g.end;
  const bool over = e.isMouseInView && (!e.captureView || GetIsCapturedThumb()) && from <= along && along < to &&
                    0 <= across && across < thickness;
  if (over != GetIsMouseOverThumb()) SetIsMouseOverThumb(over);
  if (lost) return true;

  if (e.type == EMouseEventType::LBUTTON_DOWN) {
    if (!over) return true;
    if (t == 0) {
      DragSliderTo(m, g, along);
      g = GetTravel();
    }
    SetIsCapturedThumb(true);
    e.CaptureMouse(AsView());
    grab_ = g.centre - along;
    return true;
  }
  if (OnCapturedSliderThumb(*this, e, g, along, grab_)) return true;
  return e.type != EMouseEventType::WHEEL;
}

ptr<IView> CreateUSliderCtrl(ptr<IUSliderCtrlModel> vm) { return MakeRegisteredView<USliderCtrl>(vm); }

}  // namespace orvo
