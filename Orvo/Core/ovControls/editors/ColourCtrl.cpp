/*
 * Builds an editor for a colour field and connects its parts to the field. Four field models, one
 * for each colour type, present the field as RGBA or HSLA and convert only when the asked space is
 * not the field's own. Text boxes and sliders edit one component by reading the whole colour,
 * changing that component and storing the whole again; the swatch shows the colour and can replace
 * it with a pixel picked from the window. All these parts share one colour model and hold no copy
 * of the colour, so the field stays the single source of what they show.
 */
#include "ovControls/editors/ColourCtrl.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <ios>
#include <ostream>

#include "ovControls/editors/HBox.h"
#include "ovControls/editors/ReflectedVarCtrl.h"
#include "ovControls/gen/CreateColourCtrl.h"
#include "ovControls/gen/CreateColourHSLACtrl.h"
#include "ovControls/gen/CreateColourHSLCtrl.h"
#include "ovControls/gen/CreateColourRGBACtrl.h"
#include "ovControls/gen/CreateColourRGBCtrl.h"
#include "ovControls/gen/CreateEditBoxOnAssignableFieldx.h"
#include "ovControls/gen/CreateSimpleStaticTextCtrl.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovControls/gen/CreateUSliderCtrl.h"
#include "ovModel/Colour.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ThreadState.h"
#include "ovUtils/NumberParsing.h"
#include "ovUtils/TextWriter.h"
#include "ovView/DrawingState.h"
#include "ovView/GLDrawing.h"
#include "ovView/MouseEvent.h"

