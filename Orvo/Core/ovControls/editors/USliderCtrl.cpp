/*
 * Lets the model draw the slider and supply its sizes and thumb width, while the layout and mouse
 * handling are shared with the standard slider.
 */
#include "ovControls/editors/SliderCtrl.h"
#include "ovControls/gen/CreateUSliderCtrl.h"

namespace orvo {

ESizeCaps USliderCtrl::GetSizeCaps() {
  return IsHorizontal() ? ESizeCaps::VariableWidthFixedHeight : ESizeCaps::FixedWidthVariableHeight;
}

void USliderCtrl::Draw() {
  const coord_t w = GetAmbientViewWidth(), h = GetAmbientViewHeight();
  // Written as negated comparisons so that a NaN size is turned away too.
  if (!(w > 0) || !(h > 0)) return;
  Model().Draw(Box2d{0, 0, w, h});
}

void USliderCtrl::OnDestroyView() {
  RangesForSizeCapsMixin::OnDestroyView();
  InvalidateTwoByteFieldNodes(&_model_.IsCapturedThumb);
}

// A half-width of 0 gives the whole length as travel: on a length of 200, a press at 50 picks the
// value a quarter into the range.
SliderTravel USliderCtrl::GetTravel() {
  const ptr<IUSliderCtrlModel>& m = Model();
  const coord_t length = IsHorizontal() ? GetAmbientViewWidth() : GetAmbientViewHeight();
  const coord_t t = m.GetThumbHalfWidth();
  const float64 rangeMin = m.RangeMin();
  const float64 rangeMax = m.RangeMax();
  return LayoutSliderTravel(t, length - t, rangeMin, rangeMax, m.Pos());
}

bool USliderCtrl::OnMouseEvent(MouseEvent& e) {
  SliderMouseRules rules;
  rules.halfWidth = Model().GetThumbHalfWidth();
  // takesMouse keeps its default of true, so hovering and grabbing do not depend on an enabled
  // state.
  rules.zeroWidthIsTrack = true;
  rules.keepsEvents = true;
  return SliderMouseEvent(*this, e, rules, grab_);
}

ptr<IView> CreateUSliderCtrl(ptr<IUSliderCtrlModel> vm) { return MakeRegisteredView<USliderCtrl>(vm); }

}  // namespace orvo