namespace orvo {

// ---- the field models

namespace {

// Also the order of the editor's rows, from top to bottom.
constexpr EColourComponent kColourComponents[] = {EColourComponent::H, EColourComponent::S, EColourComponent::L,
                                                   EColourComponent::R, EColourComponent::G, EColourComponent::B,
                                                   EColourComponent::A};

// Alpha belongs to neither this group nor the HSL one, so callers must handle it on its own.
bool IsRGBComponent(EColourComponent c) {
  return c == EColourComponent::R || c == EColourComponent::G || c == EColourComponent::B;
}

bool IsHSLComponent(EColourComponent c) {
  return c == EColourComponent::H || c == EColourComponent::S || c == EColourComponent::L;
}

// The four field types: which space they are in and whether they carry
// alpha; a colour of either space with alpha in and out of the field.
template <class C>
struct ColourFieldKind;

// Each specialisation defines conversions for its own space only; the mixin picks the branch by
// kRGB with if constexpr, so the absent pair is never instantiated. A type without alpha reads as
// opaque (1) and drops alpha on the way back, so an alpha stored to it has no effect.
template <>
struct ColourFieldKind<ColourRGB> {
  static constexpr bool kRGB = true, kAlpha = false;
  static ColourRGBA ToRGBA(const ColourRGB& c) { return {c.R, c.G, c.B, 1.0f}; }
  static ColourRGB FromRGBA(const ColourRGBA& c) { return {c.R, c.G, c.B}; }
};
template <>
struct ColourFieldKind<ColourRGBA> {
  static constexpr bool kRGB = true, kAlpha = true;
  static ColourRGBA ToRGBA(const ColourRGBA& c) { return c; }
  static ColourRGBA FromRGBA(const ColourRGBA& c) { return c; }
};
template <>
struct ColourFieldKind<ColourHSL> {
  static constexpr bool kRGB = false, kAlpha = false;
  static ColourHSLA ToHSLA(const ColourHSL& c) { return {c.H, c.S, c.L, 1.0f}; }
  static ColourHSL FromHSLA(const ColourHSLA& c) { return {c.H, c.S, c.L}; }
};
template <>
struct ColourFieldKind<ColourHSLA> {
  static constexpr bool kRGB = false, kAlpha = true;
  static ColourHSLA ToHSLA(const ColourHSLA& c) { return c; }
  static ColourHSLA FromHSLA(const ColourHSLA& c) { return c; }
};

}  // namespace

template <class Final, class C>
bool ColourFieldCtrlModelMixin<Final, C>::IsEnabled() {
  return gp_.IsFieldEnabled(gp_, params_, obj_, path_, field_);
}

template <class Final, class C>
bool ColourFieldCtrlModelMixin<Final, C>::IsDisplayed(EColourComponent component) {
  // H, S and L follow one switch and R, G and B another, whatever space the field is in: an HSL
  // field can show RGB rows too. Alpha has no switch and shows exactly when the field type carries
  // it.
  if (IsHSLComponent(component)) return params_.DisplayHSL;
  if (IsRGBComponent(component)) return params_.DisplayRGB;
  return component == EColourComponent::A && ColourFieldKind<C>::kAlpha;
}

template <class Final, class C>
bool ColourFieldCtrlModelMixin<Final, C>::PreferRGB() {
  return ColourFieldKind<C>::kRGB;
}

template <class Final, class C>
const C& ColourFieldCtrlModelMixin<Final, C>::Read() {
  // The barrier must come before the read, and is skipped on a thread without a current CSpace.
  // The result refers to the field itself, not to a copy, so callers convert it to a value at
  // once.
  if (GetThreadCSpace() != nullptr) ModelFieldReadBarrier(path_, obj_);
  return *field_;
}

template <class Final, class C>
void ColourFieldCtrlModelMixin<Final, C>::Store(const C& value) {
  static_assert(sizeof(C) == 12 || sizeof(C) == 16);
  // The size picks the assignment: three float32 components take 12 bytes, four take 16. The
  // assertion above stops a type of another size from reaching the 16-byte branch.
  if constexpr (sizeof(C) == 12) Assign12ByteModelField(path_, field_, &value, obj_);
  else Assign16ByteFieldByPath(path_, field_, &value, obj_);
}

template <class Final, class C>
ColourRGBA ColourFieldCtrlModelMixin<Final, C>::GetRGBA() {
  using K = ColourFieldKind<C>;
  if constexpr (K::kRGB) return K::ToRGBA(Read());
  else return HSLAToRGBA(K::ToHSLA(Read()));
}

template <class Final, class C>
void ColourFieldCtrlModelMixin<Final, C>::SetRGBA(const ColourRGBA& c) {
  using K = ColourFieldKind<C>;
  // For an HSL field the colour is converted first and then cut to the field's components, so a
  // ColourHSL loses the alpha only at the last step.
  if constexpr (K::kRGB) Store(K::FromRGBA(c));
  else Store(K::FromHSLA(RGBAToHSLA(c)));
}

template <class Final, class C>
ColourHSLA ColourFieldCtrlModelMixin<Final, C>::GetHSLA() {
  using K = ColourFieldKind<C>;
  if constexpr (K::kRGB) return RGBAToHSLA(K::ToRGBA(Read()));
  else return K::ToHSLA(Read());
}

template <class Final, class C>
void ColourFieldCtrlModelMixin<Final, C>::SetHSLA(const ColourHSLA& c) {
  using K = ColourFieldKind<C>;
  if constexpr (K::kRGB) Store(K::FromRGBA(HSLAToRGBA(c)));
  else Store(K::FromHSLA(c));
}

// The mixin's members are defined in this source file, so these instantiations supply them to
// other translation units. A new field type needs a line here as well as a ColourFieldKind.
template class ColourFieldCtrlModelMixin<ColourRGBCtrlModel, ColourRGB>;
template class ColourFieldCtrlModelMixin<ColourRGBACtrlModel, ColourRGBA>;
template class ColourFieldCtrlModelMixin<ColourHSLCtrlModel, ColourHSL>;
template class ColourFieldCtrlModelMixin<ColourHSLACtrlModel, ColourHSLA>;

// ---- one component

float32 GetColourComponent(ptr<IColourCtrlModel> ccm, EColourComponent component) {
  // Reads in the field's own space, so the model converts nothing on the way. SetColourComponent
  // makes the same choice, which keeps the two in step.
  return ccm.PreferRGB() ? GetColourComponentOfRGBA(ccm.GetRGBA(), component)
                         : GetColourComponentOfHSLA(ccm.GetHSLA(), component);
}

// The other components are read just before and written back with the new one, as one store.
// Staying in the field's space matters for HSL: a grey has no hue in RGB, so a detour through RGB
// could not bring its H back.
void SetColourComponent(ptr<IColourCtrlModel> ccm, EColourComponent component, float32 v) {
  if (ccm.PreferRGB()) ccm.SetRGBA(SetColourComponentOfRGBA(component, ccm.GetRGBA(), v));
  else ccm.SetHSLA(SetColourComponentOfHSLA(component, ccm.GetHSLA(), v));
}

namespace {

// The text as a component's value: a number that, as a float32, lies in
// [0, 1]; NaN and the infinities are refused.
bool ParseColourComponent(const xstring& text, float32& value) {
  float64 parsed = 0;
  xstring error;
  if (!ParseFloat64(text, parsed, error)) return false;
  // Narrowing comes before the range test, so the test sees the value that would be stored:
  // 1.00000001 rounds to 1.0f and is accepted, 1.001 is refused.
  const float32 v = static_cast<float32>(parsed);
  // Written as a negated "in range" because comparisons with NaN are false; `v < 0 || v > 1` would
  // let NaN through. On refusal `value` is left as it was.
  if (!(v >= 0.0f && v <= 1.0f)) return false;
  value = v;
  return true;
}

}  // namespace

void EditBoxOnColourComponent::SetTextFromField(xstring& text) {
  StringTextWriter w;
  // Fixed notation with three decimals keeps the texts alike in length: 0.5 reads 0.500 and 1/3
  // reads 0.333.
  w.Stream().setf(std::ios::fixed, std::ios::floatfield);
  w.SetPrecision(3);
  w.WriteFloat32(GetColourComponent(ccm_, component_));
  text = w.ToXString();
}

bool EditBoxOnColourComponent::SetFieldFromText(const xstring& text) {
  float32 v = 0;
  // A refused text returns before the model is touched, so the field keeps its value.
  if (!ParseColourComponent(text, v)) return false;
  SetColourComponent(ccm_, component_, v);
  return true;
}

// Uses the parser of SetFieldFromText, so a text is valid exactly when it would be stored.
bool EditBoxOnColourComponent::IsValidText(const xstring& text) {
  float32 v = 0;
  return ParseColourComponent(text, v);
}

void SliderOnColourComponent::OnDragSliderCtrl(float64 pos) {
  // The check is made at each drag call, so a component that turns read-only in mid-drag stops
  // changing. The position is stored as it comes; keeping it in range is up to the caller.
  if (ccm_.IsReadOnly(component_)) return;
  SetColourComponent(ccm_, component_, static_cast<float32>(pos));
}

namespace {

// The checkerboard a translucent colour is drawn over: squares of 8 pixels
// from the rectangle's top-left corner, light grey on white, cut at its
// edges; only those in the visible part of the view are drawn.
void FillCheckerboard(const Box2d& r) {
  constexpr coord_t kSquare = 8;
  // White covers the whole rectangle first; the loops then add only the grey squares.
  FillQuadColour(r, 1, 1, 1, 1);
  const Box2d clip = GetVisiblePartOfView();
  const coord_t x0 = std::max(r.x, clip.x), x1 = std::min(r.x + r.w, clip.x + clip.w);
  const coord_t y0 = std::max(r.y, clip.y), y1 = std::min(r.y + r.h, clip.y + clip.h);
  // Nothing of the rectangle is visible. The negated comparisons also return on NaN, before it
  // could reach the casts to int64.
  if (!(x1 > x0) || !(y1 > y0)) return;
  // Squares are counted from the rectangle's corner, not the visible part's, so the pattern does
  // not slide while the view scrolls. With y0 20 below r.y, 20 / 8 = 2.5 gives row 2, whose top is
  // at 16.
  const auto firstRow = static_cast<int64>(std::floor((y0 - r.y) / kSquare));
  const auto firstCol = static_cast<int64>(std::floor((x0 - r.x) / kSquare));
  glColor4d(0.8, 0.8, 0.8, 1);
  glBegin(GL_QUADS);
  for (int64 row = firstRow; r.y + static_cast<coord_t>(row) * kSquare < y1; ++row) {
    const coord_t top = r.y + static_cast<coord_t>(row) * kSquare;
    const coord_t bottom = std::min(top + kSquare, r.y + r.h);
    // Grey squares are those whose row and column add up to an even number. From firstCol 3 in row
    // 2 the sum is odd, so the loop starts at column 4; steps of 2 then keep the parity.
    for (int64 col = firstCol + ((firstCol + row) & 1); r.x + static_cast<coord_t>(col) * kSquare < x1; col += 2) {
      const coord_t left = r.x + static_cast<coord_t>(col) * kSquare;
      // The cut is at the rectangle's edge, not the visible part's: in a rectangle 20 wide the
      // square from 16 ends at 20, not 24.
      const coord_t right = std::min(left + kSquare, r.x + r.w);
      glVertex2d(left, top);
      glVertex2d(right, top);
      glVertex2d(right, bottom);
      glVertex2d(left, bottom);
    }
  }
  glEnd();
}

}  // namespace

void SliderOnColourComponent::Draw(const Box2d& bd) {
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  // The strips may be translucent, so blending must be on for the checkerboard to show through
  // them.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  // R, G and B vary in the RGBA colour; H, S, L and A in its HSLA form.
  const bool rgb = IsRGBComponent(component_);
  const ColourRGBA rgba = rgb ? ccm_.GetRGBA() : ColourRGBA{};
  const ColourHSLA hsla = rgb ? ColourHSLA{} : ccm_.GetHSLA();
  // A track that is translucent somewhere shows the checkerboard through.
  if (component_ == EColourComponent::A || (rgb ? rgba.A : hsla.A) < 1) FillCheckerboard(bd);
  // The colour the field would have with this component at t and the others unchanged, which is
  // what the track shows at that place.
  const auto at = [&](float32 t) {
    return rgb ? SetColourComponentOfRGBA(component_, rgba, t)
               : HSLAToRGBA(SetColourComponentOfHSLA(component_, hsla, t));
  };
  // The colour need not change evenly along the track (a hue runs through the whole colour
  // circle), so one gradient from end to end would miss the colours between. Twenty short ones
  // follow the curve: strip 5 blends from t = 0.25 to 0.30. Each strip's end is computed as the
  // next one's start, which leaves no gaps.
  constexpr int kStrips = 20;
  for (int i = 0; i < kStrips; ++i) {
    const float32 t0 = static_cast<float32>(i) / static_cast<float32>(kStrips);
    const float32 t1 = static_cast<float32>(i + 1) / static_cast<float32>(kStrips);
    const coord_t x0 = bd.x + bd.w * t0, x1 = bd.x + bd.w * t1;
    FillRectHorizontalGradient(Box2d{x0, bd.y, x1 - x0, bd.h}, at(t0), at(t1));
  }

  // The markers at the value (a value that is not a number shows none).
  const float64 v = Pos();
  if (!std::isfinite(v)) return;
  const float64 mx = bd.x + bd.w * v;
  const float64 bottom = bd.y + bd.h, top = bd.y;
  // A white triangle points up from the bottom edge and a black one down from the top, so one of
  // them stands out on a light or a dark track. On a track 200 wide a value of 0.25 puts both tips
  // 50 from the left, with bases from 44 to 56.
  glBegin(GL_TRIANGLES);
  glColor4d(1, 1, 1, 1);
  glVertex2d(mx - 6, bottom);
  glVertex2d(mx, bottom - 6);
  glVertex2d(mx + 6, bottom);
  glColor4d(0, 0, 0, 1);
  glVertex2d(mx - 6, top);
  glVertex2d(mx, top + 6);
  glVertex2d(mx + 6, top);
  glEnd();
}

// ---- the swatch

void SolidColourView::Draw() {
  const coord_t w = GetAmbientViewWidth(), h = GetAmbientViewHeight();
  // Also true for a size that is NaN, which draws nothing.
  if (!(w > 0) || !(h > 0)) return;
  const ColourRGBA c = Model().GetRGBA();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  // The checkerboard must be drawn before the colour, which is then blended over it.
  if (c.A < 1) FillCheckerboard(Box2d{0, 0, w, h});
  FillRectBlended(Box2d{0, 0, w, h}, c.R, c.G, c.B, c.A);
}

// A pick replaces the whole colour, so a single displayed component that is read-only forbids it.
// Components that are not displayed are not asked about.
bool SolidColourView::MayPick() {
  const ptr<IColourCtrlModel>& m = Model();
  if (!m.IsEnabled()) return false;
  for (EColourComponent c : kColourComponents)
    if (m.IsDisplayed(c) && m.IsReadOnly(c)) return false;
  return true;
}

bool SolidColourView::OnMouseEvent(MouseEvent& e) {
  // Losing the capture ends the pick without reading a pixel. The event is reported as handled
  // only if a pick was under way.
  const bool lost = e.type == EMouseEventType::LOSE_CAPTURE && capturing_;
  if (lost) capturing_ = false;
  // A press is ignored while another view holds the capture; one that arrives during this view's
  // own pick starts it afresh.
  const bool eligible = e.isMouseInView && (!e.captureView || capturing_);
  if (IsLeftPress(e) && eligible) {
    capturing_ = true;
    e.CaptureMouse(AsView());
    pickSteps_.Note(e.pos);
    return true;
  }
  if (!capturing_ || !MovesLeftDrag(e)) return lost;
  // Every move picks the pixel under the pointer, and the release as the
  // last one ends the pick. Whole pixels of the window's client area (a
  // position that is not a number, or beyond any window, reads nothing).
  const float64 x = std::trunc(e.windowPos.x), y = std::trunc(e.windowPos.y);
  constexpr float64 kLimit = 1 << 30;
  ScreenPixel pixel;
  // The order matters: the limits are tested before the casts, since casting a float64 outside
  // int32's range is undefined, and NaN fails them too. MayPick is asked at each step, so a pick
  // stops writing once the model forbids it. The pixel is read last, only when its colour can be
  // stored. A channel of 51 becomes 0.2, and the picked colour is opaque.
  if (pickSteps_.Steps(e) && std::fabs(x) < kLimit && std::fabs(y) < kLimit && MayPick() &&
      reader_->ReadPixel(AsView(), Point2i{static_cast<int32>(x), static_cast<int32>(y)}, pixel))
    Model().SetRGBA(ColourRGBA{pixel.red / 255.0f, pixel.green / 255.0f, pixel.blue / 255.0f, 1.0f});
  // Comes after the pick, so the pixel under the release still counts, and ends the pick even when
  // nothing was read. The flag is cleared before the release, so a LOSE_CAPTURE that follows finds
  // no pick to end.
  if (e.type == EMouseEventType::LBUTTON_UP) {
    capturing_ = false;
    e.ReleaseMouse();
  }
  return true;
}

// ---- the column of rows

MJustify VBoxViewModel::GetJustification(ssize_t, ssize_t) {
  // The same answer for each cell: the row's box fills its cell both ways.
  MJustify j;
  j.Horiz = EHorizJustification::Stretch;
  j.Vert = EVertJustification::Stretch;
  j.OptionalHorizStretch = false;
  j.OptionalVertStretch = false;
  return j;
}

// ---- the editor

ptr<IView> CreateColourCtrl(ptr<IColourCtrlModel> ccm) {
  std::vector<ptr<IView>> rows;
  for (EColourComponent c : kColourComponents) {
    // Decided once, while the editor is built: a component that becomes displayed later gets no
    // row. A ColourRGBA field with only DisplayRGB set gets four rows: R, G, B and A.
    if (!ccm.IsDisplayed(c)) continue;
    const ptr<IView> label = CreateSimpleStaticTextCtrl(xstring(GetColourComponentName(c)));
    // The box and the slider have a model each but share ccm, so a change made in one is what the
    // other reads next.
    const ptr<IView> box = CreateEditBoxOnAssignableFieldx(MakeRegisteredEditorModel<EditBoxOnColourComponent>(ccm, c)->AsModel());
    const ptr<IView> slider = CreateUSliderCtrl(MakeRegisteredEditorModel<SliderOnColourComponent>(ccm, c)->AsModel());
    rows.push_back(CreateHBoxOf3Views(label, box, slider));
  }
  const ptr<IView> column = CreateTableCtrl(MakeRegisteredEditorModel<VBoxViewModel>(std::move(rows))->AsModel());
  const ptr<IView> swatch = MakeRegisteredView<SolidColourView>(ccm);
  return CreateHBoxOf2Views(swatch, column);
}

// This and the three functions below differ only in the field's type, which picks the model. The
// editor reads and writes through the raw field pointer, so the field must outlive it; path and
// obj go along for the barrier and the assignment.
ptr<IView> CreateColourRGBCtrl(ptr<IGuiPolicy> gp, const MetaDataParams& params, const xstring& label, ptr<IObject> obj,
                               const Path& path, ColourRGB* field) {
  return CreateColourCtrl(MakeRegisteredEditorModel<ColourRGBCtrlModel>(gp, params, label, obj, path, field)->AsModel());
}

ptr<IView> CreateColourRGBACtrl(ptr<IGuiPolicy> gp, const MetaDataParams& params, const xstring& label,
                                ptr<IObject> obj, const Path& path, ColourRGBA* field) {
  return CreateColourCtrl(
      MakeRegisteredEditorModel<ColourRGBACtrlModel>(gp, params, label, obj, path, field)->AsModel());
}

ptr<IView> CreateColourHSLCtrl(ptr<IGuiPolicy> gp, const MetaDataParams& params, const xstring& label, ptr<IObject> obj,
                               const Path& path, ColourHSL* field) {
  return CreateColourCtrl(MakeRegisteredEditorModel<ColourHSLCtrlModel>(gp, params, label, obj, path, field)->AsModel());
}

ptr<IView> CreateColourHSLACtrl(ptr<IGuiPolicy> gp, const MetaDataParams& params, const xstring& label,
                                ptr<IObject> obj, const Path& path, ColourHSLA* field) {
  return CreateColourCtrl(
      MakeRegisteredEditorModel<ColourHSLACtrlModel>(gp, params, label, obj, path, field)->AsModel());
}

}  // namespace orvo
